// The tale-link road over a stand-in Drive download: a plain or a sealed file reaches the
// import as the plain tale, a wrong or missing key and a failed download show their one
// sentence, and the temporary folder is left empty on every road.

#include "app/reader/hostile_sender.h"
#include "features/reader/reader_get_tale.h"
#include "features/reader/tale_link_fetch.h"
#include "features/send/drive_public_download.h"
#include "features/send/sealed_tale_file.h"
#include "features/tale/tale_errors.h"
#include "shared/platform/app_folders.h"
#include "support/await_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The import must receive exactly these bytes, so a sealed upload has to come out of the fetch
// byte for byte as this plain content.
const QByteArray kTaleBytes = "PK-not-really-a-zip-but-the-import-is-a-stand-in";

// An unreadable file yields an empty array, which the tests read as nothing imported.
QByteArray readAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failing QVERIFY here returns only from this helper; the failure is still recorded but the
// calling test carries on.
void writeAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

} // namespace

// Every row gets a fresh temporary root whose "temp" folder is the app's private temporary folder,
// so leftovers() sees only what a fetch left behind.
class TestTaleLinkFetch : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> _root;
  QString _temp;

  // Only visible files are listed; hidden files and folders are not, so the empty-list checks
  // cover visible files alone.
  QStringList leftovers() const { return QDir(_temp).entryList(QDir::Files | QDir::NoDotAndDotDot); }

private slots:
  // init runs before each data row, and the override must name the new folder before any fetch
  // starts.
  void init() {
    _root = std::make_unique<QTemporaryDir>();
    _temp = _root->filePath(QStringLiteral("temp"));
    QDir().mkpath(_temp);
    AppFolders::overridePrivateTemp(_temp);
  }
  // Destroying the QTemporaryDir deletes the root and everything in it; the private-temp override
  // keeps the old path until the next init.
  void cleanup() { _root.reset(); }

  // Both failing sealed rows expect the same sentence, whether the link has no key or a key of the
  // right size that did not seal the file.
  void linkedFileReachesTheImport_data() {
    QTest::addColumn<bool>("sealed");
    QTest::addColumn<QString>("keyGiven"); // "right", "wrong" or "none"
    QTest::addColumn<QString>("failure");  // the sentence shown; empty: imported
    QTest::newRow("plain Drive file") << false << "none" << QString();
    QTest::newRow("sealed, its key") << true << "right" << QString();
    QTest::newRow("sealed, no key") << true << "none" << QStringLiteral("That link cannot open this tale.");
    QTest::newRow("sealed, another key")
        << true << "wrong" << QStringLiteral("That link cannot open this tale.");
  }
  void linkedFileReachesTheImport() {
    QFETCH(bool, sealed);
    QFETCH(QString, keyGiven);
    QFETCH(QString, failure);

    // What the sender put on Drive.
    const QString plain = _root->filePath(QStringLiteral("tale.nvq"));
    // The sender's files live in the root, not in temp, so they never count as leftovers.
    writeAll(plain, kTaleBytes);
    QString key;
    QString uploaded = plain;
    if (sealed) {
      uploaded = _root->filePath(QStringLiteral("tale.sealed"));
      // Sealing writes the sealed copy next to the plain one and yields the key that opens it.
      key = awaitTask(sealTaleFile(plain, uploaded));
    }
    // The key has the right length, so it gets past reading the link and can only fail when the
    // file is opened.
    const QString wrongKey = base64UrlKey(QByteArray(SealedTale::kKeySize, 'x'));
    // With no key the text is a bare Drive view URL; the "wrong" row wraps its link in other words
    // so it must be found inside the text.
    QString text = QStringLiteral("Here is a tale: https://drive.example/file/d/FILE42/view");
    if (keyGiven == QStringLiteral("right"))
      text = taleLink(QStringLiteral("FILE42"), key);
    else if (keyGiven == QStringLiteral("wrong"))
      text =
          QStringLiteral("Open ") + taleLink(QStringLiteral("FILE42"), wrongKey) + QStringLiteral(" tonight");

    // Set on every row, including failing ones, so the download runs before the key is checked.
    std::optional<SharedTaleLink> asked;
    // QFile::copy refuses to overwrite an existing file, so the target is removed first.
    SharedTaleDownload download = [&](SharedTaleLink link, QString path) -> QCoro::Task<> {
      asked = link;
      QFile::remove(path);
      if (!QFile::copy(uploaded, path))
        throw std::runtime_error("the stand-in download could not copy");
      co_return;
    };
    QByteArray imported;
    QString importedId;
    // Records the bytes and id it was given; the "Linked" title shows the fetch returns the
    // import's result.
    TaleFileImport import = [&](QString file, QString id) -> QCoro::Task<SavedTale> {
      imported = readAll(file);
      importedId = id;
      SavedTale saved;
      saved.tale.title = QStringLiteral("Linked");
      co_return saved;
    };

    QString shown;
    // Only TaleFileException is caught; any other exception escapes and fails the row.
    try {
      const SavedTale saved = awaitTask(fetchSharedTale(text, import, download));
      QCOMPARE(saved.tale.title, QStringLiteral("Linked"));
    } catch (const TaleFileException &e) {
      shown = e.message();
    }
    // An empty expected failure means the fetch must succeed and no sentence is shown.
    QCOMPARE(shown, failure);
    QVERIFY(asked);
    QCOMPARE(asked->driveFileId, QStringLiteral("FILE42"));
    if (failure.isEmpty()) {
      QCOMPARE(imported, kTaleBytes);
      QVERIFY(!importedId.isEmpty());
    } else {
      QVERIFY(imported.isEmpty()); // nothing unauthenticated is imported
    }
    // On every road, whatever the fetch wrote into temp is gone.
    QCOMPARE(leftovers(), QStringList());
  }

  // Road 0 leaves the download an empty std::function, which the fetch reports with
  // kCouldNotDownloadTale.
  void failuresLeaveNothingBehind_data() {
    QTest::addColumn<int>("road"); // 0 no download given, 1 download fails, 2 import fails
    QTest::addColumn<QString>("message");
    QTest::newRow("no Drive download") << 0 << QString::fromUtf8(kCouldNotDownloadTale);
    QTest::newRow("download refused") << 1 << QStringLiteral("That tale is no longer shared.");
    QTest::newRow("import refused") << 2 << QStringLiteral("The tale file has no tale.json.");
  }
  void failuresLeaveNothingBehind() {
    QFETCH(int, road);
    QFETCH(QString, message);
    SharedTaleDownload download;
    if (road != 0)
      download = [road](SharedTaleLink, QString path) -> QCoro::Task<> {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write("half a tale");
        out.close();
        if (road == 1)
          throw TaleFileException(QStringLiteral("That tale is no longer shared."));
        co_return;
      };
    // Reached only on road 2; the unreachable co_return is what makes this lambda a coroutine
    // returning the task.
    TaleFileImport import = [](QString, QString) -> QCoro::Task<SavedTale> {
      throw TaleFileException(QStringLiteral("The tale file has no tale.json."));
      co_return SavedTale{};
    };
    QString shown;
    try {
      awaitTask(fetchSharedTale(taleLink(QStringLiteral("F1"), QStringLiteral("k")), import, download));
    } catch (const TaleFileException &e) {
      shown = e.message();
    }
    // The road's own TaleFileException message reaches the caller unchanged.
    QCOMPARE(shown, message);
    QCOMPARE(leftovers(), QStringList());
  }

  // Broken or malicious senders behind a tale link's download: each fetch ends within
  // its deadline with the one sentence, and leaves nothing in the temporary folder.
  void hostileSenders_data() { addHostileSenderRows(QString::fromUtf8(kCouldNotDownloadTale)); }
  // Each row from addHostileSenderRows gives a sender kind, the expected sentence and a time
  // budget in milliseconds.
  void hostileSenders() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(int, withinMs);
    HostileSender sender{HostileSender::Kind(kind)};
    // The real public download is pointed at the hostile sender with its short waits, so each
    // sender's failure lands within withinMs.
    SharedTaleDownload download = [&sender](SharedTaleLink link, QString path) -> QCoro::Task<> {
      PublicDownloadOptions options;
      options.endpoint = sender.url(QStringLiteral("/download"));
      options.headWait = HostileSender::kHeadWait;
      options.idleWait = HostileSender::kIdleWait;
      options.rateWindow = HostileSender::kRateWindow;
      options.minBytesPerWindow = HostileSender::kMinBytesPerWindow;
      options.overall = HostileSender::overall();
      auto downloading = downloadSharedTaleFile(link.driveFileId, path, options);
      co_await std::move(downloading);
    };
    QByteArray imported;
    TaleFileImport import = [&](QString file, QString) -> QCoro::Task<SavedTale> {
      imported = readAll(file);
      co_return SavedTale{};
    };
    QElapsedTimer clock;
    clock.start();
    QString shown;
    try {
      // A bare Drive URL without a key, so a download that succeeds goes straight to the import.
      awaitTask(fetchSharedTale(QStringLiteral("https://drive.example/file/d/F1/view"), import, download));
    } catch (const TaleFileException &e) {
      shown = e.message();
    }
    QVERIFY2(clock.elapsed() < withinMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(shown, message);
    // A row with an empty message is a sender that succeeds; then the import must see exactly the
    // announced body.
    QCOMPARE(imported, message.isEmpty() ? sender.announcedBody : QByteArray());
    // No redirect is followed; the client may try a broken connection again, a bounded
    // few times.
    QVERIFY(sender.requests >= 1 && sender.requests <= 4);
    QCOMPARE(leftovers(), QStringList());
  }

  // The download passed in does nothing; only the classification of pasted text is checked.
  void linkRoadsTellWifiFromTaleLinks() {
    const TaleLinkRoads roads = readerLinkRoads([](SharedTaleLink, QString) -> QCoro::Task<> { co_return; });
    QCOMPARE(pastedRoad(roads, wifiShareLink(QStringLiteral("http://192.168.1.20:8080/t.nvq"))),
             PastedRoad::wifi);
    QCOMPARE(pastedRoad(roads, QStringLiteral("see ") + taleLink(QStringLiteral("F1"), QStringLiteral("k"))),
             PastedRoad::taleLink);
    QCOMPARE(pastedRoad(roads, QStringLiteral("just words")), PastedRoad::none);
    // A Wi-Fi link to a public address is no link to follow.
    QCOMPARE(pastedRoad(roads, wifiShareLink(QStringLiteral("http://8.8.8.8/t.nvq"))), PastedRoad::none);
  }
};

QTEST_MAIN(TestTaleLinkFetch)
#include "test_tale_link_fetch.moc"
