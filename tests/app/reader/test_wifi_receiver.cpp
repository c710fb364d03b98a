/*
 * Tests receiveWifiTale against local senders: it fetches a URL into the private temporary folder,
 * hands that file and a new id to an import callback, and reports failures as one sentence. Each
 * test's init points the private temporary folder and documents at a fresh root. A TinyHttpServer
 * or HostileSender then answers, and the test checks the sentence shown, what the fake import read
 * and that the temporary folder holds no file. Limits start from wifiReceiveLimits and are
 * shortened where a timeout must end quickly.
 */
#include "app/reader/hostile_sender.h"
#include "app/reader/tiny_http_server.h"
#include "features/reader/wifi_receiver.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/clock.h"
#include "shared/platform/preferences.h"
#include "support/await_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Returns empty when the example is missing, which the size check in realTaleFileLandsInTheLibrary
// catches.
QByteArray exampleTale() {
  QFile file(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/pick-our-dinner.nvq"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestWifiReceiver : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> _root;
  // A successful receive leaves two entries: [0] the file's bytes, [1] the new id.
  QStringList _imported; // what the fake import read, then its id
  // When set, it runs after both entries are recorded and makes the import throw.
  std::function<void()> _importFails;

  QString temp() const { return _root->filePath(QStringLiteral("temp")); }
  // Unlike the tale-link test, hidden files are listed too, so a dot-named temporary file would
  // count as a leftover.
  QStringList leftovers() const { return QDir(temp()).entryList(QDir::Files | QDir::Hidden); }

  TaleFileImport fakeImport() {
    // The file is read as Latin-1, so each byte maps to one character and compares directly with
    // the served bytes.
    return [this](QString file, QString newId) -> QCoro::Task<SavedTale> {
      QFile in(file);
      if (in.open(QIODevice::ReadOnly))
        _imported << QString::fromLatin1(in.readAll());
      _imported << newId;
      if (_importFails)
        _importFails();
      Tale tale;
      tale.id = newId;
      tale.title = QStringLiteral("Got");
      // The tale carries the id it was given, letting tests compare saved.tale.id with
      // _imported[1].
      co_return SavedTale{tale, std::nullopt, {}};
    };
  }

  // The message of a receive that must fail.
  QString failureOf(const QUrl &url, HttpDownloadLimits limits = wifiReceiveLimits()) {
    // Returns "(no failure)" when the receive succeeds; an exception that is not a
    // TaleFileException escapes and fails the test.
    try {
      awaitTask(receiveWifiTale(url, fakeImport(), limits));
    } catch (const TaleFileException &e) {
      return e.message();
    }
    return QStringLiteral("(no failure)");
  }

private slots:
  void init() {
    _root = std::make_unique<QTemporaryDir>();
    QDir(_root->path()).mkpath(QStringLiteral("temp"));
    QDir(_root->path()).mkpath(QStringLiteral("docs"));
    AppFolders::overridePrivateTemp(temp());
    AppFolders::overrideDocuments(_root->filePath(QStringLiteral("docs")));
    _imported.clear();
    _importFails = {};
  }
  // Only the overrides are cleared; the old root is deleted when init replaces _root or when the
  // test object goes.
  void cleanup() {
    AppFolders::overridePrivateTemp({});
    AppFolders::overrideDocuments({});
  }

  void limitsAreTheReceiversOwn() {
    const HttpDownloadLimits limits = wifiReceiveLimits();
    QCOMPARE(limits.headDeadline, std::chrono::milliseconds(20000));
    QCOMPARE(limits.idleDeadline, std::chrono::milliseconds(120000));
    // 2147483648 bytes is 2 GiB.
    QCOMPARE(limits.maxBytes, qint64(2147483648));
    QCOMPARE(limits.rateWindow, std::chrono::milliseconds(30000));
    // At least 32 KiB must arrive in each 30 s window.
    QCOMPARE(limits.minBytesPerWindow, qint64(32 * 1024));
    // The whole receive: two minutes plus the announced length at 16 KiB/s; an hour
    // without a length.
    QCOMPARE(limits.overall.forLength(0), std::chrono::milliseconds(120000));
    // 24 MiB is 25,165,824 bytes; at 16,384 bytes/s that is 1536 s, or 1,536,000 ms, on top of the
    // 120,000 ms base.
    QCOMPARE(limits.overall.forLength(24LL * 1024 * 1024), std::chrono::milliseconds(120000 + 1536000));
    QCOMPARE(limits.overall.forLength(std::nullopt), std::chrono::milliseconds(3600000));
  }

  void wholeFilesAreImportedAndDeleted_data() {
    QTest::addColumn<bool>("withLength");
    QTest::newRow("with length") << true;
    QTest::newRow("no length") << false;
  }
  void wholeFilesAreImportedAndDeleted() {
    QFETCH(bool, withLength);
    TinyHttpServer server;
    // Without Content-Length, the body ends when the server hangs up after writing, which the
    // Connection: close head announces.
    server.answer(200, "tale bytes", std::nullopt, withLength);
    const SavedTale saved = awaitTask(receiveWifiTale(server.url(), fakeImport()));
    QCOMPARE(_imported.size(), 2);
    QCOMPARE(_imported[0], QStringLiteral("tale bytes"));
    QVERIFY(isSafeTaleId(_imported[1]));
    QCOMPARE(saved.tale.id, _imported[1]);
    QCOMPARE(leftovers(), QStringList());
  }

  void failuresShowOneSentenceAndLeaveNothing_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<QString>("message");
    const QString notArrived = QStringLiteral("The tale did not arrive. Try again.");
    const QString couldNot = QStringLiteral("Could not get the tale.");
    // 2000 bytes are announced but only 500 are sent before the hang-up, so the body comes up
    // short.
    QTest::newRow("sender hangs up early") << 200 << QByteArray(500, 'x') << qint64(2000) << notArrived;
    QTest::newRow("empty body") << 200 << QByteArray() << qint64(0) << notArrived;
    // Any status other than 200, including a redirect, gives the generic sentence.
    QTest::newRow("not found") << 404 << QByteArray("no") << qint64(-1) << couldNot;
    QTest::newRow("redirect") << 302 << QByteArray() << qint64(-1) << couldNot;
  }
  void failuresShowOneSentenceAndLeaveNothing() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(qint64, announced);
    QFETCH(QString, message);
    TinyHttpServer server;
    // A row value of -1 means no explicit length, so answer announces the body's real size.
    server.answer(status, body, announced >= 0 ? std::optional<qint64>(announced) : std::nullopt);
    QCOMPARE(failureOf(server.url()), message);
    QVERIFY(_imported.isEmpty());
    QCOMPARE(leftovers(), QStringList());
  }

  void stalledSenderTimesOut() {
    TinyHttpServer server;
    // 1000 bytes are announced and 100 sent; with hangUp off the connection stays open, so only
    // the 300 ms idle deadline ends the wait.
    server.answer(200, QByteArray(100, 'x'), 1000);
    server.hangUp = false;
    HttpDownloadLimits limits = wifiReceiveLimits();
    limits.idleDeadline = std::chrono::milliseconds(300);
    QCOMPARE(failureOf(server.url(), limits), QStringLiteral("Could not get the tale."));
    QCOMPARE(leftovers(), QStringList());
  }

  // Broken or malicious senders: each receive ends within its deadline with the one
  // sentence, and leaves no file. A body longer than announced is not an answer to the
  // request past its announced length: the announced bytes are what arrived.
  void hostileSenders_data() { addHostileSenderRows(QStringLiteral("Could not get the tale.")); }
  void hostileSenders() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(int, withinMs);
    HostileSender sender{HostileSender::Kind(kind)};
    HttpDownloadLimits limits = wifiReceiveLimits();
    limits.headDeadline = HostileSender::kHeadWait;
    limits.idleDeadline = HostileSender::kIdleWait;
    limits.rateWindow = HostileSender::kRateWindow;
    limits.minBytesPerWindow = HostileSender::kMinBytesPerWindow;
    limits.overall = HostileSender::overall();
    QElapsedTimer clock;
    clock.start();
    const QString shown = failureOf(sender.url(), limits);
    // The deadline, and room for a busy machine; never the receiver's real 20 s.
    QVERIFY2(clock.elapsed() < withinMs, qPrintable(QString::number(clock.elapsed())));
    // A row with an empty message is a sender whose answer counts as a success, so failureOf
    // returns its sentinel.
    QCOMPARE(shown, message.isEmpty() ? QStringLiteral("(no failure)") : message);
    if (message.isEmpty())
      QCOMPARE(_imported.value(0), QString::fromLatin1(sender.announcedBody));
    else
      QVERIFY(_imported.isEmpty());
    // No redirect is followed; the client may try a broken connection again, a bounded
    // few times.
    QVERIFY(sender.requests >= 1 && sender.requests <= 4);
    QCOMPARE(leftovers(), QStringList());
  }

  void importFailures_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("message");
    QTest::newRow("no tale.json") << 0 << QStringLiteral("The Wi-Fi copy has no tale.json. Try again.");
    QTest::newRow("other tale message") << 1 << QStringLiteral("This is not a tale file.");
    QTest::newRow("other error") << 2 << QStringLiteral("Could not get the tale.");
  }
  void importFailures() {
    QFETCH(int, which);
    QFETCH(QString, message);
    // Which 0: the missing tale.json message is reworded for Wi-Fi; 1: another TaleFileException
    // passes through; 2: any other exception becomes the generic sentence.
    _importFails = [which] {
      if (which == 0)
        throw TaleFileException(QStringLiteral("The tale file has no tale.json."));
      if (which == 1)
        throw TaleFileException(QStringLiteral("This is not a tale file."));
      throw std::runtime_error("disk gone");
    };
    TinyHttpServer server;
    server.answer(200, "tale bytes");
    QCOMPARE(failureOf(server.url()), message);
    // The temporary file is removed even when the import throws.
    QCOMPARE(leftovers(), QStringList());
  }

  void realTaleFileLandsInTheLibrary() {
    const QByteArray bytes = exampleTale();
    QVERIFY(bytes.size() > 1000);
    // A memory-backed Preferences is installed for the real store and removed at the end.
    Preferences::install(std::make_shared<MemoryPreferences>());
    auto store = TaleStore::over(_root->filePath(QStringLiteral("docs/tales")));
    TinyHttpServer server;
    server.answer(200, bytes);
    // The real store's importFile receives the downloaded file and the receiver's id.
    const SavedTale saved = awaitTask(receiveWifiTale(server.url(), [store](QString file, QString id) {
      return store->importFile(std::move(file), std::move(id));
    }));
    QVERIFY(!saved.tale.scenes.isEmpty());
    const QList<SavedTale> listed = awaitTask(store->list());
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().tale.id, saved.tale.id);
    // Only this temporary file name is checked, not the whole folder.
    QVERIFY(!leftovers().contains(QStringLiteral("wifi-get.tmp")));
    Preferences::install(nullptr);
  }
};

// QTEST_GUILESS_MAIN runs on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestWifiReceiver)
#include "test_wifi_receiver.moc"
