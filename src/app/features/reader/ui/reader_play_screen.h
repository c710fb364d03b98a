#pragma once
// Plays one tale page by page in the tale's own theme. The screen is thin: PlaySession
// decides, the page stage draws the page. While the tale opens or after a failure the
// screen keeps its own close button and Escape, so it can always be left.

#include "features/reader/play_session.h"
#include "shared/navigation/ui/page_stack.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class IconButton;
class QLabel;
class QStackedWidget;

// What the page stage is given for one shown page.
struct PlayStageRequest {
  TaleScene scene;
  QMap<QString, QByteArray> media;
  std::optional<QString> videoFile;
  bool chrome = true;
  std::function<void()> onToggleChrome;
  std::function<void()> onNext; // empty: no next step
  std::function<void()> onBack; // empty: no back step
  std::function<void(TaleChoice)> onChoose;
  std::function<void()> onLeave;
};
// The page stage of one page load (with its Left/Right page keys). The screen keeps it for
// as long as that page shows and hands it every later request for the page (Theater on or
// off), so the page's video and sound go on where they are.
class PlayStage : public QWidget {
public:
  using QWidget::QWidget;
  virtual void setRequest(const PlayStageRequest &request) = 0;
};
// Builds the page stage for a page.
using PlayStageMaker = std::function<PlayStage *(const PlayStageRequest &request, QWidget *parent)>;

class ReaderPlayScreen : public QWidget, public PageBackHandler {
  Q_OBJECT
public:
  // stageMaker draws each page; without one the screen shows no stage.
  ReaderPlayScreen(std::shared_ptr<PlayStore> store, QString taleId, std::optional<QString> startPageId,
                   PlayStageMaker stageMaker, QWidget *parent = nullptr);
  ~ReaderPlayScreen() override;

  PlaySession *session() const { return _session; }
  // The close button of the loading and error states.
  IconButton *closeButton() const { return _close; }
  // The shown message (a failure or a tale without pages), else empty.
  QString message() const;
  QWidget *stage() const { return _stage; }
  bool leavingShown() const;
  // The back action of the stack: it starts leaving and answers once the tale is closed
  // (closed()), by which time the screen has gone; never at once.
  QCoro::Task<bool> handleBack() override;

Q_SIGNALS:
  // The play has been left; the screen may be closed now.
  void closed();

protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void _rebuild();
  PlayStageRequest _stageRequest();
  void _leave();

  PlaySession *_session = nullptr;
  PlayStageMaker _stageMaker;
  bool _started = false;
  int _shownGeneration = -1; // the page load the stage shows, -1 without a stage
  bool _shownChrome = true;
  QStackedWidget *_body = nullptr;
  QWidget *_spinnerPage = nullptr;
  QLabel *_message = nullptr;
  QWidget *_stageHolder = nullptr;
  PlayStage *_stage = nullptr;
  IconButton *_close = nullptr;
  QWidget *_leaving = nullptr;
};
