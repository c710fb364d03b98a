// The whole-file readers: the index with its messages, single entries with the size
// limit, and extraction.

#include "features/tale/tale_file.h"
#include "fixtures/zip/wait.h"
#include "fixtures/zip/zip_fixture.h"
#include "shared/platform/file_system.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace ZipFixture;

namespace {
const QByteArray kTale = R"({"format": 1, "id": "t1", "title": "Owl", "start": "s1",
  "scenes": [{"id": "s1", "kind": "media", "image": "assets/s1.jpg"}]})";

QString messageOf(const std::function<void()> &fn) {
  try {
    fn();
  } catch (const TaleFileException &e) {
    return e.message();
  }
  return "no error";
}
} // namespace

class TestTaleFileReaders : public QObject {
  Q_OBJECT
private slots:
  void indexMessages_data() {
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QString>("message");
    const QString noJson = "The tale file has no tale.json.";
    const QString notTale = "This is not a tale file.";
    QTest::newRow("no tale.json") << build({stored("assets/s1.jpg", "x")}) << noJson;
    QTest::newRow("only in a sub-folder") << build({deflated("folder/tale.json", kTale)}) << noJson;
    QTest::newRow("a folder named tale.json/") << build({stored("tale.json/", "")}) << noJson;
    QTest::newRow("empty tale.json") << build({stored("tale.json", "")}) << noJson;
    QTest::newRow("an array") << build({deflated("tale.json", "[1, 2]")}) << "tale.json must be an object.";
    QTest::newRow("a string") << build({deflated("tale.json", "\"tale\"")}) << "tale.json must be an object.";
    QTest::newRow("malformed JSON") << build({deflated("tale.json", "{\"format\": 1,")}) << notTale;
    QTest::newRow("malformed UTF-8") << build({deflated("tale.json", "{\"title\": \"\xC3\x28\"}")}) << notTale;
    QTest::newRow("nested too deeply") << build({deflated("tale.json", QByteArray(100000, '['))}) << notTale;
    QTest::newRow("over 16 MiB") << build({deflated("tale.json", "{}" + QByteArray(16 * 1024 * 1024, ' '))})
                                 << notTale;
    QTest::newRow("a reading rule") << build({deflated("tale.json", R"({"format": 2})")})
                                    << "This Reader plays format 1 tales.";
    QTest::newRow("unsafe media path")
        << build({deflated("tale.json", QByteArray(kTale).replace("assets/s1.jpg", "../../.bashrc"))})
        << "Page image must be a path.";
    QTest::newRow("plain text") << QByteArray("Just words in a file ending .nvq, no archive at all.") << notTale;
    Entry bz = deflated("tale.json", kTale);
    bz.method = 12;
    QTest::newRow("unsupported compression") << build({bz}) << notTale;
  }
  void indexMessages() {
    QFETCH(QByteArray, zip);
    QFETCH(QString, message);
    QTemporaryDir dir;
    save(dir.filePath("t.nvq"), zip);
    QCOMPARE(messageOf([&] { readTaleIndex(dir.filePath("t.nvq")); }), message);
  }

  void indexNamesAndSizes() {
    QTemporaryDir dir;
    // tale.json need not come first; folder entries are skipped; "\" becomes "/".
    save(dir.filePath("t.nvq"), build({stored("assets/", ""), stored("assets\\s1.jpg", "12345"),
                                       deflated("tale.json", "{\"format\": 1}"), deflated("tale.json", kTale),
                                       deflated("assets/s2.m4a", QByteArray(1000, 'a'))}));
    const TaleZipIndex index = readTaleIndex(dir.filePath("t.nvq"));
    QCOMPARE(index.tale.id, QString("t1")); // the last tale.json
    QCOMPARE(index.tale.scenes.first().image, std::optional<QString>("assets/s1.jpg"));
    QCOMPARE(index.names, (QSet<QString>{"assets/s1.jpg", "tale.json", "assets/s2.m4a"}));
    QCOMPARE(index.sizes.value("assets/s1.jpg"), 5);
    QCOMPARE(index.sizes.value("assets/s2.m4a"), 1000);
    QCOMPARE(index.sizes.value("tale.json"), kTale.size());
  }

  void missingFileIsTheFileSystemsError() {
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(FileSystemException, readTaleIndex(dir.filePath("none.nvq")));
    QVERIFY_THROWS_EXCEPTION(FileSystemException, readTaleAsset(dir.filePath("none.nvq"), "tale.json"));
    QVERIFY_THROWS_EXCEPTION(FileSystemException, extractTaleAsset(dir.filePath("none.nvq"), "a", dir.filePath("o")));
    QVERIFY_THROWS_EXCEPTION(FileSystemException, readTaleIndex(dir.path())); // a folder
  }

  void assetSizeLimitIsInclusive() {
    QTemporaryDir dir;
    const QByteArray exact(2097152, 'e');
    save(dir.filePath("t.nvq"), build({stored("a.bin", exact), deflated("b.bin", exact + "x")}));
    QCOMPARE(readTaleAsset(dir.filePath("t.nvq"), "a.bin", 2097152).value(), exact);
    QCOMPARE(readTaleAsset(dir.filePath("t.nvq"), "b.bin", 2097152), std::nullopt);
    QCOMPARE(readTaleAsset(dir.filePath("t.nvq"), "b.bin").value(), exact + "x");
    QCOMPARE(readTaleAsset(dir.filePath("t.nvq"), "c.bin"), std::nullopt);
  }

  void extraction() {
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QByteArray big(150000, 'b');
    save(dir.filePath("t.nvq"), build({stored("a.bin", big), deflated("b.bin", big), stored("empty", "")}));
    const QString out = dir.filePath("out.bin");
    save(out, "old content");
    extractTaleAsset(dir.filePath("t.nvq"), "a.bin", out);
    QCOMPARE(load(out), big);
    wait(extractTaleAssetOffThread(dir.filePath("t.nvq"), "b.bin", out));
    QCOMPARE(load(out), big);
    extractTaleAsset(dir.filePath("t.nvq"), "empty", out);
    QVERIFY(QFile::exists(out));
    QCOMPARE(load(out), QByteArray());
    QCOMPARE(messageOf([&] { wait(extractTaleAssetOffThread(dir.filePath("t.nvq"), "c.bin", out)); }),
             QString("Missing file for c.bin."));
    // No folder is made for the whole-file extractor; the file system says why.
    QVERIFY_THROWS_EXCEPTION(FileSystemException,
                             wait(extractTaleAssetOffThread(dir.filePath("t.nvq"), "a.bin", dir.filePath("no/o.bin"))));
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), (QStringList{"out.bin", "t.nvq"}));
  }
};

QTEST_GUILESS_MAIN(TestTaleFileReaders)
#include "test_tale_file_readers.moc"
