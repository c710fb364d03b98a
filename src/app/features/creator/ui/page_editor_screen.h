#pragma once
// The creator's screen for one page: a live preview of the page as the reader shows it,
// then the form (label, words or line, the media seam, the back-to button or the choices
// with their targets, "New page"). Every way out first tests the page, stores it through
// onSave, and answers a PageEditResult on the page stack for the tale editor's edit loop.
// The form's rules live in PageForm; this screen binds widgets to it and redraws from it.

#include "features/creator/page_edit_result.h"
#include "features/creator/page_form.h"
#include "features/creator/page_media.h"
#include "features/creator/tale_edit.h"
#include "shared/navigation/ui/page_stack.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class BusyCover;
class ElidedLabel;
class IconButton;
class PageMediaControls;
class PagePicker;
class PageTurnKeys;
class NorvaneSwitch;
class PartSelector;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
#include "features/reader/ui/reader_stage.h"
class FileHolds;
class StageMediaServices;

struct PageEditorActions {
  // Stores the page in the tale; a failure keeps the editor open with its edits.
  std::function<QCoro::Task<>(TaleScene)> onSave;
  // Writes (bytes) or deletes (none) a pending medium; used by the media controls.
  std::function<QCoro::Task<>(QString, std::optional<QByteArray>)> onAsset;
  // Moves a prepared file (a cleaned video) into the pending media; answers the file the
  // preview plays it from.
  std::function<QCoro::Task<std::optional<QString>>(QString, QString)> onPreparedAsset;
  // The pickers, camera, preparation and recorder of the media controls; null: the desktop's.
  std::shared_ptr<PageMediaServices> mediaServices;
  // The library's holds, where the preview's video and the desktop's prepared videos are
  // held from its sweep; null holds nothing.
  std::shared_ptr<FileHolds> holds;
  // Whether to ask before deleting a page nothing points at; the stored setting when empty.
  std::function<QCoro::Task<bool>()> confirmDelete;
  // The small picture of a page for the target fields; none shows no pictures.
  std::function<QCoro::Task<std::optional<QByteArray>>(TaleScene)> thumbFor;
};

class PageEditorScreen : public QWidget, public PageBackHandler {
  Q_OBJECT
public:
  // services: the stage's players (tests pass fakes); null uses Qt Multimedia.
  PageEditorScreen(PageEditorRequest request, PageEditorActions actions, QWidget *parent = nullptr,
                   StageMediaServices *services = nullptr);
  ~PageEditorScreen() override;

  const PageForm &form() const { return _form; }
  // The answer once given (also when the screen stands outside a page stack).
  const std::optional<PageEditResult> &answered() const { return _answered; }
  // Where the picture, video and audio controls go; the media actions fill it.
  QWidget *mediaControls() const { return _mediaControls; }
  PageMediaActions *mediaActions() const { return _mediaActions.get(); }
  ReaderStage *previewStage() const { return _stage; }
  bool chrome() const { return _chrome; }

  // The system back action: leaves when the page can be saved, else asks to discard it.
  QCoro::Task<bool> handleBack() override;
  // A second quick Escape while it saved and left stays on the screen below.
  int quietAfterLeavingMs() const override { return kQuickSecondBackMs; }

Q_SIGNALS:
  void answeredResult();

protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  struct ChoiceRow {
    QWidget *row = nullptr;
    IconButton *handle = nullptr;
    QLabel *name = nullptr;
    QLineEdit *words = nullptr;
    IconButton *remove = nullptr;
    PagePicker *picker = nullptr;
  };

  void _build();
  QWidget *_buildPreview();
  QWidget *_buildBackTo();
  QWidget *_buildChoices();
  void _syncChoiceRows();
  void _refresh();
  void _refreshPreview();
  void _fitPreview();
  void _previewOpen(const QString &pageId);
  void _moveChoice(qsizetype from, qsizetype to);
  void _answer(const PageEditResult &result);
  void _watchKeys(QWidget *root);
  void _stepKey(bool left);
  void _colorTexts(QWidget *root);

  QCoro::Task<> _leave(std::optional<QString> openId = std::nullopt,
                       std::optional<PageKind> createKind = std::nullopt);
  QCoro::Task<> _back();
  QCoro::Task<> _deletePage();
  QCoro::Task<> _newPage();

  PageForm _form;
  QHash<QString, QByteArray> _media;
  std::optional<QString> _videoFile;
  QString _mediaProblem;
  PageEditorActions _actions;
  StageMediaServices *_services;
  bool _chrome = true;
  bool _asking = false; // a discard or delete question is open
  bool _shownOnce = false;
  std::optional<PageEditResult> _answered;
  // After the form and media it works on, so it goes first.
  std::unique_ptr<PageMediaActions> _mediaActions;

  IconButton *_previous = nullptr;
  IconButton *_next = nullptr;
  ElidedLabel *_title = nullptr;
  PageTurnKeys *_keys = nullptr;
  QScrollArea *_scroll = nullptr;
  BusyCover *_cover = nullptr;
  QWidget *_stageBox = nullptr;
  QPointer<ReaderStage> _stage;
  QString _stageKey;
  NorvaneSwitch *_theater = nullptr;
  IconButton *_delete = nullptr;
  QLineEdit *_label = nullptr;
  QLabel *_lineTitle = nullptr;
  PartSelector *_linePlace = nullptr;
  QPlainTextEdit *_line = nullptr;
  QWidget *_mediaControls = nullptr;
  PageMediaControls *_mediaView = nullptr;
  NorvaneSwitch *_backToSwitch = nullptr;
  QLabel *_backToNote = nullptr;
  QWidget *_backToFields = nullptr;
  QLineEdit *_backToWords = nullptr;
  PagePicker *_backToPicker = nullptr;
  QWidget *_choicesBlock = nullptr;
  NorvaneSwitch *_choicesSwitch = nullptr;
  QLabel *_choicesNote = nullptr;
  QWidget *_choiceRowsBox = nullptr;
  QVBoxLayout *_choiceRowsLayout = nullptr;
  QList<ChoiceRow> _rows;
  QLabel *_fullNote = nullptr;
  QPushButton *_addChoice = nullptr;
  QPushButton *_newPageButton = nullptr;
  std::optional<int> _dragFrom;
};

// Pushes the editor for the request on the page stack of `from` and waits for its answer
// (none when it went away without one). The tale editor's edit loop opens pages with it.
QCoro::Task<std::optional<PageEditResult>> openPageEditor(QWidget *from, PageEditorRequest request,
                                                          PageEditorActions actions);
