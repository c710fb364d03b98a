// The visit overview as a reader uses it: the first visit, taking a button, opening a page,
// and a tale that is gone. It opens by the app's road to it, and its pages open the play
// screen by the reader's own road.

#include "app.h"
#include "app/shared/ui/kit_test_screen.h"
#include "features/reader/reader_progress.h"
#include "features/reader/ui/reader_play_screen.h"
#include "features/reader/ui/reader_visit_screen.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/preferences.h"
#include "shared/ui/title_bar.h"
#include "support/await_task.h"
#include "support/library_source.h"
#include "support/screen_shots.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

// Each test opens an example tale through the app's real road into the reader overview, inside a
// PageStack, and drives it by mouse and keys. Init imports a fresh copy of the tale under a new id
// into a library in a temporary folder, so no test sees another's progress.
class TestReaderVisitScreen : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> _root;
  // The library every screen reads from, rebuilt in init over a "tales" folder inside the
  // temporary root.
  std::shared_ptr<TaleStore> _store;
  std::unique_ptr<PageStack> _stack;
  // Holds the task returned by openTale for the whole test; cleanup drops it only after the stack
  // and its screens are gone.
  std::optional<QCoro::Task<>> _visit;
  QString _taleId;
  QStringList _opened; // the pages the play screen opened on, in turn

  // Builds a new stack with a blank home widget beneath, so the overview has a page to go back to.
  // It then opens the tale through AppRoads and waits up to 10 s for a ReaderVisitScreen on top
  // that has finished loading. On timeout it returns null, so the caller's QVERIFY fails instead
  // of crashing.
  ReaderVisitScreen *show(const QString &taleId, QSize size = {800, 600}) {
    _stack = std::make_unique<PageStack>();
    auto *home = new QWidget();
    _stack->push(home);
    _stack->resize(size);
    _stack->show();
    // Making the stack the active window lets focus and the key clicks in the tests reach its
    // widgets.
    QApplication::setActiveWindow(_stack.get());
    AppServices services;
    // The only service set here is the tale store, wrapped by librarySource.
    services.taleStore = librarySource(_store);
    _visit = AppRoads(services).readerList().openTale(home, taleId);
    ReaderVisitScreen *screen = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
          screen = qobject_cast<ReaderVisitScreen *>(_stack->top());
          return screen && !screen->loading();
        },
        10000);
    return shown ? screen : nullptr;
  }

  // The play screen the overview opened: its page is noted, and Escape leaves it for the
  // overview again.
  bool playOpenedAndLeft(ReaderVisitScreen *screen) {
    ReaderPlayScreen *play = nullptr;
    if (!QTest::qWaitFor(
            [&] {
              play = qobject_cast<ReaderPlayScreen *>(_stack->top());
              // Waiting for a current page matters because that page id is what gets recorded in
              // _opened.
              return play && play->isVisible() && play->session()->current().has_value();
            },
            10000))
      return false;
    _opened << *play->session()->current();
    QTest::keyClick(play, Qt::Key_Escape);
    // Escape counts as left only once the overview is back on top of the stack.
    return QTest::qWaitFor([&] { return _stack->top() == screen; }, 10000);
  }
  static QList<QPushButton *> takeButtons(QWidget *block) {
    // Searches all descendants of one block, so only that page's buttons are counted.
    return block->findChildren<QPushButton *>(QStringLiteral("takeButton"));
  }

private slots:
  void initTestCase() { NorvaneStyle::loadFonts(); }
  void init() {
    _root = std::make_unique<QTemporaryDir>();
    QDir(_root->path()).mkpath(QStringLiteral("temp"));
    // Private temp is pointed inside the per-test root, and cleanup clears the override again.
    AppFolders::overridePrivateTemp(_root->filePath(QStringLiteral("temp")));
    Preferences::install(std::make_shared<MemoryPreferences>());
    _store = TaleStore::over(
        _root->filePath(QStringLiteral("tales")),
        {{}, [](const QString &) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; }});
    const QString copy = _root->filePath(QStringLiteral("dinner.nvq"));
    QVERIFY(QFile::copy(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/pick-our-dinner.nvq"), copy));
    _taleId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The import runs to completion before the test starts, so the tale is in the library when
    // show opens it.
    awaitTask(_store->importFile(copy, _taleId));
    _opened.clear();
  }
  void cleanup() {
    // The stack and its screens go first, before the task and the store they use, and then the
    // global preferences and folder override are reset.
    _stack.reset();
    _visit.reset();
    _store.reset();
    Preferences::install(nullptr);
    AppFolders::overridePrivateTemp({});
  }

  void firstVisitShowsTheStartPageWithEveryButton() {
    ReaderVisitScreen *screen = show(_taleId, {1280, 720});
    QVERIFY(screen);
    const Tale tale = *screen->tale();
    QCOMPARE(screen->titleBar()->title(), tale.title);
    // A first visit has one block, for the start page, and as many take buttons as the start scene
    // offers choices.
    QCOMPARE(screen->blocks().size(), 1);
    QCOMPARE(screen->blocks().first()->property("pageId").toString(), tale.start);
    // Uses the first scene when it is the start, and otherwise searches the scenes for the start
    // id.
    const TaleScene start = tale.scenes[0].id == tale.start
                                ? tale.scenes[0]
                                : *std::find_if(tale.scenes.begin(), tale.scenes.end(),
                                                [&](const TaleScene &s) { return s.id == tale.start; });
    QCOMPARE(takeButtons(screen->blocks().first()).size(), start.offeredChoices().size());
    QCOMPARE(unnamedControls(screen), QStringList());
    // Waits until every page still reports loaded, so the screenshot does not catch an image
    // mid-load.
    QVERIFY(spinUntil([&] {
      const QList<QWidget *> stills = screen->findChildren<QWidget *>(QStringLiteral("pageStill"));
      return std::all_of(stills.begin(), stills.end(),
                         [](QWidget *w) { return w->property("loaded").toBool(); });
    }));
    saveShot(screen, QStringLiteral("reader-visits-1280x720"));
  }

  void takingAButtonRecordsItAndPlaysItsTarget() {
    ReaderVisitScreen *screen = show(_taleId, {720, 1280});
    QVERIFY(screen);
    QList<QPushButton *> buttons = takeButtons(screen->blocks().first());
    // The test cannot run without a button to take, so it is skipped rather than failed.
    if (buttons.isEmpty())
      QSKIP("the example's start page offers no buttons");
    const int before = int(buttons.size());
    const QString words = buttons.first()->text();
    // The spy is attached before the click so the reload after returning from play cannot be
    // missed.
    QSignalSpy loaded(screen, &ReaderVisitScreen::loaded);
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    QVERIFY(playOpenedAndLeft(screen));
    QVERIFY(spinUntil([&] { return loaded.count() >= 1; }));
    QCOMPARE(_opened.size(), 1);
    // Taking a button adds a block for the page the play screen opened on, at the end of the
    // overview.
    QVERIFY(screen->blocks().size() >= 2);
    QCOMPARE(screen->blocks().last()->property("pageId").toString(), _opened.first());
    const QList<QPushButton *> after = takeButtons(screen->blocks().first());
    // The taken button leaves the start block, e.g. three buttons before leave two, and none of
    // the rest carries its words.
    QCOMPARE(after.size(), before - 1);
    for (QPushButton *b : after)
      QVERIFY(b->text() != words);
    QVERIFY(spinUntil([&] { return screen->blocks().last()->isVisible(); }));
    saveShot(screen, QStringLiteral("reader-visits-720x1280"));
  }

  void pageHeadOpensThePlayByKey() {
    ReaderVisitScreen *screen = show(_taleId);
    QVERIFY(screen);
    QWidget *head = screen->blocks().first()->findChild<QWidget *>(QStringLiteral("blockHead"));
    QVERIFY(head);
    head->setFocus();
    QSignalSpy loaded(screen, &ReaderVisitScreen::loaded);
    // Return on a focused page head opens the play screen on that page itself, here the start
    // page.
    QTest::keyClick(head, Qt::Key_Return);
    QVERIFY(playOpenedAndLeft(screen));
    QVERIFY(spinUntil([&] { return loaded.count() >= 1; }));
    QCOMPARE(_opened, QStringList{screen->tale()->start});
    QVERIFY(spinUntil([&] { return screen->blocks().first()->isVisible(); }));
    saveShot(screen, QStringLiteral("reader-visits-800x600"));
  }

  // The buttons under a page read as the page's own buttons do: trimmed words, "…" for
  // none, and an "&" kept as it stands.
  void buttonsReadAsThePageShowsThem_data() {
    QTest::addColumn<QString>("backWords");
    QTest::addColumn<QString>("shown");
    QTest::newRow("words") << QStringLiteral("Home") << QStringLiteral("Home");
    QTest::newRow("empty") << QString() << QStringLiteral("…");
    QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("…");
    QTest::newRow("spaced") << QStringLiteral("  Home ") << QStringLiteral("Home");
    QTest::newRow("ampersand") << QStringLiteral("Salt & pepper") << QStringLiteral("Salt & pepper");
  }
  // Builds a two-page tale whose start page's only way out is a back-to link to s2 labelled with
  // the row's words. The overview should then show exactly one button for it.
  void buttonsReadAsThePageShowsThem() {
    QFETCH(QString, backWords);
    QFETCH(QString, shown);
    Tale tale;
    tale.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    tale.title = QStringLiteral("Labels");
    tale.start = QStringLiteral("s1");
    for (const QString &id : {QStringLiteral("s1"), QStringLiteral("s2")}) {
      TaleScene page;
      page.id = id;
      page.kind = QStringLiteral("text");
      page.text = QStringLiteral("Words of ") + id;
      tale.scenes.append(page);
    }
    tale.scenes[0].backToText = backWords;
    // backToNext gives the link its target; the words alone set only its label.
    tale.scenes[0].backToNext = QStringLiteral("s2");
    awaitTask(_store->save(tale));
    ReaderVisitScreen *screen = show(tale.id);
    QVERIFY(screen);
    QCOMPARE(screen->blocks().size(), 1);
    const QList<QPushButton *> buttons = takeButtons(screen->blocks().first());
    QCOMPARE(buttons.size(), 1);
    // The accessible name carries the words as shown, trimmed or replaced by "…".
    QCOMPARE(buttons.first()->accessibleName(), shown);
    // What the button paints: a push button drops a single "&" as a shortcut mark.
    QCOMPARE(buttons.first()->text().replace(QStringLiteral("&&"), QStringLiteral("&")), shown);
    // Once "&&" pairs are removed no lone "&" may remain, e.g. "Salt && pepper" becomes "Salt
    // pepper" with no ampersand left.
    QCOMPARE(QString(buttons.first()->text()).remove(QStringLiteral("&&")).count(QLatin1Char('&')), 0);
  }

  void deletedPagesDropOutOfTheOverview() {
    // Progress names a page id the tale does not have, and the overview lists only the start page
    // as a visit.
    awaitTask(ReaderProgress::write(_taleId, {{QStringLiteral("gone"), {}}}));
    ReaderVisitScreen *screen = show(_taleId);
    QVERIFY(screen);
    QCOMPARE(screen->visits().size(), 1);
    QCOMPARE(screen->visits().first().id, screen->tale()->start);
  }

  void missingTaleSaysSoAndCanBeLeft() {
    ReaderVisitScreen *screen = show(QStringLiteral("not-here"));
    QVERIFY(screen);
    // A tale id that is not in the library yields a loaded screen with a message, and the title
    // falls back to "Reader".
    QCOMPARE(screen->bodyMessage(), QStringLiteral("That tale is not on this device."));
    QCOMPARE(screen->titleBar()->title(), QStringLiteral("Reader"));
    QSignalSpy back(screen, &ReaderVisitScreen::backRequested);
    QTest::keyClick(screen, Qt::Key_Escape);
    // Escape on that screen asks to go back exactly once.
    QCOMPARE(back.count(), 1);
  }
};

QTEST_MAIN(TestReaderVisitScreen)
#include "test_reader_visit_screen.moc"
