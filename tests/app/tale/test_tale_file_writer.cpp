// The tale file writer: the record layout, the order and source of entries, raw copies
// of carried entries, and its failures.

#include "features/tale/tale_file.h"
#include "features/tale/zip/zip_entry_data.h"
#include "features/tale/zip/zip_file.h"
#include "features/tale/zip/zip_writer.h"
#include "fixtures/zip/wait.h"
#include "fixtures/zip/zip_fixture.h"
#include "shared/platform/clock.h"
#include "shared/platform/file_system.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace ZipFixture;
using TaleZip::ZipEntry;

namespace {
// Builds one page whose kind is "media" when it has an image or a video and "text" otherwise, so a
// page with only audio stays a text page; its text is derived from the id, so distinct ids give
// distinct text.
TaleScene page(const QString &id, std::optional<QString> image = {}, std::optional<QString> video = {},
               std::optional<QString> audio = {}) {
  TaleScene s;
  s.id = id;
  s.kind = (image || video) ? "media" : "text";
  s.text = "Words of " + id;
  s.image = image;
  s.video = video;
  s.audio = audio;
  return s;
}

// Wraps the scenes in a tale with a fixed id and title; the start page is the first scene's id, or
// an empty string for a tale with no scenes.
Tale tale(QList<TaleScene> scenes) {
  Tale t;
  t.id = "tale-1";
  t.title = "Owl";
  t.start = scenes.isEmpty() ? QString() : scenes.first().id;
  t.scenes = std::move(scenes);
  return t;
}

// A written archive read back twice: the whole file as bytes, for checking raw records, and its
// directory entries; dataOffsets is a parallel list holding where each entry's data begins in
// those bytes.
struct Archive {
  QByteArray bytes;
  QList<ZipEntry> entries;
  QList<quint64> dataOffsets;

  // Slices the entry's data exactly as it sits in the file, compressed or not, by taking
  // compressedSize bytes from its data offset; equal slices in two archives show that bytes were
  // copied rather than recompressed.
  QByteArray rawData(qsizetype i) const {
    return bytes.mid(qsizetype(dataOffsets[i]), qsizetype(entries[i].compressedSize));
  }
  // Lists entry names in directory order with repeats kept, so tests check both order and
  // duplicates.
  QStringList names() const {
    QStringList n;
    for (const ZipEntry &e : entries)
      n << e.name;
    return n;
  }
};

// Reads the directory through the ZIP reader and asks it for each entry's data offset in the same
// order, so index i of dataOffsets always belongs to index i of entries.
Archive openArchive(const QString &path) {
  Archive a;
  a.bytes = load(path);
  TaleZip::ZipFile file(path);
  a.entries = TaleZip::readZipDirectory(file);
  for (const ZipEntry &e : a.entries)
    a.dataOffsets << TaleZip::zipDataOffset(file, e);
  return a;
}

// Writes the bytes into the folder and returns the full path, which tests pass on as a disk source
// or use as an existing file at the output path.
QString writeFile(const QDir &dir, const QString &name, const QByteArray &bytes) {
  save(dir.filePath(name), bytes);
  return dir.filePath(name);
}
} // namespace

class TestTaleFileWriter : public QObject {
  Q_OBJECT
private slots:
  // Every test runs with a fixed clock, so the times written into new records are known in
  // advance; the header time and date checked below are derived from it, and cleanup removes it
  // again.
  void init() { Clock::install(std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 2)))); }
  void cleanup() { Clock::install(nullptr); }

  // The records exactly as written: headers, flags, time, no descriptor, no ZIP64.
  void aTaleWithoutPagesIsOneDeflatedEntry() {
    QTemporaryDir dir;
    const QString out = dir.filePath("t.nvq");
    // No disk files, no old file and no pages, so the description is the only entry written.
    rewriteTaleFile(out, {}, std::nullopt, tale({}));
    const Archive a = openArchive(out);
    QCOMPARE(a.names(), QStringList{"tale.json"});
    const QByteArray &b = a.bytes;
    const char *h = b.constData();
    // The file opens with a local header; by the ZIP layout, offset 6 holds the flags, where
    // 0x0800 is bit 11, the UTF-8 name flag, and offset 8 the method, where 8 is deflate.
    QCOMPARE(TaleZip::u32(h), 0x04034b50u);
    QCOMPARE(TaleZip::u16(h + 4), quint16(20)); // version needed
    QCOMPARE(TaleZip::u16(h + 6), quint16(0x0800));
    QCOMPARE(TaleZip::u16(h + 8), quint16(8));
    // The DOS time puts hours from bit 11 and minutes from bit 5 and stores seconds halved: the
    // fixed clock's 9 hours, 5 minutes and 2 seconds give (9 << 11) | (5 << 5) | 1.
    QCOMPARE(TaleZip::u16(h + 10), quint16((9 << 11) | (5 << 5) | 1));
    // The DOS date puts the year, as an offset from 1980, from bit 9, then the month from bit 5
    // and the day: the fixed clock gives 44, 3 and 7.
    QCOMPARE(TaleZip::u16(h + 12), quint16((44 << 9) | (3 << 5) | 7));
    // CRC and both sizes in the local header must equal the directory's values, so they are known
    // before the data is written.
    QCOMPARE(TaleZip::u32(h + 14), a.entries[0].crc32);
    QCOMPARE(quint64(TaleZip::u32(h + 18)), a.entries[0].compressedSize);
    QCOMPARE(quint64(TaleZip::u32(h + 22)), a.entries[0].size);
    QCOMPARE(TaleZip::u16(h + 28), quint16(0)); // no extra field
    const ZipEntry &e = a.entries[0];
    // The Unix mode 0644 sits in the upper 16 bits of the external attributes, the directory
    // repeats the local header's flags, and the low byte of version made by is 20.
    QCOMPARE(e.externalAttributes, 0644u << 16);
    QCOMPARE(e.flags, quint16(0x0800));
    QCOMPARE(e.versionMadeBy & 0xFF, 20);
    // Data, then directly the directory: no data descriptor.
    QCOMPARE(TaleZip::u32(b.constData() + a.dataOffsets[0] + e.compressedSize), 0x02014b50u);
    // The end record closes the file with an empty comment, with no ZIP64 records before it.
    QCOMPARE(TaleZip::u32(b.constData() + b.size() - 22), 0x06054b50u);
    // An end record with no comment is 22 bytes long, so it starts 22 bytes before the end, and
    // its last two bytes, the comment length, are zero.
    QCOMPARE(TaleZip::u16(b.constData() + b.size() - 2), quint16(0));
    // The ZIP64 end record's signature appears nowhere in the bytes.
    QVERIFY(!b.contains(QByteArray("PK\x06\x06", 4)));

    TaleZip::ZipFile file(out);
    // The description read back must match the normalized tale dumped with two-space indentation
    // byte for byte; the format line shows that indentation.
    const QByteArray json = TaleZip::readEntryBytes(file, e, a.dataOffsets[0]);
    const Tale expected = normalizeTale(tale({}));
    QCOMPARE(json, QByteArray::fromStdString(expected.toJson().dump(2)));
    QVERIFY(json.contains("\n  \"format\": 1"));
    // The description begins directly with its JSON, with no prefix bytes before it.
    QVERIFY(!json.startsWith("\xEF\xBB\xBF"));
  }

  // Entry order, one entry per reference, disk files stored, old entries carried and the
  // unreferenced ones dropped.
  void entriesFollowThePages() {
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    // The video is 70003 bytes, far larger than the other sources, and is still expected back byte
    // for byte as a stored entry.
    const QByteArray video = QByteArray(70000, 'v') + "end";
    const QByteArray sound = "sound bytes";
    const QByteArray picture = QByteArray(5000, 'p');
    // Disk sources map entry names to real files; s2.jpg here competes with an entry of the same
    // name in the old file.
    QHash<QString, QString> disk{{"assets/s1.mp4", writeFile(dir, "v.mp4", video)},
                                 {"assets/s1.m4a", writeFile(dir, "a.m4a", sound)},
                                 {"assets/s2.jpg", writeFile(dir, "p.jpg", "from disk")}};
    // The old file holds s2.jpg too (disk wins), the shared picture, and an unreferenced one.
    const QString old = dir.filePath("old.nvq");
    save(old, build({stored("assets/s2.jpg", "from the old file"), deflated("shared/pic.png", picture),
                     stored("assets/gone.jpg", "dropped")}));
    // s1 refers to an image, a video and an audio file, while s3 and s4 share one picture held
    // only in the old file.
    const Tale t =
        tale({page("s1", QString("assets/s1.jpg"), QString("assets/s1.mp4"), QString("assets/s1.m4a")),
              page("s2", QString("assets/s2.jpg")), page("s3", QString("shared/pic.png")),
              page("s4", QString("shared/pic.png"))});
    const QString out = dir.filePath("new.nvq");
    rewriteTaleFile(out, disk, old, t);

    const Archive a = openArchive(out);
    // The description comes first, then each page's references in page order; s1's image gets no
    // entry, the shared picture gets one entry per page naming it, and gone.jpg, named by no page,
    // is not carried.
    QCOMPARE(a.names(), (QStringList{"tale.json", "assets/s1.mp4", "assets/s1.m4a", "assets/s2.jpg",
                                     "shared/pic.png", "shared/pic.png"}));
    // Method 0 means stored, so the raw slices equal the disk files' bytes.
    QCOMPARE(a.entries[1].method, quint16(0));
    QCOMPARE(a.rawData(1), video);
    QCOMPARE(a.rawData(2), sound);
    // The disk file wins over the old file's entry of the same name, and its CRC is computed from
    // the disk bytes.
    QCOMPARE(a.rawData(3), QByteArray("from disk"));
    QCOMPARE(a.entries[3].crc32, crcOf("from disk"));
    // The carried deflated entry keeps its method, CRC, time and compressed bytes.
    const Archive o = openArchive(old);
    // Entries 4 and 5 both come from entry 1 of the old file, the deflated picture; equal raw
    // slices show its compressed bytes were copied, and the kept modDate shows the fixed clock was
    // not applied to them.
    for (int i : {4, 5}) {
      QCOMPARE(a.entries[i].method, quint16(8));
      QCOMPARE(a.rawData(i), o.rawData(1));
      QCOMPARE(a.entries[i].crc32, o.entries[1].crc32);
      QCOMPARE(a.entries[i].modDate, o.entries[1].modDate);
      QCOMPARE(a.entries[i].size, quint64(picture.size()));
    }
    // Readers still inflate the carried entry to the original picture, and the description decodes
    // to the normalized tale.
    QCOMPARE(readTaleAsset(out, "shared/pic.png").value(), picture);
    QCOMPARE(readTaleIndex(out).tale, normalizeTale(t));
  }

  // A carried entry that was stored in the old file stays stored, so its raw slice is its content.
  void oldStoredEntryStaysStored() {
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QString old = dir.filePath("old.nvq");
    save(old, build({stored("assets/s1.jpg", "jpeg bytes")}));
    const QString out = dir.filePath("new.nvq");
    rewriteTaleFile(out, {}, old, tale({page("s1", QString("assets/s1.jpg"))}));
    const Archive a = openArchive(out);
    QCOMPARE(a.entries[1].method, quint16(0));
    QCOMPARE(a.rawData(1), QByteArray("jpeg bytes"));
  }

  // A name repeated in the old file is carried from its last entry, the one readers take.
  void carriedEntryIsTheLastOfItsName() {
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QString old = dir.filePath("old.nvq");
    // Both names repeat with different methods; readers take the later entry of each, "second" for
    // s1 and "last" for s2, as the first check below confirms for s1.
    save(old, build({stored("assets/s1.jpg", "first"), deflated("assets/s2.jpg", "other"),
                     deflated("assets/s1.jpg", "second"), stored("assets/s2.jpg", "last")}));
    QCOMPARE(readTaleAsset(old, "assets/s1.jpg").value(), QByteArray("second"));
    const QString out = dir.filePath("new.nvq");
    rewriteTaleFile(out, {}, old,
                    tale({page("s1", QString("assets/s1.jpg")), page("s2", QString("assets/s2.jpg")),
                          page("s3", QString("assets/s1.jpg"))}));
    const Archive a = openArchive(out);
    // s1 is named by two pages, so it gets two entries, both carried from the same old entry.
    QCOMPARE(a.names(), (QStringList{"tale.json", "assets/s1.jpg", "assets/s2.jpg", "assets/s1.jpg"}));
    // Entry 1 is deflated, so it is checked by inflating it rather than by its raw slice.
    QCOMPARE(TaleZip::readEntryBytes(TaleZip::ZipFile(out), a.entries[1], a.dataOffsets[1]),
             QByteArray("second"));
    QCOMPARE(a.entries[2].method, quint16(0));
    QCOMPARE(a.rawData(2), QByteArray("last"));
    // Both s1 entries come from the same old entry and so share its CRC.
    QCOMPARE(a.entries[3].crc32, a.entries[1].crc32);
  }

  // The new file is complete before it replaces anything, so the old file can be the target.
  void rewriteInPlace() {
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QString path = dir.filePath("t.nvq");
    const QByteArray picture(100000, 'q');
    save(path, build({deflated("assets/s1.jpg", picture), stored("assets/s2.jpg", "two")}));
    // The old file and the output are the same path; carried entries are read from the existing
    // file while the new one is built.
    rewriteTaleFile(path, {}, path,
                    tale({page("s1", QString("assets/s1.jpg")), page("s2", QString("assets/s2.jpg"))}));
    // Both the deflated and the stored entry read back after the replacement.
    QCOMPARE(readTaleAsset(path, "assets/s1.jpg").value(), picture);
    QCOMPARE(readTaleAsset(path, "assets/s2.jpg").value(), QByteArray("two"));
    // Hidden is included so leftover files whose names start with a dot would be counted too; only
    // the output remains.
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), QStringList{"t.nvq"});
  }

  // A failed write leaves nothing behind, and an existing file at outPath as it was.
  void missingMediaFailsTheWholeWrite() {
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    // An existing file at the output path whose contents must survive every failure below.
    const QString out = writeFile(dir, "t.nvq", "previous");
    const QString old = dir.filePath("old.nvq");
    save(old, build({stored("assets/s1.jpg", "x")}));
    // Runs once without an old file and once with one: without it, s1's image already has no
    // source; with it, s1 is carried and the failure moves on to s9.
    for (const std::optional<QString> &oldPath : {std::optional<QString>(), std::optional<QString>(old)}) {
      try {
        rewriteTaleFile(out, {}, oldPath,
                        tale({page("s1", QString("assets/s1.jpg")), page("s9", QString("assets/s9.jpg"))}));
        // QFAIL returns from the test, so reaching either call without an exception ends the run.
        if (!oldPath)
          QFAIL("no error");
        QFAIL("no error for the missing s9");
      } catch (const TaleFileException &e) {
        QCOMPARE(e.message(), oldPath ? QString("Missing file for assets/s9.jpg.")
                                      : QString("Missing file for assets/s1.jpg."));
      }
      // After each failure the previous contents remain, and the folder holds only the two files
      // created above.
      QCOMPARE(load(out), QByteArray("previous"));
      QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
  }

  void offThreadPassesMessagesAndErrors() {
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    // Gives both pages the same id by editing the JSON itself, which leaves the uniqueness check
    // to the writer.
    nlohmann::ordered_json json = tale({page("s1"), page("s2")}).toJson();
    json["scenes"][1]["id"] = "s1";
    try {
      // wait runs the off-thread task to its end and rethrows its exception here, so the message
      // is checked as for a direct call.
      wait(rewriteTaleOffThread(dir.filePath("t.nvq"), {}, std::nullopt, json));
      QFAIL("no error");
    } catch (const TaleFileException &e) {
      QCOMPARE(e.message(), QString("Page ids must be unique."));
    }
    // The file system's own error stays its own type.
    QVERIFY_THROWS_EXCEPTION(
        FileSystemException,
        wait(rewriteTaleOffThread(dir.filePath("no/such/t.nvq"), {}, std::nullopt, tale({}).toJson())));
    // A disk source whose file does not exist also gives a FileSystemException, unlike a name with
    // no source at all, which gives a TaleFileException.
    QVERIFY_THROWS_EXCEPTION(
        FileSystemException,
        wait(rewriteTaleOffThread(dir.filePath("t.nvq"), {{"assets/s1.jpg", dir.filePath("none")}},
                                  std::nullopt, tale({page("s1", QString("assets/s1.jpg"))}).toJson())));
    // An old file path that does not exist, together with the duplicate-id JSON, ends in a
    // TaleFileException.
    QVERIFY_THROWS_EXCEPTION(TaleFileException,
                             wait(rewriteTaleOffThread(dir.filePath("t.nvq"), {}, dir.filePath("x"), json)));
    // A valid write after these failures succeeds and reads back with its one page.
    wait(rewriteTaleOffThread(dir.filePath("t.nvq"), {}, std::nullopt, tale({page("s1")}).toJson()));
    QCOMPARE(readTaleIndex(dir.filePath("t.nvq")).tale.scenes.size(), 1);
    // A damaged old file is not a tale file.
    const QString damaged = writeFile(dir, "damaged.nvq", "not a zip at all, not at all, not at all");
    try {
      // An old file that is not a ZIP archive is reported with the tale message.
      rewriteTaleFile(dir.filePath("t2.nvq"), {}, damaged, tale({page("s1", QString("assets/s1.jpg"))}));
      QFAIL("no error");
    } catch (const TaleFileException &e) {
      QCOMPARE(e.message(), QString("This is not a tale file."));
    }
  }

  // No file we write names a path outside its folder.
  void unsafeNamesAreRefused_data() {
    // Each row is one name form to refuse: parent steps, an absolute path, backslashes, a drive
    // prefix, an empty or dot segment, and a control character.
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../evil.jpg";
    QTest::newRow("inner parent") << "assets/../../evil.jpg";
    QTest::newRow("absolute") << "/etc/evil";
    QTest::newRow("backslash") << "assets\\..\\evil.jpg";
    QTest::newRow("drive") << "C:evil.jpg";
    QTest::newRow("empty segment") << "assets//s1.jpg";
    QTest::newRow("dot") << "./s1.jpg";
    QTest::newRow("control") << "assets/s1\n.jpg";
  }
  void unsafeNamesAreRefused() {
    QFETCH(QString, name);
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QString media = writeFile(dir, "m.jpg", "x");
    try {
      // The name is both the disk source key and the page's image, so the refusal comes from the
      // name and not from a missing file; no output is created.
      rewriteTaleFile(dir.filePath("t.nvq"), {{name, media}}, std::nullopt, tale({page("s1", name)}));
      QFAIL("no error");
    } catch (const TaleFileException &e) {
      QCOMPARE(e.message(), QString("Page image must be a path."));
    }
    QVERIFY(!QFile::exists(dir.filePath("t.nvq")));

    // The ZIP writer is checked on its own too: both its deflated and its file-copying add reject
    // the same names, apart from the tale checks above.
    const int fd =
        ::open(QFile::encodeName(dir.filePath("w.zip")).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    TaleZip::ZipWriter writer(fd, "w.zip");
    QVERIFY_THROWS_EXCEPTION(TaleZip::ZipFormatError,
                             writer.addDeflated(name, "x", QDateTime::currentDateTime()));
    QVERIFY_THROWS_EXCEPTION(TaleZip::ZipFormatError,
                             writer.addStoredFile(name, media, QDateTime::currentDateTime()));
    ::close(fd);
  }

  // A medium named "tale.json" would become a second description, and readers take the
  // last one: such a tale is refused, and the ZIP writer takes the description only once.
  void oneDescriptionPerFile() {
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    Tale other = tale({page("x1")});
    other.id = "someone-elses";
    // A JSON file holding a different tale, offered as a medium named tale.json.
    const QString impostor = writeFile(dir, "other.json", QByteArray::fromStdString(other.toJson().dump()));
    for (const QString kind : {"image", "video", "audio"}) {
      // The ternary below picks which optional field receives the name, so each pass sets exactly
      // one of image, video or audio to "tale.json".
      TaleScene s = page("s1");
      (kind == "image" ? s.image : kind == "video" ? s.video : s.audio) = QString("tale.json");
      try {
        rewriteTaleFile(dir.filePath("t.nvq"), {{"tale.json", impostor}}, std::nullopt, tale({s}));
        QFAIL("no error");
      } catch (const TaleFileException &e) {
        // The message names the field that was set, built from the loop variable.
        QCOMPARE(e.message(), "Page " + kind + " must be a path.");
      }
      QVERIFY(!QFile::exists(dir.filePath("t.nvq")));
    }

    const QString out = dir.filePath("w.zip");
    const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    TaleZip::ZipWriter writer(fd, out);
    const QDateTime now = QDateTime::currentDateTime();
    // The first description is accepted; a second one, through either add method, throws.
    writer.addDeflated("tale.json", "{}", now);
    QVERIFY_THROWS_EXCEPTION(TaleZip::ZipFormatError, writer.addDeflated("tale.json", "{}", now));
    QVERIFY_THROWS_EXCEPTION(TaleZip::ZipFormatError, writer.addStoredFile("tale.json", impostor, now));
    writer.addDeflated("assets/tale.json", "{}", now); // only the root name is the description
    ::close(fd);
  }

  // The reader's size cap holds for what is written: a description that reads at the cap
  // grows past it once indented, and is refused with the reader's message rather than
  // written as a file no reader opens. Exactly at the cap is written and reads back.
  void descriptionPastTheCapIsNeverWritten() {
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QString out = writeFile(dir, "t.nvq", "previous");
    Tale t = tale({page("s1"), page("s2")});
    // Copies t with a title of plain letters, each one byte in JSON, so the dump grows by exactly
    // one byte per letter.
    const auto titled = [&t](qsizetype length) {
      Tale copy = t;
      copy.title = QString(length, 'a');
      return copy;
    };
    // The compact dump's size with an empty title; the cap minus this is the title length that
    // makes the compact dump exactly kMaxTaleJsonBytes.
    const qsizetype compactBase = qsizetype(titled(0).toJson().dump().size());
    const QByteArray atTheCap =
        QByteArray::fromStdString(titled(kMaxTaleJsonBytes - compactBase).toJson().dump());
    QCOMPARE(atTheCap.size(), kMaxTaleJsonBytes);
    // The reader accepts a description of exactly the cap, so this read succeeds.
    save(dir.filePath("in.nvq"), build({deflated("tale.json", atTheCap)}));
    const Tale read = readTaleIndex(dir.filePath("in.nvq")).tale;
    try {
      // The writer indents its output, which adds bytes beyond the compact form, so the same tale
      // passes the cap and is refused; the output keeps its previous bytes and no other file is
      // left.
      rewriteTaleFile(out, {}, std::nullopt, read);
      QFAIL("no error");
    } catch (const TaleFileException &e) {
      QCOMPARE(e.message(), QString("This is not a tale file."));
    }
    QCOMPARE(load(out), QByteArray("previous"));
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), (QStringList{"in.nvq", "t.nvq"}));

    // The indented size with a one-letter title, minus that letter, is the size with an empty
    // title, measured on the normalized tale; a title of cap minus this makes the written
    // description exactly the cap.
    const qsizetype indentedBase = writeTaleDescription(normalizeTale(titled(1))).size() - 1;
    const Tale fits = titled(kMaxTaleJsonBytes - indentedBase);
    rewriteTaleFile(out, {}, std::nullopt, fits);
    const TaleZipIndex written = readTaleIndex(out);
    QCOMPARE(written.sizes.value("tale.json"), kMaxTaleJsonBytes);
    QCOMPARE(written.tale.title.size(), fits.title.size());
    const QByteArray writtenBytes = load(out);
    // One more letter puts the description one byte over, and it is refused.
    const Tale over = titled(kMaxTaleJsonBytes - indentedBase + 1);
    QVERIFY_THROWS_EXCEPTION(TaleFileException, rewriteTaleFile(out, {}, std::nullopt, over));
    // Escapes count: quotes written as two bytes each pass the cap at half the length.
    t.title = QString(kMaxTaleJsonBytes / 2, '"');
    QVERIFY_THROWS_EXCEPTION(TaleFileException, rewriteTaleFile(out, {}, std::nullopt, t));
    // Both refused writes leave the file written at the cap untouched.
    QCOMPARE(load(out), writtenBytes);
  }

  // ZIP64 records where a value reaches the limit; readers use them.
  void zip64RecordsFromTheLimit() {
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    const QString media = writeFile(dir, "m.bin", QByteArray(3000, 'm'));
    const QString out = dir.filePath("w.zip");
    const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The limits are lowered to 100 and 2 so a small archive crosses them; the checks below tie 2
    // to the entry count and 100 to the directory offset.
    TaleZip::ZipWriter writer(fd, out, TaleZip::ZipWriter::Limits{100, 2});
    const QDateTime now = QDateTime::currentDateTime();
    writer.addDeflated("tale.json", QByteArray(500, 'j'), now);
    writer.addStoredFile("assets/m.bin", media, now);
    writer.addDeflated("small.txt", "tiny", now);
    // finish writes the directory and end records, so the descriptor is closed only after it.
    writer.finish();
    ::close(fd);
    const QByteArray b = load(out);
    // Both ZIP64 record signatures appear in the file.
    QVERIFY(b.contains(QByteArray("PK\x06\x06", 4)));
    QVERIFY(b.contains(QByteArray("PK\x06\x07", 4)));
    // The end record's entry count at offset 10 and directory offset at offset 16 hold all-ones
    // values, which send readers to the ZIP64 record for the real numbers.
    QCOMPARE(TaleZip::u16(b.constData() + b.size() - 22 + 10), quint16(0xFFFF)); // 3 entries >= 2
    QCOMPARE(TaleZip::u32(b.constData() + b.size() - 22 + 16), 0xFFFFFFFFu);     // offset >= 100
    const Archive a = openArchive(out);
    QCOMPARE(a.names(), (QStringList{"tale.json", "assets/m.bin", "small.txt"}));
    QCOMPARE(a.entries[1].size, quint64(3000));
    // The third local header starts right after the second entry's 3000 stored bytes, so offsets
    // read through ZIP64 match the real layout.
    QCOMPARE(a.entries[2].localHeaderOffset, a.dataOffsets[1] + 3000);
    QCOMPARE(readTaleAsset(out, "assets/m.bin").value(), QByteArray(3000, 'm'));
    QCOMPARE(readTaleAsset(out, "small.txt").value(), QByteArray("tiny"));
  }
};

QTEST_GUILESS_MAIN(TestTaleFileWriter)
#include "test_tale_file_writer.moc"
