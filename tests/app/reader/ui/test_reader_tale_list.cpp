// The reader's tale list as a user drives it: cards, order, and getting a tale by a pasted
// Wi-Fi link or a chosen file, with each outcome shown once.

#include "app.h"
#include "app/reader/tiny_http_server.h"
#include "app/shared/ui/kit_test_screen.h"
#include "features/reader/reader_get_tale.h"
#include "features/reader/ui/reader_tale_list.h"
#include "features/reader/ui/reader_visit_screen.h"
#include "features/tale/export_folder.h"
#include "features/tale/ui/device_downloads.h"
#include "features/tale/ui/tale_list_card.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/preferences.h"
#include "shared/ui/icon_button.h"
#include "shared/ui/title_bar.h"
#include "support/await_task.h"
#include "support/library_source.h"
#include "support/screen_shots.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reads one of the example tales kept under the source tree's assets/examples folder; when the
// file cannot be opened it answers an empty array, which callers write out as is without checking.
QByteArray example(const char *name) {
  QFile file(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/") + QString::fromLatin1(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Both pickers finish at once with std::nullopt, so no test ever waits on a real folder or file
// chooser; init installs it and cleanup removes it.
class NoPickers : public FilePickers {
public:
  QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> pickFile(QString, QString) override { co_return std::nullopt; }
};

// The text of the open message dialog, or empty.
QString dialogText() {
  DialogOverlay *layer = DialogOverlay::top();
  if (!layer)
    return {};
  // Looks the label up by its object name, so a layer that has no label called "dialogText" also
  // answers an empty string.
  auto *label = layer->findChild<QLabel *>(QStringLiteral("dialogText"));
  return label ? label->text() : QString();
}

// Presses the open dialog's only OK button.
void pressOk() {
  DialogOverlay *layer = DialogOverlay::top();
  QVERIFY(layer);
  // Checks every push button on the top layer and clicks the first whose text is exactly "OK";
  // QVERIFY and QFAIL here only return from this helper, so the calling test goes on but is marked
  // failed.
  const QList<QPushButton *> buttons = layer->findChildren<QPushButton *>();
  for (QPushButton *button : buttons) {
    if (button->text() == QStringLiteral("OK")) {
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    }
  }
  QFAIL("no OK button");
}

// The list's store as a test stands in for it: its tales, with each import added to them;
// no change counter, as a store that nothing else writes has none.
class FakeListStore : public ReaderListStore {
public:
  // What list() answers, in the order added; importFile appends to it, so a list taken after an
  // import includes the new tale.
  QList<SavedTale> tales;
  // Every file path importFile was handed, in call order, so a test can check which file the fetch
  // passed on.
  QStringList importedFiles;
  QCoro::Task<QList<SavedTale>> list() override {
    QList<SavedTale> listed = tales; // co_return moves from what it is given
    co_return listed;
  }
  // Ignores the file's bytes: it records the path and stores a tale with the given id and the
  // fixed title "Arrived", which is how a test recognises the imported tale.
  QCoro::Task<SavedTale> importFile(QString file, QString newId) override {
    importedFiles << file;
    SavedTale saved;
    saved.tale.id = newId;
    saved.tale.title = QStringLiteral("Arrived");
    tales << saved;
    co_return saved;
  }
};

} // namespace

// Each test gets a fresh temporary root from init, with temp, docs and downloads folders that
// AppFolders is pointed at, in-memory preferences and NoPickers; cleanup undoes each of these, so
// tales, the saved order and temporary files never carry from one test to the next.
class TestReaderTaleList : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> _root;
  // The real tale store under docs/tales; addTale writes into it, and show() hands it to the
  // screen through librarySource.
  std::shared_ptr<TaleStore> _store;
  // Destroyed in cleanup before _store, so the screen is gone before the store it reads is
  // dropped.
  std::unique_ptr<ReaderListScreen> _screen;
  // How pasted texts are read: the sending feature's formats, or the test's own.
  TaleLinkRoads _links;

  QString path(const QString &name) const { return _root->filePath(name); }
  // Files still in the private temp folder, hidden ones included; tests that fetch or import
  // expect this to be empty afterwards, so any temporary copy must have been removed.
  QStringList leftovers() const { return QDir(path("temp")).entryList(QDir::Files | QDir::Hidden); }

  // Copies an example into a work file under the root and imports it with a fresh braceless UUID
  // as its id, waiting for the import to finish; since every call gets a new id, the same example
  // can be added many times as separate tales.
  void addTale(const char *name) {
    const QString file = path(QStringLiteral("work-") + QString::fromLatin1(name));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(example(name));
    out.close();
    awaitTask(_store->importFile(file, QUuid::createUuid().toString(QUuid::WithoutBraces)));
  }

  // Builds the screen over the real store with the test's link roads and the app's openTale road,
  // optionally with shared text given at start, and returns it only after its first reloaded
  // signal, or nullptr if spinUntil gives up, which callers QVERIFY.
  ReaderListScreen *show(QSize size = {800, 600}, std::optional<QString> shared = std::nullopt) {
    std::shared_ptr<TaleStore> store = _store;
    AppServices services;
    services.taleStore = librarySource(store);
    _screen = std::make_unique<ReaderListScreen>(
        readerListStoreOf(services.taleStore),
        ReaderListScreen::Roads{_links, AppRoads(services).readerList().openTale}, shared);
    _screen->resize(size);
    // The spy exists before show(), so a reload that showing the screen starts is counted.
    QSignalSpy reloaded(_screen.get(), &ReaderListScreen::reloaded);
    _screen->show();
    // Makes the screen the active window so keyboard focus is real; paste() checks hasFocus(),
    // which needs an active window.
    QApplication::setActiveWindow(_screen.get());
    if (!spinUntil([&] { return reloaded.count() >= 1; }))
      return nullptr;
    return _screen.get();
  }

  // Opens the get-a-tale dialog from the title bar; answers its layer.
  DialogOverlay *openGetTale() {
    // Waits until the top layer holds a QPlainTextEdit, which tells the get-a-tale dialog apart
    // from the message dialogs that follow it; null if it never appears.
    QTest::mouseClick(_screen->getButton(), Qt::LeftButton);
    if (!spinUntil(
            [] { return DialogOverlay::top() && DialogOverlay::top()->findChild<QPlainTextEdit *>(); }))
      return nullptr;
    return DialogOverlay::top();
  }

  // Opens the dialog, requires the paste field to have the keyboard already, puts the text in and
  // presses the dialog's get button; waiting for the outcome is left to the caller.
  void paste(const QString &text) {
    DialogOverlay *layer = openGetTale();
    QVERIFY(layer);
    auto *field = layer->findChild<QPlainTextEdit *>(QStringLiteral("pasteField"));
    QVERIFY(field->hasFocus());
    field->setPlainText(text);
    QTest::mouseClick(layer->findChild<QPushButton *>(QStringLiteral("getButton")), Qt::LeftButton);
  }

private slots:
  void initTestCase() { NorvaneStyle::loadFonts(); }
  // The three folders are made before AppFolders is pointed at them, and the store is made last,
  // inside docs, after the documents override is in place.
  void init() {
    _root = std::make_unique<QTemporaryDir>();
    for (const char *dir : {"temp", "docs", "downloads"})
      QDir(_root->path()).mkpath(QString::fromLatin1(dir));
    AppFolders::overridePrivateTemp(path("temp"));
    AppFolders::overrideDocuments(path("docs"));
    AppFolders::overrideDownloads(path("downloads"));
    Preferences::install(std::make_shared<MemoryPreferences>());
    FilePickers::install(std::make_shared<NoPickers>());
    _store = TaleStore::over(path("docs/tales"));
  }
  // The screen goes first, then the store; installing nullptr and empty overrides undoes init, and
  // _links is reset so one test's own link format never reaches the next.
  void cleanup() {
    _screen.reset();
    _store.reset();
    _links = {};
    FilePickers::install(nullptr);
    Preferences::install(nullptr);
    AppFolders::overridePrivateTemp({});
    AppFolders::overrideDocuments({});
    AppFolders::overrideDownloads({});
  }

  // An empty library shows its message, then a tale imported behind the screen's back plus a
  // raised change makes it reload with one card and no message.
  void emptyLibraryThenAnImportElsewhereReloads() {
    ReaderListScreen *screen = show();
    QVERIFY(screen);
    QCOMPARE(screen->titleBar()->title(), QStringLiteral("Reader"));
    QCOMPARE(screen->bodyMessage(),
             QStringLiteral(
                 "No tales on this device yet. Make one in Creator, or get one with the download button."));
    QCOMPARE(screen->getButton()->label(), QStringLiteral("Get a tale"));
    QCOMPARE(unnamedControls(screen), QStringList());

    addTale("pick-our-dinner.nvq");
    // Made after addTale, so only reloads from here on are counted, the one the raise below brings
    // included.
    QSignalSpy reloaded(screen, &ReaderListScreen::reloaded);
    _store->libraryChanges().raise();
    QVERIFY(spinUntil([&] { return reloaded.count() >= 1; }));
    QCOMPARE(screen->cards().size(), 1);
    QCOMPARE(screen->bodyMessage(), QString());
    saveShot(screen, QStringLiteral("reader-list-800x600"));
  }

  void cardsFollowTheChosenOrder() {
    addTale("pick-our-dinner.nvq");
    addTale("ver-evuroze-ve-vav-aruro.nvq");
    ReaderListScreen *screen = show({1280, 720});
    QVERIFY(screen);
    QCOMPARE(screen->cards().size(), 2);
    QCOMPARE(unnamedControls(screen), QStringList());
    saveShot(screen, QStringLiteral("reader-list-1280x720"));

    // The sort button is one of the title bar's round buttons: their size, their line.
    QWidget *sort = screen->sortButton();
    QCOMPARE(sort->size(), screen->getButton()->size());
    QCOMPARE(sort->geometry().center().y(), screen->getButton()->geometry().center().y());
    // The centre must sit at half the bar's height less one, with integer division: a bar 56
    // pixels high puts it at 56 / 2 - 1 = 27.
    QCOMPARE(sort->geometry().center().y(), screen->titleBar()->height() / 2 - 1);

    QMenu *menu = screen->sortButton()->sortMenu();
    QAction *az = nullptr, *za = nullptr;
    for (QAction *action : menu->actions()) {
      if (action->text() == QStringLiteral("A to Z"))
        az = action;
      if (action->text() == QStringLiteral("Z to A"))
        za = action;
    }
    QVERIFY(az && za);
    // Titles are taken from the screen's tales before any trigger and sorted without regard to
    // case, so after "Z to A" the first card must carry the last title and after "A to Z" the
    // first.
    QStringList titles;
    for (const SavedTale &t : screen->tales())
      titles << t.tale.title;
    titles.sort(Qt::CaseInsensitive);
    za->trigger();
    QVERIFY(spinUntil([&] { return screen->order() == TaleListOrder::titleDesc; }));
    // The chosen order is stored under "tale_list_order" in the in-memory preferences installed by
    // init, as the string "titleDesc".
    QCOMPARE(Preferences::instance().getString(QStringLiteral("tale_list_order")),
             std::optional<QString>("titleDesc"));
    QCOMPARE(screen->cards().first()->title(), titles.last());
    az->trigger();
    QVERIFY(spinUntil([&] { return screen->order() == TaleListOrder::title; }));
    QCOMPARE(screen->cards().first()->title(), titles.first());
  }

  // From the title bar's last button, Tab goes straight to the first card, and the page
  // keys still scroll the list from a card.
  void tabGoesFromTheTitleBarToTheCards() {
    // Odd i adds one example and even i the other, so each is added three times, six cards in all.
    for (int i = 0; i < 6; ++i)
      addTale(i % 2 ? "pick-our-dinner.nvq" : "ver-evuroze-ve-vav-aruro.nvq");
    ReaderListScreen *screen = show({800, 600});
    QVERIFY(screen);
    QCOMPARE(screen->cards().size(), 6);
    QWidget *last = screen->titleBar()->actionWidgets().last();
    last->setFocus(Qt::TabFocusReason);
    QTest::keyClick(last, Qt::Key_Tab);
    // One Tab from the bar's last widget must land on the first card with nothing between; five
    // more reach the sixth.
    QCOMPARE(QApplication::focusWidget(), screen->cards().first());
    for (int i = 1; i < 6; ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    TaleListCard *bottom = screen->cards().last();
    QCOMPARE(QApplication::focusWidget(), bottom);
    auto *scroll = screen->findChild<QScrollArea *>();
    // Six cards are expected not to fit in 600 pixels, so reaching the last one must have moved
    // the scroll bar.
    QVERIFY(scroll->verticalScrollBar()->value() > 0); // scrolled to the focused card
    // The bottom card's rectangle, mapped into viewport coordinates, must lie wholly inside the
    // viewport.
    const QRect shown(bottom->mapTo(scroll->viewport(), QPoint(0, 0)), bottom->size());
    QVERIFY(scroll->viewport()->rect().contains(shown));
    // The page keys are pressed on the card itself, yet must move the list: PageUp back to 0, End
    // to the scroll bar's maximum.
    QTest::keyClick(bottom, Qt::Key_PageUp);
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    QTest::keyClick(bottom, Qt::Key_End);
    QCOMPARE(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
  }

  // A list longer than the cards made at once: the rest arrive on later turns, in list
  // order, Tab walks every card in that order, and the card that had the keyboard gets it
  // back after a new order, whichever turn makes it.
  void longListArrivesInOrderAndKeepsTheKeyboard() {
    const int count = 26;
    for (int i = 0; i < count; ++i)
      addTale(i % 2 ? "pick-our-dinner.nvq" : "ver-evuroze-ve-vav-aruro.nvq");
    ReaderListScreen *screen = show({800, 600});
    QVERIFY(screen);
    // Some cards exist as soon as the first reload ends; the wait after it lets the remaining ones
    // of the 26 arrive.
    QVERIFY(!screen->cards().isEmpty());
    QVERIFY(spinUntil([&] { return screen->cards().size() == count; }));
    // Cards are matched to tales by their "taleId" property, so equal lists mean the cards stand
    // in the same order as the screen's tales.
    const auto shownIds = [screen] {
      QStringList ids;
      for (TaleListCard *card : screen->cards())
        ids << card->property("taleId").toString();
      return ids;
    };
    const auto listIds = [screen] {
      QStringList ids;
      for (const SavedTale &tale : screen->tales())
        ids << tale.tale.id;
      return ids;
    };
    QCOMPARE(shownIds(), listIds());
    screen->titleBar()->actionWidgets().last()->setFocus(Qt::TabFocusReason);
    // Each Tab moves one card on: after i + 1 presses from the title bar, card i must have the
    // keyboard, for all 26.
    for (int i = 0; i < count; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), screen->cards().at(i));
    }

    // The focused card is remembered by its id, not by its widget, since after a new order that
    // tale may be shown by a different card.
    TaleListCard *first = screen->cards().first();
    const QString id = first->property("taleId").toString();
    first->setFocus(Qt::TabFocusReason);
    QAction *title = nullptr;
    for (QAction *action : screen->sortButton()->sortMenu()->actions())
      if (action->text() == QStringLiteral("Z to A"))
        title = action;
    QVERIFY(title);
    title->trigger();
    QVERIFY(spinUntil([&] {
      return screen->order() == TaleListOrder::titleDesc && screen->cards().size() == count &&
             shownIds() == listIds();
    }));
    // A separate wait, because the keyboard may come back on a later turn than the one that
    // finishes the cards.
    QVERIFY(spinUntil([&] {
      QWidget *focused = QApplication::focusWidget();
      return focused && focused->property("taleId").toString() == id;
    }));
  }

  // The cards made with the list fill the part in view, so no empty space shows there
  // while the rest arrive; the rest come on later turns.
  void cardsMadeAtOnceFillTheView() {
    for (int i = 0; i < 30; ++i)
      addTale(i % 2 ? "pick-our-dinner.nvq" : "ver-evuroze-ve-vav-aruro.nvq");
    // Built here rather than through show(), with default roads, so a connection made before
    // show() can catch the first reloaded signal.
    std::shared_ptr<TaleStore> store = _store;
    _screen = std::make_unique<ReaderListScreen>(readerListStoreOf(librarySource(store)),
                                                 ReaderListScreen::Roads{});
    _screen->resize(480, 800);
    // Stays -1 until the first reloaded signal, which stores the card count then; later reloads
    // keep that first value.
    qsizetype atOnce = -1;
    connect(_screen.get(), &ReaderListScreen::reloaded, this,
            [&] { atOnce = atOnce < 0 ? _screen->cards().size() : atOnce; });
    _screen->show();
    QVERIFY(spinUntil([&] { return _screen->cards().size() == 30; }));
    // Some cards, but not all 30, must exist at the first reload.
    QVERIFY(atOnce > 0 && atOnce < 30);
    auto *scroll = _screen->findChild<QScrollArea *>();
    // The last batch's layout passes are still queued on a busy machine, and until they run
    // its cards sit squeezed; what counts is where they stand once laid out.
    for (int pass = 0; pass < 4; ++pass)
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The last card made at once must reach the viewport's bottom: its lower edge, mapped into
    // viewport coordinates, is at or below the viewport's height of an 800-pixel-tall screen.
    TaleListCard *lastMade = _screen->cards().at(atOnce - 1);
    QVERIFY(lastMade->mapTo(scroll->viewport(), QPoint(0, lastMade->height())).y() >=
            scroll->viewport()->height());
  }

  // Return on a focused card pushes the visit overview onto a real page stack; the list must not
  // reload while the overview is on top, and must reload once it is popped.
  void tappingACardOpensItsOverviewAndReloadsAfter() {
    addTale("pick-our-dinner.nvq");
    // On a page stack, through the app's road to the visit overview.
    PageStack stack;
    stack.resize(800, 600);
    std::shared_ptr<TaleStore> store = _store;
    AppServices services;
    services.taleStore = librarySource(store);
    auto *list = new ReaderListScreen(readerListStoreOf(services.taleStore), AppRoads(services).readerList());
    stack.push(list);
    stack.show();
    QApplication::setActiveWindow(&stack);
    // Waits for the first load to end with at least one card, so the spy below only sees reloads
    // caused by the visit.
    QVERIFY(spinUntil([&] { return !list->loading() && !list->cards().isEmpty(); }));
    QSignalSpy reloaded(list, &ReaderListScreen::reloaded);
    TaleListCard *card = list->cards().first();
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Return);
    ReaderVisitScreen *overview = nullptr;
    QVERIFY(spinUntil([&] {
      overview = qobject_cast<ReaderVisitScreen *>(stack.top());
      return overview && !overview->loading();
    }));
    QVERIFY(overview->tale());
    QCOMPARE(overview->tale()->title, list->tales().first().tale.title);
    // No reload may happen merely from opening the overview.
    QCOMPARE(reloaded.count(), 0);
    stack.pop();
    QVERIFY(spinUntil([&] { return reloaded.count() >= 1; }));
  }

  void escapeAsksToGoBack() {
    ReaderListScreen *screen = show();
    QVERIFY(screen);
    QSignalSpy back(screen, &ReaderListScreen::backRequested);
    // Escape goes to the screen itself and must emit backRequested exactly once.
    QTest::keyClick(screen, Qt::Key_Escape);
    QCOMPARE(back.count(), 1);
  }

  // Pressing get on an empty paste field shows the no-link message; getTaleEnded must come once,
  // after OK, and leave no layer open.
  void pastedTextWithoutLinkSaysSoOnce() {
    ReaderListScreen *screen = show({720, 1280});
    QVERIFY(screen);
    QVERIFY(openGetTale());
    saveShot(screen->window(), QStringLiteral("reader-get-tale-720x1280"));
    QTest::mouseClick(DialogOverlay::top()->findChild<QPushButton *>(QStringLiteral("getButton")),
                      Qt::LeftButton);
    QVERIFY(spinUntil([] { return dialogText() == QStringLiteral("That message has no tale link."); }));
    // Made only after the message shows, so a getTaleEnded sent before OK would not be counted;
    // the test needs exactly one after it.
    QSignalSpy ended(screen, &ReaderListScreen::getTaleEnded);
    pressOk();
    QVERIFY(spinUntil([&] { return ended.count() == 1; }));
    QVERIFY(!DialogOverlay::top());
  }

  void closeLeavesWithNothing() {
    ReaderListScreen *screen = show();
    QVERIFY(screen);
    DialogOverlay *layer = openGetTale();
    QVERIFY(layer);
    QSignalSpy ended(screen, &ReaderListScreen::getTaleEnded);
    // Closing the dialog also ends the fetch: one getTaleEnded, no layer left.
    QTest::mouseClick(layer->findChild<QPushButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return ended.count() == 1; }));
    QVERIFY(!DialogOverlay::top());
  }

  void wifiLinkBringsTheTale() {
    TinyHttpServer server;
    server.answer(200, example("pick-our-dinner.nvq"));
    // The link format belongs to the sending feature; the test reads its own.
    _links = TaleLinkRoads({[](const QString &text) -> std::optional<QUrl> {
                              if (!text.trimmed().startsWith(QStringLiteral("wifi ")))
                                return std::nullopt;
                              return QUrl(text.trimmed().mid(5));
                            },
                            {},
                            {}});
    ReaderListScreen *screen = show();
    QVERIFY(screen);
    QSignalSpy imported(screen, &ReaderListScreen::taleImported);
    paste(QStringLiteral("wifi ") + server.url().toString());
    // The titled dialog is the "Saved" one; the new card must already show while it is open,
    // before OK is pressed.
    QVERIFY(spinUntil([] {
      return DialogOverlay::top() && DialogOverlay::top()->findChild<QLabel *>(QStringLiteral("dialogTitle"));
    }));
    QCOMPARE(DialogOverlay::top()->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(),
             QStringLiteral("Saved"));
    QCOMPARE(screen->cards().size(), 1);
    pressOk();
    // taleImported comes only after OK, with the tale's title as its first argument.
    QVERIFY(spinUntil([&] { return imported.count() == 1; }));
    QCOMPARE(imported.first().first().toString(), screen->tales().first().tale.title);
    QCOMPARE(leftovers(), QStringList());
  }

  void wifiSenderHangingUpEarlyIsToldOnce() {
    TinyHttpServer server;
    server.answer(200, example("pick-our-dinner.nvq").left(1000), 5000);
    // Takes the whole trimmed paste as the URL, so the server's own address is pasted bare.
    _links = TaleLinkRoads(
        {[](const QString &text) -> std::optional<QUrl> { return QUrl(text.trimmed()); }, {}, {}});
    ReaderListScreen *screen = show();
    QVERIFY(screen);
    QSignalSpy ended(screen, &ReaderListScreen::getTaleEnded);
    paste(server.url().toString());
    QVERIFY(spinUntil([] { return dialogText() == QStringLiteral("The tale did not arrive. Try again."); }));
    pressOk();
    QVERIFY(spinUntil([&] { return ended.count() == 1; }));
    QVERIFY(!DialogOverlay::top());
    // A fetch that ends early adds no card and leaves no partial file behind in temp.
    QCOMPARE(screen->cards().size(), 0);
    QCOMPARE(leftovers(), QStringList());
  }

  // An empty message means a "Saved" dialog is expected; any other value, like "?", only means
  // some message is expected, as its text is never compared.
  void chosenFileIsImportedThenItsCopyDeleted_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("tale") << example("pick-our-dinner.nvq") << QString();
    QTest::newRow("not a tale") << QByteArray("just words, no tale") << QString("?");
  }
  void chosenFileIsImportedThenItsCopyDeleted() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    {
      QFile file(path("downloads/dinner.nvq"));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(bytes);
    }
    ReaderListScreen *screen = show();
    QVERIFY(screen);
    DialogOverlay *layer = openGetTale();
    QVERIFY(layer);
    auto *list = layer->findChild<DownloadTaleList *>();
    QVERIFY(list);
    QVERIFY(spinUntil([&] { return !list->loading() && list->rowFor(path("downloads/dinner.nvq")); }));
    QSignalSpy ended(screen, &ReaderListScreen::getTaleEnded);
    QTest::mouseClick(list->rowFor(path("downloads/dinner.nvq")), Qt::LeftButton);
    // One dialog: the "Saved" one, or the import's own message; never a second one after.
    QVERIFY(spinUntil(
        [] { return DialogOverlay::top() && !DialogOverlay::top()->findChild<QPlainTextEdit *>(); }));
    // Only the "Saved" dialog has a dialogTitle label here, so its presence tells which outcome
    // came.
    const bool saved = DialogOverlay::top()->findChild<QLabel *>(QStringLiteral("dialogTitle")) != nullptr;
    QCOMPARE(saved, message.isEmpty());
    if (!saved)
      QVERIFY(!dialogText().isEmpty());
    pressOk();
    QVERIFY(spinUntil([&] { return ended.count() == 1; }));
    // A short wait gives a second dialog time to appear, so the check after it can catch one.
    QTest::qWait(50);
    QVERIFY(!DialogOverlay::top());
    QCOMPARE(screen->cards().size(), saved ? 1 : 0);
    QVERIFY(!screen->loading());
    QCOMPARE(leftovers(), QStringList());
    QVERIFY(QFile::exists(path("downloads/dinner.nvq"))); // the user's own file stays
  }

  void listThatCannotLoadSaysSoAndStaysUsable() {
    // The documents folder cannot hold a library: a file stands where its folder should be.
    {
      // An empty file is made and closed at once; its name is then given as the documents folder.
      QFile blocker(path("blocked"));
      QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    AppFolders::overrideDocuments(path("blocked"));
    // The store comes from TaleStore::documents() inside the screen's own loader, so the failure
    // happens during the screen's load; afterwards the screen must be done loading, show a
    // message, and keep both title bar buttons enabled.
    _screen = std::make_unique<ReaderListScreen>(readerListStoreOf([] { return TaleStore::documents(); }),
                                                 AppRoads(AppServices{}).readerList());
    QSignalSpy reloaded(_screen.get(), &ReaderListScreen::reloaded);
    _screen->resize(800, 600);
    _screen->show();
    QVERIFY(spinUntil([&] { return reloaded.count() >= 1; }));
    QVERIFY(!_screen->loading());
    QVERIFY(!_screen->bodyMessage().isEmpty());
    QVERIFY(_screen->getButton()->isEnabled());
    QVERIFY(_screen->sortButton()->isEnabled());
    saveShot(_screen.get(), QStringLiteral("reader-list-failed-800x600"));
  }

  void sharedTextStartsTheFetchByItself() {
    // This parser finds a link in nothing, so shared text given at start must lead straight to the
    // no-link message with no press from the user.
    _links = TaleLinkRoads({[](const QString &) -> std::optional<QUrl> { return std::nullopt; }, {}, {}});
    ReaderListScreen *screen = show({800, 600}, QStringLiteral("no link in here"));
    QVERIFY(screen);
    QVERIFY(spinUntil([] { return dialogText() == QStringLiteral("That message has no tale link."); }));
    pressOk();
  }

  // Any store that answers the list's calls serves it: one without a change counter shows
  // its tales, and a fetched tale goes into it and shows after its "Saved" dialog.
  void listServesAnyStoreThatAnswersItsCalls() {
    auto store = std::make_shared<FakeListStore>();
    SavedTale first;
    first.tale.id = QStringLiteral("first");
    first.tale.title = QStringLiteral("First");
    store->tales << first;
    // The second road accepts any text starting with "tale ", and the third answers by calling the
    // import it is given with "fetched.nvq" and the id "second".
    _links = TaleLinkRoads({{},
                            [](const QString &text) { return text.startsWith(QStringLiteral("tale ")); },
                            [](QString, TaleFileImport import) {
                              return import(QStringLiteral("fetched.nvq"), QStringLiteral("second"));
                            }});
    _screen = std::make_unique<ReaderListScreen>(
        [store]() -> QCoro::Task<std::shared_ptr<ReaderListStore>> {
          // Turned into the base pointer before co_return, so the value matches the task's type.
          std::shared_ptr<ReaderListStore> kept = store;
          co_return kept;
        },
        ReaderListScreen::Roads{_links, {}});
    _screen->resize(800, 600);
    QSignalSpy reloaded(_screen.get(), &ReaderListScreen::reloaded);
    _screen->show();
    QApplication::setActiveWindow(_screen.get());
    QVERIFY(spinUntil([&] { return reloaded.count() >= 1 && _screen->cards().size() == 1; }));
    QSignalSpy imported(_screen.get(), &ReaderListScreen::taleImported);
    // "tale of the day" starts with "tale ", so the fetch goes through the fake's importFile,
    // which adds a second tale titled "Arrived".
    paste(QStringLiteral("tale of the day"));
    QVERIFY(spinUntil([] {
      return DialogOverlay::top() && DialogOverlay::top()->findChild<QLabel *>(QStringLiteral("dialogTitle"));
    }));
    QCOMPARE(_screen->cards().size(), 2);
    pressOk();
    QVERIFY(spinUntil([&] { return imported.count() == 1; }));
    QCOMPARE(imported.first().first().toString(), QStringLiteral("Arrived"));
    // The fake must have been asked to import exactly one file, the one the road named.
    QCOMPARE(store->importedFiles, QStringList{QStringLiteral("fetched.nvq")});
  }
};

// QTEST_MAIN makes the application object and runs each private slot as a test, with init before
// and cleanup after each.
QTEST_MAIN(TestReaderTaleList)
#include "test_reader_tale_list.moc"
