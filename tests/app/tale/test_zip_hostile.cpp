// Damaged and hostile archives: every reader answers "This is not a tale file." (or
// none for a missing entry), never crashes, hangs or writes a partial file.

#include "features/tale/open_tale_file.h"
#include "features/tale/tale_file.h"
#include "fixtures/zip/wait.h"
#include "fixtures/zip/zip_fixture.h"

#include <QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace ZipFixture;

namespace {
// What a reader gave: the bytes, "none", or the message it threw.
QByteArray viaWholeFile(const QString &path, const QString &name) {
  // Results carry a leading "=" only on success, so entry bytes can never be mistaken for the
  // "none" marker or an error text. Only TaleFileException is caught, so a reader that throws any
  // other type does not produce a comparable value and the row fails.
  try {
    // An empty optional means the archive was readable but has no entry of that exact name; it is
    // reported as "none", not as an error.
    const auto bytes = readTaleAsset(path, name);
    return bytes ? "=" + *bytes : QByteArray("none");
  } catch (const TaleFileException &e) {
    return e.message().toUtf8();
  }
}

// Same outcome encoding as viaWholeFile, but through the open-file reader: open, read and close
// are each awaited in turn. If open or read throws, close is never reached and the message is
// returned instead.
QByteArray viaOpenFile(const QString &path, const QString &name) {
  try {
    auto file = wait(OpenTaleFile::open(path));
    const auto bytes = wait(file->read(name));
    wait(file->close());
    return bytes ? "=" + *bytes : QByteArray("none");
  } catch (const TaleFileException &e) {
    return e.message().toUtf8();
  }
}

// Success is "=" followed by the bytes read back from the output path. The row therefore checks
// both that extraction did not throw and that the file on disk holds exactly the entry's content.
QByteArray extractWholeFile(const QString &path, const QString &name, const QString &out) {
  try {
    extractTaleAsset(path, name, out);
    return "=" + load(out);
  } catch (const TaleFileException &e) {
    return e.message().toUtf8();
  }
}

// Open-file counterpart of extractWholeFile. The handle is closed only after extract returns, and
// the output is then read back from disk.
QByteArray extractOpenFile(const QString &path, const QString &name, const QString &out) {
  try {
    auto file = wait(OpenTaleFile::open(path));
    wait(file->extract(name, out));
    wait(file->close());
    return "=" + load(out);
  } catch (const TaleFileException &e) {
    return e.message().toUtf8();
  }
}

// The one message every damaged or hostile row expects, from all four reader paths alike.
const QByteArray kNot = "This is not a tale file.";
// Shared payload, so every successful row expects "=" + kText whether the entry was stored or
// deflated.
const QByteArray kText = "Once upon a time, a tale was told. Once upon a time, a tale was told again.";

// Builds a ZIP64 extended-information extra field: id 0x0001, then a data size of 24 for three
// 8-byte values (uncompressed size, compressed size, local header offset). That gives 4 + 24 = 28
// bytes in all. Rows assign it to centralExtra to forge one of those values.
QByteArray zip64Block(quint64 size, quint64 compressed, quint64 offset) {
  QByteArray b;
  put16(b, 0x0001);
  put16(b, 24);
  put64(b, size);
  put64(b, compressed);
  put64(b, offset);
  return b;
}
} // namespace

// Each row of readers_data is a whole archive, an entry name and the expected outcome. readers
// saves the archive and runs it through both read paths and both extract paths.
class TestZipHostile : public QObject {
  Q_OBJECT
private slots:
  // The expected column takes three forms: "=" plus the content, "none" for a missing entry, or
  // kNot.
  void readers_data() {
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("stored") << build({stored("a.txt", kText)}) << "a.txt" << "=" + kText;
    QTest::newRow("deflated") << build({deflated("a.txt", kText)}) << "a.txt" << "=" + kText;
    QTest::newRow("missing entry") << build({stored("a.txt", kText)}) << "b.txt" << QByteArray("none");
    // Names match case for case: "Assets/a.txt" is present, but "assets/a.txt" is not found.
    QTest::newRow("name is exact") << build({stored("Assets/a.txt", kText)}) << "assets/a.txt"
                                   << QByteArray("none");
    // With no entries, build writes only the 22-byte end record. That is still a valid archive, so
    // the lookup answers "none", not kNot.
    QTest::newRow("empty archive, 22 bytes") << build({}) << "a.txt" << QByteArray("none");
    // One byte short of an end record, so no end record can be found and the file is rejected.
    QTest::newRow("21 bytes") << build({}).left(21) << "a.txt" << kNot;
    QTest::newRow("plain text") << QByteArray("this is just some text, not an archive") << "a.txt" << kNot;
    QTest::newRow("empty file") << QByteArray() << "a.txt" << kNot;
    {
      Options o;
      // 65535 is the largest length the 16-bit comment length field can hold. The search must
      // still reach the real end record before such a comment.
      o.comment = QByteArray(65535, 'c');
      QTest::newRow("comment of 65535 bytes") << build({stored("a.txt", kText)}, o) << "a.txt" << "=" + kText;
      // A fake end record inside the comment points nowhere sensible.
      o.comment = QByteArray(100, 'c') + QByteArray("PK\x05\x06", 4) + QByteArray(18, '\xff');
      // 4 + 18 = 22 bytes, a whole end record with every field 0xff. It lies after the real
      // record, so a search from the end meets it first. The row expects rejection rather than a
      // fallback to the real record.
      QTest::newRow("end record in the comment") << build({stored("a.txt", kText)}, o) << "a.txt" << kNot;
    }
    {
      Options o;
      o.zip64End = true;
      QTest::newRow("ZIP64 end record") << build({deflated("a.txt", kText)}, o) << "a.txt" << "=" + kText;
      // Options o is reused, so this archive has the ZIP64 end record but not the locator that
      // points to it.
      o.dropLocator = true;
      QTest::newRow("ZIP64 without locator") << build({deflated("a.txt", kText)}, o) << "a.txt" << kNot;
    }
    {
      Entry e = deflated("a.txt", kText);
      e.zip64 = true;
      QTest::newRow("ZIP64 entry sizes") << build({e}) << "a.txt" << "=" + kText;
      // A copy of the ZIP64 entry with an extra field of another id and one byte of data appended.
      // The row expects the sizes to be refused when that is all the central extra offers.
      Entry noBlock = e;
      put16(noBlock.centralExtra, 0x5455);
      put16(noBlock.centralExtra, 1);
      noBlock.centralExtra.append('\1');
      QTest::newRow("ZIP64 sizes without block") << build({noBlock}) << "a.txt" << kNot;
      Entry shortBlock = e;
      // A ZIP64 block that declares only 8 data bytes and holds only the uncompressed size. The
      // row expects this to be too short for the entry.
      put16(shortBlock.centralExtra, 0x0001);
      put16(shortBlock.centralExtra, 8);
      put64(shortBlock.centralExtra, e.size);
      QTest::newRow("ZIP64 block too short") << build({shortBlock}) << "a.txt" << kNot;
      Entry overrun = e;
      overrun.centralExtra = zip64Block(e.size, e.compressedSize, 0);
      // Byte 2 is the low byte of the block's little-endian data size. It turns 24 into 200, while
      // the field holds only 28 bytes in all.
      overrun.centralExtra[2] = char(200);
      QTest::newRow("extra block past the field") << build({overrun}) << "a.txt" << kNot;
      Entry farOffset = e;
      // An offset of 2^62 is far beyond the end of any test archive.
      farOffset.centralExtra = zip64Block(e.size, e.compressedSize, quint64(1) << 62);
      QTest::newRow("offset past the file") << build({farOffset}) << "a.txt" << kNot;
      Entry hugeSize = e;
      // Declares 2^40 = 1,099,511,627,776 uncompressed bytes for the same few compressed bytes.
      // The row expects refusal rather than an attempt to produce that output.
      hugeSize.centralExtra = zip64Block(quint64(1) << 40, e.compressedSize, 0);
      QTest::newRow("inflated size beyond any ratio") << build({hugeSize}) << "a.txt" << kNot;
      Entry wrapSize = e;
      // A compressed size of 2^64 - 11: adding it to any nonzero offset wraps around 64 bits to a
      // small number. The reader must reject it rather than read from the wrapped position.
      wrapSize.centralExtra = zip64Block(e.size, ~quint64(0) - 10, 0);
      QTest::newRow("compressed size wraps") << build({wrapSize}) << "a.txt" << kNot;
    }
    // The central directory lists "first" (stored) and then kText (deflated) under one name. The
    // later one must be returned.
    QTest::newRow("duplicate names: the later wins")
        << build({stored("a.txt", "first"), deflated("a.txt", kText)}) << "a.txt" << "=" + kText;
    {
      Entry e = stored("a.txt", kText);
      e.method = 12;
      QTest::newRow("bzip2 (method 12)") << build({e}) << "a.txt" << kNot;
      Entry enc = stored("a.txt", kText);
      // Sets bit 0 of the general-purpose flags. The row expects this entry to be refused.
      enc.flags |= 1;
      QTest::newRow("encrypted") << build({enc}) << "a.txt" << kNot;
    }
    {
      Entry e = stored("a.txt", kText);
      // For a stored entry the two sizes must be equal; here the uncompressed size is one more
      // than the compressed size.
      e.size = e.size + 1;
      QTest::newRow("stored sizes disagree") << build({e}) << "a.txt" << kNot;
      Entry past = stored("a.txt", kText);
      // Both sizes agree at 1,048,576 bytes, so only the check against the file's length can catch
      // this.
      past.compressedSize = past.size = 1 << 20;
      QTest::newRow("stored data past the file") << build({past}) << "a.txt" << kNot;
      Entry crc = stored("a.txt", kText);
      crc.crc ^= 1;
      QTest::newRow("stored CRC mismatch") << build({crc}) << "a.txt" << kNot;
    }
    {
      Entry longer = deflated("a.txt", kText);
      // The real data inflates to one byte more than declared. The reader must reject it, not just
      // stop at the declared size and return a truncated entry.
      longer.size -= 1;
      QTest::newRow("inflates past the declared size") << build({longer}) << "a.txt" << kNot;
      Entry shorter = deflated("a.txt", kText);
      shorter.size += 1;
      QTest::newRow("inflates short of the declared size") << build({shorter}) << "a.txt" << kNot;
      Entry crc = deflated("a.txt", kText);
      // Flips the top bit, so only the checksum check can catch it; sizes and stream stay valid.
      crc.crc ^= 0x80000000u;
      QTest::newRow("deflated CRC mismatch") << build({crc}) << "a.txt" << kNot;
      Entry cut = deflated("a.txt", kText);
      cut.data.chop(4);
      // compressedSize shrinks with the data, so the sizes stay consistent and only the incomplete
      // deflate stream is wrong.
      cut.compressedSize -= 4;
      QTest::newRow("deflate stream cut short") << build({cut}) << "a.txt" << kNot;
      Entry garbage = deflated("a.txt", kText);
      garbage.data = QByteArray(garbage.data.size(), '\xff');
      QTest::newRow("deflate garbage") << build({garbage}) << "a.txt" << kNot;
    }
    {
      QByteArray zip = build({stored("a.txt", kText)});
      // Corrupts the first entry's local header signature while the central directory still points
      // at it. Readers must check the local header as well.
      zip[0] = 'X';
      QTest::newRow("no local header") << zip << "a.txt" << kNot;
      QByteArray longName = build({stored("a.txt", kText)});
      longName[26] = char(0xff); // local name length runs the data past the end
      longName[27] = char(0xff);
      QTest::newRow("local name runs past the file") << longName << "a.txt" << kNot;
    }
    {
      Options o;
      o.cutDirectory = 30;
      QTest::newRow("directory cut short") << build({stored("a.txt", kText)}, o) << "a.txt" << kNot;
      Options big;
      // The end record claims a directory 4096 bytes larger than really written, reaching outside
      // the file.
      big.directorySizeDelta = 4096;
      QTest::newRow("directory size past the file") << build({stored("a.txt", kText)}, big) << "a.txt" << kNot;
      const QByteArray whole = build({stored("a.txt", kText)});
      // Dropping the last 5 bytes leaves an incomplete end record.
      QTest::newRow("end record cut off") << whole.left(whole.size() - 5) << "a.txt" << kNot;
    }
  }

  // Each row passes through four paths that must all agree. The whole-file and open-file readers
  // are compared first, then the two extract paths on the same output path.
  void readers() {
    QFETCH(QByteArray, zip);
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("t.nvq");
    save(path, zip);
    QCOMPARE(viaWholeFile(path, name), expected);
    QCOMPARE(viaOpenFile(path, name), expected);

    // The output sits alone in "out", so the final count can detect any temporary or partial file
    // left beside it.
    const QString out = dir.filePath("out/x.bin");
    QDir(dir.path()).mkpath("out");
    const QByteArray missing = "Missing file for " + name.toUtf8() + ".";
    // Extraction reports a missing entry as an error rather than "none". For example, "b.txt"
    // becomes "Missing file for b.txt."; every other expectation is used unchanged.
    const QByteArray extracted = expected == "none" ? missing : expected;
    QCOMPARE(extractWholeFile(path, name, out), extracted);
    // The output may exist only after a successful extraction; a failure must leave no file
    // behind.
    QCOMPARE(QFile::exists(out), expected.startsWith('='));
    // Removed so the second extractor's existence check cannot be satisfied by the first
    // extractor's file.
    QFile::remove(out);
    QCOMPARE(extractOpenFile(path, name, out), extracted);
    QCOMPARE(QFile::exists(out), expected.startsWith('='));
    // Nothing but the extracted file was left in its folder.
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden).size(), expected.startsWith('=') ? 1 : 0);
  }

  // An entry with an unknown method fails only itself.
  void unknownMethodFailsOnlyItsEntry() {
    // An unknown method (12) on the first entry, followed by a valid deflated second entry.
    Entry bz = stored("assets/s1.jpg", kText);
    bz.method = 12;
    QTemporaryDir dir;
    const QString path = dir.filePath("t.nvq");
    save(path, build({bz, deflated("assets/s2.jpg", kText)}));
    QCOMPARE(viaWholeFile(path, "assets/s2.jpg"), "=" + kText);
    auto file = wait(OpenTaleFile::open(path));
    // The failed read must leave the handle usable: the next line reads the other entry through
    // the same open file.
    QVERIFY_THROWS_EXCEPTION(TaleFileException, wait(file->read("assets/s1.jpg")));
    QCOMPARE(wait(file->read("assets/s2.jpg")).value(), kText);
    wait(file->close());
  }

  // The last match from the end wins, so a tail of many "PK\5\6" look-alikes is scanned
  // within the last 65557 bytes and no further.
  void endRecordSearchIsBounded() {
    // A 200,000-byte file with a signature every 7 bytes, at 0, 7, … 199,990: 28,571 candidates,
    // none of them a valid record. The file is far longer than the search bound, and both readers
    // must still reject it promptly.
    QByteArray zip = QByteArray(200000, 'x');
    for (int i = 0; i < zip.size() - 4; i += 7)
      zip.replace(i, 4, QByteArray("PK\x05\x06", 4));
    QTemporaryDir dir;
    const QString path = dir.filePath("t.nvq");
    save(path, zip);
    QCOMPARE(viaWholeFile(path, "a"), kNot);
    QCOMPARE(viaOpenFile(path, "a"), kNot);
  }
};

QTEST_GUILESS_MAIN(TestZipHostile)
#include "test_zip_hostile.moc"
