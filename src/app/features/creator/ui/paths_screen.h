#pragma once
// How a tale can be read: the count of paths and endings, the notes of the path analysis,
// and either the one path the author steers by picking a button on each page, or the
// flowchart, whose boxes open a page summary. Only reads the tale and the store. Pushed
// by the tale editor for an answer: the id of the page to open in the page editor, or
// none when the author goes back.

#include "features/creator/paths_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
struct PathsNotesMeasures;
class QPushButton;
class QScrollArea;
class StageMediaServices;
class TaleEditStore;
#include "features/creator/ui/flowchart_view.h"
class TitleBar;

class PathsScreen : public QWidget {
  Q_OBJECT
public:
  PathsScreen(Tale tale, std::shared_ptr<TaleEditStore> store, QWidget *parent = nullptr);

  const PathsScreenState &state() const { return _state; }
  const TalePathReport &report() const { return _report; }
  // The flowchart while "Flowchart" is chosen, else null.
  TaleFlowchart *flowchart() const { return _flowchart; }
  // The previews' players (tests pass fakes); null uses the real ones.
  void setMediaServices(StageMediaServices *services) { _services = services; }

  // Follow that button on that page and show the screen again.
  void pick(const QString &pageId, int index);
  // Opens the summary of the box with that page number; "Edit this page" makes the screen
  // leave answering the page's id. Numbers outside the tale do nothing.
  QCoro::Task<> openSummary(int number);

Q_SIGNALS:
  // The header and main area were built again (after a pick or a choice of mode).
  void rebuilt();

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool focusNextPrevChild(bool next) override;

private:
  void _rebuild();
  void _place();
  QWidget *_header();
  QWidget *_onePath();
  QWidget *_selector(const QString &name, const QString &off, const QString &on, bool chosen,
                     std::function<void(bool)> choose);

  Tale _tale;
  std::shared_ptr<TaleEditStore> _store;
  StageMediaServices *_services = nullptr;
  PathsScreenState _state;
  TalePathReport _report;
  TitleBar *_bar = nullptr;
  QWidget *_body = nullptr;
  QBoxLayout *_bodyLayout = nullptr;
  QScrollArea *_headerScroll = nullptr;
  QScrollArea *_notesScroll = nullptr; // null without notes
  std::shared_ptr<PathsNotesMeasures> _notesMeasures;
  QWidget *_main = nullptr;
  // The one path as last built, hidden while the flowchart shows, and the picks it follows.
  QPointer<QWidget> _keptPath;
  QHash<QString, int> _pathPicks;
  // The picks the report was made for.
  std::optional<QHash<QString, int>> _reportPicks;
  QPointer<TaleFlowchart> _flowchart;
  bool _beside = false;
  bool _summaryOpening = false;
};
