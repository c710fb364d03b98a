// The Google Drive service against a fake Google service on 127.0.0.1: linking and
// unlinking, token expiry, the private app folder and per-file sharing, resumable upload
// in 1 MiB chunks with retries, one shared recovery from a refused sign-in, cleaning with
// paging, deleting, and the public download with its limits.

#include "features/send/drive_public_download.h"
#include "features/send/google_drive_service.h"
#include "features/tale/tale.h"
#include "shared/errors/state_error.h"
#include "shared/platform/clock.h"
#include "shared/platform/preferences.h"
#include "support/await_task.h"
#include "support/fake_google_service.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The sentence every Drive call ends with once Drive stops accepting the held token; tests compare
// both the thrown message and drive.lastError() against it.
const QString kAgain = QStringLiteral("Link Google Drive in Settings again.");
// Drive marks folders by this MIME type, which is how foldersOf tells the app's folder apart from
// the uploaded files.
const QString kFolderMime = QStringLiteral("application/vnd.google-apps.folder");

// Turns how a call ended into one string so data rows can compare outcomes: "ok" when nothing
// throws, "gone" for DriveFileNotFound, the bare message for StateError or TaleFileException, and
// "other: " plus what() for any other std::exception. The first matching catch clause wins, so the
// narrower types are listed first.
QString outcomeOf(const std::function<void()> &run) {
  try {
    run();
  } catch (const DriveFileNotFound &) {
    return QStringLiteral("gone");
  } catch (const StateError &e) {
    return e.message();
  } catch (const TaleFileException &e) {
    return e.message();
  } catch (const std::exception &e) {
    return QStringLiteral("other: ") + QString::fromUtf8(e.what());
  }
  return QStringLiteral("ok");
}

// Returns the ids of every fake Drive entry with the folder MIME type, in the map's order; tests
// use its size to count folders and compare the list before and after a change.
QStringList foldersOf(const FakeGoogleService &google) {
  QStringList ids;
  for (auto it = google.files.cbegin(); it != google.files.cend(); ++it)
    if (it->mimeType == kFolderMime)
      ids.append(it.key());
  return ids;
}
} // namespace

// Each test builds its own GoogleDriveService over the fresh fakes that init sets up, so tokens,
// folders and stored emails never carry from one test or data row to the next.
class TestDriveService : public QObject {
  Q_OBJECT

  std::unique_ptr<FakeGoogleService> google;
  // Its launcher is handed to the service, and its opened list counts the sign-ins that actually
  // reached a browser.
  std::unique_ptr<FakeBrowser> browser;
  // Installed globally in init, so the account email the service stores lands here and can be read
  // or seeded by the test.
  std::shared_ptr<MemoryPreferences> preferences;
  // Installed globally in init; tokenExpiry moves it forward to age the held token.
  std::shared_ptr<FixedClock> clock;
  // Holds the sealed files written by sealedFile; a new directory is made for every test.
  std::unique_ptr<QTemporaryDir> dir;

  // Aims the service at the fake's endpoints and test client with the fake browser as launcher;
  // the 10 s redirect wait keeps slow machines from timing out.
  GoogleDriveOptions options() {
    GoogleDriveOptions options;
    options.endpoints = google->endpoints();
    options.client = FakeGoogleService::client();
    options.openUrl = browser->launcher();
    options.redirectWait = std::chrono::milliseconds(10000);
    // A 5 ms first delay keeps the retry rows from waiting real back-off time.
    options.retry.firstDelay = std::chrono::milliseconds(5);
    return options;
  }
  // Writes size bytes of a repeating pattern (byte 1 is 7, byte 37 is 259 % 251 = 8) so a chunk
  // sent at a wrong offset changes the content and the later comparison fails. Returns an empty
  // path if the file cannot be opened or fully written, which makes the test fail further on.
  QString sealedFile(qint64 size, const QString &name = QStringLiteral("send.sealed")) {
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i)
      bytes[i] = char(i * 7 % 251);
    const QString path = dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
      return {};
    return path;
  }

private slots:
  // QTest calls this before every test function and every data row, so each starts with an empty
  // Drive, no stored email and a new clock.
  void init() {
    google = std::make_unique<FakeGoogleService>();
    browser = std::make_unique<FakeBrowser>();
    preferences = std::make_shared<MemoryPreferences>();
    Preferences::install(preferences);
    // A fixed clock makes token expiry depend only on what the test sets.
    clock = std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
    Clock::install(clock);
    dir = std::make_unique<QTemporaryDir>();
  }
  // Uninstalling the globals keeps a later test from reading this test's preferences or clock.
  void cleanup() {
    google->stop();
    Preferences::install(nullptr);
    Clock::install(nullptr);
  }

  void linkRemembersTheAccountAndUnlinkForgetsIt() {
    GoogleDriveOptions settings = options();
    // Counts afterSignIn calls to prove the second link reuses the held token instead of signing
    // in again.
    int signedIn = 0;
    settings.afterSignIn = [&] { ++signedIn; };
    GoogleDriveService drive(settings);
    // With empty preferences there is no stored email, so nothing counts as linked before.
    awaitTask(drive.loadPersistedLink());
    QVERIFY(!drive.hasLinkedBefore());
    QVERIFY(!awaitTask(drive.resume())); // never opens the browser
    QVERIFY(browser->opened.isEmpty());

    // The first link goes through the fake browser and stores the account under
    // "tale_drive_email".
    QVERIFY(awaitTask(drive.link()));
    QCOMPARE(drive.email().value_or(""), QStringLiteral("reader@example.test"));
    QCOMPARE(preferences->getString("tale_drive_email").value_or(""), QStringLiteral("reader@example.test"));
    QVERIFY(awaitTask(drive.resume()));
    QVERIFY(!drive.lastError());
    QVERIFY(awaitTask(drive.link())); // still held: no second sign-in
    QCOMPARE(signedIn, 1);

    // Unlinking removes both the stored email and the held token, so resume fails again without a
    // browser.
    awaitTask(drive.unlink());
    QVERIFY(!preferences->contains("tale_drive_email"));
    QVERIFY(!drive.hasLinkedBefore());
    QVERIFY(!awaitTask(drive.resume()));

    // A restart knows the account but holds no sign-in.
    preferences->setString("tale_drive_email", "  someone@example.test ");
    // A new service over the seeded preferences; the spaces around the stored email are expected
    // to be trimmed when it is read.
    GoogleDriveService restarted(options());
    awaitTask(restarted.loadPersistedLink());
    QVERIFY(restarted.hasLinkedBefore());
    QCOMPARE(restarted.email().value_or(""), QStringLiteral("someone@example.test"));
    // Only the email survives a restart, not the token, so resume cannot succeed without a new
    // sign-in.
    QVERIFY(!awaitTask(restarted.resume()));
  }

  // Each setup makes sign-in fail at a different step; the second column is the sentence lastError
  // must hold. The token row shows Google's error and description joined as "error: description"
  // after the plain sentence.
  void signInFailuresBecomeTheLastError_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("lastError");
    QTest::newRow("no client") << "noClient" << googleSignInNotSetUpText();
    QTest::newRow("user refused") << "refused"
                                  << "Google sign-in did not finish.";
    QTest::newRow("no browser") << "noBrowser"
                                << "The browser did not open.";
    QTest::newRow("token refused") << "tokenError"
                                   << "Google sign-in did not finish. invalid_grant: Bad Request";
  }
  void signInFailuresBecomeTheLastError() {
    QFETCH(QString, setup);
    QFETCH(QString, lastError);
    GoogleDriveOptions settings = options();
    // An empty client is what windowsSignInIsConfigured reports as not set up.
    if (setup == "noClient")
      settings.client = {};
    if (setup == "refused")
      google->authError = "access_denied";
    if (setup == "noBrowser")
      browser->opens = false;
    if (setup == "tokenError")
      google->intercept = [](const FakeRequest &request) -> std::optional<FakeResponse> {
        if (request.path == "/token")
          return FakeResponse::json(400, {{"error", "invalid_grant"}, {"error_description", "Bad Request"}});
        return std::nullopt;
      };
    GoogleDriveService drive(settings);
    QCOMPARE(drive.windowsSignInIsConfigured(), setup != "noClient");
    QVERIFY(!awaitTask(drive.link()));
    QCOMPARE(drive.lastError().value_or(""), lastError);
    // The send reports the same sentence and leaves nothing on Drive.
    const QString path = sealedFile(10);
    // Upload and wipe sign in on their own when no token is held, so they fail with the same
    // sentence; the empty file map shows that not even the folder was made.
    QCOMPARE(outcomeOf([&] { awaitTask(drive.uploadSealedFile(path)); }), lastError);
    QCOMPARE(outcomeOf([&] { awaitTask(drive.wipeNorvaneFolder()); }), lastError);
    QVERIFY(google->files.isEmpty());
  }

  // The fake's token lasts 3600 s; the rows leave 59 s and 61 s of it, and the service's cut-off
  // for treating a token as expired lies between them.
  void tokenExpiry_data() {
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<int>("signIns");
    QTest::newRow("59 s left: expired") << 59 << 2;
    QTest::newRow("61 s left: reused") << 61 << 1;
  }
  void tokenExpiry() {
    QFETCH(int, secondsLeft);
    QFETCH(int, signIns);
    GoogleDriveService drive(options());
    QVERIFY(awaitTask(drive.link()));
    // Moves the clock 3600 - secondsLeft seconds, e.g. 3541 s for the 59 row, leaving 59 s on the
    // token.
    clock->set(clock->now().addSecs(3600 - secondsLeft));
    QCOMPARE(awaitTask(drive.resume()), signIns == 1);
    // An expired token makes link sign in again, giving 2 tokens and 2 browser opens; a reused one
    // leaves both at 1.
    QVERIFY(awaitTask(drive.link()));
    QCOMPARE(google->tokensIssued, signIns);
    QCOMPARE(int(browser->opened.size()), signIns);
  }

  void uploadsInChunksIntoAPrivateFolderAndSharesEachFile() {
    GoogleDriveService drive(options());
    // 2.5 MiB = 2621440 bytes: two full 1 MiB chunks and a last one of 524288 bytes.
    const qint64 size = 2 * 1024 * 1024 + 512 * 1024;
    const QString path = sealedFile(size);
    const QString first = awaitTask(drive.uploadSealedFile(path));

    // The first upload creates exactly one folder and puts the file inside it.
    const QStringList folders = foldersOf(*google);
    QCOMPARE(folders.size(), 1);
    QCOMPARE(google->files.value(folders[0]).name, QStringLiteral("Norvane Varev"));
    const FakeGoogleService::DriveFile uploaded = google->files.value(first);
    QCOMPARE(uploaded.parent, folders[0]);
    QVERIFY(QRegularExpression("^[A-Za-z0-9_-]{12}\\.nvq$").match(uploaded.name).hasMatch());
    QFile source(path);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QCOMPARE(uploaded.content, source.readAll());
    // Collects the Content-Range of every PUT in the order sent: 0-1048575, 1048576-2097151 and
    // 2097152-2621439, each out of the total 2621440.
    QStringList ranges;
    for (const FakeRequest &request : google->requests)
      if (request.method == "PUT")
        ranges.append(QString::fromLatin1(request.headers.value("content-range")));
    QCOMPARE(ranges, QStringList({"bytes 0-1048575/2621440", "bytes 1048576-2097151/2621440",
                                  "bytes 2097152-2621439/2621440"}));
    // The POST that opens the resumable session; the test dereferences find_if's result, so it
    // relies on that request having been made.
    const FakeRequest start =
        *std::find_if(google->requests.begin(), google->requests.end(), [](const FakeRequest &r) {
          return r.path == "/upload/drive/v3/files" && r.method == "POST";
        });
    QCOMPARE(start.headers.value("x-upload-content-type"), QByteArray("application/octet-stream"));
    QCOMPARE(start.headers.value("x-upload-content-length"), QByteArray("2621440"));
    // Only the file is shared; the folder would expose every other sent file.
    QCOMPARE(google->sharedIds, QStringList{first});
    // One folder look-up so far, made by the first upload.
    QCOMPARE(google->count("GET", "/drive/v3/files"), 1);

    // The folder id is kept: no second look-up.
    const QString second = awaitTask(drive.uploadSealedFile(sealedFile(0, "empty.sealed")));
    QCOMPARE(google->count("GET", "/drive/v3/files"), 1);
    QCOMPARE(google->files.value(second).parent, folders[0]);
    QVERIFY(google->files.value(second).content.isEmpty());
    QVERIFY(google->files.value(first).name != google->files.value(second).name);
    QCOMPARE(google->sharedIds, QStringList({first, second}));

    // After unlinking, the folder is looked up again (and found).
    awaitTask(drive.unlink());
    awaitTask(drive.uploadSealedFile(path));
    QCOMPARE(google->count("GET", "/drive/v3/files"), 2);
    QCOMPARE(foldersOf(*google), folders);
  }

  // After the cached folder is removed on Drive, the next upload has to notice and make a new one:
  // a different id, still only one folder, and the file placed inside it.
  void aFolderDeletedOnDriveIsMadeAgain() {
    GoogleDriveService drive(options());
    const QString path = sealedFile(100);
    awaitTask(drive.uploadSealedFile(path));
    const QStringList before = foldersOf(*google);
    google->files.remove(before.value(0));
    const QString id = awaitTask(drive.uploadSealedFile(path));
    const QStringList after = foldersOf(*google);
    QCOMPARE(after.size(), 1);
    QVERIFY(after[0] != before[0]);
    QCOMPARE(google->files.value(id).parent, after[0]);
  }

  // method picks the failing request, failingStatus its status (0 for a dropped connection) and
  // failures how many times in a row. The rows show that 500 and 503 succeed after two failures
  // and fail after three, a 429 is retried, a 400 is not, and a session start that keeps dropping
  // ends in failure.
  void uploadRetries_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("failingStatus");
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("session start fails twice") << QByteArray("POST") << 503 << 2 << true;
    QTest::newRow("session start fails three times") << QByteArray("POST") << 503 << 3 << false;
    QTest::newRow("a chunk fails twice") << QByteArray("PUT") << 500 << 2 << true;
    QTest::newRow("a chunk fails three times") << QByteArray("PUT") << 500 << 3 << false;
    QTest::newRow("rate limited once") << QByteArray("PUT") << 429 << 1 << true;
    QTest::newRow("a refusal is not retried") << QByteArray("PUT") << 400 << 1 << false;
    QTest::newRow("a chunk's connection drops twice") << QByteArray("PUT") << 0 << 2 << true;
    QTest::newRow("the session's connection keeps dropping") << QByteArray("POST") << 0 << 50 << false;
  }
  void uploadRetries() {
    QFETCH(QByteArray, method);
    QFETCH(int, failingStatus);
    QFETCH(int, failures);
    QFETCH(bool, succeeds);
    GoogleDriveService drive(options());
    int failed = 0;
    int seen = 0;
    // Leaves every request except the chosen upload method to the fake.
    google->intercept = [&](const FakeRequest &request) -> std::optional<FakeResponse> {
      if (request.path != "/upload/drive/v3/files" || request.method != method)
        return std::nullopt;
      // The second chunk fails; status questions ("bytes */n") are answered normally.
      if (method == "PUT" && (request.headers.value("content-range").startsWith("bytes */") || ++seen < 2))
        return std::nullopt;
      // After failures injected errors the fake answers normally, so the next retry can succeed.
      if (failed >= failures)
        return std::nullopt;
      ++failed;
      if (failingStatus == 0)
        return FakeResponse{0, {}, {}, false, true};
      return FakeResponse::json(failingStatus, {{"error", QJsonObject{{"message", "busy"}}}});
    };
    // 2 MiB + 10 bytes makes three chunks, the last only 10 bytes long.
    const QString path = sealedFile(2 * 1024 * 1024 + 10);
    const QString outcome = outcomeOf([&] { awaitTask(drive.uploadSealedFile(path)); });
    QCOMPARE(outcome == "ok", succeeds);
    if (succeeds) {
      QFile source(path);
      QVERIFY(source.open(QIODevice::ReadOnly));
      const QByteArray bytes = source.readAll();
      // Some file must hold exactly the source bytes, so resuming after the failed chunk neither
      // lost nor repeated data.
      QVERIFY(std::any_of(google->files.cbegin(), google->files.cend(),
                          [&](const auto &file) { return file.content == bytes; }));
    } else {
      // A dropped connection has no status to quote; either way a failed upload leaves nothing
      // shared.
      if (failingStatus != 0)
        QVERIFY(outcome.contains(QString::number(failingStatus)));
      QVERIFY(google->sharedIds.isEmpty());
    }
  }

  // Answers that look successful but give no usable id, or send the upload to another host, must
  // end in the matching sentence.
  void uploadAnswersWithoutIdsAreRefused_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("file") << "file"
                          << "Drive upload failed.";
    QTest::newRow("folder") << "folder"
                            << "Could not create the Norvane Varev folder.";
    QTest::newRow("upload address elsewhere") << "elsewhere"
                                              << "Drive upload failed.";
  }
  void uploadAnswersWithoutIdsAreRefused() {
    QFETCH(QString, what);
    QFETCH(QString, sentence);
    GoogleDriveService drive(options());
    // "file": the chunk PUT answers 200 with no id; "folder": folder creation returns an empty id;
    // "elsewhere": the session start names an upload address on another host.
    google->intercept = [&](const FakeRequest &request) -> std::optional<FakeResponse> {
      if (what == "file" && request.method == "PUT")
        return FakeResponse::json(200, {{"kind", "drive#file"}});
      if (what == "folder" && request.method == "POST" && request.path == "/drive/v3/files")
        return FakeResponse::json(200, {{"id", ""}});
      if (what == "elsewhere" && request.method == "POST" && request.path == "/upload/drive/v3/files")
        return FakeResponse{200, {{"Location", "https://uploads.example.test/upload?upload_id=1"}}, {}};
      return std::nullopt;
    };
    QCOMPARE(outcomeOf([&] { awaitTask(drive.uploadSealedFile(sealedFile(10))); }), sentence);
    QVERIFY(google->sharedIds.isEmpty());
    // For the foreign address no chunk may be sent at all.
    if (what == "elsewhere")
      QCOMPARE(google->count("PUT", "/"), 0);
  }

  // Builds each kind of exception directly and asks looksLikeHardAuthError whether it means the
  // sign-in itself is refused. Only a Drive 401 counts by status; a 403 does not, even with
  // credential words. Plain failures count when their text speaks of an invalid credential or an
  // expired token in any case. A bare "401" in text, a StateError quoting Google and a connection
  // failure do not count.
  void hardAuthErrors_data() {
    QTest::addColumn<int>("kind"); // 0 Drive status, 1 plain failure, 2 state error, 3 connection failure
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hard");
    QTest::newRow("Drive 401") << 0 << 401 << "Request had invalid authentication credentials." << true;
    QTest::newRow("Drive 403") << 0 << 403 << "The user has not granted the app access." << false;
    QTest::newRow("Drive 404 naming 401 bytes") << 0 << 404 << "File 401 not found" << false;
    QTest::newRow("Drive 403 with credential words") << 0 << 403 << "Invalid Credentials" << false;
    QTest::newRow("invalid credential, any case") << 1 << 0 << "Request had INVALID Credential" << true;
    QTest::newRow("token expired") << 1 << 0 << "Token Expired" << true;
    QTest::newRow("our own sentence quoting Google")
        << 2 << 0 << "Google sign-in did not finish. invalid_grant" << false;
    QTest::newRow("a count of 401") << 1 << 0 << "wrote 401 bytes" << false;
    QTest::newRow("connection refused") << 3 << 0 << "Connection refused" << false;
  }
  void hardAuthErrors() {
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(bool, hard);
    std::exception_ptr failure;
    switch (kind) {
    case 0:
      failure = std::make_exception_ptr(DriveHttpError(status, text));
      break;
    case 1:
      failure = std::make_exception_ptr(std::runtime_error(text.toStdString()));
      break;
    case 2:
      failure = std::make_exception_ptr(StateError(text));
      break;
    default:
      failure = std::make_exception_ptr(HttpFailure(text.toStdString()));
    }
    QCOMPARE(looksLikeHardAuthError(failure), hard);
    // A null exception_ptr is never a hard auth error.
    QVERIFY(!looksLikeHardAuthError(nullptr));
  }

  void twoRefusedUploadsShareOneRecovery() {
    GoogleDriveService drive(options());
    QVERIFY(awaitTask(drive.link()));
    // The fake now rejects the held token, so both uploads are refused with a 401.
    google->validTokens.clear(); // Drive stops accepting the token
    const QString path = sealedFile(10);
    // Both uploads start before either is awaited, so their refusals run at the same time and
    // share one recovery.
    auto first = drive.uploadSealedFile(path);
    auto second = drive.uploadSealedFile(path);
    QCOMPARE(outcomeOf([&] { awaitTask(std::move(first)); }), kAgain);
    QCOMPARE(outcomeOf([&] { awaitTask(std::move(second)); }), kAgain);
    QCOMPARE(drive.lastError().value_or(""), kAgain);
    // The recovery cannot sign in silently: no new browser sign-in, no second round.
    QCOMPARE(browser->opened.size(), 1);
    // Two folder look-ups, one per upload, both refused; the recovery starts no second round.
    QCOMPARE(google->count("GET", "/drive/v3/files"), 2);
    // The account is still remembered; only the token was dropped.
    QVERIFY(drive.hasLinkedBefore());

    // Linking again mends it; a later unrelated failure leaves no stale sentence.
    QVERIFY(awaitTask(drive.link()));
    QCOMPARE(browser->opened.size(), 2);
    // After relinking, a 403 on upload is not a hard auth error, so it surfaces as a plain failure
    // and clears the old lastError.
    google->intercept = [](const FakeRequest &request) -> std::optional<FakeResponse> {
      if (request.path == "/upload/drive/v3/files")
        return FakeResponse::json(403, {{"error", QJsonObject{{"code", 403}, {"message", "Rate limit"}}}});
      return std::nullopt;
    };
    QCOMPARE(outcomeOf([&] { awaitTask(drive.uploadSealedFile(path)); }),
             QStringLiteral("other: Google Drive answered 403: Rate limit"));
    QVERIFY(!drive.lastError());
  }

  // With no token held, two uploads started together wait on one browser sign-in, and each file is
  // then shared.
  void uploadsWaitingForSignInShareOneBrowser() {
    GoogleDriveService drive(options());
    const QString path = sealedFile(10);
    auto first = drive.uploadSealedFile(path);
    auto second = drive.uploadSealedFile(path);
    QCOMPARE(outcomeOf([&] { awaitTask(std::move(first)); }), QStringLiteral("ok"));
    QCOMPARE(outcomeOf([&] { awaitTask(std::move(second)); }), QStringLiteral("ok"));
    QCOMPARE(browser->opened.size(), 1);
    QCOMPARE(google->sharedIds.size(), 2);
  }

  // The fake lists 100 entries per page, so 205 files take three pages.
  void wipeFollowsPages_data() {
    QTest::addColumn<int>("files");
    QTest::newRow("empty folder") << 0;
    QTest::newRow("one page") << 3;
    QTest::newRow("three pages") << 205;
  }
  // Seeds the app folder plus one file outside it; the wipe must return how many files it deleted,
  // delete each one by id, and leave the folder and the outside file.
  void wipeFollowsPages() {
    QFETCH(int, files);
    GoogleDriveService drive(options());
    const QString folder = google->addFile("Norvane Varev", {}, kFolderMime);
    const QString elsewhere = google->addFile("other.nvq", "another-folder");
    for (int i = 0; i < files; ++i)
      google->addFile(QStringLiteral("t%1.nvq").arg(i), folder);
    QCOMPARE(awaitTask(drive.wipeNorvaneFolder()), files);
    QCOMPARE(google->count("DELETE", "/drive/v3/files/"), files);
    QCOMPARE(google->files.keys(), QStringList({folder, elsewhere}));
    int pages = 0;
    // Counts the listing requests, the GETs whose query asks for the folder's children.
    for (const FakeRequest &request : google->requests)
      pages += request.method == "GET" && request.item("q").contains("in parents");
    // 205 files give (205 + 99) / 100 = 3 pages; an empty folder still needs max(1, 0) = 1
    // listing.
    QCOMPARE(pages, std::max(1, (files + 99) / 100));
  }

  // A file that goes while the folder is cleaned (another clean-up got there first) is
  // not counted and does not stop the rest; any other refusal does.
  void wipeWhileFilesGo_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("already gone") << 404 << "2";
    QTest::newRow("refused") << 403 << "other";
  }
  void wipeWhileFilesGo() {
    QFETCH(int, status);
    QFETCH(QString, outcome);
    GoogleDriveService drive(options());
    const QString folder = google->addFile("Norvane Varev", {}, kFolderMime);
    const QString first = google->addFile("a.nvq", folder);
    const QString second = google->addFile("b.nvq", folder);
    const QString third = google->addFile("c.nvq", folder);
    // The DELETE for the second file removes it from the fake first and then answers with the
    // row's status, as if another clean-up had just taken it.
    google->intercept = [&](const FakeRequest &request) -> std::optional<FakeResponse> {
      if (request.method != "DELETE" || !request.path.endsWith(second.toUtf8()))
        return std::nullopt;
      google->files.remove(second);
      return FakeResponse::json(status, {{"error", QJsonObject{{"code", status}, {"message", "No."}}}});
    };
    QString result;
    const QString thrown = outcomeOf([&] { result = QString::number(awaitTask(drive.wipeNorvaneFolder())); });
    // section(':', 0, 0) keeps the text before the first colon, so "other: Google Drive answered
    // 403..." compares as "other".
    QCOMPARE(thrown == "ok" ? result : thrown.section(':', 0, 0), outcome);
    QVERIFY(!google->files.contains(first));
    // The third file survives only the 403 row: the wipe deletes in listed order and stops at the
    // first refusal.
    QCOMPARE(google->files.contains(third), status != 404);
  }

  void deleteFile() {
    GoogleDriveService drive(options());
    const QString id = google->addFile("a.nvq", "folder");
    // Without a sign-in nothing is deleted, and the caller hears so.
    const QString signedOut = outcomeOf([&] { awaitTask(drive.deleteFile(id)); });
    // Delete does not start a sign-in: it fails without opening the browser and leaves the file in
    // place.
    QVERIFY(signedOut != "ok" && signedOut != "gone");
    QVERIFY(google->files.contains(id));
    QVERIFY(browser->opened.isEmpty());

    QVERIFY(awaitTask(drive.link()));
    QCOMPARE(outcomeOf([&] { awaitTask(drive.deleteFile(id)); }), QStringLiteral("ok"));
    QVERIFY(!google->files.contains(id));
    // A second delete of the same id reaches Drive, gets a not-found answer and surfaces as
    // DriveFileNotFound.
    QCOMPARE(outcomeOf([&] { awaitTask(drive.deleteFile(id)); }), QStringLiteral("gone"));
    google->validTokens.clear();
    // With the token rejected, delete gives the same relink sentence as uploads.
    QCOMPARE(outcomeOf([&] { awaitTask(drive.deleteFile("x")); }), kAgain);
  }

  // Each setup makes the anonymous download end a different way, under the 300 ms waits and
  // 1024-byte cap set below; only a real tale file succeeds.
  void publicDownload_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("outcome");
    const QString couldNot = QStringLiteral("Could not download that tale.");
    const QString noTale = QStringLiteral("That link did not contain a tale.");
    QTest::newRow("a file") << "file"
                            << "ok";
    QTest::newRow("an HTML page") << "html" << noTale;
    QTest::newRow("an empty body") << "empty" << noTale;
    QTest::newRow("no such id") << "missing" << couldNot;
    QTest::newRow("over the size cap") << "large" << couldNot;
    QTest::newRow("headers never come") << "stall" << couldNot;
    QTest::newRow("the body stops") << "stallBody" << couldNot;
    QTest::newRow("a redirect") << "redirect" << couldNot;
    QTest::newRow("cannot write the file") << "unwritable" << couldNot;
  }
  void publicDownload() {
    QFETCH(QString, setup);
    QFETCH(QString, outcome);
    const QByteArray tale("PK\x03\x04 a sealed tale", 19);
    google->publicFiles.insert("abc-_1", tale);
    google->publicFiles.insert("page", "<!DOCTYPE html><html>Sign in</html>");
    google->publicFiles.insert("empty", "");
    google->publicFiles.insert("large", QByteArray(4096, 'x'));
    // "stall" never sends headers, "stallBody" sends part of a body and then stops, and "redirect"
    // answers 302 pointing at the real file, which must not be followed.
    google->intercept = [&](const FakeRequest &request) -> std::optional<FakeResponse> {
      if (setup == "stall")
        return FakeResponse{200, {}, {}, true};
      if (setup == "stallBody")
        return FakeResponse{200, {}, QByteArray(512, 'x'), false, false, true};
      if (setup == "redirect")
        return FakeResponse{
            302, {{"Location", google->endpoints().publicDownload.toEncoded() + "?id=abc-_1"}}, {}};
      Q_UNUSED(request);
      return std::nullopt;
    };
    PublicDownloadOptions options;
    options.endpoint = google->endpoints().publicDownload;
    // Short waits make the stall rows end quickly; the 1024-byte cap puts the 4096-byte "large"
    // file over the limit.
    options.headWait = std::chrono::milliseconds(300);
    options.idleWait = std::chrono::milliseconds(300);
    options.maxBytes = 1024;
    const QString id = setup == "html"      ? "page"
                       : setup == "empty"   ? "empty"
                       : setup == "missing" ? "nope"
                       : setup == "large"   ? "large"
                                            : "abc-_1";
    // A parent folder that does not exist makes writing the file fail.
    const QString path =
        setup == "unwritable" ? dir->filePath("no/such/folder/t.nvq") : dir->filePath("t.nvq");
    QString answered;
    const QString result =
        outcomeOf([&] { answered = awaitTask(downloadSharedTaleFile(id, path, options)); });
    QCOMPARE(result, outcome);
    if (outcome == "ok") {
      QCOMPARE(answered, path);
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), tale);
      // The last request carries the id with export=download and confirm=t in that order, and no
      // authorization header, since the download is anonymous.
      const FakeRequest &request = google->requests.constLast();
      QCOMPARE(request.query.toString(QUrl::FullyEncoded),
               QStringLiteral("id=abc-_1&export=download&confirm=t"));
      QVERIFY(!request.headers.contains("authorization"));
    } else {
      QVERIFY(!QFile::exists(path)); // nothing half-written is left to be taken for a tale
    }
    // A single request shows that the redirect was not followed.
    if (setup == "redirect")
      QCOMPARE(google->requests.size(), 1);
  }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestDriveService)
#include "test_drive_service.moc"
