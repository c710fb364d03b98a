#pragma once
// The creator's screen for one tale: its title (with the Save/Saved mark), its theme, the
// way to the paths screen and the ordered page list, where pages are added, copied,
// deleted, moved (by dragging a row's handle, or by the arrow keys on it) and opened in the
// page editor, page after page as the page editor answers. The state and its work live in
// TaleEditSession; this screen draws it and asks the user its questions. Leaving packs
// the tale; the back action is held while that runs.
//
// The page editor and the paths screen are other screens, reached through the roads the
// app hands it. Without a road, its action does nothing.

#include "features/creator/tale_edit.h"
#include "features/creator/ui/tale_page_tile.h"
#include "features/creator/video_frame_still.h"
#include "shared/navigation/ui/page_stack.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class BusyCover;
class IconButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class TalePageRows;
class TaleStore;
class TaleThemePicker;
class TitleBar;
class VideoFrameStill;
struct PageEditorActions;

class TaleEditorScreen : public QWidget, public PageBackHandler {
  Q_OBJECT
public:
  // Opens the page editor and completes with its answer (none when it closed without one).
  // actions are the page editor's own, filled by this screen with what it does on the
  // tale: store the page, write or delete a pending medium, move in a prepared file, and
  // the small page pictures of its target fields.
  using PageEditorScreenOpener = std::function<QCoro::Task<std::optional<PageEditResult>>(
      QWidget *screen, PageEditorRequest request, PageEditorActions actions)>;
  // Opens the paths screen over the tale, read through this screen's edits, and completes
  // with the page to edit, if the user chose one.
  using PathsOpener = std::function<QCoro::Task<std::optional<QString>>(
      QWidget *screen, std::shared_ptr<TaleEditStore> edits, Tale tale)>;
  struct Roads {
    PageEditorScreenOpener openPageEditor;
    PathsOpener openPaths;
  };

  // What the screen works with; the app's store gives all of them, tests give fakes.
  struct Sources {
    std::shared_ptr<TaleEditStore> edits;
    PageImageLoad thumb;
    PageImageLoad still;
    std::function<QCoro::Task<bool>()> confirmDelete; // the "confirm before deleting" setting
  };
  static Sources sourcesOf(std::shared_ptr<TaleStore> store);

  TaleEditorScreen(Sources sources, QString taleId, Roads roads, QWidget *parent = nullptr);
  ~TaleEditorScreen() override;

  const std::shared_ptr<TaleEditSession> &session() const { return _session; }
  TitleBar *titleBar() const { return _bar; }
  IconButton *saveMark() const { return _saveMark; }
  QLineEdit *titleField() const { return _title; }
  TaleThemePicker *themePicker() const { return _theme; }
  QPushButton *pathsButton() const { return _paths; }
  QPushButton *addPageButton() const { return _addPage; }
  QLabel *emptyHint() const { return _hint; }
  BusyCover *savingCover() const { return _cover; }
  // The rows made now, in page order: only those in view and about a screen around them
  // are made, whatever the length of the tale.
  QList<TalePageTile *> tiles() const;
  // The row of the page at that place, made if it was not and scrolled into view; none
  // past the list's end.
  TalePageTile *showRow(int index);

  // The actions as the controls run them (tests await them).
  QCoro::Task<> saveTitle();
  QCoro::Task<> addPage();
  QCoro::Task<> copyPage(int index);
  QCoro::Task<> deletePage(QString pageId);
  QCoro::Task<> movePage(int from, int to);
  QCoro::Task<> editPage(QString pageId);
  QCoro::Task<> openPaths();

  QCoro::Task<bool> handleBack() override;
  // A second quick Escape while it saved and left stays on the screen below.
  int quietAfterLeavingMs() const override { return kQuickSecondBackMs; }

protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool focusNextPrevChild(bool next) override;

private:
  void _refresh();
  void _focusRow(int index, int part, Qt::FocusReason reason);
  void _keepClearOfAddPage(QWidget *target);
  void _placeFloating();

  Sources _sources;
  Roads _roads;
  std::shared_ptr<TaleEditSession> _session;
  TitleBar *_bar = nullptr;
  IconButton *_saveMark = nullptr;
  QWidget *_body = nullptr;
  QStackedLayout *_pages = nullptr;
  QWidget *_loadingPage = nullptr;
  QScrollArea *_scroll = nullptr;
  QLineEdit *_title = nullptr;
  TaleThemePicker *_theme = nullptr;
  QPushButton *_paths = nullptr;
  QLabel *_hint = nullptr;
  TalePageRows *_rows = nullptr;  // the page list
  QWidget *_beforeRows = nullptr; // the control Tab reaches just before the first row
  QPushButton *_addPage = nullptr;
  BusyCover *_cover = nullptr;
  QString _themeApplied; // the look the screen wears
  bool _started = false;
};
