// Sending a tale outside the Wi-Fi as a user does it, on the real screens and against the
// fake Google service on 127.0.0.1: the creator's list, a card's "Send", "Outside Wi-Fi",
// the browser sign-in (played with QNetworkAccessManager), the upload, the link dialog
// with its QR code (read back by zbarimg); then another library gets the tale from that
// link through Drive's public download, and Settings cleans the Drive folder, unlinks the
// account and links it again, at three window sizes. Also the Wi-Fi road from the same
// list into the reader. NORVANE_SHOTS names a folder for screenshots.

#include "app.h"
#include "features/creator/creator_list.h"
#include "features/creator/ui/creator_tale_list.h"
#include "features/creator/ui/send_dialogs.h"
#include "features/home/other_apps.h"
#include "features/home/ui/settings_screen.h"
#include "features/reader/reader_get_tale.h"
#include "features/reader/tale_link_fetch.h"
#include "features/reader/ui/reader_tale_list.h"
#include "features/send/drive_clean_up.h"
#include "features/send/drive_keep.h"
#include "features/send/drive_public_download.h"
#include "features/send/google_drive_service.h"
#include "features/send/tale_links.h"
#include "features/tale/export_folder.h"
#include "features/tale/tale_store.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/preferences.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/icon_button.h"
#include "support/await_task.h"
#include "support/dialog_text.h"
#include "support/fake_google_service.h"
#include "support/library_source.h"
#include "support/qr_reading.h"
#include "support/screen_shots.h"
#include "support/screen_stack.h"
#include "support/test_access.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

const QString kEmail = QStringLiteral("reader@example.test");

class NoPickers : public FilePickers {
public:
  QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> pickFile(QString, QString) override { co_return std::nullopt; }
};

template <typename F> bool spinUntil(F done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired())
    QTest::qWait(10);
  return done();
}

// The visible button of the dialog on top with this text, or null.
bool dialogShows(const QString &text) {
  DialogOverlay *top = DialogOverlay::top();
  if (!top)
    return false;
  const QList<QLabel *> labels = top->findChildren<QLabel *>();
  return std::any_of(labels.begin(), labels.end(), [&](QLabel *label) { return label->text() == text; });
}

QString labelText(QWidget *in, const char *name) {
  auto *label = in->findChild<QLabel *>(QString::fromLatin1(name));
  return label ? label->text() : QStringLiteral("<none>");
}

QByteArray example(const char *name) {
  QFile file(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/") + QString::fromLatin1(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString sizeName(QSize size) {
  return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

class TestSendJourney : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> root;
  std::unique_ptr<FakeGoogleService> google;
  std::unique_ptr<FakeBrowser> browser;
  std::shared_ptr<GoogleDriveService> drive;
  // The app's services with the network peers of this test: the fake's public download,
  // and the Wi-Fi share on 127.0.0.1.
  AppServices services;

  QString path(const QString &name) const { return root->filePath(name); }

  // A library over its own folder, holding the example tale when asked.
  std::shared_ptr<TaleStore> library(const QString &name, bool withTale) {
    auto store = TaleStore::over(path(name));
    if (withTale) {
      const QString file = path(name + QStringLiteral("-import.nvq"));
      QFile out(file);
      if (!out.open(QIODevice::WriteOnly) || out.write(example("pick-our-dinner.nvq")) <= 0)
        return nullptr;
      out.close();
      awaitTask(store->importFile(file, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    }
    return store;
  }

  // The creator's list over sender, shown at size; answers its card's "Send" button.
  IconButton *showCreator(std::unique_ptr<CreatorTaleListScreen> &creator, std::shared_ptr<TaleStore> sender,
                          QSize size) {
    AppServices over = services;
    over.taleStore = librarySource(sender);
    creator =
        std::make_unique<CreatorTaleListScreen>(creatorStoreOf(over.taleStore), AppRoads(over).creator());
    NorvaneStyle::apply(creator.get(), std::nullopt);
    creator->resize(size);
    creator->show();
    // Keys go where the focus is, and a window that is not active has none.
    creator->activateWindow();
    if (!QTest::qWaitForWindowActive(creator.get()))
      return nullptr;
    IconButton *send = nullptr;
    spinUntil([&] {
      for (IconButton *button : creator->findChildren<IconButton *>())
        if (button->isVisible() && button->accessibleName().startsWith(QStringLiteral("Send ")))
          send = button;
      return send != nullptr;
    });
    return send;
  }

  // The one tale of each library is the same tale: the same pages and the same media bytes.
  static bool sameTale(TaleStore &sent, TaleStore &received) {
    const Tale a = awaitTask(sent.load(awaitTask(sent.list()).value(0).tale.id)).tale;
    Tale b = awaitTask(received.load(awaitTask(received.list()).value(0).tale.id)).tale;
    const QString receivedId = b.id;
    b.id = a.id; // imported under a new id
    if (!(a == b) || a.scenes.isEmpty())
      return false;
    int media = 0;
    for (const TaleScene &scene : a.scenes) {
      const QMap<QString, QByteArray> mine = awaitTask(sent.readSceneMedia(a.id, scene));
      if (mine != awaitTask(received.readSceneMedia(receivedId, scene)))
        return false;
      media += int(mine.size());
    }
    return media > 0;
  }

  // Another library gets a tale from text pasted into the reader's get-a-tale dialog;
  // answers the title it imported, or empty when it did not, or when what it imported is
  // not the tale of sender.
  QString receive(const QString &text, std::shared_ptr<TaleStore> sender, QSize size, const QString &shot) {
    std::shared_ptr<TaleStore> receiver = library("other/tales", false);
    AppServices over = services;
    over.taleStore = librarySource(receiver);
    auto reader =
        std::make_unique<ReaderListScreen>(readerListStoreOf(over.taleStore), AppRoads(over).readerList());
    reader->resize(size);
    QSignalSpy reloaded(reader.get(), &ReaderListScreen::reloaded);
    QSignalSpy imported(reader.get(), &ReaderListScreen::taleImported);
    reader->show();
    QApplication::setActiveWindow(reader.get());
    if (!spinUntil([&] { return reloaded.count() >= 1; }))
      return {};
    QTest::mouseClick(reader->getButton(), Qt::LeftButton);
    if (!spinUntil(
            [] { return DialogOverlay::top() && DialogOverlay::top()->findChild<QPlainTextEdit *>(); }))
      return {};
    DialogOverlay *dialog = DialogOverlay::top();
    dialog->findChild<QPlainTextEdit *>(QStringLiteral("pasteField"))->setPlainText(text);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("getButton")), Qt::LeftButton);
    if (!spinUntil([] { return openDialogButton(QStringLiteral("OK")) != nullptr && dialogShows("Saved"); }))
      return {};
    saveShot(reader.get(), shot);
    QTest::mouseClick(openDialogButton(QStringLiteral("OK")), Qt::LeftButton);
    if (!spinUntil([&] { return imported.count() == 1; }) || reader->cards().size() != 1)
      return {};
    if (!sameTale(*sender, *receiver))
      return QStringLiteral("(another tale)");
    return imported.first().first().toString();
  }

  bool noTemporaryFilesLeft() {
    return spinUntil([&] { return QDir(path("temp")).entryList(QDir::Files | QDir::Hidden).isEmpty(); });
  }

private slots:
  void initTestCase() { QVERIFY(NorvaneStyle::loadFonts()); }
  void init() {
    root = std::make_unique<QTemporaryDir>();
    for (const char *dir : {"temp", "docs", "downloads"})
      QDir(root->path()).mkpath(QString::fromLatin1(dir));
    AppFolders::overridePrivateTemp(path("temp"));
    AppFolders::overrideDocuments(path("docs"));
    AppFolders::overrideDownloads(path("downloads"));
    Preferences::install(std::make_shared<MemoryPreferences>());
    FilePickers::install(std::make_shared<NoPickers>());
    OtherApps::overrideWebHostForTests(QUrl("http://127.0.0.1:1"));

    google = std::make_unique<FakeGoogleService>();
    browser = std::make_unique<FakeBrowser>();
    GoogleDriveOptions options;
    options.endpoints = google->endpoints();
    options.client = FakeGoogleService::client();
    options.openUrl = browser->launcher();
    options.redirectWait = std::chrono::milliseconds(15000);
    options.afterSignIn = [] { startDueDriveCleanUp(TaleDriveService::sharedInstance()); };
    drive = std::make_shared<GoogleDriveService>(options);
    TaleDriveService::install(drive);
    // What the app's roads use, pointed at the fake's public download and the loopback.
    services = {};
    services.sharedTaleDownload =
        [endpoint = google->endpoints().publicDownload](SharedTaleLink link, QString file) -> QCoro::Task<> {
      PublicDownloadOptions download;
      download.endpoint = endpoint;
      download.headWait = std::chrono::milliseconds(10000);
      download.idleWait = std::chrono::milliseconds(10000);
      auto downloading = downloadSharedTaleFile(link.driveFileId, file, download);
      co_await std::move(downloading);
    };
    services.wifiShare.address = QHostAddress(QHostAddress::LocalHost);
    services.wifiShare.log = [](const QString &) {};
  }
  void cleanup() {
    QVERIFY(dismissOpenDialogs());
    google->stop();
    TaleDriveService::install(nullptr);
    drive.reset();
    OtherApps::overrideWebHostForTests(QUrl());
    FilePickers::install(nullptr);
    Preferences::install(nullptr);
    AppFolders::overridePrivateTemp({});
    AppFolders::overrideDocuments({});
    AppFolders::overrideDownloads({});
  }

  void outsideWifiFromCreatorToReaderAndSettings_data() {
    QTest::addColumn<QSize>("size");
    for (const QSize size : {QSize(1280, 720), QSize(720, 1280), QSize(800, 600)})
      QTest::newRow(qPrintable(sizeName(size))) << size;
  }
  void outsideWifiFromCreatorToReaderAndSettings() {
    QFETCH(QSize, size);
    const QString shot = sizeName(size);
    // Linked in an earlier run: the account is known, the sign-in is not kept.
    Preferences::instance().setString("tale_drive_email", kEmail);
    DriveKeep::save({true, 3});

    // --- The sender: the creator's list, a card's "Send", "Outside Wi-Fi".
    std::shared_ptr<TaleStore> sender = library("docs/tales", true);
    QVERIFY(sender);
    const QString title = awaitTask(sender->list()).value(0).tale.title;
    QVERIFY(!title.isEmpty());
    std::unique_ptr<CreatorTaleListScreen> creator;
    IconButton *send = showCreator(creator, sender, size);
    QVERIFY(send);
    saveShot(creator.get(), "journey-" + shot + "-1-creator");
    QTest::mouseClick(send, Qt::LeftButton);
    QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("Outside Wi-Fi")) != nullptr; }));
    saveShot(creator.get(), "journey-" + shot + "-2-roads");
    QTest::mouseClick(openDialogButton(QStringLiteral("Outside Wi-Fi")), Qt::LeftButton);

    // The browser signs in; the tale goes up and the link dialog shows its QR code.
    QVERIFY(spinUntil([] {
      DialogOverlay *top = DialogOverlay::top();
      return top && top->objectName() == QStringLiteral("SendResult") && top->findChild<QrCodeView *>();
    }));
    QCOMPARE(int(browser->opened.size()), 1);
    QVERIFY(browser->opened[0].toString().startsWith(google->endpoints().authorization.toString()));
    QVERIFY(browser->lastPage().contains("You can close this window and return to Norvane Varev."));
    // The file is shared with anyone who has the link; the folder stays private.
    QCOMPARE(google->sharedIds.size(), 1);
    const QString fileId = google->sharedIds[0];
    QVERIFY(google->files.contains(fileId));
    QVERIFY(google->files.value(fileId).mimeType.isEmpty());
    QCOMPARE(TestAccess::driveCopies().value(0).fileId, fileId);
    QCOMPARE(TestAccess::driveCopies().value(0).days, 3);

    auto *qr = DialogOverlay::top()->findChild<QrCodeView *>(QStringLiteral("driveQr"));
    QVERIFY(qr && qr->isVisible());
    const std::optional<SharedTaleLink> link = sharedTaleLinkFromText(qr->text());
    QVERIFY(link && link->key);
    QCOMPARE(link->driveFileId, fileId);
    QCOMPARE(decodedQr(qr), qr->text());
    saveShot(creator.get(), "journey-" + shot + "-3-link");
    // "Share" puts the message on the clipboard and ends the send.
    QApplication::clipboard()->clear();
    QTest::mouseClick(openDialogButton(QStringLiteral("Share")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
    QVERIFY(spinUntil([] { return !QApplication::clipboard()->text().isEmpty(); }));
    const QString message = QApplication::clipboard()->text();
    QCOMPARE(message, shareMessage(httpsTaleLink(fileId, *link->key), 3));
    // The send cleaned up after itself.
    QVERIFY(noTemporaryFilesLeft());
    creator.reset();

    // --- The receiver: another library gets the tale from the message.
    QCOMPARE(receive(message, sender, size, "journey-" + shot + "-4-received"), title);
    QCOMPARE(google->count("GET", "/download"), 1);
    QVERIFY(noTemporaryFilesLeft());

    // --- Settings: the account's rows against the same Drive.
    PageStack stack;
    auto *home = new QWidget;
    NorvaneStyle::apply(home, std::nullopt);
    stack.push(home);
    stack.resize(size);
    stack.show();
    stack.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&stack));
    QPointer<SettingsScreen> settings = new SettingsScreen;
    stack.push(settings);
    QVERIFY(spinUntil([&] { return labelText(settings, "driveLine") == kEmail; }));
    saveShot(&stack, "journey-" + shot + "-5-settings");
    auto *clean = settings->findChild<QPushButton *>(QStringLiteral("cleanDriveButton"));
    QVERIFY(clean && clean->isEnabled());
    QTest::mouseClick(clean, Qt::LeftButton);
    QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("Continue")) != nullptr; }));
    QTest::mouseClick(openDialogButton(QStringLiteral("Continue")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return dialogShows(QStringLiteral("1 file deleted.")); }));
    QVERIFY(!google->files.contains(fileId));
    QVERIFY(TestAccess::driveCopies().isEmpty());
    // The sign-in of the send still holds: no second trip to the browser.
    QCOMPARE(int(browser->opened.size()), 1);
    QTest::mouseClick(openDialogButton(QStringLiteral("OK")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));

    auto *unlink = settings->findChild<QPushButton *>(QStringLiteral("driveButton"));
    QVERIFY(unlink);
    QCOMPARE(unlink->text(), QStringLiteral("Unlink"));
    QTest::mouseClick(unlink, Qt::LeftButton);
    QVERIFY(spinUntil([&] { return labelText(settings, "driveLine") == QStringLiteral("Not linked"); }));
    QVERIFY(!Preferences::instance().getString("tale_drive_email"));
    QVERIFY(!awaitTask(drive->resume()));
    saveShot(&stack, "journey-" + shot + "-6-unlinked");

    // Linking again goes through the browser once more, by keyboard.
    auto *relink = settings->findChild<QPushButton *>(QStringLiteral("driveButton"));
    QVERIFY(relink);
    QCOMPARE(relink->text(), QStringLiteral("Link"));
    relink->setFocus();
    QTest::keyClick(relink, Qt::Key_Return);
    QVERIFY(spinUntil([&] { return labelText(settings, "driveLine") == kEmail; }));
    QCOMPARE(int(browser->opened.size()), 2);
    QCOMPARE(Preferences::instance().getString("tale_drive_email").value_or(QString()), kEmail);
    QVERIFY(settings->findChild<QPushButton *>(QStringLiteral("cleanDriveButton"))->isEnabled());
  }

  // The other road, on the same screens: the tale is served on 127.0.0.1 while the result
  // dialog is open, the reader takes it from the Wi-Fi link, and Close stops the server.
  void onThisWifiFromCreatorToReader() {
    std::shared_ptr<TaleStore> sender = library("docs/tales", true);
    QVERIFY(sender);
    const QString title = awaitTask(sender->list()).value(0).tale.title;
    std::unique_ptr<CreatorTaleListScreen> creator;
    IconButton *send = showCreator(creator, sender, QSize(1280, 720));
    QVERIFY(send);
    // Keyboard only: the card's "Send", then the first road.
    send->setFocus();
    QTest::keyClick(send, Qt::Key_Return);
    QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("On this Wi-Fi")) != nullptr; }));
    QTest::keyClick(openDialogButton(QStringLiteral("On this Wi-Fi")), Qt::Key_Return);
    QVERIFY(spinUntil([] {
      DialogOverlay *top = DialogOverlay::top();
      return top && top->objectName() == QStringLiteral("SendResult") && top->findChild<QrCodeView *>();
    }));
    DialogOverlay *result = DialogOverlay::top();
    auto *qr = result->findChild<QrCodeView *>(QStringLiteral("wifiQr"));
    QVERIFY(qr);
    const QString link = qr->text();
    const std::optional<QUrl> url = wifiFileUri(link);
    QVERIFY(url && url->host() == QStringLiteral("127.0.0.1"));
    QCOMPARE(decodedQr(qr), link);

    QCOMPARE(receive(link, sender, QSize(1280, 720), QStringLiteral("journey-wifi-received")), title);
    auto *log = result->findChild<QLabel *>(QStringLiteral("wifiLog"));
    QVERIFY(spinUntil([&] { return log->text().contains(QStringLiteral("Sent to ")); }));
    saveShot(creator.get(), QStringLiteral("journey-wifi-sent"));
    QVERIFY(google->requests.isEmpty()); // Drive is not involved

    QTest::mouseClick(openDialogButton(QStringLiteral("Close")), Qt::LeftButton);
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
    QVERIFY(noTemporaryFilesLeft());
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> late(network.get(QNetworkRequest(*url)));
    QSignalSpy lateDone(late.get(), &QNetworkReply::finished);
    QVERIFY(lateDone.wait(10000));
    QVERIFY(late->error() != QNetworkReply::NoError);
  }
};

QTEST_MAIN(TestSendJourney)
#include "test_send_journey.moc"
