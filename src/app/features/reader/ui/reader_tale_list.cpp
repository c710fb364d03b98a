/*
 * The reader's tale list screen and its get-a-tale dialog. askGetTale shows an overlay with a
 * paste field, the downloads list and a close button, and reports which way the user took.
 * ReaderListScreen loads on its first show through _reload, which opens the store once from its
 * source, then reads the sort order, the tales and the theme; if text was shared in, it fetches
 * that afterwards. Getting a tale runs from _getTale through _fetchLink or _importFile, then
 * _fetchAndImport, to _afterImport, which reloads and confirms; each of these endings emits
 * getTaleEnded except where the screen is gone. _rebuild switches the body between spinner,
 * message and card list, adding cards in batches across turns and giving the keyboard back to the
 * same tale's card.
 */
#include "features/reader/ui/reader_tale_list.h"

#include "features/home/ui/app_help_ui.h"
#include "features/reader/reader_get_tale.h"
#include "features/reader/reader_interface_theme.h"
#include "features/reader/ui/reader_body.h"
#include "features/tale/tale_errors.h"
#include "features/tale/tale_store.h"
#include "features/tale/ui/device_downloads.h"
#include "features/tale/ui/tale_list_card.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/dialogs/ui/stay_message.h"
#include "shared/errors/state_error.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/icon_button.h"
#include "shared/ui/next_frame.h"
#include "shared/ui/norvane_icons.h"
#include "shared/ui/progress_dialog.h"
#include "shared/ui/spinner.h"
#include "shared/ui/title_bar.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

const QString kEmpty =
    QStringLiteral("No tales on this device yet. Make one in Creator, or get one with the download button.");
const QString kNoLink = QStringLiteral("That message has no tale link.");
const QString kGetting = QStringLiteral("Getting the tale…");

// The store is captured by shared pointer, so an import already running keeps it alive whatever
// happens to the screen.
TaleFileImport importInto(std::shared_ptr<ReaderListStore> store) {
  return
      [store](QString file, QString newId) { return store->importFile(std::move(file), std::move(newId)); };
}

} // namespace

// The overlay ends with 1 for pasted text, 2 for a chosen download and 0 for close; a null screen
// gives an empty answer at once.
QCoro::Task<GetTaleAnswer> askGetTale(QWidget *screen) {
  if (!screen)
    co_return GetTaleAnswer{};
  const NorvaneTheme theme = NorvaneStyle::themeOf(screen);
  // The answer is shared between the button lambdas and this coroutine, and the guard turns null
  // once the overlay is gone, so a late callback never finishes a deleted overlay.
  auto answer = std::make_shared<GetTaleAnswer>();
  auto *layer = new DialogOverlay(screen, DialogOverlay::Place::center, true);
  QPointer<DialogOverlay> guard(layer);
  QVBoxLayout *box = layer->panelLayout();
  box->addWidget(sectionTitle(layer->panel(), QStringLiteral("Paste a link")));
  box->addSpacing(8);

  auto *field = new QPlainTextEdit(layer->panel());
  field->setObjectName(QStringLiteral("pasteField"));
  field->setPlaceholderText(QStringLiteral("Paste the message or the link"));
  field->setAccessibleName(QStringLiteral("Paste the message or the link"));
  field->setTabChangesFocus(true);
  field->setFont(NorvaneStyle::font(theme.textTheme.bodyLarge));
  const int line = QFontMetrics(field->font()).lineSpacing();
  // Two text lines plus margins, frame and 4 spare pixels: line spacing 20, margin 4 and frame 1
  // give 40 + 8 + 2 + 4 = 54.
  field->setFixedHeight(2 * line + 2 * int(field->document()->documentMargin()) + 2 * field->frameWidth() +
                        4);
  box->addWidget(field);
  box->addSpacing(8);

  QPushButton *get = NorvaneStyle::filledButton(QStringLiteral("Get"), layer->panel());
  get->setObjectName(QStringLiteral("getButton"));
  box->addWidget(get);
  box->addSpacing(16);
  // A line between the two ways in: a pasted link above, a file below.
  auto *divider = new QFrame(layer->panel());
  divider->setObjectName(QStringLiteral("getTaleDivider"));
  divider->setFixedHeight(1);
  divider->setStyleSheet(
      QStringLiteral("background: %1;").arg(NorvaneStyle::css(theme.colorScheme.outlineVariant)));
  box->addWidget(divider);
  box->addSpacing(16);

  auto *downloads = new DownloadTaleList(
      [answer, guard](ChosenImport chosen) -> QCoro::Task<> {
        answer->chosen = chosen;
        if (guard)
          guard->finish(2);
        co_return;
      },
      layer->panel());
  downloads->handOverCopies();
  box->addWidget(downloads);
  box->addSpacing(16);

  QPushButton *close = NorvaneStyle::outlinedButton(QStringLiteral("Close"), layer->panel());
  close->setObjectName(QStringLiteral("closeButton"));
  box->addWidget(close);

  QObject::connect(get, &QPushButton::clicked, layer, [answer, guard, field] {
    // The text goes as it is, even when empty: the reading of it says what is missing.
    answer->text = field->toPlainText();
    if (guard)
      guard->finish(1);
  });
  QObject::connect(close, &QPushButton::clicked, layer, [guard] {
    if (guard)
      guard->finish(0);
  });
  layer->setInitialFocus(field);
  const int result = co_await layer->exec();
  if (result == 1)
    co_return GetTaleAnswer{answer->text, std::nullopt};
  // Code 2 counts only when a file really was chosen; any other end yields the empty answer.
  if (result == 2 && answer->chosen)
    co_return GetTaleAnswer{std::nullopt, answer->chosen};
  if (answer->chosen && QFile::exists(answer->chosen->file))
    QFile::remove(answer->chosen->file); // a choice that lost the race with a dismissal
  co_return GetTaleAnswer{};
}

ReaderListScreen::ReaderListScreen(ReaderListStoreSource store, Roads roads,
                                   std::optional<QString> sharedText, QWidget *parent)
    : QWidget(parent), _sharedText(std::move(sharedText)), _storeSource(std::move(store)),
      _roads(std::move(roads)) {
  setObjectName(QStringLiteral("readerListScreen"));
  NorvaneStyle::apply(this, _themeId);
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  _bar = new TitleBar(QStringLiteral("Reader"), TitleBar::Leading::back, this);
  _sort = new TaleListSortButton(
      _order, [this](TaleListOrder order) { _chooseOrder(order); }, _bar);
  _bar->addActionWidget(_sort);
  _get = _bar->addIconAction(NorvaneIcon::download, QStringLiteral("Get a tale"));
  _bar->addActionWidget(new HelpInfoButton(QStringLiteral("import_ways"), _bar));
  connect(_bar, &TitleBar::backClicked, this, &ReaderListScreen::backRequested);
  connect(_get, &QAbstractButton::clicked, this, [this] { _getTale(std::nullopt); });
  root->addWidget(_bar);

  const ReaderBody body = makeReaderBody(this, QStringLiteral("bodyMessage"));
  _body = body.stack;
  _spinnerPage = body.spinnerPage;
  _message = body.message;
  const ReaderList list = addReaderList(body, QStringLiteral("Tales"));
  _scroll = list.scroll;
  _cards = list.column;
  _cardsLayout = list.layout;
  _cardBatches = new TurnBatches(this);
  // Once every batch is in, the tale waiting for focus is dropped so a later rebuild does not pick
  // it up.
  connect(_cardBatches, &TurnBatches::finished, this, [this] { _focusTale.reset(); });
  root->addWidget(_body, 1);

  _restyle();
  // _rebuild runs with whatever state the members start with; the real list appears once _start's
  // reload finishes.
  _rebuild();
}

ReaderListScreen::~ReaderListScreen() = default;

QString ReaderListScreen::bodyMessage() const {
  return _body->currentWidget() == _message ? _message->text() : QString();
}

QList<TaleListCard *> ReaderListScreen::cards() const {
  // In list order; cards being replaced are already out of the layout.
  QList<TaleListCard *> shown;
  // Cards sit in batch holders, one per batch as they were built.
  for (int i = 0; i < _cardsLayout->count(); ++i) {
    QWidget *batch = _cardsLayout->itemAt(i)->widget();
    QLayout *rows = batch ? batch->layout() : nullptr;
    for (int j = 0; rows && j < rows->count(); ++j)
      if (auto *card = qobject_cast<TaleListCard *>(rows->itemAt(j)->widget()))
        shown.append(card);
  }
  return shown;
}

void ReaderListScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Loading starts only on the first show; later shows keep the list as it stands.
  if (_started)
    return;
  _started = true;
  _start();
}

void ReaderListScreen::keyPressEvent(QKeyEvent *event) {
  // Only a plain Escape goes back; with modifiers it passes to QWidget.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    Q_EMIT backRequested();
    return;
  }
  QWidget::keyPressEvent(event);
}

QCoro::Task<> ReaderListScreen::_start() {
  QPointer<ReaderListScreen> self(this);
  auto loading = _reload();
  // The list is loaded before any shared text is fetched, so the store exists by then; without a
  // store _getTale does nothing.
  co_await std::move(loading);
  if (!self || !_sharedText)
    co_return;
  // After the next frame, so the fetch's dialogs stand over a drawn list.
  auto drawn = nextFrameDrawn(this);
  co_await std::move(drawn);
  if (!self)
    co_return;
  auto getting = _getTale(_sharedText);
  co_await std::move(getting);
}

QCoro::Task<> ReaderListScreen::_reload() {
  QPointer<ReaderListScreen> self(this);
  // Each call takes a new generation and only the newest applies its results: if call A (3) is
  // waiting when a library change starts call B (4), A's result is dropped when it ends.
  const int generation = ++_reloadGeneration;
  // The spinner is shown only on entering loading, so overlapping reloads rebuild once.
  if (!_loading) {
    _loading = true;
    _rebuild();
  }
  std::optional<QString> error;
  // The locals start from the current values, so on failure nothing partial is applied.
  std::shared_ptr<ReaderListStore> store = _store;
  TaleListOrder order = _order;
  QList<SavedTale> tales;
  QString themeId = _themeId;
  try {
    // The store is opened only while none is kept; later reloads reuse it.
    if (!store) {
      if (!_storeSource)
        throw std::runtime_error("no library");
      auto opening = _storeSource();
      store = co_await std::move(opening);
      // Changes made outside the list from here on reload it.
      TaleLibraryChanges *changes = store ? store->libraryChanges() : nullptr;
      // Connected once: the flag and the !_store test keep overlapping first reloads from
      // connecting twice, and self is checked because the screen may have gone during the await.
      if (self && changes && !_store && !_watchesLibrary) {
        _watchesLibrary = true;
        connect(changes, &TaleLibraryChanges::changed, this, [this] { _onLibraryChanged(); });
      }
    }
    auto ordering = TaleListSort::load();
    order = co_await std::move(ordering);
    auto listing = store->list();
    tales = TaleListSort::apply(co_await std::move(listing), order);
    auto theming = ReaderInterfaceTheme::load();
    themeId = co_await std::move(theming);
  } catch (...) {
    // The list stays usable: the message shows, and the buttons still work.
    error = failureMessage<TaleFileException>(std::current_exception(),
                                              QStringLiteral("Could not read the tales on this device."));
  }
  // A stale or orphaned reload stops here without touching the screen.
  if (!self || generation != _reloadGeneration)
    co_return;
  // A store that opened is kept even if a later step failed, so the buttons keep working.
  if (store && !_store)
    _store = store;
  _error = error;
  // On error the old tales, order and theme stay, but _error makes _rebuild show the message.
  if (!error) {
    _order = order;
    _tales = tales;
    _themeId = themeId;
  }
  _loading = false;
  _restyle();
  _rebuild();
  Q_EMIT reloaded();
}

void ReaderListScreen::_onLibraryChanged() {
  // The reload task is started and not awaited.
  _reload();
}

QCoro::Task<> ReaderListScreen::_chooseOrder(TaleListOrder order) {
  QPointer<ReaderListScreen> self(this);
  // The order is saved first; the tales already loaded are then resorted in place without reading
  // the store again.
  auto saving = TaleListSort::save(order);
  co_await std::move(saving);
  if (!self)
    co_return;
  _order = order;
  _tales = TaleListSort::apply(_tales, order);
  _rebuild();
}

QCoro::Task<> ReaderListScreen::_open(QString taleId) {
  // Without a store or an open road the tap does nothing.
  if (!_store || !_roads.openTale)
    co_return;
  QPointer<ReaderListScreen> self(this);
  auto shown = _roads.openTale(this, taleId);
  co_await std::move(shown);
  if (!self)
    co_return;
  // After the tale's screen finishes, the list is read again.
  auto loading = _reload();
  co_await std::move(loading);
}

QCoro::Task<> ReaderListScreen::_getTale(std::optional<QString> text) {
  // Without a store nothing happens, not even getTaleEnded.
  if (!_store)
    co_return;
  QPointer<ReaderListScreen> self(this);
  // Shared text skips the dialog and goes straight to fetching.
  if (text) {
    auto fetching = _fetchLink(*text);
    co_await std::move(fetching);
    co_return;
  }
  auto asking = askGetTale(this);
  GetTaleAnswer answer = co_await std::move(asking);
  // The screen went away while the dialog was open: the chosen copy is deleted so it is not left
  // behind.
  if (!self) {
    if (answer.chosen && QFile::exists(answer.chosen->file))
      QFile::remove(answer.chosen->file);
    co_return;
  }
  if (answer.chosen) {
    auto importing = _importFile(*answer.chosen);
    co_await std::move(importing);
  } else if (answer.text) {
    auto fetching = _fetchLink(*answer.text);
    co_await std::move(fetching);
  } else {
    // Dismissed, or Get ended without text: only getTaleEnded is emitted.
    Q_EMIT getTaleEnded();
  }
}

QCoro::Task<> ReaderListScreen::_fetchLink(QString text) {
  QPointer<ReaderListScreen> self(this);
  // Wifi addresses, other tale links and unusable text take different roads; unusable text only
  // tells the user.
  const PastedRoad road = pastedRoad(_roads.links, text);
  if (road == PastedRoad::wifi) {
    auto importing = _importWifi(*_roads.links.wifiFileUri(text));
    co_await std::move(importing);
    co_return;
  }
  if (road == PastedRoad::none) {
    auto telling = showStayMessage(this, kNoLink);
    co_await std::move(telling);
    if (self)
      Q_EMIT getTaleEnded();
    co_return;
  }
  auto fetching =
      _fetchAndImport([this, text] { return _roads.links.fetchTaleLink(text, importInto(_store)); });
  co_await std::move(fetching);
}

// A download behind the non-dismissible "getting" progress; its failure is shown once, its
// tale opens as every import's does.
QCoro::Task<> ReaderListScreen::_fetchAndImport(std::function<QCoro::Task<SavedTale>()> fetch) {
  QPointer<ReaderListScreen> self(this);
  std::optional<SavedTale> saved;
  QString failure;
  {
    // The block scopes the progress dialog, so it closes before any failure message or saved
    // dialog, and also on the early returns.
    ProgressDialog progress(this, kGetting);
    auto drawn = nextFrameDrawn(this);
    // The progress is drawn before the fetch starts.
    co_await std::move(drawn);
    if (!self)
      co_return;
    try {
      auto fetching = fetch();
      saved = co_await std::move(fetching);
    } catch (...) {
      // Any exception becomes one message; anything that is not a TaleFileException gets the
      // default download text.
      failure = failureMessage<TaleFileException>(std::current_exception(),
                                                  QString::fromUtf8(kCouldNotDownloadTale));
    }
    if (!self)
      co_return;
  }
  // saved stays empty only when the fetch threw, so failure holds the message.
  if (!saved) {
    auto telling = showStayMessage(this, failure);
    co_await std::move(telling);
    if (self)
      Q_EMIT getTaleEnded();
    co_return;
  }
  auto finishing = _afterImport(*saved);
  co_await std::move(finishing);
}

QCoro::Task<> ReaderListScreen::_importWifi(QUrl address) {
  auto fetching = _fetchAndImport([this, address] { return receiveWifiTale(address, importInto(_store)); });
  co_await std::move(fetching);
}

QCoro::Task<> ReaderListScreen::_importFile(ChosenImport chosen) {
  QPointer<ReaderListScreen> self(this);
  // A local file import shows the spinner instead of a progress dialog; only TaleFileException is
  // caught here.
  _loading = true;
  _rebuild();
  std::optional<SavedTale> saved;
  QString failure;
  try {
    auto importing = importChosenTale(chosen, importInto(_store));
    saved = co_await std::move(importing);
  } catch (const TaleFileException &e) {
    failure = e.message();
  }
  if (!self)
    co_return;
  if (!saved) {
    // On failure the list comes back before the message; on success _afterImport's reload clears
    // loading.
    _loading = false;
    _rebuild();
    auto telling = showStayMessage(this, failure);
    co_await std::move(telling);
    if (self)
      Q_EMIT getTaleEnded();
    co_return;
  }
  auto finishing = _afterImport(*saved);
  co_await std::move(finishing);
}

QCoro::Task<> ReaderListScreen::_afterImport(SavedTale saved) {
  QPointer<ReaderListScreen> self(this);
  // The reload runs first, so the new tale's card is in the list behind the saved dialog.
  auto loading = _reload();
  co_await std::move(loading);
  if (!self)
    co_return;
  auto telling = showSavedDialog(this, saved.tale.title);
  co_await std::move(telling);
  if (!self)
    co_return;
  Q_EMIT taleImported(saved.tale.title);
  Q_EMIT getTaleEnded();
}

void ReaderListScreen::_restyle() {
  // Called after each reload, since the loaded theme id may differ from the one in use.
  NorvaneStyle::apply(this, _themeId);
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  _message->setFont(NorvaneStyle::font(theme.textTheme.bodyLarge));
  QPalette palette = _message->palette();
  palette.setColor(QPalette::WindowText, theme.colorScheme.onSurface);
  _message->setPalette(palette);
}

void ReaderListScreen::_rebuild() {
  _sort->setOrder(_order);
  // The body is about to be swapped or rebuilt: the keyboard stays on this screen (so
  // Escape still goes back) and returns to the same tale's card once the cards are back.
  if (QWidget *focused = QApplication::focusWidget(); focused && _body->isAncestorOf(focused)) {
    if (const QVariant id = focused->property("taleId"); id.isValid())
      _focusTale = id.toString();
    setFocus(Qt::OtherFocusReason);
  }
  // Batches from an earlier rebuild stop before the layout is cleared, so they never add cards to
  // it.
  _cardBatches->stop();
  if (_loading) {
    _body->setCurrentWidget(_spinnerPage);
    return;
  }
  // An error wins over the tale list; an empty list without error shows kEmpty.
  if (_error || _tales.isEmpty()) {
    _message->setText(_error.value_or(kEmpty));
    _body->setCurrentWidget(_message);
    return;
  }
  // Everything goes, including the previous stretch and its batch holders.
  while (QLayoutItem *item = _cardsLayout->takeAt(0)) {
    if (QWidget *w = item->widget()) {
      w->hide();
      w->deleteLater(); // a card may be the one whose tap led here
    }
    delete item;
  }
  // The stretch stays last: each batch is inserted just before it.
  _cardsLayout->addStretch(1);
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  const QIcon book = NorvaneIcons::icon(NorvaneIcon::book, theme.colorScheme.onSurfaceVariant, 48);
  // The cards in view come at once, the rest a batch per turn, so a long list never
  // freezes the window.
  const QList<SavedTale> tales = _tales;
  // A batch's cards are made inside a holder that is shown once whole: cards shown one by
  // one in a shown list would each lay the whole list out again.
  auto batch = std::make_shared<QPointer<QWidget>>();
  // The first count is how many cards fill the body's height, built at once; the rest follow in
  // batches.
  _cardBatches->start(
      int(tales.size()),
      [this, tales, book, batch](int i) {
        // A null holder means the previous batch was shown, so this card starts a new holder.
        if (!*batch) {
          *batch = new QWidget(_cards);
          auto *rows = new QVBoxLayout(*batch);
          rows->setContentsMargins(0, 0, 0, 0);
          rows->setSpacing(_cardsLayout->spacing());
        }
        const SavedTale &tale = tales.at(i);
        const QString id = tale.tale.id;
        auto *card = new TaleListCard(
            tale.tale.title, int(tale.tale.scenes.size()), tale.cover, [this, id] { _open(id); }, {}, book,
            *batch);
        card->setProperty("taleId", id);
        (*batch)->layout()->addWidget(card);
        // Only marked here: focus can move only once the holder is shown, in the finishing step.
        if (_focusTale && *_focusTale == id)
          card->setProperty("takesFocus", true);
      },
      [this, batch] {
        // Nothing was built since the last batch, so there is nothing to show.
        if (!*batch)
          return;
        _cardsLayout->insertWidget(_cardsLayout->count() - 1, *batch);
        // Shown now: a layout would show it only on a later turn, and until then Tab passes
        // over its cards (from the title bar straight past the list).
        (*batch)->show();
        // The card that had the keyboard before the rebuild gets it back once shown.
        for (auto *card : (*batch)->findChildren<TaleListCard *>())
          if (card->property("takesFocus").toBool()) {
            card->setProperty("takesFocus", {});
            // Only if the keyboard is still on the screen, where the rebuild parked it; the user
            // may have moved it since.
            if (hasFocus())
              card->setFocus(Qt::OtherFocusReason);
            _focusTale.reset();
          }
        *batch = nullptr;
      },
      taleCardsFilling(_body->height(), _cardsLayout->spacing()));
  // The list is shown once its first cards are in: showing lays them out at once, so Tab
  // from the title bar finds them in place and scrolls the list to each.
  _body->setCurrentWidget(_scroll);
  // When start built every card before returning, the pending focus tale is cleared here.
  if (!_cardBatches->running())
    _focusTale.reset();
}
