// Media kinds, the facts a photo keeps, and the photo cleaners, on files built here and
// checked again by independent readers: Qt's decoders for the pixels and exiftool for
// what metadata is left.

#include "features/creator/media_clean.h"
#include "features/creator/media_clean_internal.h"
#include "media_fixtures.h"

#include <QTemporaryDir>
#include <QTest>

using namespace fixtures;
using namespace media_clean;

// QTest columns and QFETCH need these types registered with the meta-type system.
Q_DECLARE_METATYPE(MediaKind)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// A marker planted in the metadata; each cleaning test checks that it no longer occurs anywhere in
// the output.
const QByteArray kGpsText = "GPSSECRET-51.4779N-0.0015W";

// Builds a file-type box: the major brand padded with blanks to four bytes, a zero minor version,
// then the compatible brands. A nonzero declared size replaces the true size, and padTo appends
// zero bytes, so a box can claim more or fewer bytes than it holds. For example ftyp("mif1",
// {"heic"}) has a 12-byte body and a size field of 20.
QByteArray ftyp(const QByteArray &major, const QList<QByteArray> &compatible, quint32 declared = 0,
                int padTo = 0) {
  QByteArray body = major.leftJustified(4, ' ') + be32(0);
  for (const QByteArray &b : compatible)
    body += b.leftJustified(4, ' ');
  // The big-endian size field counts the 8 bytes of size and type as well.
  QByteArray box = be32(declared ? declared : quint32(body.size() + 8)) + "ftyp" + body;
  if (box.size() < padTo)
    box += QByteArray(padTo - box.size(), '\0');
  return box;
}

// A TIFF block with the given first-directory entries (little-endian) and data after.
QByteArray tiffWith(const QList<QByteArray> &entries, const QByteArray &tail = {}, quint32 firstAt = 8) {
  // "II" marks little-endian, 42 is the TIFF magic, and firstAt is where the first directory
  // starts; 8 is right after the header.
  QByteArray t = "II" + le16(42) + le32(firstAt);
  t += le16(quint32(entries.size()));
  for (const QByteArray &e : entries)
    t += e;
  // A next-directory offset of 0 ends the chain. The tail starts at 8 + 2 + 12 × entries + 4, so
  // with two entries it starts at 38, the offset the readingTags rows point at.
  return t + le32(0) + tail;
}
// One 12-byte directory entry: tag, type, count, then four bytes that hold the value itself or an
// offset to it.
QByteArray entry(quint16 tag, quint16 type, quint32 count, const QByteArray &value) {
  return le16(tag) + le16(type) + le32(count) + value;
}

// Both images are decoded and converted to ARGB32, then compared row by row. A failed decode or a
// size mismatch counts as different.
bool samePixels(const QByteArray &a, const QByteArray &b) {
  // Raw pixel values: a kept colour profile must not count as a change.
  const QImage x = QImage::fromData(a).convertToFormat(QImage::Format_ARGB32);
  const QImage y = QImage::fromData(b).convertToFormat(QImage::Format_ARGB32);
  if (x.isNull() || x.size() != y.size())
    return false;
  for (int row = 0; row < x.height(); ++row)
    if (memcmp(x.constScanLine(row), y.constScanLine(row), size_t(x.bytesPerLine())) != 0)
      return false;
  return true;
}

// The small JPEG whose every prefix goes through the cleaners.
QByteArray smallJpeg() {
  // A small picture with an EXIF block carrying the marker, a split colour profile and a comment,
  // so that cleaning each of its prefixes and flipped bytes stays quick.
  return afterSoi(encode(pattern(24, 16), "jpeg", 80),
                  exifSegment(exifTiff(6, "2021:06:01 10:00:00", "2021:06:01 10:00:01", kGpsText)) +
                      iccSegments(fakeProfile(300), 200) + segment(0xFE, "comment"));
}

} // namespace

class TestMediaClean : public QObject {
  Q_OBJECT

private slots:
  void kinds_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<MediaKind>("kind");
    // A JPEG needs all three bytes FF D8 FF; the "two jpeg bytes" row shows that FF D8 alone is
    // not enough.
    const QByteArray soi("\xFF\xD8\xFF", 3);
    QTest::newRow("jpeg") << soi + QByteArray(20, '\0') << MediaKind::jpeg;
    // An "ftyp" at offset 4 after the JPEG signature still gives jpeg, so the JPEG signature is
    // checked first.
    QTest::newRow("jpeg with ftyp at 4")
        << soi + QByteArray(1, '\0') + "ftypisom" + QByteArray(8, '\0') << MediaKind::jpeg;
    QTest::newRow("two jpeg bytes") << QByteArray("\xFF\xD8", 2) << MediaKind::other;
    QTest::newRow("png") << encode(pattern(2, 2), "png") << MediaKind::png;
    QTest::newRow("webp") << riff({}) << MediaKind::webp;
    // RIFF alone is not enough: the form type after the size must be the WebP one.
    QTest::newRow("riff of another kind") << QByteArray("RIFF\0\0\0\0WAVE", 12) << MediaKind::other;
    // "heic" in the compatible brands decides even though the major brand is "mif1".
    QTest::newRow("heic among compatibles") << ftyp("mif1", {"heic"}) << MediaKind::heic;
    QTest::newRow("heif") << ftyp("mif1", {"miaf"}) << MediaKind::heif;
    QTest::newRow("quicktime with blanks") << ftyp("qt  ", {}) << MediaKind::mov;
    QTest::newRow("mp4") << ftyp("isom", {"iso2", "avc1", "mp41"}) << MediaKind::mp4;
    // MP42 in capitals is still taken as mp4, so brand matching ignores case.
    QTest::newRow("upper-case brand") << ftyp("MP42", {}) << MediaKind::mp4;
    QTest::newRow("unknown brands") << ftyp("abcd", {"wxyz"}) << MediaKind::other;
    // Eleven bytes are one short of size, type and major brand.
    QTest::newRow("11 bytes") << ftyp("isom", {}).left(11) << MediaKind::other;
    // Size 0: the brands run to byte 64; "isom" sits at 60.
    QByteArray open = be32(0) + "ftyp" + "abcd" + be32(0) + QByteArray(44, 'x') + "isom";
    // The bytes before "isom" are 8 of header, 4 of "abcd", 4 of minor version and 44 of filler,
    // so it spans bytes 60 to 63; inserting four bytes at 8 moves it to 64, outside the range
    // searched.
    QTest::newRow("size 0, brand inside 64") << open << MediaKind::mp4;
    QTest::newRow("size 0, brand past 64") << QByteArray(open).insert(8, "zzzz") << MediaKind::other;
    // A declared size larger than the file is cut to the bytes present, and the brand is still
    // found.
    QTest::newRow("declared size past the file") << ftyp("isom", {}, 1000) << MediaKind::mp4;
    // A declared size of 16 covers only size, type, major brand and minor version, so "isom" at 16
    // is not read; the padding to 40 shows that this comes from the declared size, not the file's
    // end.
    QTest::newRow("declared size hides the brand") << ftyp("abcd", {"isom"}, 16, 40) << MediaKind::other;
  }
  void kinds() {
    QFETCH(QByteArray, bytes);
    QFETCH(MediaKind, kind);
    QCOMPARE(mediaKind(bytes), kind);
  }

  void kindText() {
    QCOMPARE(mediaKindText(MediaKind::jpeg), QString("MediaKind.jpeg"));
    QCOMPARE(mediaKindText(MediaKind::other), QString("MediaKind.other"));
  }

  void keptBlockLayout() {
    MediaKeep keep;
    keep.orientation = 1;
    keep.dateTimeOriginal = "2020:01:02 03:04:05";
    const auto block = tiffFor(keep, false);
    QVERIFY(block);
    // IFD0 at 8 holds orientation (274, inline 1) and the Exif pointer (34665); its 2 + 24 + 4
    // bytes end at 38, where the Exif directory starts. That directory's 2 + 12 + 4 bytes end at
    // 56, where the 20-byte date (19 characters and a NUL) sits: 56 + 20 = 76.
    const QByteArray expected = "II" + le16(42) + le32(8) + le16(2) + entry(274, 3, 1, le32(1)) +
                                entry(34665, 4, 1, le32(38)) + le32(0) + le16(1) +
                                entry(36867, 2, 20, le32(56)) + le32(0) + "2020:01:02 03:04:05" +
                                QByteArray(1, '\0');
    QCOMPARE(block->size(), 76);
    QCOMPARE(*block, expected);
  }

  void keptBlockSharesEqualTexts() {
    MediaKeep keep;
    keep.orientation = 6;
    keep.dateTime = keep.dateTimeOriginal = "2020:01:02 03:04:05";
    keep.dateTimeDigitized = "2020:01:02 03:04:06";
    // true marks the pixels as already turned upright, so the block stores orientation 1 instead
    // of the kept 6.
    const auto block = tiffFor(keep, true);
    QVERIFY(block);
    // 8 + (2 + 36 + 4) + (2 + 24 + 4) + two texts of 20.
    QCOMPARE(block->size(), 8 + 42 + 30 + 40);
    // DateTime and DateTimeOriginal are equal, so both entries point at a single copy of the text.
    QCOMPARE(block->count("2020:01:02 03:04:05"), 1);
    const auto tags = readTiffTags(*block);
    QVERIFY(tags);
    QCOMPARE(tags->orientation, std::optional<int>(1)); // upright pixels
    QCOMPARE(tags->dateTime, keep.dateTime);
    QCOMPARE(tags->dateTimeOriginal, keep.dateTimeOriginal);
    QCOMPARE(tags->dateTimeDigitized, keep.dateTimeDigitized);
  }

  void nothingToKeepGivesNoBlock() {
    MediaKeep keep;
    // A date with hyphens is not taken, and the profile never goes into the TIFF block, so nothing
    // is left to write; an empty keep gives no block either.
    keep.dateTime = "2020-01-02 03:04:05";
    keep.iccProfile = QByteArray("x");
    QVERIFY(!tiffFor(keep, true));
    QVERIFY(!tiffFor({}, false));
  }

  void readingTags_data() {
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<std::optional<int>>("orientation");
    QTest::addColumn<QString>("dateTime");
    const QByteArray date = QByteArray("2019:12:31 23:59:59") + '\0';
    // Orientation 8 sits inline; the date lies at 38 = 8 + 2 + 2 × 12 + 4.
    QTest::newRow("little-endian") << tiffWith({entry(274, 3, 1, le32(8)), entry(306, 2, 20, le32(38))}, date)
                                   << std::optional<int>(8) << "2019:12:31 23:59:59";
    // The same layout in big-endian order; the inline SHORT takes the first two of its four value
    // bytes.
    QByteArray big = "MM" + be16(42) + be32(8) + be16(2) + be16(274) + be16(3) + be32(1) + be16(3) + be16(0) +
                     be16(306) + be16(2) + be32(20) + be32(38) + be32(0) + date;
    QTest::newRow("big-endian") << big << std::optional<int>(3) << "2019:12:31 23:59:59";
    // 9 is outside the orientations 1 to 8 and is dropped.
    QTest::newRow("orientation 9") << tiffWith({entry(274, 3, 1, le32(9))}) << std::optional<int>() << "";
    // For a repeated tag the later entry's value is taken.
    QTest::newRow("later entry wins")
        << tiffWith({entry(274, 3, 1, le32(2)), entry(274, 3, 1, le32(5))}) << std::optional<int>(5) << "";
    // One entry puts the text at 8 + 2 + 12 + 4 = 26, but a hyphenated date is not accepted.
    QTest::newRow("hyphenated date") << tiffWith({entry(306, 2, 20, le32(26))},
                                                 "2019-12-31 23:59:59" + QByteArray(1, '\0'))
                                     << std::optional<int>() << "";
    // A count of 200 for a 20-byte date form is refused even though the bytes are there.
    QTest::newRow("count 200") << tiffWith({entry(306, 2, 200, le32(26))}, date + QByteArray(200, ' '))
                               << std::optional<int>() << "";
    // The text would run from 30 to 50 in a 46-byte block.
    QTest::newRow("text past the end")
        << tiffWith({entry(306, 2, 20, le32(30))}, date) << std::optional<int>() << "";
    // These offsets would wrap if added in 32 bits; the rows expect nothing read, not a crash.
    QTest::newRow("offset near 4 GiB")
        << tiffWith({entry(306, 2, 20, le32(0xFFFFFFF0u))}, date) << std::optional<int>() << "";
    // Each row still expects a tags value (readingTags checks it), so an unreadable directory
    // gives empty tags, not a failure.
    QTest::newRow("directory offset near 4 GiB")
        << tiffWith({entry(274, 3, 1, le32(1))}, {}, 0xFFFFFFFEu) << std::optional<int>() << "";
    // A directory claiming 65 entries yields nothing, although every entry carries a valid
    // orientation.
    QList<QByteArray> many(65, entry(274, 3, 1, le32(3)));
    QTest::newRow("65 entries") << tiffWith(many) << std::optional<int>() << "";
    QList<QByteArray> cut(3, entry(274, 3, 1, le32(4)));
    // The cut keeps one whole entry and 6 bytes of the second; the complete entry is still read.
    QTest::newRow("entries cut short") << tiffWith(cut).left(8 + 2 + 12 + 6) << std::optional<int>(4) << "";
  }
  void readingTags() {
    QFETCH(QByteArray, block);
    QFETCH(std::optional<int>, orientation);
    QFETCH(QString, dateTime);
    const auto tags = readTiffTags(block);
    QVERIFY(tags);
    QCOMPARE(tags->orientation, orientation);
    QCOMPARE(tags->dateTime.value_or(QString()), dateTime);
  }

  void jpegKeepsOrientationDatesAndProfile() {
    const QByteArray profile = fakeProfile(1000);
    const QByteArray jpeg =
        afterSoi(encode(pattern(32, 32), "jpeg"),
                 exifSegment(exifTiff(6, "2021:06:01 10:00:00", "2021:06:01 10:00:01", kGpsText)) +
                     iccSegments(profile, 600));
    // exifTiff's two dates fill DateTime and DateTimeOriginal, so DateTimeDigitized stays unset.
    const MediaKeep keep = readMediaKeep(jpeg);
    QCOMPARE(keep.orientation, std::optional<int>(6));
    QCOMPARE(keep.dateTime, std::optional<QString>("2021:06:01 10:00:00"));
    QCOMPARE(keep.dateTimeOriginal, std::optional<QString>("2021:06:01 10:00:01"));
    QVERIFY(!keep.dateTimeDigitized);
    QCOMPARE(keep.iccProfile, std::optional<QByteArray>(profile));

    // A missing part keeps no profile at all.
    const QByteArray partial = afterSoi(encode(pattern(8, 8), "jpeg"), iccSegments(profile, 600, {2}));
    QVERIFY(!readMediaKeep(partial).iccProfile);
  }

  void pngProfileAndLooseExif() {
    const QByteArray profile = fakeProfile(5000);
    QByteArray png = encode(pattern(8, 8), "png");
    // An iCCP payload is a name ("icc"), a NUL, a compression-method byte 0, then the zlib stream;
    // the kept profile is the inflated bytes.
    png = insertChunk(png, "IDAT", pngChunkOf("iCCP", QByteArray("icc\0\0", 5) + zlibOf(profile)));
    // No eXIf chunk: the EXIF block is found wherever "Exif\0\0" occurs.
    png = insertChunk(png, "IEND",
                      pngChunkOf("zTXt", lit("Raw profile\0\0") + QByteArray("Exif\0\0", 6) +
                                             tiffWith({entry(274, 3, 1, le32(7))})));
    const MediaKeep keep = readMediaKeep(png);
    QCOMPARE(keep.iccProfile, std::optional<QByteArray>(profile));
    QCOMPARE(keep.orientation, std::optional<int>(7));
  }

  void profileInflationIsCapped() {
    // About 16 KiB that inflate to 16 MiB: more than any profile we keep.
    const QByteArray bomb = zlibOf(QByteArray(16 * 1024 * 1024, '\0'));
    QVERIFY(bomb.size() < 64 * 1024);
    // The inflated size is capped, so this stream is refused even though it is under 64 KiB.
    QVERIFY(!inflateIcc(QByteArray("icc\0\0", 5) + bomb));
    QVERIFY(inflateIcc(QByteArray("icc\0\0", 5) + zlibOf(QByteArray(1000, 'a'))));
    // A stream missing its last three bytes is refused; so is compression method 1 in the next
    // line.
    QVERIFY(!inflateIcc(QByteArray("icc\0\0", 5) + zlibOf(QByteArray(1000, 'a')).chopped(3)));
    QVERIFY(!inflateIcc(QByteArray("icc\0\1", 5) + zlibOf("abc")));
  }

  void unsupportedKindsAreNotCleaned() {
    // HEIC, HEIF and unknown bytes get no cleaned result at all.
    QVERIFY(!cleanForTale(ftyp("mif1", {"heic"}) + be32(8) + "mdat"));
    QVERIFY(!cleanForTale(ftyp("heif", {})));
    QVERIFY(!cleanForTale(QByteArray("plain text, not a picture")));
  }

  // ---- JPEG ----

  void jpegLosesMetadataKeepsPixels() {
    const QByteArray plain = encode(pattern(64, 48), "jpeg");
    QVERIFY(plain.mid(2, 2) == QByteArray("\xFF\xE0", 2)); // Qt's writer starts with JFIF
    const QByteArray profile = fakeProfile(130000);
    const QByteArray xmp =
        segment(0xE1, lit("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta>Owner: Someone</x:xmpmeta>"));
    // The metadata goes after APP0, as cameras write it.
    const qsizetype app0End = 4 + ((quint8(plain[4]) << 8) | quint8(plain[5]));
    const QByteArray dirty =
        plain.left(app0End) +
        exifSegment(exifTiff(6, "2021:06:01 10:00:00", "2021:06:01 10:00:01", kGpsText)) + xmp +
        iccSegments(profile, 65000) + segment(0xED, "photoshop IPTC") + segment(0xFE, "a comment") +
        plain.mid(app0End);
    const MediaKeep keep = readMediaKeep(dirty);
    // The facts are read first and passed in, so the cleaner writes them back after dropping every
    // metadata segment.
    const auto cleaned = cleanForTale(dirty, keep);
    QVERIFY(cleaned);
    QCOMPARE(cleaned->extension, QString(".jpg"));
    const QByteArray &out = cleaned->bytes;

    // SOI, the new EXIF, three profile parts of 60000, 60000 and 10000, then APP0.
    QCOMPARE(out.left(4), QByteArray("\xFF\xD8\xFF\xE1", 4));
    // p starts after SOI. next() reads the marker, the big-endian length and a payload of length −
    // 2 bytes, then moves p past the segment.
    qsizetype p = 2;
    const auto next = [&] {
      const QByteArray marker = out.mid(p, 2);
      const int length = (quint8(out[p + 2]) << 8) | quint8(out[p + 3]);
      const QByteArray payload = out.mid(p + 4, length - 2);
      p += 2 + length;
      return std::make_pair(marker, payload);
    };
    const auto exif = next();
    // The EXIF payload is the "Exif\0\0" header and the same block tiffFor(keep, false) builds, so
    // the default cleaning does not mark the pixels upright.
    QCOMPARE(exif.second, QByteArray("Exif\0\0", 6) + *tiffFor(keep, false));
    // The 130000-byte profile is split anew into parts of at most 60000 bytes (60000, 60000,
    // 10000), whatever the 65000-byte split of the input. After the 12-byte "ICC_PROFILE\0"
    // header, byte 12 is the 1-based part number and byte 13 the part count, so each part has 14
    // header bytes.
    for (int part = 1; part <= 3; ++part) {
      const auto icc = next();
      QCOMPARE(icc.first, QByteArray("\xFF\xE2", 2));
      QCOMPARE(quint8(icc.second[12]), quint8(part));
      QCOMPARE(quint8(icc.second[13]), quint8(3));
      QCOMPARE(icc.second.size() - 14, part < 3 ? 60000 : 10000);
    }
    QCOMPARE(next().first, QByteArray("\xFF\xE0", 2));
    QVERIFY(!out.contains(kGpsText));
    QVERIFY(!out.contains("Owner: Someone"));
    QVERIFY(!out.contains("a comment"));
    QVERIFY(!out.contains("photoshop IPTC"));
    // Reading the cleaned output gives the same facts again, so cleaning a cleaned photo keeps
    // them.
    QCOMPARE(readMediaKeep(out), keep);
    QVERIFY(samePixels(out, plain));

    // The in-process checks above have already passed; only the exiftool cross-check is skipped.
    if (!have("exiftool"))
      QSKIP("exiftool is not installed");
    QTemporaryDir dir;
    QFile file(dir.filePath("clean.jpg"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(out) == out.size());
    file.close();
    const auto tags = exifTags(file.fileName());
    QVERIFY(tags);
    // exiftool's keys carry a group prefix such as "IFD0:", so a group name anywhere in a key
    // reveals any leftover metadata of that kind.
    for (const QString &key : tags->keys()) {
      QVERIFY2(!key.contains("GPS") && !key.startsWith("XMP") && !key.contains("Comment") &&
                   !key.startsWith("IPTC") && !key.startsWith("Photoshop"),
               qPrintable(key));
    }
    QCOMPARE(tags->value("IFD0:Orientation").toInt(), 6);
    QCOMPARE(tags->value("ExifIFD:DateTimeOriginal").toString(), QString("2021:06:01 10:00:01"));
  }

  void jpegStructure_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected"); // empty: none
    const QByteArray soi("\xFF\xD8", 2), eoi("\xFF\xD9", 2);
    const QByteArray dqt = segment(0xDB, QByteArray(5, 'q'));
    const QByteArray sos = segment(0xDA, QByteArray(4, 's'));
    // FF 00 is a stuffed byte and FF D3 a restart marker; neither may end the scan's data.
    const QByteArray data("\x12\xFF\x00\x34\xFF\xD3\x56", 7); // stuffed byte and a restart
    // A JPEG that reaches its end without a scan is refused.
    QTest::newRow("end before any scan") << soi + dqt + eoi << QByteArray();
    // FF fill bytes before a marker are dropped from the output.
    QTest::newRow("fill bytes dropped")
        << soi + "\xFF\xFF" + dqt + sos + data + eoi << soi + dqt + sos + data + eoi;
    QTest::newRow("segment past the end") << soi + dqt.left(5) << QByteArray();
    // The length field counts itself, so a value below 2 is refused.
    QTest::newRow("length below 2") << soi + QByteArray("\xFF\xDB\x00\x01", 4) + sos + eoi << QByteArray();
    QTest::newRow("garbage where a marker belongs") << soi + "x" + sos + eoi << QByteArray();
    // Segments between scans are filtered as well: APP1 and the comment go, and both scans stay.
    QTest::newRow("metadata between scans")
        << soi + dqt + sos + data + segment(0xE1, kGpsText) + segment(0xFE, "c") + sos + data + eoi
        << soi + dqt + sos + data + sos + data + eoi;
    // Everything after the first end marker goes, including a second picture and its EXIF.
    QTest::newRow("data after the end")
        << soi + sos + data + eoi + soi + exifSegment(kGpsText) + eoi << soi + sos + data + eoi;
    // Without an end marker the output stops where the data stops; none is added.
    QTest::newRow("no end marker") << soi + sos + data << soi + sos + data;

    // APP0 and APP14 stay only in their well-formed layouts, which hold nothing but the
    // picture's own facts; text or EXIF hidden in them goes with the segment.
    const QByteArray picture = dqt + sos + data + eoi;
    // JFIF header: identifier, version 1.2, units, density 1 by 1, then the thumbnail's width and
    // height bytes. A thumbnail holds width × height × 3 RGB bytes, so 1 by 2 needs the 6 bytes
    // given.
    const QByteArray jfif = lit("JFIF\0\x01\x02\0") + be16(1) + be16(1);
    const QByteArray thumbnail = soi + dqt + sos + data + eoi;
    const QByteArray adobe = lit("Adobe\0\x64\0\0\0\0\x01");
    const QList<std::pair<const char *, QByteArray>> kept = {
        {"JFIF", segment(0xE0, jfif + lit("\0\0"))},
        {"JFIF with a thumbnail", segment(0xE0, jfif + lit("\x01\x02") + QByteArray(6, 't'))},
        {"JFXX with an RGB thumbnail", segment(0xE0, lit("JFXX\0\x13\x02\x01") + QByteArray(6, 't'))},
        {"JFXX with a palette thumbnail", segment(0xE0, lit("JFXX\0\x11\x02\x01") + QByteArray(770, 't'))},
        {"JFXX with a JPEG thumbnail", segment(0xE0, lit("JFXX\0\x10") + thumbnail)},
        {"Adobe", segment(0xEE, adobe)},
    };
    for (const auto &[name, segment] : kept)
      QTest::newRow(name) << soi + segment + picture << soi + segment + picture;
    // mid(4) drops the marker and length, leaving the EXIF payload to hide inside other segments.
    const QByteArray exif = exifSegment(kGpsText).mid(4);
    const QList<std::pair<const char *, QByteArray>> dropped = {
        {"EXIF in an APP0", segment(0xE0, exif)},
        {"EXIF after a JFIF header", segment(0xE0, jfif + lit("\0\0") + exif)},
        {"JFIF thumbnail shorter than it says", segment(0xE0, jfif + lit("\x02\x02") + exif)},
        {"JFIF cut short", segment(0xE0, lit("JFIF\0\x01"))},
        {"JFXX RGB thumbnail longer than it says", segment(0xE0, lit("JFXX\0\x13\x01\x01") + exif)},
        {"JFXX of an unknown form", segment(0xE0, lit("JFXX\0\x12") + exif)},
        {"JFXX JPEG thumbnail with EXIF",
         segment(0xE0, lit("JFXX\0\x10") + soi + exifSegment(kGpsText) + dqt + sos + data + eoi)},
        {"JFXX JPEG thumbnail with data after it", segment(0xE0, lit("JFXX\0\x10") + thumbnail + exif)},
        {"EXIF after an Adobe header", segment(0xEE, adobe + exif)},
    };
    for (const auto &[name, segment] : dropped)
      QTest::newRow(name) << soi + segment + picture << soi + picture;
  }
  void jpegStructure() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    // An empty expected value marks rows where rebuildJpeg gives no result.
    const auto out = rebuildJpeg(input);
    if (expected.isEmpty())
      QVERIFY(!out);
    else
      QCOMPARE(out.value_or("none"), expected);
  }

  void progressiveJpegStaysWhole() {
    const QByteArray plain = encode(pattern(40, 40), "jpeg", 85, true);
    QVERIFY(plain.count("\xFF\xDA") > 1);
    // A metadata segment slipped in before the second scan, and a second picture appended.
    const qsizetype second = plain.indexOf("\xFF\xDA", plain.indexOf("\xFF\xDA") + 2);
    const QByteArray dirty =
        plain.left(second) + exifSegment(exifTiff(1, "", "", kGpsText)) + plain.mid(second) +
        afterSoi(encode(pattern(8, 8), "jpeg"), exifSegment(exifTiff(1, "", "", kGpsText)));
    const auto cleaned = cleanForTale(dirty);
    QVERIFY(cleaned);
    QVERIFY(!cleaned->bytes.contains(kGpsText));
    // Dropping the EXIF segment slipped between the scans and the appended picture gives back
    // exactly Qt's progressive file.
    QCOMPARE(cleaned->bytes, plain);
  }

  // ---- PNG ----

  void pngKeepsOnlyPictureChunks() {
    const QByteArray plain = encode(pattern(20, 10), "png");
    QByteArray dirty = insertChunk(plain, "IDAT", pngChunkOf("tEXt", lit("Author\0Someone")));
    dirty = insertChunk(dirty, "IDAT", pngChunkOf("tIME", QByteArray(7, '\1')));
    dirty = insertChunk(dirty, "IDAT", pngChunkOf("pHYs", QByteArray(9, '\2')));
    dirty = insertChunk(dirty, "IDAT", pngChunkOf("gAMA", be32(45455)));
    dirty = insertChunk(dirty, "IEND", pngChunkOf("eXIf", exifTiff(3, "2000:01:01 00:00:00", "", kGpsText)));
    dirty = insertChunk(dirty, "IEND",
                        pngChunkOf("iTXt", lit("XML:com.adobe.xmp\0\0\0\0\0<x>") + kGpsText + "</x>"));
    // A chunk after IEND, which the cleaner must not carry over.
    dirty += pngChunkOf("tEXt", lit("After\0the end"));

    const MediaKeep keep = readMediaKeep(dirty);
    QCOMPARE(keep.orientation, std::optional<int>(3));
    // true marks the pixels as upright, so orientation is written as 1 (checked below) while the
    // date is kept.
    const auto cleaned = cleanForTale(dirty, keep, true);
    QVERIFY(cleaned);
    const QByteArray &out = cleaned->bytes;
    QList<QByteArray> expected;
    // tEXt, tIME, pHYs, iTXt, the old eXIf and the trailing chunk are dropped; gAMA stays right
    // after IHDR, and a new eXIf goes just before IEND.
    for (const QByteArray &type : typesOf(plain))
      if (type != "IEND" && type != "pHYs")
        expected.append(type);
    expected.insert(1, "gAMA");
    expected << "eXIf"
             << "IEND";
    QCOMPARE(typesOf(out).join(' '), expected.join(' '));
    // Every chunk written or kept must carry a matching CRC.
    for (const Chunk &c : chunksOf(out))
      QVERIFY2(c.crcGood, c.type.constData());
    QVERIFY(!out.contains(kGpsText));
    QVERIFY(!out.contains("Someone"));
    QVERIFY(!out.contains("the end"));
    QCOMPARE(readMediaKeep(out).orientation, std::optional<int>(1));
    QCOMPARE(readMediaKeep(out).dateTime, keep.dateTime);
    QVERIFY(samePixels(out, plain));

    if (!have("exiftool"))
      QSKIP("exiftool is not installed");
    QTemporaryDir dir;
    QFile file(dir.filePath("clean.png"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(out) == out.size());
    file.close();
    const auto tags = exifTags(file.fileName());
    QVERIFY(tags);
    for (const QString &key : tags->keys())
      QVERIFY2(!key.contains("GPS") && !key.startsWith("XMP") && !key.contains("Author"), qPrintable(key));
    QCOMPARE(tags->value("IFD0:Orientation").toInt(), 1);
  }

  void pngProfilePlacement_data() {
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<QList<QByteArray>>("types");
    const QByteArray truecolor = encode(pattern(6, 6), "png");
    QTest::newRow("before the image data") << truecolor << QList<QByteArray>{"IHDR", "iCCP", "IDAT", "IEND"};
    QImage indexed = pattern(6, 6).convertToFormat(QImage::Format_Indexed8);
    const QByteArray palette = encode(indexed, "png");
    QVERIFY(typesOf(palette).contains("PLTE"));
    QTest::newRow("before the palette")
        << palette << QList<QByteArray>{"IHDR", "iCCP", "PLTE", "IDAT", "IEND"};
    const QByteArray withProfile =
        insertChunk(truecolor, "IDAT", pngChunkOf("iCCP", QByteArray("own\0\0", 5) + zlibOf("own profile")));
    QTest::newRow("own profile stays") << withProfile << QList<QByteArray>{"IHDR", "iCCP", "IDAT", "IEND"};
  }
  void pngProfilePlacement() {
    QFETCH(QByteArray, png);
    QFETCH(QList<QByteArray>, types);
    MediaKeep keep;
    // The profile must land before PLTE when there is one, else before the first IDAT.
    keep.iccProfile = fakeProfile(3000);
    const auto out = cleanPng(png, keep, false);
    QVERIFY(out);
    QList<QByteArray> got = typesOf(*out);
    // tRNS is ignored and repeated IDAT chunks are merged, so only the order of distinct kinds is
    // compared.
    got.removeAll("tRNS");
    got.erase(std::unique(got.begin(), got.end()), got.end());
    QCOMPARE(got, types);
    // When the PNG already has its own iCCP, the kept profile is not added a second time.
    QCOMPARE(out->count("iCCP"), 1);
    QVERIFY(!QImage::fromData(*out).isNull());
    for (const Chunk &c : chunksOf(*out))
      QVERIFY2(c.crcGood, c.type.constData());
  }

  void pngWithoutEndIsRefused() {
    const QByteArray png = encode(pattern(4, 4), "png");
    // The cut leaves out IEND's length, type and CRC, and a PNG without IEND is refused.
    QVERIFY(!cleanForTale(png.left(png.indexOf("IEND") - 4)));
    // A kept profile with no image data to put it before.
    MediaKeep keep;
    keep.iccProfile = QByteArray("profile");
    QByteArray noData =
        png.left(8) + pngChunkOf("IHDR", chunksOf(png).first().data) + pngChunkOf("IEND", QByteArray());
    // With only IHDR and IEND there is no image data to place the profile before, so the clean
    // fails; with nothing to place it succeeds.
    QVERIFY(!cleanPng(noData, keep, false));
    QVERIFY(cleanPng(noData, {}, false));
  }

  // ---- WebP ----

  void webpSimpleAndExtended() {
    const QImage picture = pattern(16, 16);
    const QByteArray image = webpImageChunk(picture);
    QVERIFY(image.startsWith("VP8"));
    MediaKeep keep;
    keep.orientation = 8;
    keep.dateTime = "2022:02:02 02:02:02";
    // The same block tiffFor builds appears unchanged inside the cleaned WebP files.
    const QByteArray block = *tiffFor(keep, false);

    // Simple: the EXIF chunk goes at the end, and there is still no VP8X.
    const QByteArray simple = riff(image + webpChunk("XMP ", "<x>" + kGpsText + "</x>"));
    const auto cleanSimple = cleanForTale(simple, keep);
    QVERIFY(cleanSimple);
    QCOMPARE(cleanSimple->bytes, riff(image + webpChunk("EXIF", block)));

    // Extended: flags cleared then EXIF set, EXIF right after VP8X, ICCP kept, odd chunk padded.
    const QByteArray extended = riff(vp8x(0x20 | 0x08 | 0x04, 16, 16) + webpChunk("ICCP", "abc") + image +
                                     webpChunk("EXIF", lit("Exif\0\0") + exifTiff(5, "", "", kGpsText)) +
                                     webpChunk("XMP ", kGpsText) + webpChunk("ABCD", "odd"));
    const MediaKeep read = readMediaKeep(extended);
    QCOMPARE(read.orientation, std::optional<int>(5));
    QCOMPARE(read.iccProfile, std::optional<QByteArray>("abc"));
    const auto cleanExtended = cleanForTale(extended, keep);
    QVERIFY(cleanExtended);
    // Flags 0x20|0x08|0x04 become 0x20|0x08: XMP goes while the ICCP and EXIF bits stay. The order
    // becomes VP8X, EXIF, ICCP, image; the unknown chunk is kept with its pad byte.
    const QByteArray expected = riff(vp8x(0x20 | 0x08, 16, 16) + webpChunk("EXIF", block) +
                                     webpChunk("ICCP", "abc") + image + webpChunk("ABCD", "odd"));
    QCOMPARE(cleanExtended->bytes, expected);
    QVERIFY(!cleanExtended->bytes.contains(kGpsText));

    // Nothing kept: the flags lose EXIF and XMP, and the picture still decodes the same.
    const auto bare =
        cleanForTale(riff(vp8x(0x0C, 16, 16) + image + webpChunk("EXIF", exifTiff(1, "", "", kGpsText))));
    QVERIFY(bare);
    // With nothing kept, the 0x0C bits for EXIF and XMP are both cleared.
    QCOMPARE(bare->bytes, riff(vp8x(0x00, 16, 16) + image));
    QCOMPARE(QImage::fromData(bare->bytes).convertToFormat(QImage::Format_RGB32),
             QImage::fromData(riff(image)).convertToFormat(QImage::Format_RGB32));
  }

  void webpChunkRules() {
    const QByteArray image = webpChunk("VP8L", "abcd");
    QVERIFY(!cleanForTale(riff(image).chopped(1)));                    // ends inside a chunk
    QVERIFY(!cleanForTale(riff(image) + "x"));                         // a stray byte after the chunks
    QVERIFY(!cleanForTale(riff(webpChunk("VP8L", "abc")).chopped(1))); // pad byte missing
    // A huge declared size cannot wrap around.
    QVERIFY(!cleanForTale(riff("VP8L" + le32(0xFFFFFFFFu) + "abcd")));
    // The RIFF size is written anew.
    QByteArray wrongSize = riff(image);
    // The RIFF size field at bytes 4 to 7 is overwritten with a wrong value.
    wrongSize.replace(4, 4, le32(12345));
    const auto out = cleanForTale(wrongSize);
    QVERIFY(out);
    QCOMPARE(out->bytes, riff(image));
  }

  // ---- what a cleaned photo reads back ----

  // A photo whose EXIF block in its own place has a bad header ("II", 0x2A, 0x20) keeps no
  // facts; bytes "Exif\0\0" with a good block elsewhere, in a part the cleaner keeps,
  // must not read back as facts from the cleaned photo either.
  void badExifHeaderKeepsNothingReadBack_data() {
    QTest::addColumn<QByteArray>("bytes");
    // A header whose third and fourth bytes make it unreadable as TIFF, with one empty directory.
    const QByteArray bad = lit("II\x2A\x20") + le32(8) + le16(0) + le32(0);
    const QByteArray loose = lit("Exif\0\0") + exifTiff(6, "2020:01:01 00:00:00", "", kGpsText);
    QTest::newRow("jpeg, loose block in a kept segment")
        << afterSoi(encode(pattern(8, 8), "jpeg"), exifSegment(bad) + segment(0xE0, "JFIF\0" + loose));
    QTest::newRow("jpeg, fuzzer's small form")
        << (lit("\xFF\xD8") + exifSegment(bad) + segment(0xDB, loose) + lit("\xFF\xDA\0\x02\x01\xFF\xD9"));
    QByteArray png = encode(pattern(4, 4), "png");
    png = insertChunk(png, "IDAT", pngChunkOf("eXIf", bad));
    // sBIT is a chunk the cleaner keeps, so the loose block survives cleaning.
    png = insertChunk(png, "IEND", pngChunkOf("sBIT", loose));
    QTest::newRow("png, loose block in a kept chunk") << png;
    QTest::newRow("webp, loose block in a kept chunk") << riff(
        vp8x(0x08, 8, 8) + webpImageChunk(pattern(8, 8)) + webpChunk("EXIF", bad) + webpChunk("ABCD", loose));
  }
  void badExifHeaderKeepsNothingReadBack() {
    QFETCH(QByteArray, bytes);
    const MediaKeep keep = readMediaKeep(bytes);
    QVERIFY(!keep.orientation && !keep.dateTime);
    // Both upright settings must leave no facts that read back from the loose block.
    for (const bool upright : {false, true}) {
      const auto cleaned = cleanForTale(bytes, keep, upright);
      QVERIFY(cleaned);
      // Cleaning never changes the kind of file.
      QCOMPARE(mediaKind(cleaned->bytes), mediaKind(bytes));
      const MediaKeep back = readMediaKeep(cleaned->bytes);
      QCOMPARE(back.orientation, std::optional<int>());
      QCOMPARE(back.dateTime, std::optional<QString>());
      QCOMPARE(back.dateTimeOriginal, std::optional<QString>());
    }
    // What is kept still reads back: the block in its place wins over the loose bytes.
    MediaKeep kept;
    kept.orientation = 3;
    const auto cleaned = cleanForTale(bytes, kept, false);
    QVERIFY(cleaned);
    // The block written in its own place is read, not the loose bytes, so the kept orientation 3
    // comes back.
    QCOMPARE(readMediaKeep(cleaned->bytes).orientation, std::optional<int>(3));
  }

  // ---- every prefix ----

  void everyPrefixIsSafe_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("jpeg") << smallJpeg();
    QByteArray png = encode(pattern(6, 5), "png");
    png = insertChunk(png, "IDAT", pngChunkOf("iCCP", QByteArray("icc\0\0", 5) + zlibOf(fakeProfile(200))));
    png = insertChunk(png, "IEND", pngChunkOf("eXIf", exifTiff(2, "2000:01:01 00:00:00", "", kGpsText)));
    QTest::newRow("png") << png;
    // 0x2C sets the ICCP, EXIF and XMP flags, though only ICCP and EXIF chunks follow.
    QTest::newRow("webp") << riff(vp8x(0x2C, 8, 8) + webpChunk("ICCP", fakeProfile(31)) +
                                  webpImageChunk(pattern(8, 8)) +
                                  webpChunk("EXIF", exifTiff(4, "", "", "g")));
  }
  void everyPrefixIsSafe() {
    QFETCH(QByteArray, bytes);
    MediaKeep keep;
    keep.orientation = 2;
    keep.dateTime = "2001:01:01 01:01:01";
    keep.iccProfile = fakeProfile(100);
    int cleaned = 0;
    for (qsizetype n = 0; n <= bytes.size(); ++n) {
      // A copy of exactly n bytes, so that the sanitizer sees any read past it.
      const QByteArray prefix(bytes.constData(), n);
      const MediaKeep read = readMediaKeep(prefix);
      Q_UNUSED(read);
      // Most prefixes are refused; any that does clean must keep its kind. n % 2 alternates the
      // upright setting.
      if (const auto out = cleanForTale(prefix, keep, n % 2 == 0)) {
        ++cleaned;
        QCOMPARE(mediaKind(out->bytes), mediaKind(prefix));
      }
    }
    // The whole file must clean, so at least one prefix (itself) counted.
    QVERIFY(cleanForTale(bytes, keep));
    QVERIFY(cleaned >= 1);
    // And every byte set to each of the values that steer the readers.
    for (qsizetype i = 0; i < bytes.size(); ++i)
      for (const char value : {'\x00', '\x01', '\xFF'}) {
        QByteArray flipped = bytes;
        flipped[i] = value;
        const MediaKeep read = readMediaKeep(flipped);
        Q_UNUSED(read);
        if (const auto out = cleanForTale(flipped, keep))
          QCOMPARE(mediaKind(out->bytes), mediaKind(flipped));
      }
  }
};

QTEST_GUILESS_MAIN(TestMediaClean)
#include "test_media_clean.moc"
