/*
 * Builds the tale editor screen and ties its controls to one TaleEditSession, which holds the tale
 * and does the storing. Every change of the session calls _refresh, which redraws the whole screen
 * from the session's state: the theme, the title and Save mark, the page rows, and whether the
 * loading page or the list is shown. User actions run as detached coroutines. Each one keeps its
 * own copy of the session and a QPointer to the screen, and checks that pointer after each await,
 * because the screen can be destroyed while a dialog or a save is pending. Loading starts on the
 * first show. Tab order through the page rows is handled here by hand.
 */
#include "features/creator/ui/tale_editor_screen.h"

#include "features/creator/creator_errors.h"
#include "features/creator/ui/page_editor_screen.h"

#include "features/creator/ui/page_questions.h"
#include "features/creator/ui/tale_page_rows.h"
#include "features/creator/ui/video_frame_still.h"
#include "features/home/confirm_delete.h"
#include "features/home/ui/app_help_ui.h"
#include "features/tale/tale_store.h"
#include "shared/dialogs/ui/stay_message.h"
#include "shared/platform/detached_task.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/theme/ui/tale_theme_picker.h"
#include "shared/ui/brief_notice.h"
#include "shared/ui/busy_cover.h"
#include "shared/ui/focus_hand.h"
#include "shared/ui/icon_button.h"
#include "shared/ui/next_frame.h"
#include "shared/ui/norvane_icons.h"
#include "shared/ui/spinner.h"
#include "shared/ui/title_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Room below the last row so the floating "Add page" never covers it.
constexpr int kListEndRoom = 96;

using tale_editor::start;
using tale_editor::withAlpha;

// The app's look has no rule for a drop-down field: the theme field gets one here, in the
// screen's colours, with the keyboard focus drawn in the primary colour.
QString themeFieldSheet(const NorvaneTheme &theme) {
  // Qt's multi-argument arg fills %1 to %7 in argument order, so the font size goes to %7; a
  // bodyLarge size of 16.4 gives "16px".
  const NorvaneColorScheme &c = theme.colorScheme;
  return QStringLiteral("QLabel { color: %1; }"
                        "QComboBox { background: %2; color: %3; border: 1px solid %4; border-radius: 6px;"
                        " padding: 6px 10px; min-height: 28px; font-size: %7px; }"
                        "QComboBox:focus { border: 2px solid %5; }"
                        "QComboBox QAbstractItemView { background: %2; color: %3;"
                        " selection-background-color: %5; selection-color: %6; }")
      .arg(NorvaneStyle::css(theme.mutedOnSurface()), NorvaneStyle::css(c.surfaceVariant),
           NorvaneStyle::css(c.onSurface), NorvaneStyle::css(c.outline), NorvaneStyle::css(c.primary),
           NorvaneStyle::css(c.onPrimary), QString::number(qRound(theme.textTheme.bodyLarge.size)));
}

// A page's small picture for the page editor's target fields, from the sources its row in
// the list shows: a video page's still, else its photo's thumbnail.
QCoro::Task<std::optional<QByteArray>> pagePicture(PageImageLoad thumb, PageImageLoad still, QString taleId,
                                                   TaleScene page) {
  // Only one loader is tried: a video page with no still loader gets no picture, even if a
  // thumbnail loader exists.
  const PageImageLoad load = page.video ? std::move(still) : std::move(thumb);
  if (!load)
    co_return std::nullopt;
  auto loading = load(std::move(taleId), std::move(page));
  co_return co_await std::move(loading);
}

} // namespace

// ---------------------------------------------------------------- TaleEditorScreen

TaleEditorScreen::Sources TaleEditorScreen::sourcesOf(std::shared_ptr<TaleStore> store) {
  // Each loader captures the shared store, so the store lives as long as any copy of these
  // sources.
  Sources sources;
  sources.edits = taleEditStoreOf(store);
  // Wraps thumbFor in the PageImageLoad signature: a coroutine taking the tale id and the page.
  sources.thumb = [store](QString taleId, TaleScene page) -> QCoro::Task<std::optional<QByteArray>> {
    auto loading = store->thumbFor(std::move(taleId), std::move(page));
    std::optional<QByteArray> bytes = co_await std::move(loading);
    co_return bytes;
  };
  sources.still = VideoFrameStillLoader::fromStore(store);
  sources.confirmDelete = [] { return ConfirmDelete::load(); };
  return sources;
}

// _session is built from _sources.edits, so it depends on _sources being declared, and therefore
// initialised, before _session in the class.
TaleEditorScreen::TaleEditorScreen(Sources sources, QString taleId, Roads roads, QWidget *parent)
    : QWidget(parent), _sources(std::move(sources)), _roads(std::move(roads)),
      _session(TaleEditSession::create(_sources.edits, std::move(taleId))) {
  setObjectName(QStringLiteral("TaleEditorScreen"));
  // The app's own look until the tale says which it wears.
  NorvaneStyle::apply(this, std::nullopt);
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  _bar = new TitleBar(QStringLiteral("Edit tale"), TitleBar::Leading::back);
  connect(_bar, &TitleBar::backClicked, this, [this] { PageStack::goBack(this); });
  _bar->addActionWidget(new HelpInfoButton(QStringLiteral("page_marks")));
  _saveMark = _bar->addIconAction(NorvaneIcon::check, QStringLiteral("Saved"));
  _saveMark->setObjectName(QStringLiteral("SaveTitleButton"));
  // It stays disabled until _refresh sees a loaded tale.
  _saveMark->setEnabled(false);
  connect(_saveMark, &IconButton::clicked, this, [this] { start(saveTitle()); });
  column->addWidget(_bar);

  _body = new QWidget(this);
  _pages = new QStackedLayout(_body);
  column->addWidget(_body, 1);

  // Shown by the stacked layout until the session has loaded the tale.
  _loadingPage = new QWidget;
  {
    auto *v = new QVBoxLayout(_loadingPage);
    v->addStretch(1);
    v->addWidget(new Spinner, 0, Qt::AlignHCenter);
    v->addStretch(1);
  }
  _pages->addWidget(_loadingPage);

  _scroll = new QScrollArea;
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setFocusPolicy(Qt::NoFocus); // its controls take the keyboard
  _scroll->setAccessibleName(QStringLiteral("Tale"));
  auto *holder = new QWidget;
  auto *list = new QVBoxLayout(holder);
  list->setContentsMargins(16, 12, 16, kListEndRoom);
  list->setSpacing(12);

  // Colours follow the look in force: the tale's own theme replaces the app's once loaded.
  auto *titleCaption =
      NorvaneStyle::label(QStringLiteral("Title"), theme.textTheme.labelLarge, NorvaneStyle::TextTone::muted);
  _title = new QLineEdit;
  _title->setObjectName(QStringLiteral("TaleTitleField"));
  _title->setAccessibleName(QStringLiteral("Title"));
  // The title reads at the size of the screen's other body text, not the field's default.
  _title->setFont(NorvaneStyle::font(theme.textTheme.bodyLarge));
  titleCaption->setBuddy(_title);
  connect(_title, &QLineEdit::textChanged, this,
          [this](const QString &text) { _session->setTitleText(text); });
  // The session is handed to the coroutine lambda as a parameter, not as a capture. Parameters are
  // copied into the coroutine frame, so the session stays alive through the save. Captures would
  // live only as long as the temporary lambda object.
  connect(_title, &QLineEdit::returnPressed, this, [this] {
    const auto session = _session;
    start([](std::shared_ptr<TaleEditSession> held) -> QCoro::Task<> {
      auto saving = held->saveTitle();
      co_await std::move(saving);
    }(session));
  });
  list->addWidget(titleCaption);
  list->addWidget(_title);

  auto *themeRow = new QHBoxLayout;
  // Picking the theme the tale already wears writes nothing to the session.
  _theme = new TaleThemePicker(QStringLiteral("Tale theme"), QString(), [this](const QString &id) {
    if (_session->tale() && _session->tale()->themeId == id)
      return;
    start(_session->setTheme(id));
  });
  themeRow->addWidget(_theme, 1);
  themeRow->addWidget(new HelpInfoButton(QStringLiteral("tale_theme")), 0, Qt::AlignBottom);
  list->addLayout(themeRow);

  auto *pathsRow = new QHBoxLayout;
  _paths = NorvaneStyle::outlinedButton(QStringLiteral("Paths"));
  _paths->setObjectName(QStringLiteral("PathsButton"));
  connect(_paths, &QPushButton::clicked, this, [this] { start(openPaths()); });
  pathsRow->addWidget(_paths, 1);
  auto *pathsHelp = new HelpInfoButton(QStringLiteral("paths"));
  pathsRow->addWidget(pathsHelp);
  list->addLayout(pathsRow);
  // The paths help button is the last control before the rows; focusNextPrevChild uses it to enter
  // the rows with Tab and to leave them with Shift+Tab.
  _beforeRows = pathsHelp;

  _hint = NorvaneStyle::label(QStringLiteral("Add a page. A photo, then a line if you want one."),
                              theme.textTheme.bodyLarge, NorvaneStyle::TextTone::muted);
  _hint->setWordWrap(true);
  list->addWidget(_hint);

  // The rows get the scroll area, so they can make only the rows near the visible part of the
  // list.
  _rows = new TalePageRows(_scroll, _sources.thumb, _sources.still);
  connect(_rows, &TalePageRows::editRequested, this, [this](const QString &id) { start(editPage(id)); });
  connect(_rows, &TalePageRows::copyRequested, this, [this](int index) { start(copyPage(index)); });
  connect(_rows, &TalePageRows::removeRequested, this, [this](const QString &id) { start(deletePage(id)); });
  connect(_rows, &TalePageRows::moveRequested, this, [this](int from, int to) { start(movePage(from, to)); });
  connect(_rows, &TalePageRows::focusPlaced, this, [this](QWidget *target) { _keepClearOfAddPage(target); });
  connect(_rows, &TalePageRows::focusLeftRows, this, [this] { _addPage->setFocus(Qt::OtherFocusReason); });
  list->addWidget(_rows);
  list->addStretch(1);
  _scroll->setWidget(holder);
  _pages->addWidget(_scroll);

  // It is a child of _body but is in no layout, so it floats over the list; _placeFloating sets
  // its place on every show, resize and refresh.
  _addPage = NorvaneStyle::filledButton(QStringLiteral("Add page"), _body);
  _addPage->setObjectName(QStringLiteral("AddPageButton"));
  _addPage->setEnabled(false);
  connect(_addPage, &QPushButton::clicked, this, [this] { start(addPage()); });

  _cover = new BusyCover(_body);

  // onChanged is the only path by which session state reaches the widgets. The session can await
  // coverShown to have the busy cover painted first; if the screen is gone, it completes at once.
  _session->onChanged = [this] { _refresh(); };
  _session->coverShown = [self = QPointer<TaleEditorScreen>(this)]() -> QCoro::Task<> {
    if (!self)
      co_return;
    auto drawn = nextFrameDrawn(self);
    co_await std::move(drawn);
  };
  // The first pass has no tale yet, so it shows the loading page and leaves Save and Add page
  // disabled.
  _refresh();
}

TaleEditorScreen::~TaleEditorScreen() {
  // Once the session is closed, the page editor actions built in editPage throw instead of storing
  // anything.
  _session->close();
}

QList<TalePageTile *> TaleEditorScreen::tiles() const {
  return _rows->tiles();
}

TalePageTile *TaleEditorScreen::showRow(int index) {
  return _rows->showRow(index);
}

// _started keeps the load to the first show only, so coming back from another screen does not
// reload the tale.
void TaleEditorScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  _placeFloating();
  if (_started)
    return;
  _started = true;
  start(_session->load());
}

void TaleEditorScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  _placeFloating();
}

// Example: a hint of 120×40 gives width max(144, 150) = 150 and height max(40, 56) = 56. In a
// 400×800 body the button sits at (234, 728). The cover is raised last so it lies over the button
// while busy.
void TaleEditorScreen::_placeFloating() {
  const QSize hint = _addPage->sizeHint();
  const int width = std::max(hint.width() + 24, 150);
  const int height = std::max(hint.height(), 56);
  _addPage->setGeometry(_body->width() - width - 16, _body->height() - height - 16, width, height);
  _addPage->raise();
  _cover->raise();
}

// The theme is re-applied only when the tale's theme id differs from the last one applied. The
// rows are then told to forget their look so they redraw in the new colours.
void TaleEditorScreen::_refresh() {
  const std::optional<Tale> &tale = _session->tale();
  const QString themeId = tale ? tale->themeId : QString();
  if (tale && themeId != _themeApplied) {
    _themeApplied = themeId;
    NorvaneStyle::apply(this, themeId);
    _rows->forgetLook();
  }
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  const QString fieldSheet = themeFieldSheet(theme);
  // The sheet is set only when it changed, since setting a style sheet restyles the widget.
  if (_theme->styleSheet() != fieldSheet)
    _theme->setStyleSheet(fieldSheet);

  _bar->setTitle(_session->saving() ? QStringLiteral("Saving tale") : QStringLiteral("Edit tale"));
  const bool dirty = _session->titleDirty();
  _saveMark->setLabel(dirty ? QStringLiteral("Save") : QStringLiteral("Saved"));
  _saveMark->setIconColor(dirty ? theme.colorScheme.primary : withAlpha(theme.colorScheme.onSurface, 0.45));
  _saveMark->setEnabled(tale.has_value());
  _addPage->setEnabled(tale.has_value());
  _addPage->setIcon(NorvaneIcons::icon(NorvaneIcon::addPhoto, theme.colorScheme.onPrimary, 24));

  if (tale) {
    if (_title->text() != _session->titleText()) {
      // Blocking textChanged keeps this programmatic set from being written back into the session
      // as a user edit.
      const QSignalBlocker quiet(_title);
      _title->setText(_session->titleText());
    }
    if (_theme->themeId() != tale->themeId)
      _theme->setThemeId(tale->themeId);
    _hint->setVisible(tale->scenes.isEmpty());
    _rows->showPages(tale->id, tale->scenes, _session->thumbRefresh());
  }
  // The loading page stays up while the session is loading, even when an earlier tale is still
  // held.
  QWidget *page = (_session->loading() || !tale) ? _loadingPage : static_cast<QWidget *>(_scroll);
  if (_pages->currentWidget() != page)
    _pages->setCurrentWidget(page);

  _rows->setDropLineColor(theme.colorScheme.primary);

  _cover->setBusy(_session->saving(), QStringLiteral("Saving"));
  _placeFloating();
}

void TaleEditorScreen::_focusRow(int index, int part, Qt::FocusReason reason) {
  // The row list keeps the keyboard clear of "Add page" through focusPlaced.
  _rows->focusRow(index, part, reason);
}

// The floating "Add page" stands over the list's lower right: a control the keyboard
// reaches there is scrolled up from under it, so its focus can be seen.
void TaleEditorScreen::_keepClearOfAddPage(QWidget *target) {
  if (!_addPage->isVisible())
    return;
  // The button's area is grown by 8 pixels on each side, so a control touching it also counts as
  // covered.
  const QRect under = _addPage->geometry().adjusted(-8, -8, 8, 8);
  const QRect at(_body->mapFromGlobal(target->mapToGlobal(QPoint(0, 0))), target->size());
  if (!at.intersects(under))
    return;
  QScrollBar *bar = _scroll->verticalScrollBar();
  // Scrolls just far enough that the target's bottom ends above the grown area. Example: a target
  // bottom at 720 and an area top at 700 scroll by 21.
  bar->setValue(bar->value() + at.bottom() - under.top() + 1);
}

bool TaleEditorScreen::focusNextPrevChild(bool next) {
  QWidget *focused = QApplication::focusWidget();
  const int count = _rows->count();
  // Qt's own order is used while rows are being placed, when nothing is focused, when there are no
  // rows, or when the focus is outside this screen.
  if (_rows->placing() || !focused || count == 0 || !isAncestorOf(focused))
    return QWidget::focusNextPrevChild(next);
  const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
  // Rows out of view are not made: the row list knows the way through them, the window's
  // chain of controls does not.
  if (_rows->rowIndexOf(focused) >= 0) {
    // Stepping past the last row goes forward to Add page; stepping before the first row goes back
    // to _beforeRows.
    if (!_rows->focusStep(focused, next, reason))
      (next ? static_cast<QWidget *>(_addPage) : _beforeRows)->setFocus(reason);
    return true;
  }
  if (next && focused == _beforeRows) {
    _focusRow(0, 0, reason);
    return true;
  }
  if (!next && focused == _addPage) {
    // Shift+Tab from Add page enters the last row at part 3, its last control, mirroring the entry
    // at part 0 from above.
    _focusRow(count - 1, 3, reason);
    return true;
  }
  if (!QWidget::focusNextPrevChild(next))
    return false;
  // Rows stand in the window's chain where they were made, not where they are read: one
  // is reached only from its neighbours above, and the way on passes over the others.
  QWidget *landed = QApplication::focusWidget();
  if (landed && _rows->isAncestorOf(landed))
    focusNextOutside(landed, _rows, next, reason);
  return true;
}

// The notice is shown only if the save reported success and the screen still exists.
QCoro::Task<> TaleEditorScreen::saveTitle() {
  QPointer<TaleEditorScreen> self(this);
  auto session = _session;
  // The mark stays reachable above the saving cover: a words save finishing during the
  // pack on leaving would clear the saving state and let a second leave start.
  if (session->saving())
    co_return;
  auto saving = session->saveTitle();
  const bool saved = co_await std::move(saving);
  if (saved && self)
    showBriefNotice(this, QStringLiteral("Saved"));
}

// Three steps: ask the kind, add the page, open the page editor on it. A cancelled question, a
// failed add, or a destroyed screen stops the chain.
QCoro::Task<> TaleEditorScreen::addPage() {
  QPointer<TaleEditorScreen> self(this);
  auto session = _session;
  if (!session->tale())
    co_return;
  auto asking = askPageKind(this);
  const std::optional<PageKind> kind = co_await std::move(asking);
  if (!kind || !self)
    co_return;
  auto adding = session->addPage(*kind);
  const std::optional<QString> id = co_await std::move(adding);
  if (!id || !self)
    co_return;
  auto editing = editPage(*id);
  co_await std::move(editing);
}

// No screen check is needed here, because nothing touches the widgets after the await.
QCoro::Task<> TaleEditorScreen::copyPage(int index) {
  auto session = _session;
  auto copying = session->copyPage(index);
  co_await std::move(copying);
}

QCoro::Task<> TaleEditorScreen::deletePage(QString pageId) {
  QPointer<TaleEditorScreen> self(this);
  auto session = _session;
  if (!session->tale())
    co_return;
  // These are the pages that point at the one being deleted. When there are any, the confirm
  // setting is not read and confirm stays true.
  const QStringList warnings = pagesPointingAt(*session->tale(), pageId);
  bool confirm = true;
  if (warnings.isEmpty() && _sources.confirmDelete) {
    auto loading = _sources.confirmDelete();
    confirm = co_await std::move(loading);
    if (!self)
      co_return;
  }
  auto asking = confirmPageDelete(this, warnings, confirm);
  const bool agreed = co_await std::move(asking);
  if (!agreed || !self)
    co_return;
  auto deleting = session->deletePage(pageId);
  co_await std::move(deleting);
}

QCoro::Task<> TaleEditorScreen::movePage(int from, int to) {
  QPointer<TaleEditorScreen> self(this);
  auto session = _session;
  const std::optional<Tale> before = session->tale();
  if (!before || from < 0 || from >= before->scenes.size())
    co_return;
  // The id is taken before the reorder, because after it the page's index changes; the new index
  // is found by this id.
  const QString movedId = before->scenes[from].id;
  // The keyboard stays on the moved page's handle when it was there.
  const bool handleFocused = _rows->handleFocused(from);
  auto moving = session->reorderPages(from, to);
  co_await std::move(moving);
  if (!self || !handleFocused || !session->tale())
    co_return;
  // Part 1 is the row's handle, where the focus was before the move.
  if (const qsizetype at = indexOfPage(session->tale()->scenes, movedId); at >= 0)
    _focusRow(int(at), 1, Qt::OtherFocusReason);
}

QCoro::Task<> TaleEditorScreen::editPage(QString pageId) {
  QPointer<TaleEditorScreen> self(this);
  auto session = _session;
  // The session's edit can open the page editor again and again, on page after page. lastOpened
  // follows the last one, so the focus can return to its row.
  auto lastOpened = std::make_shared<QString>(pageId);
  // The actions hold only a weak_ptr to the session, so an open page editor does not keep a closed
  // tale editor's session alive.
  PageEditorOpener open = [self, thumb = _sources.thumb, still = _sources.still,
                           weak = std::weak_ptr(session), road = _roads.openPageEditor, lastOpened](
                              PageEditorRequest request) -> QCoro::Task<std::optional<PageEditResult>> {
    if (!self)
      co_return std::nullopt;
    *lastOpened = request.page.id;
    // A page whose media cannot be read says so instead of silently not opening.
    if (!request.mediaProblem.isEmpty()) {
      auto telling = showStayMessage(self, request.mediaProblem);
      co_await std::move(telling);
      co_return std::nullopt;
    }
    if (!road)
      co_return std::nullopt;
    // Once the tale editor's session has gone or closed, nothing is stored: each action
    // fails, so the page editor stays open with its message instead of answering as saved.
    PageEditorActions actions;
    actions.onSave = [weak](TaleScene page) -> QCoro::Task<> {
      const std::shared_ptr<TaleEditSession> held = weak.lock();
      if (!held || held->closed())
        throw std::runtime_error("The tale editor is closed.");
      auto saving = held->savePage(std::move(page));
      co_await std::move(saving);
    };
    actions.onAsset = [weak](QString path, std::optional<QByteArray> bytes) -> QCoro::Task<> {
      const std::shared_ptr<TaleEditSession> held = weak.lock();
      if (!held || held->closed())
        throw std::runtime_error("The tale editor is closed.");
      auto writing = held->setAsset(std::move(path), std::move(bytes));
      co_await std::move(writing);
    };
    actions.onPreparedAsset = [weak](QString path, QString file) -> QCoro::Task<std::optional<QString>> {
      const std::shared_ptr<TaleEditSession> held = weak.lock();
      if (!held || held->closed())
        throw std::runtime_error("The tale editor is closed.");
      auto moving = held->setPreparedAsset(std::move(path), std::move(file));
      co_return co_await std::move(moving);
    };
    // The holds come from the same edit store the screen was given.
    actions.holds = self->_sources.edits->holds(); // the library's, for its sweep
    // thumbFor is set only when at least one loader exists, so the page editor can tell when no
    // pictures are available.
    if (thumb || still)
      actions.thumbFor = [thumb, still, taleId = request.tale.id](TaleScene page) {
        return pagePicture(thumb, still, taleId, std::move(page));
      };
    auto opening = road(self, std::move(request), std::move(actions));
    std::optional<PageEditResult> answer = co_await std::move(opening);
    co_return answer;
  };
  auto editing = session->edit(std::move(pageId), std::move(open));
  co_await std::move(editing);
  // Back from the page editor, the keyboard is on the row of the page it showed last,
  // unless something else of the app has it now.
  if (!self || !session->tale() || !isVisible())
    co_return;
  QWidget *focused = QApplication::focusWidget();
  if (focused && !isAncestorOf(focused))
    co_return;
  // If the last page shown was deleted meanwhile, it is not found and the focus is left where it
  // is.
  if (const qsizetype at = indexOfPage(session->tale()->scenes, *lastOpened); at >= 0)
    _focusRow(int(at), 0, Qt::OtherFocusReason);
}

QCoro::Task<> TaleEditorScreen::openPaths() {
  QPointer<TaleEditorScreen> self(this);
  auto session = _session;
  if (!session->tale() || !_roads.openPaths)
    co_return;
  // The paths screen gets a copy of the tale as it is now; if the user chooses a page there, it
  // opens in the page editor.
  auto opening = _roads.openPaths(this, _sources.edits, *session->tale());
  const std::optional<QString> pageId = co_await std::move(opening);
  if (!pageId || !self)
    co_return;
  auto editing = editPage(*pageId);
  co_await std::move(editing);
}

// Returns true only when the session's leave ends in Close. A failure shows the "could not save"
// message and keeps the screen. Ignored also keeps the screen. A screen destroyed during the leave
// returns false.
QCoro::Task<bool> TaleEditorScreen::handleBack() {
  QPointer<TaleEditorScreen> self(this);
  auto session = _session;
  auto leaving = session->leave();
  const TaleEditSession::LeaveOutcome outcome = co_await std::move(leaving);
  if (!self)
    co_return false;
  switch (outcome) {
  case TaleEditSession::LeaveOutcome::Close:
    co_return true;
  case TaleEditSession::LeaveOutcome::Failed: {
    auto telling = showStayMessage(this, QString::fromUtf8(kCouldNotSaveTale));
    co_await std::move(telling);
    co_return false;
  }
  case TaleEditSession::LeaveOutcome::Ignored:
    break;
  }
  co_return false;
}
