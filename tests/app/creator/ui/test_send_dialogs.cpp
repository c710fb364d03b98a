// The send dialogs as a user meets them: the choice of road, the result with its QR code
// (read back by zbarimg), "Share", and the clean-up after Close, a failure, or the screen
// closing in the middle. Everything runs on 127.0.0.1. NORVANE_SHOTS names a folder for
// screenshots at three window sizes.
#include "features/creator/ui/send_dialogs.h"

#include "../../tale/test_tale_store_fixture.h"
#include "../test_send_fakes.h"

#include "features/home/other_apps.h"
#include "features/send/drive_keep.h"
#include "features/send/tale_links.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/brief_notice.h"
#include "support/accessibility_check.h"
#include "support/qr_reading.h"
#include "support/screen_shots.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

template <typename F> bool spinUntil(F done) {
  for (int i = 0; i < 500 && !done(); ++i)
    QTest::qWait(10);
  return done();
}

QStringList buttonTexts(QWidget *root) {
  QStringList texts;
  for (QPushButton *button : root->findChildren<QPushButton *>())
    if (button->isVisible())
      texts << button->text();
  return texts;
}

QPushButton *buttonNamed(QWidget *root, const QString &text) {
  for (QPushButton *button : root->findChildren<QPushButton *>())
    if (button->isVisible() && button->text() == text)
      return button;
  return nullptr;
}

bool showsText(QWidget *root, const QString &text) {
  for (QLabel *label : root->findChildren<QLabel *>())
    if (label->isVisibleTo(root) && label->text() == text)
      return true;
  return false;
}

DialogOverlay *resultDialog() {
  DialogOverlay *top = DialogOverlay::top();
  return top && top->objectName() == QStringLiteral("SendResult") ? top : nullptr;
}

TaleWifiShare::Options loopback() {
  TaleWifiShare::Options options;
  options.address = QHostAddress(QHostAddress::LocalHost);
  options.log = [](const QString &) {};
  return options;
}

SavedTale owl() {
  SavedTale saved;
  saved.tale = makeTale("t1", "Owl", {page("s1")});
  return saved;
}

// A send running in the background of the test.
struct SendRun {
  bool done = false;
  TaleSend *send = nullptr; // while it lives
  QCoro::Task<> task;
};

} // namespace

class TestSendDialogs : public QObject {
  Q_OBJECT
  std::unique_ptr<StoreFixture> fx;
  std::shared_ptr<TaleStore> store;
  std::shared_ptr<FakeSendDrive> drive;
  std::unique_ptr<QWidget> screen;

  std::unique_ptr<SendRun> start() {
    auto run = std::make_unique<SendRun>();
    SendRun *raw = run.get();
    run->task = [](QWidget *on, std::shared_ptr<TaleStore> library, SendRun *into) -> QCoro::Task<> {
      auto sending = runSendDialogs(on, std::move(library), owl(), loopback(),
                                    [into](TaleSend *send) { into->send = send; });
      co_await std::move(sending);
      into->done = true;
    }(screen.get(), store, raw);
    return run;
  }

  void choose(const QString &road) {
    QVERIFY(spinUntil([] { return DialogOverlay::top() != nullptr; }));
    QPushButton *button = buttonNamed(DialogOverlay::top(), road);
    QVERIFY(button);
    button->click();
  }

  QStringList leftovers() const { return QDir(fx->tales()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden); }

private slots:
  // A camera reads a code whose modules are at least 3 pixels wide: a link too long for the
  // box asked for makes the box grow, a short one keeps it.
  void qrModulesStayReadable_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("short link") << 40;
    QTest::newRow("long link") << 300;
  }
  void qrModulesStayReadable() {
    QFETCH(int, length);
    const QString link = QStringLiteral("http://192.168.1.20:8080/") + QString(length, QLatin1Char('a'));
    QrCodeView code(link, 180);
    QVERIFY(code.modules() > 0);
    QVERIFY2(code.modulePixels() >= 3, qPrintable(QString::number(code.modulePixels())));
    QVERIFY(code.width() >= 180);
    QVERIFY(code.modulePixels() * (code.modules() + 8) <= code.width());
    if (length == 40)
      QCOMPARE(code.width(), 180);
  }

  void init() {
    fx = std::make_unique<StoreFixture>();
    store = fx->store();
    // A draft with a pending photo: the send needs a temporary copy.
    awaitTask(store->save(makeTale("t1", "Owl", {page("s1")})));
    awaitTask(store->writePending("t1", "assets/s1.jpg", picture(8, 8)));
    awaitTask(store->saveWords(makeTale("t1", "Owl", {picturePage("s1", "assets/s1.jpg")})));
    drive = std::make_shared<FakeSendDrive>();
    TaleDriveService::install(drive);
    OtherApps::overrideWebHostForTests(QUrl("http://127.0.0.1:1"));
    screen = std::make_unique<QWidget>();
    NorvaneStyle::apply(screen.get(), QStringLiteral("Norvane"));
    screen->resize(1280, 720);
    screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
  }
  void cleanup() {
    screen.reset();
    TaleDriveService::install(nullptr);
    OtherApps::overrideWebHostForTests(QUrl());
    store.reset();
    fx.reset();
  }

  // Never linked: only "On this Wi-Fi" and the hint. Linked (even with an expired
  // sign-in): both roads. Escape leaves without making anything.
  void choice_data() {
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("hint");
    QTest::newRow("never linked") << false << QStringList{"On this Wi-Fi"} << true;
    QTest::newRow("linked before") << true << QStringList{"On this Wi-Fi", "Outside Wi-Fi"} << false;
  }
  void choice() {
    QFETCH(bool, linked);
    drive->linked = linked;
    auto run = start();
    QVERIFY(spinUntil([] { return DialogOverlay::top() != nullptr; }));
    DialogOverlay *dialog = DialogOverlay::top();
    QTEST(buttonTexts(dialog), "buttons");
    QTEST(showsText(dialog, "Link Google Drive in Settings to share outside this Wi-Fi."), "hint");
    QVERIFY(showsText(dialog, "Share"));
    ACCESSIBLE_NAMES_CHECK(screen.get());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(spinUntil([&] { return run->done; }));
    QVERIFY(!DialogOverlay::top());
    QVERIFY(leftovers().isEmpty());
  }

  // The whole Wi-Fi road: the QR code reads back as the link, a receiver on 127.0.0.1
  // shows in the log, "Share" copies the link and keeps the dialog open, and Close stops
  // the server and deletes the copy.
  void wifiRoad() {
    auto run = start();
    choose("On this Wi-Fi");
    QVERIFY(spinUntil([] { return resultDialog() != nullptr; }));
    DialogOverlay *dialog = resultDialog();
    TaleSend *send = run->send;
    QVERIFY(send && send->prepared() && send->prepared()->temporary);
    const QString copy = send->prepared()->file;

    auto *qr = dialog->findChild<QrCodeView *>("wifiQr");
    QVERIFY(qr);
    QCOMPARE(qr->size(), QSize(180, 180));
    const std::optional<QUrl> url = wifiFileUri(qr->text());
    QVERIFY(url);
    QCOMPARE(decodedQr(qr), qr->text());
    QVERIFY(dialog->findChild<QWidget *>("wifiWaiting")->isVisible());
    QVERIFY(!dialog->findChild<QWidget *>("SendOtherAppsCard")->isVisible());

    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(*url)));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->readAll(), readBytes(copy));
    auto *logText = dialog->findChild<QLabel *>("wifiLog");
    QVERIFY(spinUntil([&] { return logText->text().contains("Sent to "); }));
    QVERIFY(logText->text().startsWith("Connected to "));
    QVERIFY(dialog->findChild<QWidget *>("SendOtherAppsCard")->isVisible());
    QVERIFY(dialog->findChild<QWidget *>("wifiWaiting")->isVisible());
    QVERIFY(dialog->findChild<QWidget *>("wifiLogScroll")->height() <= 96);
    // The dialog grew with its log and card: at this size all of it is in sight.
    auto *scroll = dialog->panel()->findChild<QScrollArea *>();
    QVERIFY(spinUntil([&] { return scroll->height() >= scroll->widget()->height(); }));

    QApplication::clipboard()->clear();
    buttonNamed(dialog, "Share")->click();
    QCOMPARE(QApplication::clipboard()->text(), qr->text());
    auto *notice = screen->findChild<BriefNotice *>();
    QVERIFY(notice && !notice->text().isEmpty());
    QCOMPARE(resultDialog(), dialog);
    ACCESSIBLE_NAMES_CHECK(screen.get());
    for (const QSize size : {QSize(1280, 720), QSize(720, 1280), QSize(800, 600)}) {
      screen->resize(size);
      QTest::qWait(30);
      saveShot(screen.get(), QString("send_wifi_%1x%2").arg(size.width()).arg(size.height()));
    }

    // Keyboard: Tab reaches Close, Enter presses it.
    QPushButton *close = buttonNamed(dialog, "Close");
    for (int i = 0; i < 12 && QApplication::focusWidget() != close; ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), close);
    QTest::keyClick(close, Qt::Key_Return);
    QVERIFY(spinUntil([&] { return run->done; }));
    QVERIFY(!run->send);
    QVERIFY(!QFileInfo::exists(copy));
    QVERIFY(leftovers().isEmpty());
    std::unique_ptr<QNetworkReply> late(manager.get(QNetworkRequest(*url)));
    QSignalSpy lateDone(late.get(), &QNetworkReply::finished);
    QVERIFY(lateDone.wait(10000));
    QVERIFY(late->error() != QNetworkReply::NoError);
  }

  // Without a usable address the dialog says how to connect and offers no "Share".
  void wifiWithoutAddress() {
    auto run = std::make_unique<SendRun>();
    TaleWifiShare::Options none;
    none.interfaces = [] { return QList<NetInterface>{}; };
    none.log = [](const QString &) {};
    run->task = [](QWidget *on, std::shared_ptr<TaleStore> library, TaleWifiShare::Options options,
                   SendRun *into) -> QCoro::Task<> {
      auto sending = runSendDialogs(on, std::move(library), owl(), std::move(options));
      co_await std::move(sending);
      into->done = true;
    }(screen.get(), store, none, run.get());
    choose("On this Wi-Fi");
    QVERIFY(spinUntil([] { return resultDialog() != nullptr; }));
    QVERIFY(showsText(resultDialog(), "Connect both phones to the same Wi-Fi to send the file directly."));
    QCOMPARE(buttonTexts(resultDialog()), QStringList{"Close"});
    buttonNamed(resultDialog(), "Close")->click();
    QVERIFY(spinUntil([&] { return run->done; }));
    QVERIFY(leftovers().isEmpty());
  }

  // The Drive road: the QR code reads back as the app link, "Share" closes the dialog and
  // copies the message with the web link; nothing is left behind.
  void driveRoad() {
    DriveKeep::save({true, 3});
    auto run = start();
    choose("Outside Wi-Fi");
    QVERIFY(spinUntil([] { return resultDialog() != nullptr; }));
    DialogOverlay *dialog = resultDialog();
    auto *qr = dialog->findChild<QrCodeView *>("driveQr");
    QVERIFY(qr);
    QCOMPARE(qr->size(), QSize(220, 220));
    const std::optional<SharedTaleLink> link = sharedTaleLinkFromText(qr->text());
    QVERIFY(link && link->key);
    QCOMPARE(qr->text(), taleLink("drive-file-1", *link->key));
    QCOMPARE(decodedQr(qr), qr->text());
    QVERIFY(showsText(dialog, "Tale link"));
    ACCESSIBLE_NAMES_CHECK(screen.get());
    for (const QSize size : {QSize(1280, 720), QSize(720, 1280), QSize(800, 600)}) {
      screen->resize(size);
      QTest::qWait(30);
      saveShot(screen.get(), QString("send_drive_%1x%2").arg(size.width()).arg(size.height()));
    }
    QApplication::clipboard()->clear();
    buttonNamed(dialog, "Share")->click();
    QVERIFY(spinUntil([&] { return run->done; }));
    const QString message = QApplication::clipboard()->text();
    QVERIFY2(message.startsWith(httpsTaleLink("drive-file-1", *link->key)), qPrintable(message));
    QVERIFY(message.contains("3 days"));
    QVERIFY(!screen->findChild<BriefNotice *>()->text().isEmpty());
    QVERIFY(leftovers().isEmpty());
  }

  // A failed upload shows the Drive service's sentence, then leaves nothing behind.
  void failedUpload() {
    drive->failUpload = true;
    auto run = start();
    choose("Outside Wi-Fi");
    QVERIFY(spinUntil(
        [] { return DialogOverlay::top() && showsText(DialogOverlay::top(), "Drive upload failed."); }));
    QVERIFY(leftovers().isEmpty());
    saveShot(screen.get(), "send_failed");
    buttonNamed(DialogOverlay::top(), "OK")->click();
    QVERIFY(spinUntil([&] { return run->done; }));
    QVERIFY(!DialogOverlay::top());
  }

  // The list closes while the upload runs, or while the Wi-Fi dialog serves: no dialog
  // follows, and the files and the server are gone.
  void screenClosedMidSend() {
    drive->holdUpload = true;
    auto run = start();
    choose("Outside Wi-Fi");
    QVERIFY(spinUntil([&] { return !drive->uploaded.isEmpty(); }));
    QVERIFY(!leftovers().isEmpty());
    screen.reset();
    drive->holdUpload = false;
    QVERIFY(spinUntil([&] { return run->done; }));
    QVERIFY(!DialogOverlay::top());
    QVERIFY(leftovers().isEmpty());

    screen = std::make_unique<QWidget>();
    screen->resize(800, 600);
    screen->show();
    auto wifi = start();
    choose("On this Wi-Fi");
    QVERIFY(spinUntil([] { return resultDialog() != nullptr; }));
    const std::optional<QUrl> url = wifiFileUri(resultDialog()->findChild<QrCodeView *>("wifiQr")->text());
    QVERIFY(url && wifi->send && wifi->send->share().isServing());
    screen.reset();
    QVERIFY(spinUntil([&] { return wifi->done; }));
    QVERIFY(!wifi->send);
    QVERIFY(leftovers().isEmpty());
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> late(manager.get(QNetworkRequest(*url)));
    QSignalSpy lateDone(late.get(), &QNetworkReply::finished);
    QVERIFY(lateDone.wait(10000));
    QVERIFY(late->error() != QNetworkReply::NoError);
  }
};

QTEST_MAIN(TestSendDialogs)
#include "test_send_dialogs.moc"
