// The clean-up of sent Drive copies whose keep period has passed: when it runs at all,
// which copies it deletes and which it keeps for the next time, and that a browser
// sign-in during the run cleans the due copies on a real Drive client (the fake Google
// service on 127.0.0.1).

#include "features/send/drive_clean_up.h"
#include "features/send/drive_keep.h"
#include "features/send/google_drive_service.h"
#include "shared/platform/clock.h"
#include "shared/platform/preferences.h"
#include "support/await_task.h"
#include "support/fake_drive_service.h"
#include "support/fake_google_service.h"
#include "support/test_access.h"

#include <QTest>

namespace {
const qint64 kStart = 1'000'000'000'000LL;

QStringList remembered() {
  QStringList ids;
  for (const SentDriveCopy &copy : TestAccess::driveCopies())
    ids << copy.fileId;
  return ids;
}
} // namespace

class TestDriveCleanUp : public QObject {
  Q_OBJECT
  std::shared_ptr<FixedClock> clock;

private slots:
  void init() {
    Preferences::install(std::make_shared<MemoryPreferences>());
    clock = std::make_shared<FixedClock>(QDateTime::fromMSecsSinceEpoch(kStart, Qt::UTC));
    Clock::install(clock);
  }
  void cleanup() {
    TaleDriveService::install(nullptr);
    Preferences::install(nullptr);
    Clock::install(nullptr);
  }

  void whatIsDeletedAndWhatIsKept_data() {
    QTest::addColumn<bool>("keepOn");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("resumes");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("left");
    const QStringList all{"first", "second", "gone", "young"};
    QTest::newRow("keep period off: Drive is not asked") << false << true << true << QStringList() << all;
    QTest::newRow("never linked") << true << false << true << QStringList{"loadPersistedLink"} << all;
    QTest::newRow("no sign-in to resume")
        << true << true << false << QStringList{"loadPersistedLink", "resume"} << all;
    // A failed delete is kept for the next time; a deleted or missing copy is forgotten;
    // a copy whose period has not passed is not touched.
    QTest::newRow("signed in") << true << true << true
                               << QStringList{"loadPersistedLink", "resume", "delete first", "delete second",
                                              "delete gone"}
                               << QStringList{"first", "young"};
  }
  void whatIsDeletedAndWhatIsKept() {
    QFETCH(bool, keepOn);
    QFETCH(bool, linked);
    QFETCH(bool, resumes);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, left);
    DriveKeep::save({keepOn, 1});
    DriveKeep::remember("first", 1);
    DriveKeep::remember("second", 1);
    DriveKeep::remember("gone", 3);
    DriveKeep::remember("young", 30);
    // Exactly when the 3-day copy falls due.
    clock->set(clock->now().addDays(3));
    auto drive = std::make_shared<FakeDriveService>();
    drive->linked = linked;
    drive->resumes = resumes;
    drive->failing = {"first"};
    drive->missing = {"gone"};
    awaitTask(cleanDueDriveCopies(drive));
    QCOMPARE(drive->calls, calls);
    QCOMPARE(remembered(), left);
  }

  void theSignedOutServiceReadsOnlyTheLink() {
    Preferences::instance().setString("tale_drive_email", "  someone@example.org ");
    DriveKeep::remember("a", 1);
    clock->set(clock->now().addDays(2));
    auto drive = std::make_shared<SignedOutDriveService>();
    QVERIFY(!drive->hasLinkedBefore());
    awaitTask(cleanDueDriveCopies(drive));
    QVERIFY(drive->hasLinkedBefore());
    QCOMPARE(remembered(), QStringList{"a"});
  }

  // The desktop holds no sign-in at start-up, so the start-up clean-up finds nothing to
  // resume; the copies fall due on Drive and are deleted after the next browser sign-in.
  void aBrowserSignInCleansTheDueCopies() {
    FakeGoogleService google;
    FakeBrowser browser;
    const QString folder = google.addFile("Norvane Varev", {}, "application/vnd.google-apps.folder");
    const QString old = google.addFile("old.nvq", folder);
    const QString young = google.addFile("young.nvq", folder);
    DriveKeep::remember(old, 1);
    DriveKeep::remember("already-gone", 1);
    DriveKeep::remember(young, 7);
    Preferences::instance().setString("tale_drive_email", "reader@example.test");
    clock->set(clock->now().addDays(2));

    GoogleDriveOptions options;
    options.endpoints = google.endpoints();
    options.client = FakeGoogleService::client();
    options.openUrl = browser.launcher();
    options.redirectWait = std::chrono::milliseconds(10000);
    options.afterSignIn = [] { startDueDriveCleanUp(TaleDriveService::sharedInstance()); };
    auto drive = std::make_shared<GoogleDriveService>(options);
    TaleDriveService::install(drive);

    awaitTask(cleanDueDriveCopies(drive)); // the start-up: no sign-in yet
    QVERIFY(browser.opened.isEmpty());
    QCOMPARE(google.count("DELETE", "/"), 0);

    QVERIFY(awaitTask(drive->link()));
    QTRY_COMPARE_WITH_TIMEOUT(remembered(), QStringList{young}, 10000);
    QVERIFY(!google.files.contains(old));
    QVERIFY(google.files.contains(young));
    QCOMPARE(google.count("DELETE", "/"), 2);
    QCOMPARE(int(browser.opened.size()), 1);
    google.stop();
  }
};

QTEST_GUILESS_MAIN(TestDriveCleanUp)
#include "test_drive_clean_up.moc"
