/*
 * Tests for DriveKeep, which stores the Drive keep-period settings and the list of sent copies as
 * JSON text in preferences. Each test gets a fresh MemoryPreferences and a FixedClock set to T0,
 * so stored strings and timestamps can be compared exactly. Some tests write raw JSON under
 * "drive_keep_settings" or "drive_keep_copies" and then read it back through load, dueCopies or
 * TestAccess::driveCopies. This checks how broken or odd stored values read, and that remember,
 * forget and due checks keep the list's order and its timing boundaries.
 */
#include "features/send/drive_keep.h"
#include "shared/platform/clock.h"
#include "shared/platform/preferences.h"
#include "support/test_access.h"

#include <QTest>
#include <nlohmann/json.hpp>

namespace {
const QDateTime T0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL, Qt::UTC);
// One day in milliseconds; boundary rows use d * dayMs, e.g. 3 days is 259,200,000 ms.
constexpr qint64 dayMs = 86'400'000;
} // namespace

class TestDriveKeep : public QObject {
  Q_OBJECT
  std::shared_ptr<MemoryPreferences> prefs;
  std::shared_ptr<FixedClock> clock;

private slots:
  void init() {
    prefs = std::make_shared<MemoryPreferences>();
    Preferences::install(prefs);
    // Every remember stamps the clock's current time, so T0 is the send time unless a test moves
    // the clock first.
    clock = std::make_shared<FixedClock>(T0);
    Clock::install(clock);
  }
  void cleanup() {
    Preferences::install(nullptr);
    Clock::install(nullptr);
  }

  void nothingStored() {
    // With nothing stored, the settings read as on with 7 days and the copy list reads as empty,
    // even ten years later.
    QCOMPARE(DriveKeep::load(), (DriveKeepSettings{true, 7}));
    QVERIFY(DriveKeep::dueCopies(T0.addYears(10)).isEmpty());
  }

  void loadStoredSettings_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("days");
    QTest::newRow("saved shape") << R"({"enabled":true,"days":30})" << true << 30;
    QTest::newRow("off with 1") << R"({"enabled":false,"days":1})" << false << 1;
    // Stored days outside the values load accepts fall back to 7, as 14 does here, and so do days
    // given as text or as 3.0. A missing or non-bool "enabled" reads as false while a valid days
    // value is kept.
    QTest::newRow("days 14") << R"({"enabled":true,"days":14})" << true << 7;
    QTest::newRow("days as text") << R"({"enabled":true,"days":"3"})" << true << 7;
    QTest::newRow("days fractional") << R"({"enabled":true,"days":3.0})" << true << 7;
    QTest::newRow("enabled missing") << R"({"days":3})" << false << 3;
    QTest::newRow("enabled not bool") << R"({"enabled":1,"days":3})" << false << 3;
    QTest::newRow("not an object") << R"([true,7])" << true << 7;
    QTest::newRow("null") << "null" << true << 7;
    // A broken preference reads as the default, never as an error.
    QTest::newRow("not json") << "{enabled" << true << 7;
    QTest::newRow("empty text") << "" << true << 7;
  }
  void loadStoredSettings() {
    QFETCH(QString, stored);
    QFETCH(bool, enabled);
    QFETCH(int, days);
    prefs->setString("drive_keep_settings", stored);
    QCOMPARE(DriveKeep::load(), (DriveKeepSettings{enabled, days}));
  }

  void saveWritesKeysInOrder() {
    DriveKeep::save({false, 3});
    // The saved text must match exactly, with "enabled" before "days".
    QCOMPARE(*prefs->getString("drive_keep_settings"), QString(R"({"enabled":false,"days":3})"));
    QCOMPARE(DriveKeep::load(), (DriveKeepSettings{false, 3}));
  }

  void rememberStampsNowAndReplacesSameId() {
    DriveKeep::remember("a", 7);
    clock->set(T0.addMSecs(5000));
    DriveKeep::remember("b", 1);
    clock->set(T0.addMSecs(9000));
    // Remembering "a" again drops its earlier entry and appends a new one at the end. The list
    // therefore reads b then a, and a carries the later stamp (T0 + 9000 ms) and the new 3 days.
    DriveKeep::remember("a", 3);
    QCOMPARE(*prefs->getString("drive_keep_copies"),
             QString(R"([{"fileId":"b","sentAtMs":%1,"days":1},{"fileId":"a","sentAtMs":%2,"days":3}])")
                 .arg(T0.toMSecsSinceEpoch() + 5000)
                 .arg(T0.toMSecsSinceEpoch() + 9000));
  }

  void dueAtExactBoundary_data() {
    QTest::addColumn<int>("days");
    QTest::addColumn<qint64>("offsetMs");
    QTest::addColumn<bool>("due");
    for (int d : {1, 3, 7, 30}) {
      // A copy is due once now minus its send time reaches days * dayMs; 1 ms short is not due,
      // and exactly at the mark is due.
      QTest::addRow("%d days, 1 ms early", d) << d << d * dayMs - 1 << false;
      QTest::addRow("%d days, exactly", d) << d << d * dayMs << true;
      QTest::addRow("%d days, later", d) << d << d * dayMs + 1 << true;
    }
    // At the send moment itself nothing is due, even for the shortest period.
    QTest::newRow("same moment") << 1 << qint64(0) << false;
  }
  void dueAtExactBoundary() {
    QFETCH(int, days);
    QFETCH(qint64, offsetMs);
    QFETCH(bool, due);
    DriveKeep::remember("x", days);
    QCOMPARE(DriveKeep::dueCopies(T0.addMSecs(offsetMs)).size(), due ? 1 : 0);
  }

  void periodChangeKeepsEarlierCopies() {
    DriveKeep::save({true, 30});
    // Each copy keeps the period in force when it was remembered. After two days only "new" (1
    // day) is due, and "old" (30 days) falls due at day 30.
    DriveKeep::remember("old", DriveKeep::load().days);
    DriveKeep::save({true, 1});
    DriveKeep::remember("new", DriveKeep::load().days);
    const auto due = DriveKeep::dueCopies(T0.addDays(2));
    QCOMPARE(due.size(), 1);
    QCOMPARE(due.first().fileId, QString("new"));
    QCOMPARE(DriveKeep::dueCopies(T0.addDays(30)).size(), 2);
  }

  void dueCopiesKeepStoredOrderAndDropMalformed() {
    const qint64 t = T0.toMSecsSinceEpoch();
    // Only z, huge and a have a string id, an integer stamp and days. The others have a numeric
    // id, a fractional stamp, no days, or are not an object at all.
    prefs->setString("drive_keep_copies",
                     QString(R"([{"fileId":"z","sentAtMs":%1,"days":1},)"
                             R"({"fileId":7,"sentAtMs":%1,"days":1},)"
                             R"({"fileId":"frac","sentAtMs":%1.5,"days":1},)"
                             R"({"fileId":"nodays","sentAtMs":%1},)"
                             R"("text",)"
                             R"({"fileId":"huge","sentAtMs":9223372036854775807,"days":30},)"
                             R"({"fileId":"a","sentAtMs":%1,"days":1}])")
                         .arg(t));
    const auto due = DriveKeep::dueCopies(T0.addDays(1));
    // Two copies are due here. "huge" has a maximal stamp, so adding 30 days to it must not wrap
    // round into the past.
    QCOMPARE(due.size(), 2);
    QCOMPARE(due[0].fileId, QString("z"));
    QCOMPARE(due[1].fileId, QString("a"));
    // Extreme stored values do not overflow into "due".
    QCOMPARE(TestAccess::driveCopies().size(), 3);
  }

  void brokenCopiesReadAsEmpty_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("not json") << "[{";
    QTest::newRow("object") << R"({"fileId":"a"})";
    QTest::newRow("number") << "12";
  }
  void brokenCopiesReadAsEmpty() {
    QFETCH(QString, stored);
    prefs->setString("drive_keep_copies", stored);
    // A stored value that is not a JSON array reads as an empty list rather than failing.
    QVERIFY(DriveKeep::dueCopies(T0.addYears(1)).isEmpty());
    // Remembering over a broken list starts a fresh one.
    DriveKeep::remember("a", 1);
    QCOMPARE(TestAccess::driveCopies().size(), 1);
  }

  void forgetDropsOnlyNamedIds() {
    DriveKeep::remember("a", 1);
    DriveKeep::remember("b", 1);
    DriveKeep::remember("c", 1);
    // Ids that are not stored, like "unknown", are ignored, and the remaining copies keep their
    // order.
    DriveKeep::forget({"a", "c", "unknown"});
    const auto left = TestAccess::driveCopies();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().fileId, QString("b"));
    DriveKeep::forgetAll();
    // After forgetAll the key holds an empty JSON array rather than being removed.
    QCOMPARE(*prefs->getString("drive_keep_copies"), QString("[]"));
  }

  void shareMessages_data() {
    QTest::addColumn<std::optional<int>>("days");
    QTest::addColumn<QString>("message");
    const QString link = "https://example.org/t#k";
    QTest::newRow("none") << std::optional<int>() << link;
    // A single day is worded "1 day"; other counts take "days". With no period the message is just
    // the link.
    QTest::newRow("1") << std::optional<int>(1) << link + "\nThis share will expire in 1 day.";
    QTest::newRow("3") << std::optional<int>(3) << link + "\nThis share will expire in 3 days.";
    QTest::newRow("30") << std::optional<int>(30) << link + "\nThis share will expire in 30 days.";
  }
  void shareMessages() {
    QFETCH(std::optional<int>, days);
    QFETCH(QString, message);
    QCOMPARE(shareMessage("https://example.org/t#k", days), message);
  }
};

QTEST_GUILESS_MAIN(TestDriveKeep)
#include "test_drive_keep.moc"
