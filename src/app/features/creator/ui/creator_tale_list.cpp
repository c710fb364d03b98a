/*
 * The creator's list of tales. A stacked body shows a loading, failed, empty or list page chosen
 * from the CreatorListSession's state, and a floating "New tale" button and a busy cover sit above
 * it. The session holds the data; each of its changes calls _refresh, which picks the page and
 * rebuilds the cards only when what they show has changed. Buttons start coroutines detached. Each
 * one keeps its own session pointer and a QPointer to the screen, so the session lasts through the
 * awaits and the screen is not touched once destroyed. The list reloads after an editor closes or
 * a tale is created.
 */
#include "features/creator/ui/creator_tale_list.h"

#include "features/home/confirm_delete.h"
#include "features/home/ui/app_help_ui.h"
#include "features/home/ui/other_apps_card.h"
#include "features/tale/ui/export_folder.h"
#include "features/tale/ui/tale_list_card.h"
#include "shared/dialogs/ui/stay_message.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/platform/detached_task.h"
#include "shared/text/display_text.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/busy_cover.h"
#include "shared/ui/icon_button.h"
#include "shared/ui/list_column.h"
#include "shared/ui/next_frame.h"
#include "shared/ui/norvane_icons.h"
#include "shared/ui/question_dialog.h"
#include "shared/ui/spinner.h"
#include "shared/ui/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Room left below the last card so the floating button never covers it.
constexpr int kListEndRoom = 96;
// The space between cards. It is also passed, with the body height, to taleCardsFilling to size
// the first batch of cards.
constexpr int kCardGap = 8;

QLabel *centredLine(const QString &text, const NorvaneTextStyle &style, QWidget *parent) {
  QLabel *line = NorvaneStyle::label(text, style, parent);
  line->setAlignment(Qt::AlignCenter);
  line->setWordWrap(true);
  return line;
}

// Starts a screen action without waiting for it; its failure is logged.
void start(QCoro::Task<> task) {
  startDetached(std::move(task), "a creator list action");
}

} // namespace

CreatorTaleListScreen::CreatorTaleListScreen(CreatorStoreSource source, Roads roads, QWidget *parent)
    : QWidget(parent), _session(CreatorListSession::create(std::move(source))), _roads(std::move(roads)) {
  setObjectName(QStringLiteral("CreatorTaleListScreen"));
  NorvaneStyle::apply(this, _session->themeId());
  // Remembered so that _refresh applies the style again only when the session's theme id changes.
  _themeApplied = _session->themeId();
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  _bar = new TitleBar(QStringLiteral("Creator"), TitleBar::Leading::back);
  connect(_bar, &TitleBar::backClicked, this, [this] { PageStack::goBack(this); });
  _sort = new TaleListSortButton(_session->order(),
                                 [this](TaleListOrder order) { start(_session->chooseOrder(order)); });
  // Held in a box whose size follows the button's least size: the bar places its actions
  // by their size hints.
  auto *sortBox = new QWidget;
  auto *sortRow = new QHBoxLayout(sortBox);
  sortRow->setContentsMargins(0, 0, 0, 0);
  sortRow->addWidget(_sort);
  _bar->addActionWidget(sortBox);
  _bar->addActionWidget(new HelpInfoButton(QStringLiteral("creator")));
  column->addWidget(_bar);

  _body = new QWidget(this);
  // Only the four pages are in the stacked layout. The New tale button and the busy cover are
  // plain children of the body, placed over it by _placeNewTale.
  _pages = new QStackedLayout(_body);
  column->addWidget(_body, 1);

  const NorvaneTextStyle body = theme.textTheme.bodyLarge.withColor(theme.colorScheme.onSurface);

  _loadingPage = new QWidget;
  {
    auto *v = new QVBoxLayout(_loadingPage);
    v->addStretch(1);
    auto *spinner = new Spinner;
    v->addWidget(spinner, 0, Qt::AlignHCenter);
    v->addSpacing(12);
    v->addWidget(centredLine(QStringLiteral("Loading tales"), body, _loadingPage));
    v->addStretch(1);
  }
  _pages->addWidget(_loadingPage);

  _failedPage = new QWidget;
  {
    auto *v = new QVBoxLayout(_failedPage);
    v->setContentsMargins(24, 24, 24, 24);
    v->addStretch(1);
    v->addWidget(centredLine(QStringLiteral("Could not load the tales."), body, _failedPage));
    v->addSpacing(16);
    _retry = NorvaneStyle::filledButton(QStringLiteral("Try again"), _failedPage);
    _retry->setMaximumWidth(360);
    connect(_retry, &QPushButton::clicked, this, [this] { start(_session->reload()); });
    v->addWidget(_retry, 0, Qt::AlignHCenter);
    v->addStretch(1);
  }
  _pages->addWidget(_failedPage);

  _emptyPage = new QWidget;
  _emptyColumn = new QVBoxLayout(_emptyPage);
  _emptyColumn->setContentsMargins(16, 16, 16, 16);
  _emptyColumn->addStretch(1);
  _emptyColumn->addWidget(centredLine(QStringLiteral("No tales yet."), body, _emptyPage));
  _emptyColumn->addStretch(1);
  _pages->addWidget(_emptyPage);

  _scroll = new QScrollArea;
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setObjectName(QStringLiteral("CreatorTaleList"));
  _scroll->setAccessibleName(QStringLiteral("Tales"));
  _scroll->setFocusPolicy(Qt::NoFocus); // the cards take the keyboard
  _pages->addWidget(_scroll);

  _newTale = NorvaneStyle::filledButton(QStringLiteral("New tale"), _body);
  _newTale->setIcon(NorvaneIcons::icon(NorvaneIcon::add, theme.colorScheme.onPrimary, 24));
  _newTale->setObjectName(QStringLiteral("NewTaleButton"));
  // Stays disabled until _refresh sees loading finished and a session able to act.
  _newTale->setEnabled(false);
  connect(_newTale, &QPushButton::clicked, this, [this] { start(createTale()); });

  _cardBatches = new TurnBatches(this);
  _busy = new BusyCover(_body);

  // A store with library changes has its change signal connected to a reload, so a changed library
  // is shown in the list.
  _session->onStore = [this](CreatorListStore &store) {
    if (TaleLibraryChanges *changes = store.libraryChanges())
      connect(changes, &TaleLibraryChanges::changed, this, [this] { start(_session->reload()); });
  };
  _session->onChanged = [this] { _refresh(); };
  _refresh();
}

CreatorTaleListScreen::~CreatorTaleListScreen() {
  // Running tasks hold the session and can outlive the screen, so the session is told that the
  // screen has closed.
  _session->close();
}

QWidget *CreatorTaleListScreen::listArea() const {
  return _scroll;
}

void CreatorTaleListScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  _placeNewTale();
  // Only the first showing starts the load; later showings only place the button again.
  if (_started)
    return;
  _started = true;
  start(_session->reload());
}

void CreatorTaleListScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  _placeNewTale();
}

void CreatorTaleListScreen::_placeNewTale() {
  const QSize hint = _newTale->sizeHint();
  // The button is at least 160 by 56 and 24 px wider than its hint, 16 px in from the body's
  // bottom-right corner. A hint of 100x40 gives 160x56; a hint of 150x40 gives 174x56.
  const int width = std::max(hint.width() + 24, 160);
  const int height = std::max(hint.height(), 56);
  _newTale->setGeometry(_body->width() - width - 16, _body->height() - height - 16, width, height);
  // Raised each time it is placed, so it stays above the scroll area with the busy cover above
  // both.
  _newTale->raise();
  _busy->raise();
}

void CreatorTaleListScreen::_refresh() {
  if (_session->themeId() != _themeApplied) {
    _themeApplied = _session->themeId();
    NorvaneStyle::apply(this, _themeApplied);
  }
  _sort->setOrder(_session->order());
  _newTale->setEnabled(!_session->loading() && _session->canAct());

  // Loading comes before a failure, and a failure before an empty list.
  QWidget *page = _loadingPage;
  if (_session->loading())
    page = _loadingPage;
  else if (_session->loadFailed())
    page = _failedPage;
  else if (_session->tales().isEmpty())
    page = _emptyPage;
  else
    page = _scroll;
  _rebuildCards();
  if (_pages->currentWidget() != page) {
    // Focus moves to "Try again" only when the page being left held it or nothing has focus, so
    // focus elsewhere, such as in the title bar, stays where it is.
    const bool hadFocus = _pages->currentWidget() && _pages->currentWidget()->isAncestorOf(focusWidget());
    _pages->setCurrentWidget(page);
    if (page == _failedPage && (hadFocus || !focusWidget()))
      _retry->setFocus(Qt::OtherFocusReason);
  }
  // Hidden after a failed load, where "Try again" is the only action.
  _newTale->setVisible(!_session->loadFailed());
  // An empty busy text means the cover is down.
  _busy->setBusy(!_session->busyText().isEmpty(), _session->busyText());
  _placeNewTale();
}

QWidget *CreatorTaleListScreen::_otherAppsCard() {
  // The card holds the session weakly: once the session is gone, marking the card seen does
  // nothing.
  auto *card = new OtherAppsCard(loadOtherApps, [session = std::weak_ptr(_session)]() -> QCoro::Task<> {
    if (auto held = session.lock())
      co_await held->markOtherAppsSeen();
  });
  card->setObjectName(QStringLiteral("CreatorOtherAppsCard"));
  return card;
}

void CreatorTaleListScreen::_rebuildCards() {
  // Built again only when what they show changed, so the keyboard focus stays put.
  QStringList shown;
  // The key covers each tale's id, title, page count and a hash of its cover, plus whether the
  // other-apps card was seen; any difference rebuilds every card.
  for (const SavedTale &saved : _session->tales())
    shown << saved.tale.id << saved.tale.title << QString::number(saved.tale.scenes.size())
          << QString::number(saved.cover ? qHash(*saved.cover) : 0);
  shown << (_session->otherAppsSeen() ? QStringLiteral("seen") : QStringLiteral("card"));
  // The parts are joined with the character 1 between them.
  const QString key = shown.join(QChar(1));
  if (key == _shownList)
    return;
  _shownList = key;

  // The empty state's other-apps card.
  while (_emptyColumn->count() > 3) {
    QLayoutItem *item = _emptyColumn->takeAt(2);
    delete item->widget();
    delete item;
  }
  if (!_session->otherAppsSeen() && _session->tales().isEmpty())
    _emptyColumn->insertWidget(2, _otherAppsCard());

  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  // Each rebuild makes a new holder. QScrollArea::setWidget deletes the previous one together with
  // its cards.
  auto *holder = new ListColumn;
  auto *cards = new QVBoxLayout(holder);
  cards->setContentsMargins(16, 12, 16, kListEndRoom);
  cards->setSpacing(kCardGap);
  cards->addStretch(1);
  // Stopped before the old holder is replaced, so no batch still waiting adds cards to it.
  _cardBatches->stop();
  _scroll->setWidget(holder);
  _cards = cards;
  const QIcon fallback = NorvaneIcons::icon(NorvaneIcon::image, theme.mutedOnSurface(), 24);
  const QList<SavedTale> tales = _session->tales();
  // Widgets made after the list is shown join the end of the Tab order: each is placed
  // after the one before it, its own buttons following it, and "New tale" after them all.
  auto tabLast = std::make_shared<QPointer<QWidget>>();
  // Places a widget, then each of its descendants that take Tab focus, after the last one chained.
  // tabLast is shared because batches run on later turns.
  const auto chain = [tabLast](QWidget *w) {
    QList<QWidget *> parts{w};
    for (QWidget *c : w->findChildren<QWidget *>())
      if (c->focusPolicy() & Qt::TabFocus)
        parts << c;
    for (QWidget *part : parts) {
      if (*tabLast)
        QWidget::setTabOrder(*tabLast, part);
      *tabLast = part;
    }
  };
  const bool otherApps = !_session->otherAppsSeen();
  // Inserted before the closing stretch (count minus one), so the card sits after the tale cards.
  const auto addOtherApps = [this, cards, chain] {
    QWidget *card = _otherAppsCard();
    cards->insertWidget(cards->count() - 1, card);
    chain(card);
  };
  // The cards in view come at once, the rest a batch per turn, so a long list never
  // freezes the window. A batch's cards are made inside a holder that is shown once whole:
  // cards shown one by one in a shown list would each lay the whole list out again.
  auto batch = std::make_shared<QPointer<QWidget>>();
  auto builtAll = std::make_shared<bool>(false);
  _cardBatches->start(
      int(tales.size()),
      [this, tales, fallback, holder, cards, chain, batch, builtAll](int i) {
        // A new holder is made for the first card after the finish callback has inserted the last
        // holder and reset the pointer, so each batch gets its own.
        if (!*batch) {
          *batch = new QWidget(holder);
          auto *rows = new QVBoxLayout(*batch);
          rows->setContentsMargins(0, 0, 0, 0);
          rows->setSpacing(cards->spacing());
        }
        const SavedTale &saved = tales.at(i);
        QList<QWidget *> actions;
        const auto action = [&](NorvaneIcon icon, const QString &tip, auto run) {
          auto *button = new IconButton(icon, tip);
          // Every card has the same four: the name says which tale each acts on.
          button->setAccessibleName(tip + QLatin1Char(' ') + displayText(saved.tale.title));
          // run is a member-function pointer such as exportTale; the tale is copied into the
          // lambda, so the button acts on that tale even after the list changes.
          connect(button, &IconButton::clicked, this, [this, saved, run] { start((this->*run)(saved)); });
          actions.append(button);
        };
        action(NorvaneIcon::exportFile, QStringLiteral("Export"), &CreatorTaleListScreen::exportTale);
        action(NorvaneIcon::clone, QStringLiteral("Clone"), &CreatorTaleListScreen::cloneTale);
        action(NorvaneIcon::send, QStringLiteral("Send"), &CreatorTaleListScreen::sendTale);
        action(NorvaneIcon::trash, QStringLiteral("Delete"), &CreatorTaleListScreen::deleteTale);
        auto *card = new TaleListCard(
            saved.tale.title, int(saved.tale.scenes.size()), saved.cover,
            [this, saved] { start(openTale(saved)); }, actions, fallback, *batch);
        // The id lets _focusPendingCard find this card after a clone.
        card->setProperty("taleId", saved.tale.id);
        (*batch)->layout()->addWidget(card);
        chain(card);
        *builtAll = i == tales.size() - 1;
      },
      [this, tabLast, cards, batch, builtAll, otherApps, addOtherApps] {
        if (*batch) {
          cards->insertWidget(cards->count() - 1, *batch);
          // Shown now, not on a later turn as a layout would: until then Tab passes over it.
          (*batch)->show();
        }
        *batch = nullptr;
        // A newly shown batch may hold the card that is waiting for focus after a clone.
        _focusPendingCard();
        if (*builtAll && otherApps)
          addOtherApps();
        // After each batch "New tale" is placed again at the end of the Tab order.
        if (*tabLast)
          QWidget::setTabOrder(*tabLast, _newTale);
      },
      taleCardsFilling(_body->height(), kCardGap));
  // With no tales the build callback never sets builtAll, so the other-apps card and the Tab order
  // are set up here instead.
  if (tales.isEmpty() && otherApps) {
    addOtherApps();
    if (*tabLast)
      QWidget::setTabOrder(*tabLast, _newTale);
  }
}

QCoro::Task<> CreatorTaleListScreen::createTale() {
  QPointer<CreatorTaleListScreen> self(this);
  // Nothing happens while loading or when the session cannot act.
  if (!_session->canAct() || _session->loading())
    co_return;
  auto asking =
      askText(this, TextQuestion{QStringLiteral("Tale title"), QString(), QStringLiteral("First fire"),
                                 QStringLiteral("Create"), QStringLiteral("Cancel")});
  const std::optional<QString> typed = co_await std::move(asking);
  if (!typed || !self)
    co_return;
  // A local copy keeps the session alive across the awaits even if the screen goes.
  auto session = _session;
  auto creating = session->create(*typed);
  const std::optional<QString> id = co_await std::move(creating);
  if (!self)
    co_return;
  // No id means the tale could not be made.
  if (!id) {
    co_await showStayMessage(this, QStringLiteral("Could not make the tale."));
    co_return;
  }
  // The editor opens only when there is a road to it and the session has a store; the reload runs
  // either way, so the new tale appears even when no editor opens.
  if (_roads.openTaleEditor && session->store()) {
    auto opening = _roads.openTaleEditor(this, *id);
    co_await std::move(opening);
    if (!self)
      co_return;
  }
  auto reloading = session->reload();
  co_await std::move(reloading);
}

QCoro::Task<> CreatorTaleListScreen::openTale(SavedTale tale) {
  QPointer<CreatorTaleListScreen> self(this);
  auto session = _session;
  if (!session->canAct() || !_roads.openTaleEditor)
    co_return;
  auto opening = _roads.openTaleEditor(this, tale.tale.id);
  co_await std::move(opening);
  if (!self)
    co_return;
  auto reloading = session->reload();
  co_await std::move(reloading);
}

QCoro::Task<> CreatorTaleListScreen::deleteTale(SavedTale tale) {
  QPointer<CreatorTaleListScreen> self(this);
  auto session = _session;
  if (!session->canAct())
    co_return;
  // The confirm-delete setting decides whether the user is asked; when it is off the delete goes
  // ahead at once.
  auto loadingSetting = ConfirmDelete::load();
  const bool confirm = co_await std::move(loadingSetting);
  if (!self)
    co_return;
  if (confirm) {
    auto asking = Question<bool>()
                      .title(QStringLiteral("Delete this tale?"))
                      .text(tale.tale.title)
                      .button(QStringLiteral("Keep"), false)
                      .button(QStringLiteral("Delete"), true)
                      .ask(this);
    const std::optional<bool> answer = co_await std::move(asking);
    // A question closed without an answer counts as Keep.
    if (!self || answer != std::optional<bool>(true))
      co_return;
  }
  auto deleting = session->deleteTale(tale.tale.id);
  const bool deleted = co_await std::move(deleting);
  // The failure message is shown only while the screen still exists.
  if (self && !deleted)
    co_await showStayMessage(this, QStringLiteral("Could not delete this tale."));
}

QCoro::Task<> CreatorTaleListScreen::cloneTale(SavedTale tale) {
  QPointer<CreatorTaleListScreen> self(this);
  auto session = _session;
  // When beginBusy accepts, the busy cover shows "Cloning"; waiting for the next drawn frame lets
  // the cover appear before the clone runs.
  if (!session->beginBusy(QStringLiteral("Cloning")))
    co_return;
  auto drawn = nextFrameDrawn(this);
  co_await std::move(drawn);
  if (!self)
    co_return;
  // The ids from before the clone tell which tale is the copy: the one missing from this list.
  QStringList before;
  for (const SavedTale &saved : session->tales())
    before << saved.tale.id;
  auto cloning = session->clone(std::move(tale));
  const bool cloned = co_await std::move(cloning);
  if (self && !cloned)
    co_await showStayMessage(this, QStringLiteral("Could not clone this tale."));
  if (!self || !cloned)
    co_return;
  // The keyboard goes to the copy just made, not to the first control of the screen.
  for (const SavedTale &saved : session->tales())
    if (!before.contains(saved.tale.id))
      self->_focusTale = saved.tale.id;
  self->_focusPendingCard();
  // The busy cover hands the keyboard back as it goes, which may come after this turn.
  QMetaObject::invokeMethod(
      self,
      [self] {
        if (self && !self->_focusTale.isEmpty())
          self->_focusPendingCard();
      },
      Qt::QueuedConnection);
}

void CreatorTaleListScreen::_focusPendingCard() {
  if (_focusTale.isEmpty())
    return;
  for (TaleListCard *card : _scroll->findChildren<TaleListCard *>())
    if (card->property("taleId").toString() == _focusTale && card->isVisible()) {
      card->setFocus(Qt::OtherFocusReason);
      // Once the cover has gone the keyboard stays where the person takes it.
      if (!_busy->isVisible())
        _focusTale.clear();
      _scroll->ensureWidgetVisible(card);
      return;
    }
}

QCoro::Task<> CreatorTaleListScreen::exportTale(SavedTale tale) {
  QPointer<CreatorTaleListScreen> self(this);
  auto session = _session;
  // As for cloning, the cover with "Exporting" is drawn before the export starts.
  if (!session->beginBusy(QStringLiteral("Exporting")))
    co_return;
  auto drawn = nextFrameDrawn(this);
  co_await std::move(drawn);
  if (!self)
    co_return;
  auto exporting = session->exportTale(std::move(tale));
  const ExportOutcome outcome = co_await std::move(exporting);
  if (!self)
    co_return;
  // The export dialog reports both outcomes: the folder and name on success, the reason otherwise.
  if (outcome.saved)
    co_await showExportDialog(this, true, outcome.place.folder, outcome.place.name);
  else
    co_await showExportDialog(this, false, std::nullopt, std::nullopt, std::nullopt, outcome.why);
}

QCoro::Task<> CreatorTaleListScreen::sendTale(SavedTale tale) {
  QPointer<CreatorTaleListScreen> self(this);
  auto session = _session;
  if (!session->canAct() || !_roads.send)
    co_return;
  auto sending = _roads.send(this, std::move(tale));
  co_await std::move(sending);
  if (!self)
    co_return;
  // After the send road returns, whether the other-apps card was seen is read again through the
  // session.
  auto rereading = session->rereadOtherAppsSeen();
  co_await std::move(rereading);
}
