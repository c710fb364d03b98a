// The whole-file readers: the index with its messages, single entries with the size
// limit, and extraction.

#include "features/tale/tale_file.h"
#include "features/tale/zip/tale_file_errors.h"
#include "fixtures/zip/wait.h"
#include "fixtures/zip/zip_fixture.h"
#include "shared/platform/file_system.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <new>

using namespace ZipFixture;

namespace {
// A minimal valid tale with one media page; the rows below edit it by plain text replacement, so
// the spellings "title" and "assets/s1.jpg" must stay exactly as written here.
const QByteArray kTale = R"({"format": 1, "id": "t1", "title": "Owl", "start": "s1",
  "scenes": [{"id": "s1", "kind": "media", "image": "assets/s1.jpg"}]})";

// Runs fn and returns the TaleFileException message, or "no error" if fn returns normally; any
// other exception type escapes to QTest and fails the row.
QString messageOf(const std::function<void()> &fn) {
  try {
    fn();
  } catch (const TaleFileException &e) {
    return e.message();
  }
  return "no error";
}

// kTale with `value` under an extra key before the title.
QByteArray taleWith(const QByteArray &value) {
  // kTale has one "title" key, so the extra key lands between "id" and "title". For example,
  // taleWith("1") yields ..."id": "t1", "x": 1, "title": "Owl"... No rule reads "x", so only the
  // parser's own limits can reject its value.
  return QByteArray(kTale).replace("\"title\"", "\"x\": " + value + ", \"title\"");
}
} // namespace

// Each slot writes its archives into a fresh QTemporaryDir, so no two slots or rows share files.
class TestTaleFileReaders : public QObject {
  Q_OBJECT
private slots:
  // Each row pairs raw archive bytes with the message readTaleIndex should throw; "no error" means
  // the index is read.
  void indexMessages_data() {
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QString>("message");
    const QString noJson = "The tale file has no tale.json.";
    const QString notTale = "This is not a tale file.";
    QTest::newRow("no tale.json") << build({stored("assets/s1.jpg", "x")}) << noJson;
    QTest::newRow("only in a sub-folder") << build({deflated("folder/tale.json", kTale)}) << noJson;
    QTest::newRow("a folder named tale.json/") << build({stored("tale.json/", "")}) << noJson;
    // An empty tale.json gets the same message as a missing one, not the malformed-JSON message.
    QTest::newRow("empty tale.json") << build({stored("tale.json", "")}) << noJson;
    QTest::newRow("an array") << build({deflated("tale.json", "[1, 2]")}) << "tale.json must be an object.";
    QTest::newRow("a string") << build({deflated("tale.json", "\"tale\"")}) << "tale.json must be an object.";
    QTest::newRow("malformed JSON") << build({deflated("tale.json", "{\"format\": 1,")}) << notTale;
    QTest::newRow("malformed UTF-8") << build({deflated("tale.json", "{\"title\": \"\xC3\x28\"}")})
                                     << notTale;
    // Valid JSON and a valid tale, but nested past what a tale needs: at most 64 levels,
    // the tale object included.
    const auto nested = [](int arrays) {
      // The tale object is level 1 and the first array is level 2. So nested(63) reaches 64 levels
      // and is accepted, while nested(64) reaches 65 and is refused.
      return taleWith(QByteArray(arrays, '[') + QByteArray(arrays, ']'));
    };
    QTest::newRow("nested too deeply") << build({deflated("tale.json", nested(100))}) << notTale;
    QTest::newRow("nested 65 deep") << build({deflated("tale.json", nested(64))}) << notTale;
    QTest::newRow("nested 64 deep") << build({deflated("tale.json", nested(63))}) << "no error";
    QTest::newRow("nested a little") << build({deflated("tale.json", nested(20))}) << "no error";
    // Sixty-three objects under "k", inside the tale object, make 64 levels: objects count toward
    // the limit exactly as arrays do.
    QTest::newRow("64 deep of objects")
        << build({deflated("tale.json",
                           taleWith(QByteArray("{\"k\":").repeated(63) + "1" + QByteArray(63, '}')))})
        << "no error";
    // Brackets inside strings are words, not nesting; an escaped quote does not end a string.
    QTest::newRow("brackets in a string")
        << build({deflated("tale.json", taleWith("\"" + QByteArray(200, '[') + "\""))}) << "no error";
    // The value is a quote, an escaped quote, 200 braces, an escaped backslash, then a closing
    // quote. A scanner that ended the string at the escaped quote would count the braces as
    // nesting.
    QTest::newRow("brackets after an escaped quote")
        << build({deflated("tale.json", taleWith("\"\\\"" + QByteArray(200, '{') + "\\\\\""))}) << "no error";
    // The outer array is level 2 and 64 more arrays reach level 66, so this is refused. That only
    // happens if the "]]]]" inside the string is not taken as closings.
    QTest::newRow("deep after a string with brackets")
        << build({deflated("tale.json", taleWith("[\"]]]]\", " + QByteArray(64, '[') + QByteArray(65, ']')))})
        << notTale;
    // A stray closing bracket before the object is refused outright; it does not lower the depth
    // count.
    QTest::newRow("closes first") << build({deflated("tale.json", "]" + kTale)}) << notTale;
    // The parser's own UTF-8 check is strict.
    const QList<std::pair<const char *, QByteArray>> badUtf8 = {
        {"overlong", "\xC0\xAF"},      {"overlong 3 bytes", "\xE0\x80\xAF"},
        {"surrogate", "\xED\xA0\x80"}, {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"cut sequence", "\xE2\x82"},  {"lone continuation", "\x80"},
        {"invalid byte", "\xFF"},
    };
    // Every bad sequence sits inside a string value under the unread key, so only the parser's
    // UTF-8 check can catch it.
    for (const auto &[name, bytes] : badUtf8)
      QTest::newRow(qPrintable(QString("UTF-8 ") + name))
          << build({deflated("tale.json", taleWith("\"a" + bytes + "b\""))}) << notTale;
    QTest::newRow("UTF-8 in a key") << build({deflated("tale.json", taleWith("{\"\xC0\xAF\": 1}"))})
                                    << notTale;
    QTest::newRow("lone surrogate escape")
        << build({deflated("tale.json", taleWith("\"\\ud800\""))}) << notTale;
    QTest::newRow("valid UTF-8") << build({deflated("tale.json",
                                                    taleWith("\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\xA6\x89\""))})
                                 << "no error";
    // The number's syntax is valid, but its value is out of range for a double; the "JSON number"
    // row below shows that parser error becoming the generic message.
    QTest::newRow("number beyond a double") << build({deflated("tale.json", taleWith("1e999"))}) << notTale;
    // The text is just over 16 MiB and is almost all whitespace, so the size itself is what is
    // checked, not the content.
    QTest::newRow("over 16 MiB") << build({deflated("tale.json", "{}" + QByteArray(16 * 1024 * 1024, ' '))})
                                 << notTale;
    QTest::newRow("a reading rule") << build({deflated("tale.json", R"({"format": 2})")})
                                    << "This Reader plays format 1 tales.";
    // The media path must pass the page's path rule when the index is read, not only when the
    // asset is later opened.
    QTest::newRow("unsafe media path")
        << build({deflated("tale.json", QByteArray(kTale).replace("assets/s1.jpg", "../../.bashrc"))})
        << "Page image must be a path.";
    // A medium named like the description could carry another tale's description.
    QTest::newRow("media path tale.json")
        << build({deflated("tale.json", QByteArray(kTale).replace("assets/s1.jpg", "tale.json"))})
        << "Page image must be a path.";
    // Bytes that are not a ZIP at all are blamed on the file, not reported as a file system error.
    QTest::newRow("plain text") << QByteArray("Just words in a file ending .nvq, no archive at all.")
                                << notTale;
    Entry bz = deflated("tale.json", kTale);
    // A compression method other than the stored and deflated ones the fixture builds is treated
    // as a malformed file.
    bz.method = 12;
    QTest::newRow("unsupported compression") << build({bz}) << notTale;
  }
  // Each row is written to disk and read back through the whole-file index reader.
  void indexMessages() {
    QFETCH(QByteArray, zip);
    QFETCH(QString, message);
    QTemporaryDir dir;
    save(dir.filePath("t.nvq"), zip);
    QCOMPARE(messageOf([&] { readTaleIndex(dir.filePath("t.nvq")); }), message);
  }

  // Two tale.json entries: the first holds only a format key, the second is kTale. The assertions
  // below show that the later entry is the one parsed.
  void indexNamesAndSizes() {
    QTemporaryDir dir;
    // tale.json need not come first; folder entries are skipped; "\" becomes "/".
    save(dir.filePath("t.nvq"), build({stored("assets/", ""), stored("assets\\s1.jpg", "12345"),
                                       deflated("tale.json", "{\"format\": 1}"), deflated("tale.json", kTale),
                                       deflated("assets/s2.m4a", QByteArray(1000, 'a'))}));
    const TaleZipIndex index = readTaleIndex(dir.filePath("t.nvq"));
    QCOMPARE(index.tale.id, QString("t1")); // the last tale.json
    QCOMPARE(index.tale.scenes.first().image, std::optional<QString>("assets/s1.jpg"));
    // The folder entry "assets/" is absent, the backslash name appears with a forward slash, and
    // tale.json is listed once.
    QCOMPARE(index.names, (QSet<QString>{"assets/s1.jpg", "tale.json", "assets/s2.m4a"}));
    // Sizes are unpacked sizes: the deflated sound reports 1000 and tale.json reports kTale's own
    // length.
    QCOMPARE(index.sizes.value("assets/s1.jpg"), 5);
    QCOMPARE(index.sizes.value("assets/s2.m4a"), 1000);
    QCOMPARE(index.sizes.value("tale.json"), kTale.size());
  }

  // The index read off the caller's thread. A few KiB of deflated text that unpack to a
  // long array of empty objects read in time linear in the text (a parser that looks back
  // over the array after each object takes minutes here, past the wait's bound).
  void indexOffThread() {
    QTemporaryDir dir;
    // An array of 400,000 empty objects; the repeated text deflates so well that the whole archive
    // stays under 16 KiB, as checked next.
    const QByteArray objects = taleWith("[" + QByteArray("{},").repeated(399999) + "{}]");
    save(dir.filePath("t.nvq"), build({stored("assets/s1.jpg", "12345"), deflated("tale.json", objects)}));
    QVERIFY(QFileInfo(dir.filePath("t.nvq")).size() < 16 * 1024);
    const TaleZipIndex index = wait(readTaleIndexOffThread(dir.filePath("t.nvq")));
    QCOMPARE(index.tale.id, QString("t1"));
    QCOMPARE(index.sizes.value("assets/s1.jpg"), 5);
    QCOMPARE(index.sizes.value("tale.json"), objects.size());
    // A content error raised on the worker thread reaches the waiter as the same TaleFileException
    // message.
    save(dir.filePath("bad.nvq"), build({deflated("tale.json", "[1]")}));
    QCOMPARE(messageOf([&] { wait(readTaleIndexOffThread(dir.filePath("bad.nvq"))); }),
             QString("tale.json must be an object."));
    // A missing file stays a FileSystemException after crossing threads.
    QVERIFY_THROWS_EXCEPTION(FileSystemException, wait(readTaleIndexOffThread(dir.filePath("none.nvq"))));
  }

  // Only a malformed file is "not a tale file"; the file system's errors and running out
  // of memory are no fault of the file and reach the caller as they are.
  void onlyFormatErrorsBlameTheFile_data() {
    // Each row is a callable that throws, paired with the outcome the catch chain below records
    // for it.
    QTest::addColumn<std::function<void()>>("fail");
    QTest::addColumn<QString>("outcome");
    const QString notTale = "This is not a tale file.";
    QTest::newRow("ZIP format") << std::function<void()>([] { throw TaleZip::ZipFormatError("x"); })
                                << notTale;
    // Parser exceptions from nlohmann (syntax here, range in the next row) are turned into the
    // generic message, just as ZipFormatError is.
    QTest::newRow("JSON syntax") << std::function<void()>([] {
      const auto j = nlohmann::ordered_json::parse("{");
    }) << notTale;
    QTest::newRow("JSON number") << std::function<void()>([] {
      const auto j = nlohmann::ordered_json::parse("1e999");
    }) << notTale;
    // A TaleFileException passes through with its own message unchanged.
    QTest::newRow("own message") << std::function<void()>([] {
      throw TaleFileException("A tale needs an id.");
    }) << "A tale needs an id.";
    QTest::newRow("file system") << std::function<void()>([] {
      throw FileSystemException("Input/output error", "/x");
    }) << "FileSystemException";
    QTest::newRow("memory") << std::function<void()>([] { throw std::bad_alloc(); }) << "bad_alloc";
  }
  void onlyFormatErrorsBlameTheFile() {
    QFETCH(std::function<void()>, fail);
    QFETCH(QString, outcome);
    QString got;
    try {
      // Only these three exception types are caught, so any other type escaping
      // withTaleFormatErrors fails the test instead of matching a row.
      TaleZip::withTaleFormatErrors(fail);
      got = "no error";
    } catch (const TaleFileException &e) {
      got = e.message();
    } catch (const FileSystemException &) {
      got = "FileSystemException";
    } catch (const std::bad_alloc &) {
      got = "bad_alloc";
    }
    QCOMPARE(got, outcome);
  }

  void missingFileIsTheFileSystemsError() {
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(FileSystemException, readTaleIndex(dir.filePath("none.nvq")));
    QVERIFY_THROWS_EXCEPTION(FileSystemException, readTaleAsset(dir.filePath("none.nvq"), "tale.json"));
    QVERIFY_THROWS_EXCEPTION(FileSystemException,
                             extractTaleAsset(dir.filePath("none.nvq"), "a", dir.filePath("o")));
    // A folder given in place of a file is also the file system's error, not a format error.
    QVERIFY_THROWS_EXCEPTION(FileSystemException, readTaleIndex(dir.path())); // a folder
  }

  // The limit is 2 MiB (2097152 bytes). a.bin is exactly that size and is returned, while b.bin,
  // one byte larger, gives nullopt, the same result as the missing c.bin. Because b.bin is
  // deflated, the limit applies to the unpacked size.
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
    // The output starts with other content, so each extraction must replace it rather than append
    // to or keep it.
    save(out, "old content");
    extractTaleAsset(dir.filePath("t.nvq"), "a.bin", out);
    QCOMPARE(load(out), big);
    wait(extractTaleAssetOffThread(dir.filePath("t.nvq"), "b.bin", out));
    QCOMPARE(load(out), big);
    // Extracting an empty entry still leaves an existing, empty file at the target.
    extractTaleAsset(dir.filePath("t.nvq"), "empty", out);
    QVERIFY(QFile::exists(out));
    QCOMPARE(load(out), QByteArray());
    QCOMPARE(messageOf([&] { wait(extractTaleAssetOffThread(dir.filePath("t.nvq"), "c.bin", out)); }),
             QString("Missing file for c.bin."));
    // No folder is made for the whole-file extractor; the file system says why.
    QVERIFY_THROWS_EXCEPTION(
        FileSystemException,
        wait(extractTaleAssetOffThread(dir.filePath("t.nvq"), "a.bin", dir.filePath("no/o.bin"))));
    // Hidden files are listed too: no temporary file is left behind by any extraction, and no "no"
    // folder was made.
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), (QStringList{"out.bin", "t.nvq"}));
  }
};

QTEST_GUILESS_MAIN(TestTaleFileReaders)
#include "test_tale_file_readers.moc"
