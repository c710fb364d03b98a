#include "features/creator/ui/tale_editor_screen.h"

#include "features/creator/creator_errors.h"
#include "features/creator/ui/page_editor_screen.h"

#include "features/creator/ui/page_questions.h"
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
#include "shared/ui/icon_button.h"
#include "shared/ui/next_frame.h"
#include "shared/ui/norvane_icons.h"
#include "shared/ui/spinner.h"
#include "shared/ui/title_bar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Room below the last row so the floating "Add page" never covers it.
constexpr int kListEndRoom = 96;
// Page rows made at once when the list is built, and per later batch.
// The first batch fills a tall window; the rest follow right after the first paint.
constexpr int kFirstRows = 16;
constexpr int kLaterRows = 60;
// A later batch stops once it has spent this long making rows, whatever its size, so no
// turn of the event loop freezes the window however fast the batches grow.
constexpr qint64 kBatchBudgetMs = 15;

using tale_editor::start;
using tale_editor::withAlpha;

// The app's look has no rule for a drop-down field: the theme field gets one here, in the
// screen's colours, with the keyboard focus drawn in the primary colour.
QString themeFieldSheet(const NorvaneTheme &theme) {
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

} // namespace

// ---------------------------------------------------------------- TaleEditorScreen

TaleEditorScreen::Sources TaleEditorScreen::sourcesOf(std::shared_ptr<TaleStore> store) {
  Sources sources;
  sources.edits = taleEditStoreOf(store);
  sources.thumb = [store](QString taleId, TaleScene page) -> QCoro::Task<std::optional<QByteArray>> {
    auto loading = store->thumbFor(std::move(taleId), std::move(page));
    std::optional<QByteArray> bytes = co_await std::move(loading);
    co_return bytes;
  };
  sources.still = VideoFrameStillLoader::fromStore(store);
  sources.confirmDelete = [] { return ConfirmDelete::load(); };
  sources.store = std::move(store);
  return sources;
}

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
  _saveMark->setEnabled(false);
  connect(_saveMark, &IconButton::clicked, this, [this] { start(saveTitle()); });
  column->addWidget(_bar);

  _body = new QWidget(this);
  _pages = new QStackedLayout(_body);
  column->addWidget(_body, 1);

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
  pathsRow->addWidget(new HelpInfoButton(QStringLiteral("paths")));
  list->addLayout(pathsRow);

  _hint = NorvaneStyle::label(QStringLiteral("Add a page. A photo, then a line if you want one."),
                              theme.textTheme.bodyLarge, NorvaneStyle::TextTone::muted);
  _hint->setWordWrap(true);
  list->addWidget(_hint);

  auto *tiles = new QWidget;
  _tileColumn = new QVBoxLayout(tiles);
  _tileColumn->setContentsMargins(0, 0, 0, 0);
  _tileColumn->setSpacing(8);
  list->addWidget(tiles);
  list->addStretch(1);
  _scroll->setWidget(holder);
  _pages->addWidget(_scroll);

  _dropLine = new QWidget(tiles);
  _dropLine->setObjectName(QStringLiteral("PageDropLine"));
  _dropLine->setAttribute(Qt::WA_TransparentForMouseEvents);
  _dropLine->setAutoFillBackground(true);
  _dropLine->hide();

  _addPage = NorvaneStyle::filledButton(QStringLiteral("Add page"), _body);
  _addPage->setObjectName(QStringLiteral("AddPageButton"));
  _addPage->setEnabled(false);
  connect(_addPage, &QPushButton::clicked, this, [this] { start(addPage()); });

  _cover = new BusyCover(_body);

  _session->onChanged = [this] { _refresh(); };
  _session->coverShown = [self = QPointer<TaleEditorScreen>(this)]() -> QCoro::Task<> {
    if (!self)
      co_return;
    auto drawn = nextFrameDrawn(self);
    co_await std::move(drawn);
  };
  _refresh();
}

TaleEditorScreen::~TaleEditorScreen() {
  _session->close();
}

QList<TalePageTile *> TaleEditorScreen::tiles() const {
  QList<TalePageTile *> found;
  // The rows sit in batches, one holder widget per batch, in page order.
  for (int i = 0; i < _tileColumn->count(); ++i) {
    QWidget *batch = _tileColumn->itemAt(i)->widget();
    QLayout *rows = batch ? batch->layout() : nullptr;
    for (int j = 0; rows && j < rows->count(); ++j)
      if (auto *tile = qobject_cast<TalePageTile *>(rows->itemAt(j)->widget()))
        found.append(tile);
  }
  return found;
}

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

void TaleEditorScreen::_placeFloating() {
  const QSize hint = _addPage->sizeHint();
  const int width = std::max(hint.width() + 24, 150);
  const int height = std::max(hint.height(), 56);
  _addPage->setGeometry(_body->width() - width - 16, _body->height() - height - 16, width, height);
  _addPage->raise();
  _cover->raise();
}

void TaleEditorScreen::_refresh() {
  const std::optional<Tale> &tale = _session->tale();
  const QString themeId = tale ? tale->themeId : QString();
  if (tale && themeId != _themeApplied) {
    _themeApplied = themeId;
    NorvaneStyle::apply(this, themeId);
    _shownTiles.clear(); // the rows take the new colours
  }
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  const QString fieldSheet = themeFieldSheet(theme);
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
      const QSignalBlocker quiet(_title);
      _title->setText(_session->titleText());
    }
    if (_theme->themeId() != tale->themeId)
      _theme->setThemeId(tale->themeId);
    _hint->setVisible(tale->scenes.isEmpty());
    _rebuildTiles();
  }
  QWidget *page = (_session->loading() || !tale) ? _loadingPage : static_cast<QWidget *>(_scroll);
  if (_pages->currentWidget() != page)
    _pages->setCurrentWidget(page);

  QPalette dropColour = _dropLine->palette();
  dropColour.setColor(QPalette::Window, theme.colorScheme.primary);
  _dropLine->setPalette(dropColour);

  _cover->setBusy(_session->saving(), QStringLiteral("Saving"));
  _placeFloating();
}

void TaleEditorScreen::_rebuildTiles() {
  const Tale &tale = *_session->tale();
  // Built again only when what the rows show changed, so the keyboard focus stays put.
  // Pages still held in the very list the rows were made from have not changed: a long
  // tale is not written out again for every change of the title field or saving state.
  if (!_shownTiles.isEmpty() && _shownPages.constData() == tale.scenes.constData() &&
      _shownPages.size() == tale.scenes.size() && _shownTaleId == tale.id &&
      _shownRefresh == _session->thumbRefresh())
    return;
  _shownPages = tale.scenes;
  _shownTaleId = tale.id;
  _shownRefresh = _session->thumbRefresh();
  QStringList shown{tale.id, QString::number(_session->thumbRefresh())};
  for (const TaleScene &page : tale.scenes)
    shown << page.id << QString::fromStdString(page.toJson().dump());
  const QString key = shown.join(QChar(1));
  if (key == _shownTiles)
    return;
  _shownTiles = key;

  // Where the keyboard was, to put it back on the same page's control.
  _refocusPage.clear();
  _refocusPart = -1;
  for (TalePageTile *tile : tiles()) {
    QWidget *f = focusWidget();
    if (!f || (f != tile && !tile->isAncestorOf(f)))
      continue;
    _refocusPage = tile->pageId();
    _refocusPart = f == tile ? 0 : f == tile->handle() ? 1 : f == tile->copyButton() ? 2 : 3;
  }

  while (QLayoutItem *item = _tileColumn->takeAt(0)) {
    if (QWidget *batch = item->widget()) {
      batch->hide();
      batch->deleteLater();
    }
    delete item;
  }
  ++_tileBuild;
  _builtTiles = 0;
  // A screenful and more at once; a long tale's further rows come in batches after the
  // first paint, so opening it shows its first pages without waiting for all of them.
  _buildMoreTiles(kFirstRows);
}

void TaleEditorScreen::_buildMoreTiles(int howMany) {
  if (!_session->tale())
    return;
  const Tale &tale = *_session->tale();
  const int count = int(tale.scenes.size());
  const int end = std::min(count, _builtTiles + howMany);
  if (end <= _builtTiles)
    return;
  // A batch's rows are made inside a holder that is not shown yet and shown once whole:
  // rows shown one by one in a shown list would each lay the whole list out again.
  auto *batch = new QWidget(_tileColumn->parentWidget()); // the screen's look reaches its rows
  auto *batchRows = new QVBoxLayout(batch);
  batchRows->setContentsMargins(0, 0, 0, 0);
  batchRows->setSpacing(8);
  QWidget *last = nullptr;
  QWidget *refocus = nullptr;
  const bool firstBatch = _builtTiles == 0;
  QElapsedTimer spent;
  spent.start();
  int made = _builtTiles;
  for (int i = _builtTiles; i < end; ++i) {
    if (!firstBatch && i > _builtTiles && spent.elapsed() >= kBatchBudgetMs)
      break;
    made = i + 1;
    const TaleScene &page = tale.scenes[i];
    TalePageTile::Actions actions;
    const QString id = page.id;
    actions.edit = [this, id] { start(editPage(id)); };
    actions.copy = [this, i] { start(copyPage(i)); };
    actions.remove = [this, id] { start(deletePage(id)); };
    actions.move = [this, i, count](int to) {
      if (to >= 0 && to < count)
        start(movePage(i, to));
    };
    actions.dragMoved = [this, i](QPoint at) { _dragMoved(i, at); };
    actions.dragDropped = [this, i](QPoint at) { _dragDropped(i, at); };
    auto *tile = new TalePageTile(i, count, tale.id, page, _session->thumbRefresh(), _sources.thumb,
                                  _sources.still, std::move(actions), batch);
    batchRows->addWidget(tile);
    // Rows made now come last in the focus chain, each in its own order (row, handle,
    // copy, delete) and in page order: only "Add page" has to follow them. Placing every
    // row by hand would walk the whole chain per row.
    last = tile->deleteButton();
    if (page.id == _refocusPage) {
      const QList<QWidget *> parts{tile, tile->handle(), tile->copyButton(), tile->deleteButton()};
      refocus = parts.value(_refocusPart, tile);
      _refocusPage.clear();
    }
  }
  _builtTiles = made;
  _tileColumn->addWidget(batch);
  if (last)
    QWidget::setTabOrder(last, _addPage);
  if (refocus) {
    refocus->setFocus(Qt::OtherFocusReason);
    _scroll->ensureWidgetVisible(refocus, 0, 24);
  }
  if (_builtTiles >= count)
    return;
  if (_builtTiles <= kFirstRows) {
    // The first rows are drawn before any more are made: on opening, the user sees them
    // without waiting for a batch that is not on the screen.
    start([](QPointer<TaleEditorScreen> self, int build) -> QCoro::Task<> {
      auto drawn = nextFrameDrawn(self);
      co_await std::move(drawn);
      if (self && build == self->_tileBuild)
        self->_buildMoreTiles(kLaterRows);
    }(QPointer<TaleEditorScreen>(this), _tileBuild));
    return;
  }
  QTimer::singleShot(0, this, [this, build = _tileBuild] {
    // Each batch lays out every row made before it again, so batches grow with the
    // list: the whole list costs about twice one layout, not one layout per batch.
    if (build == _tileBuild)
      _buildMoreTiles(std::max(kLaterRows, _builtTiles));
  });
}

int TaleEditorScreen::_dropIndex(int from, QPoint globalPos) const {
  // The place the page ends at in the reordered list: the number of other rows whose
  // middle lies above the pointer.
  int to = 0;
  const QList<TalePageTile *> rows = tiles();
  for (int i = 0; i < rows.size(); ++i) {
    if (i == from)
      continue;
    const QRect place(rows[i]->mapToGlobal(QPoint(0, 0)), rows[i]->size());
    if (place.center().y() < globalPos.y())
      ++to;
  }
  return to;
}

void TaleEditorScreen::_dragMoved(int from, QPoint globalPos) {
  const QList<TalePageTile *> rows = tiles();
  if (from < 0 || from >= rows.size())
    return;
  // Keep the pointer in view: scroll when it nears the list's top or bottom edge.
  const QPoint inView = _scroll->viewport()->mapFromGlobal(globalPos);
  if (inView.y() < 32)
    _scroll->verticalScrollBar()->setValue(_scroll->verticalScrollBar()->value() - 16);
  else if (inView.y() > _scroll->viewport()->height() - 32)
    _scroll->verticalScrollBar()->setValue(_scroll->verticalScrollBar()->value() + 16);
  // The line shows between which rows the page lands.
  const int to = _dropIndex(from, globalPos);
  QList<TalePageTile *> others = rows;
  others.removeAt(from);
  int y = 0;
  // Rows sit in batch holders: their places are taken in the list's own coordinates.
  QWidget *list = _tileColumn->parentWidget();
  const auto top = [list](QWidget *row) { return row->mapTo(list, QPoint(0, 0)).y(); };
  if (others.isEmpty())
    y = top(rows[from]);
  else if (to < others.size())
    y = top(others[to]) - 5;
  else
    y = top(others.last()) + others.last()->height() + 2;
  _dropLine->setGeometry(0, std::max(0, y), _tileColumn->parentWidget()->width(), 3);
  _dropLine->show();
  _dropLine->raise();
}

void TaleEditorScreen::_dragDropped(int from, QPoint globalPos) {
  _dropLine->hide();
  const int to = _dropIndex(from, globalPos);
  if (to != from)
    start(movePage(from, to));
}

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
  const QString movedId = before->scenes[from].id;
  // The keyboard stays on the moved page's handle when it was there.
  const bool handleFocused = [&] {
    const QList<TalePageTile *> rows = tiles();
    return from < rows.size() && rows[from]->handle()->hasFocus();
  }();
  auto moving = session->reorderPages(from, to);
  co_await std::move(moving);
  if (!self || !handleFocused)
    co_return;
  for (TalePageTile *tile : tiles())
    if (tile->pageId() == movedId) {
      tile->handle()->setFocus(Qt::OtherFocusReason);
      _scroll->ensureWidgetVisible(tile, 0, 24);
      co_return;
    }
  // Its row is in a batch still to be made: that batch puts the keyboard back on it.
  _refocusPage = movedId;
  _refocusPart = 1;
}

QCoro::Task<> TaleEditorScreen::editPage(QString pageId) {
  QPointer<TaleEditorScreen> self(this);
  auto session = _session;
  auto store = _sources.store;
  PageEditorOpener open = [self, store, weak = std::weak_ptr(session), road = _roads.openPageEditor](
                              PageEditorRequest request) -> QCoro::Task<std::optional<PageEditResult>> {
    if (!self)
      co_return std::nullopt;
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
    auto opening = road(self, store, std::move(request), std::move(actions));
    std::optional<PageEditResult> answer = co_await std::move(opening);
    co_return answer;
  };
  auto editing = session->edit(std::move(pageId), std::move(open));
  co_await std::move(editing);
}

QCoro::Task<> TaleEditorScreen::openPaths() {
  QPointer<TaleEditorScreen> self(this);
  auto session = _session;
  if (!session->tale() || !_roads.openPaths)
    co_return;
  auto opening = _roads.openPaths(this, _sources.store, *session->tale());
  const std::optional<QString> pageId = co_await std::move(opening);
  if (!pageId || !self)
    co_return;
  auto editing = editPage(*pageId);
  co_await std::move(editing);
}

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
