/*
 * Drives CreatorListSession against an in-memory CreatorListStore whose delays and failures each
 * test sets, with fresh in-memory preferences for each Fixture. The session asks its factory for
 * the store during reload, so most tests await reload() before acting. The tests cover which of
 * two overlapping reloads applies, retrying after a failed load, titles of new tales, the single
 * busy action around clone and export, list order and deletion, the other-apps flag and closing
 * mid-load.
 */
#include "features/creator/creator_list.h"

#include "shared/platform/preferences.h"
#include "support/await_task.h"

#include <QCoroTimer>
#include <QTest>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Builds a listed tale whose modified time is minutesAgo minutes before a fixed noon, so a bigger
// number means older: 10 gives 11:50, 1 gives 11:59.
SavedTale saved(const QString &id, const QString &title, int minutesAgo) {
  SavedTale s;
  s.tale.id = id;
  s.tale.title = title;
  s.tale.themeId = QStringLiteral("Norvane");
  s.modified = QDateTime(QDate(2026, 1, 1), QTime(12, 0)).addSecs(-60 * minutesAgo);
  return s;
}

QStringList titlesOf(const QList<SavedTale> &tales) {
  QStringList titles;
  for (const SavedTale &t : tales)
    titles.append(t.tale.title);
  return titles;
}

// Keeps tales in a list, can delay each list() call and can make listing, cloning or exporting
// throw on request.
class FakeListStore final : public CreatorListStore {
public:
  QList<SavedTale> tales;
  QList<std::chrono::milliseconds> listDelays; // one per list call, in turn
  bool failList = false;
  bool failClone = false;
  std::exception_ptr exportFailure;
  QList<Tale> savedTales;
  QStringList log;

  QCoro::Task<QList<SavedTale>> list() override {
    // Uses the next queued delay, or none once the queue runs out.
    const auto delay = listDelays.isEmpty() ? 0ms : listDelays.takeFirst();
    // Copies the tales before sleeping, so a reload started earlier keeps the list it saw even if
    // the test changes tales meanwhile; newestReloadWins relies on this.
    const QList<SavedTale> snapshot = tales;
    if (delay.count() > 0)
      co_await QCoro::sleepFor(delay);
    // The failure is raised after any delay, as a TaleFileException.
    if (failList)
      throw TaleFileException(QStringLiteral("This is not a tale file."));
    co_return snapshot;
  }
  QCoro::Task<> save(Tale tale) override {
    savedTales.append(tale);
    // Stamped one hour after the noon base of saved(), so a new tale is newer than every tale
    // saved() makes.
    tales.append(SavedTale{tale, std::nullopt, QDateTime(QDate(2026, 1, 1), QTime(13, 0))});
    co_return;
  }
  QCoro::Task<> deleteTale(QString taleId) override {
    log.append(QStringLiteral("delete ") + taleId);
    tales.removeIf([&](const SavedTale &t) { return t.tale.id == taleId; });
    co_return;
  }
  // Waits 5 ms, then either throws or adds the copy under its new id and title, stamped later than
  // any other tale here so it sorts first in newest-first order.
  QCoro::Task<> cloneTale(Tale tale, QString newId, QString newTitle) override {
    co_await QCoro::sleepFor(5ms);
    if (failClone)
      throw TaleFileException(QStringLiteral("That tale is not on this device."));
    tale.id = newId;
    tale.title = newTitle;
    tales.append(SavedTale{tale, std::nullopt, QDateTime(QDate(2026, 1, 1), QTime(14, 0))});
  }
  // Rethrows whatever exception the test stored, or answers a place whose name is the tale id plus
  // ".nvq", such as "a.nvq".
  QCoro::Task<ExportPlace> exportToDownloads(QString taleId) override {
    co_await QCoro::sleepFor(5ms);
    if (exportFailure)
      std::rethrow_exception(exportFailure);
    co_return ExportPlace{QStringLiteral("/home/me/Downloads"), taleId + QStringLiteral(".nvq")};
  }
};

// Each test builds its own Fixture, so preferences and store start empty; made counts how often
// the session asks its factory for a store.
struct Fixture {
  std::shared_ptr<FakeListStore> store = std::make_shared<FakeListStore>();
  int made = 0;
  std::shared_ptr<CreatorListSession> session;

  Fixture() {
    Preferences::install(std::make_shared<MemoryPreferences>());
    // The factory captures this, so the Fixture must stay in place as long as the session may call
    // it.
    session = CreatorListSession::create([this]() -> QCoro::Task<std::shared_ptr<CreatorListStore>> {
      ++made;
      co_return std::static_pointer_cast<CreatorListStore>(store);
    });
  }
};

} // namespace

class TestCreatorTaleListLogic : public QObject {
  Q_OBJECT
private slots:
  // Only the newest reload applies, even when an older one finishes last.
  void newestReloadWins() {
    Fixture f;
    f.store->tales = {saved("a", "Old", 10)};
    // The first reload waits 60 ms and the second none, so the second finishes first.
    f.store->listDelays = {60ms, 0ms};
    auto first = f.session->reload();
    f.store->tales = {saved("a", "Old", 10), saved("b", "New", 1)};
    auto second = f.session->reload();
    awaitTask(std::move(second));
    // "New" was modified 1 minute ago and "Old" 10, so newest-first order puts New ahead.
    QCOMPARE(titlesOf(f.session->tales()), (QStringList{"New", "Old"}));
    awaitTask(std::move(first));
    // The first reload finishes last with its older list of only "Old", and that result must not
    // replace the newer one.
    QCOMPARE(titlesOf(f.session->tales()), (QStringList{"New", "Old"}));
    QVERIFY(!f.session->loading());
    awaitTask(f.session->reload());
    // Three reloads in all, yet the factory ran once.
    QCOMPARE(f.made, 1); // the store is taken once and kept
  }

  // Nothing acts before the first reload has a store.
  void nothingBeforeTheStore() {
    Fixture f;
    // Before any reload the session is loading and may not act, so beginBusy is refused.
    QVERIFY(f.session->loading() && !f.session->canAct());
    QVERIFY(!f.session->beginBusy(QStringLiteral("Cloning")));
    // create answers no id and nothing reaches the store.
    QCOMPARE(awaitTask(f.session->create(QStringLiteral("x"))), std::optional<QString>());
    QVERIFY(f.store->savedTales.isEmpty());
  }

  // A failed reload says so instead of loading forever; trying again recovers.
  void failedReloadCanBeRetried() {
    Fixture f;
    f.store->failList = true;
    awaitTask(f.session->reload());
    // A throwing list() leaves the session with loadFailed set and loading cleared rather than
    // stuck.
    QVERIFY(f.session->loadFailed());
    QVERIFY(!f.session->loading());
    f.store->failList = false;
    f.store->tales = {saved("a", "Back again", 1)};
    awaitTask(f.session->reload());
    QVERIFY(!f.session->loadFailed());
    QCOMPARE(titlesOf(f.session->tales()), QStringList{"Back again"});
  }

  // A title that is empty or only whitespace becomes "Untitled"; other titles are trimmed at both
  // ends.
  void newTitles_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("title");
    QTest::newRow("blank") << "   "
                           << "Untitled";
    QTest::newRow("empty") << ""
                           << "Untitled";
    QTest::newRow("padded") << "  First fire \n"
                            << "First fire";
  }
  void newTitles() {
    QFETCH(QString, typed);
    QFETCH(QString, title);
    Fixture f;
    // The theme preference is set before the reload.
    Preferences::instance().setString(QStringLiteral("reader_interface_theme"), QStringLiteral("Norvane"));
    awaitTask(f.session->reload());
    const std::optional<QString> id = awaitTask(f.session->create(typed));
    QVERIFY(id && isSafeTaleId(*id));
    QCOMPARE(f.store->savedTales.size(), 1);
    const Tale &made = f.store->savedTales.first();
    QCOMPARE(made.title, title);
    QCOMPARE(made.id, *id);
    // A new tale starts with no scenes, an empty start and format 1.
    QVERIFY(made.scenes.isEmpty() && made.start.isEmpty());
    QCOMPARE(made.format, 1);
  }

  // One busy action at a time; the busy line ends whatever happened.
  void cloneIsBusyOnce() {
    Fixture f;
    f.store->tales = {saved("a", "Moon", 5)};
    awaitTask(f.session->reload());
    // The first beginBusy is granted; while that action runs a second one is refused.
    QVERIFY(f.session->beginBusy(QStringLiteral("Cloning")));
    QVERIFY(!f.session->beginBusy(QStringLiteral("Exporting")));
    QVERIFY(awaitTask(f.session->clone(f.session->tales().first())));
    QVERIFY(f.session->busyText().isEmpty());
    QCOMPARE(f.session->tales().size(), 2);
    // The copy is stamped later than "Moon" (5 minutes before noon), so it is listed first.
    QVERIFY(f.session->tales().first().tale.title.startsWith(QStringLiteral("Moon")));

    f.store->failClone = true;
    QVERIFY(f.session->beginBusy(QStringLiteral("Cloning")));
    // A failing clone reports false, still clears the busy text and adds nothing.
    QVERIFY(!awaitTask(f.session->clone(f.session->tales().first())));
    QVERIFY(f.session->busyText().isEmpty());
    QCOMPARE(f.session->tales().size(), 2);
  }

  void exportOutcomes_data() {
    QTest::addColumn<int>("failure"); // 0 none, 1 tale file, 2 other with text
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("why");
    QTest::newRow("saved") << 0 << true << "";
    QTest::newRow("tale file refused") << 1 << false << "Missing file for assets/s1.jpg.";
    QTest::newRow("other failure") << 2 << false << "disk full";
  }
  void exportOutcomes() {
    QFETCH(int, failure);
    QFETCH(bool, saved);
    QFETCH(QString, why);
    Fixture f;
    // Inside this test QFETCH declares a bool named saved, which hides the free function saved(),
    // so the helper saved_ is used.
    f.store->tales = {saved_("a")};
    if (failure == 1)
      f.store->exportFailure =
          std::make_exception_ptr(TaleFileException(QStringLiteral("Missing file for assets/s1.jpg.")));
    if (failure == 2)
      f.store->exportFailure = std::make_exception_ptr(std::runtime_error("disk full"));
    awaitTask(f.session->reload());
    QVERIFY(f.session->beginBusy(QStringLiteral("Exporting")));
    // why carries the exception's text for both a TaleFileException and any other std::exception,
    // and is empty when saved.
    const ExportOutcome outcome = awaitTask(f.session->exportTale(f.session->tales().first()));
    QCOMPARE(outcome.saved, saved);
    QCOMPARE(outcome.why, why);
    if (saved)
      QCOMPARE(outcome.place.name, QStringLiteral("a.nvq"));
    QVERIFY(f.session->busyText().isEmpty());
  }

  void deleteAndOrder() {
    Fixture f;
    f.store->tales = {saved("a", "Bee", 3), saved("b", "Ant", 1), saved("c", "Cat", 2)};
    awaitTask(f.session->reload());
    // Default order is newest first: Ant (1 minute), Cat (2), Bee (3).
    QCOMPARE(titlesOf(f.session->tales()), (QStringList{"Ant", "Cat", "Bee"}));
    awaitTask(f.session->chooseOrder(TaleListOrder::title));
    QCOMPARE(titlesOf(f.session->tales()), (QStringList{"Ant", "Bee", "Cat"}));
    // Choosing an order also stores its name under "tale_list_order".
    QCOMPARE(Preferences::instance().getString(QStringLiteral("tale_list_order")), QStringLiteral("title"));
    // Id "a" is the tale titled Bee.
    QVERIFY(awaitTask(f.session->deleteTale(QStringLiteral("a"))));
    QCOMPARE(titlesOf(f.session->tales()), (QStringList{"Ant", "Cat"}));
  }

  // The other-apps flag: read by the reload, set by a tap, read again after a send.
  void otherAppsSeen() {
    Fixture f;
    QVERIFY(f.session->otherAppsSeen()); // hidden until the first reload has read it
    awaitTask(f.session->reload());
    QVERIFY(!f.session->otherAppsSeen());
    Preferences::instance().setBool(QStringLiteral("norvane_other_apps_seen"), true);
    awaitTask(f.session->rereadOtherAppsSeen());
    QVERIFY(f.session->otherAppsSeen());
    // Installing fresh preferences clears the stored flag, and the next reload reads it as false.
    Preferences::install(std::make_shared<MemoryPreferences>());
    awaitTask(f.session->reload());
    QVERIFY(!f.session->otherAppsSeen());
    // Marking writes true to the preference as well as to the session.
    awaitTask(f.session->markOtherAppsSeen());
    QVERIFY(f.session->otherAppsSeen());
    QCOMPARE(Preferences::instance().getBool(QStringLiteral("norvane_other_apps_seen")),
             std::optional<bool>(true));
  }

  // A list that closed while it worked changes nothing more.
  void closedListStops() {
    Fixture f;
    // The single reload waits 30 ms, leaving time to close the session first.
    f.store->listDelays = {30ms};
    int changes = 0;
    f.session->onChanged = [&] { ++changes; };
    auto loading = f.session->reload();
    f.session->close();
    awaitTask(std::move(loading));
    // The reload that finishes after close() neither calls onChanged nor fills the list.
    QCOMPARE(changes, 0);
    QVERIFY(f.session->tales().isEmpty());
  }

private:
  // Tale titled "Tale " plus the id, modified 1 minute before noon.
  static SavedTale saved_(const QString &id) { return saved(id, QStringLiteral("Tale ") + id, 1); }
};

// Runs without widgets, since only the session logic is tested.
QTEST_GUILESS_MAIN(TestCreatorTaleListLogic)
#include "test_creator_tale_list_logic.moc"
