#pragma once
// The first and lowest screen: the two roles of the app (Creator and Reader), the home
// picture, the version with About and Settings, and, behind it, the start-up work of
// HomeScreenStartup (hand-overs, Drive clean-up, sweep).

#include "features/home/home_screen_startup.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class DialogOverlay;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWindow;
namespace engine {
class Messenger;
}

// Where the home screen leads, each over the page that holds from: the creator's list, the
// reader's list (fetching a handed-over text by itself when given one) and the settings.
// Empty ones lead nowhere.
struct HomeRoads {
  std::function<void(QWidget *from)> openCreator;
  std::function<void(QWidget *from, std::optional<QString> sharedText)> openReader;
  std::function<void(QWidget *from)> openSettings;
};

class HomeScreen : public QWidget, public HomeScreenView {
  Q_OBJECT
public:
  // messenger: the host's channels (may be null); services: the library the start-up
  // works on (the app's one store).
  HomeScreen(engine::Messenger *messenger, HomeStartupServices services, HomeRoads roads,
             QWidget *parent = nullptr);
  ~HomeScreen() override;

  // Work that can begin before the screen is made, for a window of that size: the home
  // picture's decoding, on a worker.
  static void prepare(QSize windowSize, qreal ratio);

  QString versionLabel() const { return _versionLabel; }
  bool isLandscape() const { return _landscape; }

  // HomeScreenView
  void setVersionLabel(const QString &label) override;
  void showOpeningProgress() override;
  void closeOpeningProgress() override;
  QCoro::Task<> showSaved(QString title) override;
  QCoro::Task<> showMessage(QString text) override;
  void openReaderWithText(const QString &text) override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void _startAfterFirstFrame();
  void _rebuild();
  void _updateSpaces();
  void _openCreator();
  void _openReader();
  void _openAbout();
  void _openSettings();

  HomeRoads _roads;
  HomeScreenStartup *_startup = nullptr;
  QScrollArea *_scroll = nullptr;
  QWidget *_body = nullptr;
  QList<QWidget *> _windowSpaces; // the two spaces of 6 % of the window height
  QLabel *_versionText = nullptr;
  QPointer<DialogOverlay> _progress;
  QString _versionLabel;
  bool _landscape = false;
  bool _started = false;
  QPointer<QWindow> _awaitingFirstFrame; // the window whose first expose starts the start-up
};
