/*
 * Drives a PlaySession over an in-memory store and in-memory preferences. It checks which page the
 * session opens, how next, back, go and choose move through the tale, what progress is recorded
 * and how the session closes. Each test gets fresh preferences and a store holding playTale(), and
 * cleanup uninstalls the preferences again. The store can hold a page's media until open() is
 * called, so tests can see the session while media are pending and check that media of a page no
 * longer current are dropped.
 */
#include "app/reader/fake_play_store.h"
#include "features/reader/play_session.h"
#include "features/reader/reader_progress.h"
#include "shared/platform/preferences.h"
#include "support/await_task.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTest>

class TestPlaySession : public QObject {
  Q_OBJECT
  std::shared_ptr<MemoryPreferences> _prefs;
  std::shared_ptr<FakePlayStore> _store;

  // Builds a session for tale t1 and waits for load() to finish. Callers get a settled session
  // unless the store is holding the start page's media.
  std::unique_ptr<PlaySession> started(std::optional<QString> startPage = std::nullopt) {
    auto session = std::make_unique<PlaySession>(_store, QStringLiteral("t1"), startPage);
    awaitTask(session->load());
    return session;
  }
  static bool waitReady(PlaySession &session) {
    // Runs the event loop in waits of up to 20 ms until the page is ready or 5 s have passed, then
    // reports the final state. It is needed where media arrive through events after the store
    // releases them.
    QDeadlineTimer deadline(5000);
    while (!session.pageReady() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return session.pageReady();
  }
  QList<ReaderVisit> progress() { return awaitTask(ReaderProgress::load(QStringLiteral("t1"))); }

private slots:
  void init() {
    _prefs = std::make_shared<MemoryPreferences>();
    Preferences::install(_prefs);
    _store = std::make_shared<FakePlayStore>();
    _store->tale = playTale();
  }
  void cleanup() {
    _store.reset();
    // Uninstalling the preferences keeps one test's saved progress from reaching the next test.
    Preferences::install(nullptr);
  }

  void startPage_data() {
    QTest::addColumn<QString>("taleStart");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("shown");
    QTest::newRow("asked page") << "s1"
                                << "s3"
                                << "s3";
    // An asked page missing from the tale falls back to the tale's start page.
    QTest::newRow("asked page gone") << "s2"
                                     << "gone"
                                     << "s2";
    QTest::newRow("nothing asked") << "s2" << QString() << "s2";
    // When the start page is also missing, the session shows s1.
    QTest::newRow("start names no page") << "gone"
                                         << "also gone"
                                         << "s1";
  }
  void startPage() {
    QFETCH(QString, taleStart);
    QFETCH(QString, asked);
    QFETCH(QString, shown);
    _store->tale.start = taleStart;
    auto session = started(asked.isNull() ? std::nullopt : std::optional<QString>(asked));
    QVERIFY(!session->loading());
    QCOMPARE(session->current(), std::optional<QString>(shown));
    QVERIFY(session->pageReady());
    // Only the shown page's media are loaded, keyed by the page id.
    QCOMPARE(session->media().keys(), QStringList{"assets/" + shown + ".png"});
    // Opening a page records one visit with no choices taken.
    QCOMPARE(progress(), (QList<ReaderVisit>{{shown, {}}}));
    QCOMPARE(_store->opens, 1);
  }

  void taleWithoutPagesShowsNoPage() {
    _store->tale.scenes.clear();
    auto session = started();
    QVERIFY(!session->loading());
    QVERIFY(!session->scene());
    QVERIFY(!session->error());
    QVERIFY(_store->mediaReads.isEmpty());
    QVERIFY(progress().isEmpty());
  }

  void failuresReplaceThePageAndKeepAWayOut() {
    _store->failLoad = QStringLiteral("That tale is not on this device.");
    auto session = started();
    QVERIFY(!session->loading());
    QCOMPARE(session->error(), std::optional<QString>("That tale is not on this device."));
    QSignalSpy closing(session.get(), &PlaySession::closeRequested);
    // Leaving still works from the error state; it requests closing once and closes the store
    // once.
    awaitTask(session->leave());
    QCOMPARE(closing.count(), 1);
    QCOMPARE(_store->closes, 1);

    _store->failLoad.reset();
    // A page whose media cannot be read also fails the load, with a message that names the missing
    // file.
    _store->failMediaOf = QStringLiteral("s1");
    auto second = started();
    QCOMPARE(second->error(), std::optional<QString>("Missing file for assets/s1.png."));
  }

  void forwardBackAndNext() {
    auto session = started();
    QCOMPARE(session->videoFile(), std::optional<QString>("/tmp/s1.mp4"));
    QVERIFY(!session->backTarget()); // the start page never has a back step
    QCOMPARE(session->nextTarget(), std::optional<QString>("s2"));
    // Holding s2's media lets the test look at the page before its media arrive.
    _store->held = {QStringLiteral("s2")};
    session->next();
    QCOMPARE(session->current(), std::optional<QString>("s2"));
    QVERIFY(!session->pageReady()); // the screen shows its progress until the media come
    QVERIFY(session->media().isEmpty());
    QVERIFY(!session->nextTarget()); // a page that asks has no next step
    _store->open(QStringLiteral("s2"));
    QVERIFY(waitReady(*session));
    QVERIFY(!session->videoFile());
    QCOMPARE(session->history(), QStringList{"s1"});
    QCOMPARE(session->backTarget(), std::optional<QString>("s1"));

    // go() to the current page or to an unknown id changes nothing, not even the page generation.
    const int generation = session->pageGeneration();
    session->go(QStringLiteral("s2")); // the page already shown
    session->go(QStringLiteral("nowhere"));
    QCOMPARE(session->pageGeneration(), generation);
    QCOMPARE(session->history(), QStringList{"s1"});

    session->back();
    QCOMPARE(session->current(), std::optional<QString>("s1"));
    QVERIFY(session->history().isEmpty());
    QVERIFY(!session->backTarget());
    session->back(); // nothing on the start page
    QCOMPARE(session->current(), std::optional<QString>("s1"));
    // The test polls for up to 5 s, so progress may be written after back() returns. Going back to
    // s1 adds no second visit.
    QTRY_COMPARE_WITH_TIMEOUT(progress(), (QList<ReaderVisit>{{"s1", {}}, {"s2", {}}}), 5000);
  }

  void backFromPageReachedFirst() {
    // s5 has one way in (s4): back works and the history does not grow.
    auto session = started(QStringLiteral("s5"));
    QCOMPARE(session->backTarget(), std::optional<QString>("s4"));
    session->back();
    QCOMPARE(session->current(), std::optional<QString>("s4"));
    QVERIFY(session->history().isEmpty());
    // s3 has two ways in (s2 and s5): no back step.
    auto other = started(QStringLiteral("s3"));
    QVERIFY(!other->backTarget());
    other->back();
    QCOMPARE(other->current(), std::optional<QString>("s3"));
  }

  void startPageHasNoBackEvenAfterReturning() {
    // Pointing scenes[4] at s1 makes the path s4, s5, s1, so next() from s5 lands back on the
    // start page.
    _store->tale.scenes[4].next = QStringLiteral("s1");
    auto session = started(QStringLiteral("s4"));
    awaitTask(session->choose(TaleChoice{"Home", "s5"}));
    session->next();
    QCOMPARE(session->current(), std::optional<QString>("s1"));
    QCOMPARE(session->history(), (QStringList{"s4", "s5"}));
    // The start page has no back step even though the history now holds two pages.
    QVERIFY(!session->backTarget());
  }

  void choiceRecordsVisitTakeAndTarget() {
    auto session = started(QStringLiteral("s2"));
    awaitTask(session->choose(TaleChoice{"On", "s3"}));
    QCOMPARE(session->current(), std::optional<QString>("s3"));
    QCOMPARE(session->history(), QStringList{"s2"});
    // The visit to s2 lists the key of the choice taken, and s3 is added with none.
    QCOMPARE(progress(), (QList<ReaderVisit>{{"s2", {readerButtonKey({"On", "s3"})}}, {"s3", {}}}));
  }

  void choiceToItsOwnPageRestartsIt() {
    auto session = started(QStringLiteral("s2"));
    const int generation = session->pageGeneration();
    _store->mediaReads.clear();
    // A choice that leads to its own page adds no history, raises the generation by one and reads
    // the media again exactly once.
    awaitTask(session->choose(TaleChoice{"Again", "s2"}));
    QCOMPARE(session->current(), std::optional<QString>("s2"));
    QVERIFY(session->history().isEmpty());
    QCOMPARE(session->pageGeneration(), generation + 1);
    QVERIFY(waitReady(*session));
    QCOMPARE(_store->mediaReads, QStringList{"s2"});
    QCOMPARE(progress(), (QList<ReaderVisit>{{"s2", {readerButtonKey({"Again", "s2"})}}}));
  }

  void lateMediaOfAnOlderPageAreDropped() {
    auto session = started();
    _store->held = {QStringLiteral("s2")};
    session->next();
    // go(s3) overtakes s2 while s2's media are still held.
    session->go(QStringLiteral("s3"));
    QVERIFY(waitReady(*session));
    QCOMPARE(session->media().keys(), QStringList{"assets/s3.png"});
    QSignalSpy changes(session.get(), &PlaySession::changed);
    _store->open(QStringLiteral("s2"));
    // Waits until the store has handed out s2's media, then checks that the session ignored them
    // and emitted no changed().
    QTRY_VERIFY_WITH_TIMEOUT(!_store->held.contains(QStringLiteral("s2")), 1000);
    QCoreApplication::processEvents();
    QCOMPARE(session->media().keys(), QStringList{"assets/s3.png"});
    QCOMPARE(changes.count(), 0);
  }

  void mediaArrivingAfterTheScreenWentAreDropped() {
    _store->held = {QStringLiteral("s1")};
    auto session = std::make_unique<PlaySession>(_store, QStringLiteral("t1"), std::nullopt);
    // load() is kept unawaited so the session can be deleted while it waits on the held media.
    auto loading = session->load();
    QTRY_COMPARE_WITH_TIMEOUT(_store->mediaReads, QStringList{"s1"}, 5000);
    session.reset();
    QCOMPARE(_store->closes, 1); // going away releases the tale file
    _store->open(QStringLiteral("s1"));
    // The pending load must still finish after its session is gone.
    awaitTask(std::move(loading));
  }

  void leavingTwiceClosesOnce() {
    auto session = started();
    QSignalSpy closing(session.get(), &PlaySession::closeRequested);
    int overlays = 0;
    auto overlay = [&overlays]() -> QCoro::Task<> {
      ++overlays;
      co_return;
    };
    // Both leave() calls start before either is awaited. Only one runs the overlay and emits
    // closeRequested.
    auto first = session->leave(overlay);
    auto second = session->leave(overlay);
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    QVERIFY(session->leaving());
    QVERIFY(session->mayClose());
    QCOMPARE(overlays, 1);
    QCOMPARE(closing.count(), 1);
    session.reset();
    // The store is closed once, when the session is destroyed.
    QCOMPARE(_store->closes, 1);
  }

  void failingCloseStillCloses() {
    // Even when closing the store fails, leaving still requests the close and allows it.
    _store->failClose = true;
    auto session = started();
    QSignalSpy closing(session.get(), &PlaySession::closeRequested);
    awaitTask(session->leave());
    QCOMPARE(closing.count(), 1);
    QVERIFY(session->mayClose());
  }

  void immersiveOnlyForTextPagesInTheater_data() {
    QTest::addColumn<QString>("pageId");
    QTest::addColumn<bool>("theater");
    QTest::addColumn<bool>("immersive");
    QTest::newRow("media page, chrome") << "s1" << false << false;
    QTest::newRow("media page, theater") << "s1" << true << false;
    QTest::newRow("text page, chrome") << "s2" << false << false;
    QTest::newRow("text page, theater") << "s2" << true << true;
  }
  void immersiveOnlyForTextPagesInTheater() {
    QFETCH(QString, pageId);
    QFETCH(bool, theater);
    QFETCH(bool, immersive);
    auto session = started(pageId);
    // Toggling once switches the chrome off, which counts as theater here.
    if (theater)
      session->toggleChrome();
    QCOMPARE(session->chrome(), !theater);
    QCOMPARE(session->wantsImmersive(), immersive);
  }
};

QTEST_GUILESS_MAIN(TestPlaySession)
#include "test_play_session.moc"
