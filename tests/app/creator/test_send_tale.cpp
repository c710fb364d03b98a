// One send apart from its dialogs: the receivers' log, and the files and server of each
// road cleaned up on every way out. The Wi-Fi share serves on 127.0.0.1.
#include "features/creator/send_tale.h"
#include "support/test_access.h"

#include "../tale/test_tale_store_fixture.h"
#include "test_send_fakes.h"

#include "features/send/drive_keep.h"
#include "features/send/sealed_tale_file.h"
#include "features/send/tale_links.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

namespace {

using Event = std::pair<WifiSendStatus, QString>;

TaleWifiShare::Options loopback() {
  TaleWifiShare::Options options;
  options.address = QHostAddress(QHostAddress::LocalHost);
  options.log = [](const QString &) {};
  return options;
}

// Makes t1 a tale whose send needs a temporary copy (a draft with a pending photo), or
// one that sends the library's own file.
void saveOwl(const std::shared_ptr<TaleStore> &store, bool withDraft) {
  wait(store->save(makeTale("t1", "Owl", {page("s1")})));
  if (withDraft) {
    wait(store->writePending("t1", "assets/s1.jpg", picture(8, 8)));
    wait(store->saveWords(makeTale("t1", "Owl draft", {picturePage("s1", "assets/s1.jpg")})));
  }
}

QStringList leftovers(const StoreFixture &fx) {
  return QDir(fx.tales()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden);
}

} // namespace

Q_DECLARE_METATYPE(DriveKeepSettings)

class TestSendTale : public QObject {
  Q_OBJECT
private slots:
  void logOfReceivers_data() {
    QTest::addColumn<QList<Event>>("events");
    QTest::addColumn<int>("active");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("received");
    const QString a = "127.0.0.2", b = "127.0.0.3";
    QTest::newRow("nobody yet") << QList<Event>{} << 0 << QStringList{} << false;
    QTest::newRow("two at once, one done")
        << QList<Event>{{WifiSendStatus::sending, a}, {WifiSendStatus::sending, b}, {WifiSendStatus::sent, a}}
        << 1 << QStringList{"Connected to " + a, "Connected to " + b, "Sent to " + a} << true;
    QTest::newRow("two at once, both done")
        << QList<Event>{{WifiSendStatus::sending, a},
                        {WifiSendStatus::sending, b},
                        {WifiSendStatus::sent, b},
                        {WifiSendStatus::sent, a}}
        << 0 << QStringList{"Connected to " + a, "Connected to " + b, "Sent to " + b, "Sent to " + a} << true;
    QTest::newRow("cut short: no card")
        << QList<Event>{{WifiSendStatus::sending, a}, {WifiSendStatus::stopped, a}} << 0
        << QStringList{"Connected to " + a, "Could not send to " + a} << false;
    // A report without its start (the server cut a transfer twice) never counts below 0.
    QTest::newRow("never below 0") << QList<Event>{{WifiSendStatus::stopped, a}, {WifiSendStatus::sent, b}}
                                   << 0 << QStringList{"Could not send to " + a, "Sent to " + b} << true;
  }
  void logOfReceivers() {
    QFETCH(QList<Event>, events);
    WifiSendLog log;
    for (const Event &event : events)
      log.apply(event.first, event.second);
    QTEST(log.active(), "active");
    QTEST(log.lines(), "lines");
    QTEST(log.anyoneReceived(), "received");
  }

  // "On this Wi-Fi": the link serves the tale on 127.0.0.1 until the send ends; then the
  // server is down and a temporary copy is gone, while the library's own file stays.
  void wifiRoadCleansUp_data() {
    QTest::addColumn<bool>("withDraft");
    QTest::newRow("library file") << false;
    QTest::newRow("temporary copy") << true;
  }
  void wifiRoadCleansUp() {
    QFETCH(bool, withDraft);
    StoreFixture fx;
    auto store = fx.store();
    saveOwl(store, withDraft);
    QString served;
    QUrl url;
    {
      TaleSend send(store, "t1", "Owl", loopback());
      const std::optional<QString> link = wait(send.startWifi());
      QVERIFY(link);
      QVERIFY(send.prepared());
      served = send.prepared()->file;
      QCOMPARE(send.prepared()->temporary, withDraft);
      const std::optional<QUrl> parsed = wifiFileUri(*link);
      QVERIFY(parsed);
      url = *parsed;
      QCOMPARE(url.host(), QString("127.0.0.1"));

      QNetworkAccessManager manager;
      std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
      QSignalSpy finished(reply.get(), &QNetworkReply::finished);
      QVERIFY(finished.wait(10000));
      QCOMPARE(reply->error(), QNetworkReply::NoError);
      QCOMPARE(reply->readAll(), readBytes(served));
      QVERIFY(send.share().isServing());
    }
    QCOMPARE(QFileInfo::exists(served), !withDraft);
    QVERIFY(QFileInfo::exists(fx.inTales("t1.nvq")));
    QVERIFY(!store->isHeld(served));
    QVERIFY(leftovers(fx).isEmpty());

    // Nobody answers at the link any more.
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QVERIFY(reply->error() != QNetworkReply::NoError);
  }

  // "Outside Wi-Fi": the uploaded file is the sealed tale (it opens with the key the link
  // carries), the message follows the keep period, and both files are gone afterwards.
  void driveRoad_data() {
    QTest::addColumn<DriveKeepSettings>("keep");
    QTest::addColumn<QString>("messageEnd");
    QTest::addColumn<bool>("remembered");
    QTest::newRow("keep off: the link alone") << DriveKeepSettings{false, 7} << QString() << false;
    QTest::newRow("3 days") << DriveKeepSettings{true, 3} << QString("3 days") << true;
  }
  void driveRoad() {
    QFETCH(DriveKeepSettings, keep);
    QFETCH(QString, messageEnd);
    QFETCH(bool, remembered);
    StoreFixture fx;
    auto store = fx.store();
    saveOwl(store, true);
    DriveKeep::save(keep);
    auto drive = std::make_shared<FakeSendDrive>();
    DriveSendResult result;
    QString prepared;
    {
      TaleSend send(store, "t1", "Owl", loopback());
      result = wait(send.sendToDrive(drive));
      prepared = send.prepared()->file;
      QCOMPARE(drive->uploaded, QStringList{send.sealedFile()});
      QVERIFY(send.sealedFile().startsWith(fx.inTales("t1.sealed-")));
      QVERIFY(store->isHeld(send.sealedFile()));
      QCOMPARE(drive->uploadedSizes.value(0), QFileInfo(prepared).size() + SealedTale::kOverhead);

      const std::optional<SharedTaleLink> link = sharedTaleLinkFromText(result.appLink);
      QVERIFY(link && link->key);
      QCOMPARE(link->driveFileId, QString("drive-file-1"));
      QCOMPARE(result.appLink, taleLink("drive-file-1", *link->key));
      const QString web = httpsTaleLink("drive-file-1", *link->key);
      QVERIFY(result.shareMessage.startsWith(web));
      QCOMPARE(result.shareMessage == web, messageEnd.isEmpty());
      if (!messageEnd.isEmpty())
        QVERIFY2(result.shareMessage.contains(messageEnd), qPrintable(result.shareMessage));
      const QString opened = fx.work("opened.nvq");
      wait(openSealedTaleFile(send.sealedFile(), opened, link->key));
      QCOMPARE(readBytes(opened), readBytes(prepared));
    }
    QCOMPARE(TestAccess::driveCopies().size(), remembered ? 1 : 0);
    if (remembered)
      QCOMPARE(TestAccess::driveCopies().first().days, qint64(keep.days));
    QVERIFY(!QFileInfo::exists(prepared));
    QVERIFY(leftovers(fx).isEmpty());
  }

  // A failed upload leaves no sealed file and shows the Drive service's sentence; a
  // failure elsewhere shows its own sentence even when the Drive service still holds one
  // from an earlier send.
  void failuresCleanUpAndSayWhy() {
    StoreFixture fx;
    auto store = fx.store();
    saveOwl(store, true);
    auto drive = std::make_shared<FakeSendDrive>();
    drive->failUpload = true;
    QString sealed;
    {
      TaleSend send(store, "t1", "Owl", loopback());
      std::exception_ptr failure;
      try {
        wait(send.sendToDrive(drive));
      } catch (...) {
        failure = std::current_exception();
      }
      QVERIFY(failure);
      sealed = send.sealedFile();
      QVERIFY(QFileInfo::exists(sealed));
      QCOMPARE(send.failureText(failure, *drive), QString("Drive upload failed."));
    }
    QVERIFY(!QFileInfo::exists(sealed));
    QVERIFY(!store->isHeld(sealed));
    QVERIFY(leftovers(fx).isEmpty());

    // The stale sentence stays with the Drive service; a missing tale says so itself.
    QVERIFY(drive->lastError());
    for (bool outside : {false, true}) {
      TaleSend send(store, "gone", "Gone", loopback());
      std::exception_ptr failure;
      try {
        if (outside)
          wait(send.sendToDrive(drive));
        else
          wait(send.startWifi());
      } catch (...) {
        failure = std::current_exception();
      }
      QVERIFY(failure);
      QCOMPARE(send.failureText(failure, *drive), QString("That tale is not on this device."));
    }
    QCOMPARE(drive->uploaded.size(), 1);
  }
};

QTEST_GUILESS_MAIN(TestSendTale)
#include "test_send_tale.moc"
