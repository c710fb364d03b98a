// The video cleaner on box files built here and on real clips made by the ffmpeg program:
// user data goes, the media data and every chunk offset still line up (checked by
// decoding the clips before and after), and broken structures are refused.

#include "features/creator/media_clean.h"
#include "features/creator/media_clean_internal.h"
#include "media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace fixtures;

namespace {

// Builds a box with a 32-bit size that counts its own 8-byte header, so a 4-byte payload gives a
// 12-byte box whose size field reads 12.
QByteArray box(const QByteArray &type, const QByteArray &payload) {
  return be32(quint32(payload.size() + 8)) + type + payload;
}
// A size field of 1 means a 64-bit size follows the type; the header is then 16 bytes, so the
// stored size is the payload plus 16.
QByteArray box64(const QByteArray &type, const QByteArray &payload) {
  return be32(1) + type + be64(quint64(payload.size() + 16)) + payload;
}
// A full-box header of version and flags set to zero, then the entry count, then one 4-byte entry
// per offset; an empty list still gives a 16-byte table.
QByteArray stco(const QList<quint32> &offsets) {
  QByteArray p = be32(0) + be32(quint32(offsets.size()));
  for (quint32 o : offsets)
    p += be32(o);
  return box("stco", p);
}
// Same layout as stco, but each entry takes 8 bytes.
QByteArray co64(const QList<quint64> &offsets) {
  QByteArray p = be32(0) + be32(quint32(offsets.size()));
  for (quint64 o : offsets)
    p += be64(o);
  return box("co64", p);
}
// Always 32 bytes: 8 of header, 4 of major brand, 4 of minor version and 16 of compatible brands;
// the tests build positions on that fixed size.
QByteArray ftypBox() {
  return box("ftyp", "isom" + be32(512) + "isomiso2avc1mp41");
}
// `size` is the whole box: 8 for udta, 8 for the inner box and size - 16 of filler, so udta(1000)
// is exactly 1000 bytes, which is what the tests subtract from offsets; size must be at least 16.
QByteArray udta(int size) {
  return box("udta", box("\xA9xyz", QByteArray(size - 16, 'G')));
}

// A movie box with one track whose chunk tables hold the given offsets; `extra` goes
// into the track.
QByteArray movie(const QList<quint32> &offsets32, const QList<quint64> &offsets64,
                 const QByteArray &extra = {}, bool large = false) {
  // Box sizes here do not depend on the offset values, so a movie built with zero placeholders of
  // the same counts has the final size; the tests use that to place the media data before the real
  // offsets are known.
  const QByteArray stbl = box("stbl", box("stsd", QByteArray(16, 's')) + stco(offsets32) + co64(offsets64));
  const QByteArray trak =
      box("trak", box("tkhd", QByteArray(12, 't')) + extra + box("mdia", box("minf", stbl)));
  const QByteArray payload = box("mvhd", QByteArray(20, 'm')) + trak;
  // The 64-bit form is 8 bytes longer than the 32-bit one for the same payload.
  return large ? box64("moov", payload) : box("moov", payload);
}

// The 16-byte extended type that xmpBox writes after "uuid"; the real-clip test checks that it no
// longer appears after cleaning.
const QByteArray xmpId = QByteArray::fromHex("BE7ACFCB97A942E89C71999491E3AFAC");
QByteArray xmpBox(const QByteArray &packet) {
  return box("uuid", xmpId + packet);
}

// Reads `width` bytes big-endian starting at `at`; at + width must lie within `bytes`.
quint64 beAt(const QByteArray &bytes, qsizetype at, int width) {
  quint64 v = 0;
  for (int b = 0; b < width; ++b)
    v = v << 8 | quint8(bytes[at + b]);
  return v;
}

// One top-level box as the walk found it: its four-character type, where it starts and the size it
// declares.
struct Top {
  QByteArray type;
  qsizetype offset = 0;
  qsizetype size = 0;
};
// The top-level boxes of a file of 32-bit box sizes.
QList<Top> topBoxes(const QByteArray &file) {
  QList<Top> out;
  // Steps box to box by declared size; a size of 0 or 1 stops the walk like any size under 8, so
  // 64-bit and to-the-end boxes end the list, and a tail shorter than 8 bytes is ignored.
  for (qsizetype p = 0; p + 8 <= file.size();) {
    const qsizetype size = qsizetype(beAt(file, p, 4));
    if (size < 8)
      break;
    out.append({file.mid(p + 4, 4), p, size});
    p += size;
  }
  return out;
}
QList<QByteArray> typesOf(const QList<Top> &boxes) {
  QList<QByteArray> out;
  for (const Top &b : boxes)
    out.append(b.type);
  return out;
}
// The start of the first box of the type at or after `from`.
qsizetype find(const QByteArray &file, const QByteArray &type, qsizetype from = 0) {
  // The type sits 4 bytes after the box start; a type that is not found gives -5, so callers rely
  // on it being present.
  return file.indexOf(type, from) - 4;
}

// The entries of every stco and co64 table, in file order.
QList<quint64> offsetsIn(const QByteArray &file) {
  QList<quint64> out;
  // Only the first stco and the first co64 are read, so the result lists the stco entries and then
  // the co64 entries.
  for (const char *type : {"stco", "co64"}) {
    const qsizetype at = file.indexOf(type);
    if (at < 0)
      continue;
    const bool wide = QByteArray(type) == "co64";
    // `at` points at the type, so version and flags take at + 4 to at + 7, the entry count takes
    // at + 8 to at + 11 and the entries start at at + 12.
    const qsizetype count =
        qsizetype(quint32(quint8(file[at + 8])) << 24 | quint32(quint8(file[at + 9])) << 16 |
                  quint32(quint8(file[at + 10])) << 8 | quint8(file[at + 11]));
    for (qsizetype i = 0; i < count; ++i) {
      quint64 v = 0;
      for (int b = 0; b < (wide ? 8 : 4); ++b)
        v = v << 8 | quint8(file[at + 12 + i * (wide ? 8 : 4) + b]);
      out.append(v);
    }
  }
  return out;
}

// Keeps only the cleaned bytes, dropping the extension, so tests can compare the result directly
// with expected files.
std::optional<QByteArray> clean(const QByteArray &bytes) {
  const auto out = cleanForTale(bytes);
  if (!out)
    return std::nullopt;
  return out->bytes;
}

// ---- real clips ----

bool writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  // True only if the whole buffer was written; writing an empty buffer creates an empty file,
  // which the tests use to put an output file in place before cleaning.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path) {
  QFile file(path);
  // A file that cannot be opened reads as empty, the same as an empty file.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Adds `shift` to every chunk offset of the movie box at `at` in a real file (tables of
// the usual nesting only), in place.
void shiftOffsets(QByteArray &file, qsizetype start, qsizetype end, qint64 shift) {
  qsizetype p = start;
  while (p + 8 <= end) {
    const quint32 size = quint32(quint8(file[p])) << 24 | quint32(quint8(file[p + 1])) << 16 |
                         quint32(quint8(file[p + 2])) << 8 | quint8(file[p + 3]);
    const QByteArray type = file.mid(p + 4, 4);
    // A size under 8 would make the walk stop advancing, so the walk ends there.
    if (size < 8)
      return;
    if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl") {
      shiftOffsets(file, p + 8, p + size, shift);
    } else if (type == "stco") {
      // The entry count follows the 8-byte header and the 4 bytes of version and flags; entries
      // start at p + 16.
      const QByteArray head = file.mid(p + 12, 4);
      const quint32 n = quint32(quint8(head[0])) << 24 | quint32(quint8(head[1])) << 16 |
                        quint32(quint8(head[2])) << 8 | quint8(head[3]);
      for (quint32 i = 0; i < n; ++i) {
        const qsizetype at = p + 16 + qsizetype(i) * 4;
        const quint32 v = quint32(quint8(file[at])) << 24 | quint32(quint8(file[at + 1])) << 16 |
                          quint32(quint8(file[at + 2])) << 8 | quint8(file[at + 3]);
        // be32 writes exactly 4 bytes, so the replacement keeps the file length and every later
        // position; the sum is cut to 32 bits.
        file.replace(at, 4, be32(quint32(v + shift)));
      }
    }
    p += size;
  }
}

// The five layouts of the same one-second clip that the real-clip tests feed to the cleaner.
struct Clips {
  QByteArray moovFirst, mdatFirst, mdatMoovMdat, xmpBeforeData, fragmented;
};

std::optional<Clips> makeClips(const QString &folder) {
  // One ffmpeg run: a 96x64 test pattern at 10 frames a second plus a 440 Hz tone, both lasting
  // one second, with a title and a location tag that the tests later look for in the output.
  const auto make = [&](const QString &name, const QString &flags) -> std::optional<QByteArray> {
    QStringList args{"-nostdin",
                     "-v",
                     "error",
                     "-f",
                     "lavfi",
                     "-i",
                     "testsrc=size=96x64:rate=10:duration=1",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=440:duration=1",
                     "-c:v",
                     "libx264",
                     "-preset",
                     "ultrafast",
                     "-c:a",
                     "aac",
                     "-metadata",
                     "title=SecretTitle",
                     "-metadata",
                     "location=+51.4779-000.0015/"};
    if (!flags.isEmpty())
      args << "-movflags" << flags;
    const QString path = QDir(folder).filePath(name);
    args << "-y" << path;
    if (!run("ffmpeg", args).ok)
      return std::nullopt;
    return readFile(path);
  };
  // With +faststart the movie box comes before the media data; without flags it follows the data,
  // which becomes the mdat-first clip.
  const auto first = make("first.mp4", "+faststart"), last = make("last.mp4", {});
  // Fragments that name their data by absolute position, and a random access table.
  const auto fragmented = make("fragmented.mp4", "+frag_keyframe+empty_moov");
  if (!first || !last || !fragmented)
    return std::nullopt;
  // Fields take values in declaration order: movie first, data first, two layouts filled in below,
  // then the fragmented clip.
  Clips clips{*first, *last, {}, {}, *fragmented};
  // Media data on both sides of the movie box: a filler "mdat" goes in after "ftyp", and
  // the offsets into the real media data move with it.
  const qsizetype moovAt = first->indexOf("moov") - 4;
  const QByteArray filler = box("mdat", QByteArray(1000, 'f'));
  QByteArray both = *first;
  const qsizetype moovSize =
      qsizetype(quint32(quint8(both[moovAt])) << 24 | quint32(quint8(both[moovAt + 1])) << 16 |
                quint32(quint8(both[moovAt + 2])) << 8 | quint8(both[moovAt + 3]));
  // Offsets are shifted before the insert, while moovAt still marks the movie box; the 1008-byte
  // filler then moves the movie box and the media data after it by 1008, so every stco entry must
  // grow by that much.
  shiftOffsets(both, moovAt, moovAt + moovSize, filler.size());
  both.insert(moovAt, filler);
  clips.mdatMoovMdat = both;
  // An XMP packet between the movie box and the media data, as some editors write it.
  const QByteArray xmp = xmpBox("<x:xmpmeta>GPS 51.4779 Creator</x:xmpmeta>");
  QByteArray tagged = *first;
  // The movie box stays where it is and only the media data after it moves, by the size of the XMP
  // box, so the same range is shifted before the box is inserted right after the movie.
  shiftOffsets(tagged, moovAt, moovAt + moovSize, xmp.size());
  tagged.insert(moovAt + moovSize, xmp);
  clips.xmpBeforeData = tagged;
  return clips;
}

// Every decoded frame's checksum, or none when the file does not decode cleanly.
std::optional<QByteArray> frameSums(const QString &path) {
  const Ran ran = run("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "framemd5", "-"});
  // Any message at error level counts as a failed decode, even when ffmpeg exits successfully.
  if (!ran.ok || !ran.err.trimmed().isEmpty())
    return std::nullopt;
  QByteArray lines;
  // Lines starting with '#' are framemd5 header lines; dropping them leaves only the per-frame
  // lines to compare before and after.
  for (const QByteArray &line : ran.out.split('\n'))
    if (!line.startsWith('#'))
      lines += line + '\n';
  return lines;
}

} // namespace

// Each slot builds or generates a file, cleans it in memory or from file to file, and checks which
// boxes remain and where the chunk offsets point.
class TestVideoClean : public QObject {
  Q_OBJECT

private slots:
  void movieFirstMovesOffsetsPastIt() {
    // Worked example: ftyp is 32 bytes and this movie, with its 1000-byte udta, is 1172, so mdatAt
    // is 1204 and the first offset is 1212; removing udta pulls the data back to 212.
    const qsizetype movieSize = movie({0, 0, 0}, {0, 0}, udta(1000)).size();
    const quint32 mdatAt = quint32(ftypBox().size() + movieSize);
    const QList<quint32> o32{mdatAt + 8, mdatAt + 100, mdatAt + 400};
    const QList<quint64> o64{mdatAt + 8ull, mdatAt + 250ull};
    const QByteArray mdat = box("mdat", QByteArray(500, 'd'));
    const QByteArray file = ftypBox() + movie(o32, o64, udta(1000)) + mdat;
    const auto out = clean(file);
    QVERIFY(out);
    QCOMPARE(out->size(), file.size() - 1000);
    QVERIFY(!out->contains("\xA9xyz"));
    QCOMPARE(offsetsIn(*out), (QList<quint64>{mdatAt + 8 - 1000, mdatAt + 100 - 1000, mdatAt + 400 - 1000,
                                              mdatAt + 8ull - 1000, mdatAt + 250ull - 1000}));
    QVERIFY(out->endsWith(mdat));
    // The whole result must equal a movie built without udta and with the lowered offsets, so
    // nothing else in the movie may change.
    QCOMPARE(*out, ftypBox() +
                       movie({mdatAt + 8 - 1000, mdatAt + 100 - 1000, mdatAt + 400 - 1000},
                             {mdatAt + 8ull - 1000, mdatAt + 250ull - 1000}) +
                       mdat);
  }

  // Removing data that follows the media data moves none of the chunks, so the offsets stay as
  // they are; at is 32 + 8 = 40.
  void movieLastKeepsOffsets() {
    const QByteArray mdat = box("mdat", QByteArray(300, 'd'));
    const quint32 at = quint32(ftypBox().size() + 8);
    const QByteArray file = ftypBox() + mdat + movie({at, at + 100}, {at + 200ull}, udta(1000));
    const auto out = clean(file);
    QVERIFY(out);
    QCOMPARE(*out, ftypBox() + mdat + movie({at, at + 100}, {at + 200ull}));
  }

  void mediaDataOnBothSides() {
    // Offsets into the first media data stay; offsets into the second move.
    const QByteArray first = box("mdat", QByteArray(200, 'a'));
    const quint32 a = quint32(ftypBox().size() + 8);
    // b points just past the header of the second mdat, which follows the movie, so it drops by
    // the 1000 bytes of udta while a stays at 40.
    const quint32 b = quint32(ftypBox().size() + first.size() + movie({0, 0}, {0}, udta(1000)).size() + 8);
    const QByteArray second = box("mdat", QByteArray(200, 'b'));
    const QByteArray file = ftypBox() + first + movie({a, b}, {b + 50ull}, udta(1000)) + second;
    const auto out = clean(file);
    QVERIFY(out);
    QCOMPARE(offsetsIn(*out), (QList<quint64>{a, b - 1000, b + 50ull - 1000}));
  }

  void largeMovieHeaderBecomesSmall() {
    const QByteArray mdat = box("mdat", QByteArray(64, 'd'));
    // `at` counts the 16-byte movie header; rewritten with an 8-byte header, the movie pulls the
    // media data back by 8.
    const quint32 at = quint32(ftypBox().size() + movie({0}, {}, {}, true).size() + 8);
    const QByteArray file = ftypBox() + movie({at}, {}, {}, true) + mdat;
    const auto out = clean(file);
    QVERIFY(out);
    QCOMPARE(*out, ftypBox() + movie({at - 8}, {}) + mdat);
  }

  void whatIsRemovedAndWhatStays() {
    // A udta nested in a sample description is not among the boxes the cleaner removes, so its
    // text must survive.
    const QByteArray described = box("stsd", box("udta", "kept inside a sample description"));
    const QByteArray trakMeta = box("meta", "track meta");
    // An empty chunk table means no offset has to move in this test.
    const QByteArray stbl = box("stbl", described + stco({}));
    const QByteArray moov =
        box("moov", box("mvhd", QByteArray(8, 'm')) + box("udta", "movie udta") + xmpBox("movie xmp") +
                        box("trak", trakMeta + box("uuid", QByteArray(16, 'u') + "other uuid") +
                                        box("mdia", box("minf", stbl))));
    const QByteArray file =
        ftypBox() + moov + box("meta", "top-level meta") + xmpBox("top-level xmp") + box("mdat", "x");
    const auto out = clean(file);
    QVERIFY(out);
    for (const char *gone : {"movie udta", "track meta", "movie xmp", "top-level meta", "top-level xmp"})
      QVERIFY2(!out->contains(gone), gone);
    QVERIFY(out->contains("kept inside a sample description"));
    QVERIFY(out->contains("other uuid")); // only XMP is known to be metadata inside the movie
  }

  void cleanFileComesOutTheSame() {
    const QByteArray file = ftypBox() + movie({100}, {200}) + box("mdat", QByteArray(40, 'd'));
    // value_or("none") makes a refusal show up as a mismatch instead of a crash.
    QCOMPARE(clean(file).value_or("none"), file);
  }

  // XMP and every other top-level box that playback does not need go, wherever they sit;
  // every chunk offset still points at its own bytes.
  void topLevelMetadataGoes_data() {
    // The kinds that are not ftyp, moov or data are metadata or padding boxes, so only ftyp, moov
    // and mdat should remain in their original order.
    QTest::addColumn<QList<QByteArray>>("layout"); // top-level boxes in order; "data" is the media
    QTest::addColumn<bool>("udtaInMovie");
    const QList<QByteArray> all{"xmp", "meta", "udta", "free", "skip", "uuid", "pdin", "wide"};
    // The udta column decides whether the movie also carries a udta, which changes the movie size
    // and every shift.
    QTest::newRow("before the movie") << QList<QByteArray>{"ftyp", "xmp", "meta", "moov", "data"} << true;
    QTest::newRow("between movie and data")
        << QList<QByteArray>{"ftyp", "moov", "xmp", "free", "uuid", "data"} << false;
    QTest::newRow("movie last") << QList<QByteArray>{"ftyp", "udta", "data", "xmp", "moov", "skip"} << true;
    QTest::newRow("data on both sides")
        << QList<QByteArray>{"ftyp", "pdin", "data", "xmp", "moov", "wide", "data", "meta"} << true;
    // Every kind before, between and after the movie and the data, with repeats of each type.
    QTest::newRow("every kind") << (QList<QByteArray>{"ftyp"} + all + QList<QByteArray>{"moov"} + all +
                                    QList<QByteArray>{"data"} + all)
                                << true;
  }
  void topLevelMetadataGoes() {
    QFETCH(QList<QByteArray>, layout);
    QFETCH(bool, udtaInMovie);
    // Each media data box holds three marked chunks; the tables name them by position.
    int chunk = 0;
    // Markers run CHUNK100, CHUNK101 and so on, 8 bytes each; the fillers of 17, 18 and 19 bytes
    // before them keep the chunks at uneven positions.
    const auto marker = [](int n) { return QByteArray("CHUNK") + QByteArray::number(100 + n); };
    QList<QByteArray> pieces;
    QList<QByteArray> markers;
    for (const QByteArray &kind : layout) {
      if (kind == "xmp")
        pieces.append(xmpBox("<x:xmpmeta>GPS 51.4779 Creator</x:xmpmeta>"));
      else if (kind == "ftyp")
        pieces.append(ftypBox());
      else if (kind == "moov")
        pieces.append(QByteArray()); // filled in below, once the offsets are known
      else if (kind == "data") {
        QByteArray payload;
        for (int i = 0; i < 3; ++i) {
          payload += QByteArray(17 + i, 'p') + marker(chunk);
          markers.append(marker(chunk++));
        }
        pieces.append(box("mdat", payload));
      } else if (kind == "uuid")
        pieces.append(box("uuid", QByteArray(16, 'v') + "vendor data"));
      else
        pieces.append(box(kind, kind + " secret"));
    }
    const qsizetype movieAt = layout.indexOf("moov");
    const QByteArray extra = udtaInMovie ? udta(300) : QByteArray();
    // The placeholder holds as many stco entries as markers less one, plus one co64 entry, so it
    // has the final movie's size and the marker positions found below are final.
    const qsizetype movieSize = movie(QList<quint32>(markers.size() - 1, 0), {0}, extra).size();
    // Zero bytes contain no "CHUNK", so indexOf finds only the real markers.
    pieces[movieAt] = QByteArray(movieSize, '\0');
    const QByteArray sized = pieces.join();
    QList<quint32> o32;
    for (const QByteArray &m : markers)
      o32.append(quint32(sized.indexOf(m)));
    // The last chunk is named through the 64-bit table.
    const quint64 last = o32.takeLast();
    pieces[movieAt] = movie(o32, {last}, extra);
    const QByteArray file = pieces.join();
    // Confirms the placeholder had the final size, so the offsets found in `sized` still hold in
    // `file`.
    QCOMPARE(file.size(), sized.size());
    // The fixture itself must be right before the cleaner is judged.
    for (const quint64 o : offsetsIn(file))
      QVERIFY(file.mid(qsizetype(o), 5) == "CHUNK");

    const auto out = clean(file);
    QVERIFY(out);
    QList<QByteArray> expected;
    for (const QByteArray &kind : layout)
      if (kind == "ftyp" || kind == "moov" || kind == "data")
        expected.append(kind == "data" ? QByteArray("mdat") : kind);
    QCOMPARE(typesOf(topBoxes(*out)), expected);
    // Covers the XMP text, the "secret" payloads, the vendor uuid data and the udta inner type.
    for (const char *gone : {"GPS", "secret", "vendor data", "xmpmeta", "\xA9xyz"})
      QVERIFY2(!out->contains(gone), gone);
    const QList<quint64> offsets = offsetsIn(*out);
    QCOMPARE(offsets.size(), markers.size());
    // Each offset must still land on its own marker after the boxes ahead of it have gone.
    for (qsizetype i = 0; i < offsets.size(); ++i)
      QCOMPARE(out->mid(qsizetype(offsets[i]), markers[i].size()), markers[i]);

    // The same from file to file.
    QTemporaryDir dir;
    // The output file is created empty first, so the check below shows that it gets overwritten.
    QVERIFY(writeFile(dir.filePath("in.mp4"), file) && writeFile(dir.filePath("out.mp4"), {}));
    QCOMPARE(cleanVideoFile(dir.filePath("in.mp4"), dir.filePath("out.mp4")), std::optional<QString>(".mp4"));
    QCOMPARE(readFile(dir.filePath("out.mp4")), *out);
  }

  // A fragmented file keeps its index and fragments; the absolute positions in them (a
  // fragment's base, the random access table, the segment index's ranges) follow the
  // boxes that moved, relative ones stay right because nothing drops out between a
  // fragment and its data.
  void fragmentedFileKeepsItsPositions() {
    const QByteArray xmp = xmpBox("<x:xmpmeta>GPS</x:xmpmeta>");
    const QByteArray moov =
        box("moov", box("mvhd", QByteArray(20, 'm')) + box("mvex", box("trex", QByteArray(24, 'x'))) +
                        box("trak", box("mdia", box("minf", box("stbl", stco({}))))) + udta(200));
    // tfhd flag 1 means an 8-byte base data offset follows the track ID; flag 0x020000 means
    // offsets count from the start of the moof; the trun flag 1 means a data offset follows the
    // sample count.
    const auto fragment = [](quint32 flags, quint64 base, qint32 dataOffset) {
      QByteArray tfhd = be32(flags) + be32(1);
      if (flags & 1)
        tfhd += be64(base);
      const QByteArray trun = be32(1) + be32(1) + be32(quint32(dataOffset));
      return box("moof", box("mfhd", be32(0) + be32(1)) + box("traf", box("tfhd", tfhd) + box("trun", trun)));
    };
    const QByteArray data1 = box("mdat", "FRAG-ONE-DATA"), data2 = box("mdat", "FRAG-TWO-DATA");
    // Sizes do not depend on the base or offset values, so dummy values give the final moof sizes.
    const qsizetype moofSize = fragment(1, 0, 0).size(), moofRelSize = fragment(0x020000, 0, 0).size();
    const QByteArray emsg = box("emsg", "event secret");
    // Layout: ftyp moov xmp sidx emsg moof(absolute base) mdat xmp moof(relative) mdat mfra
    const qsizetype sidxSize = 8 + 4 + 4 + 4 + 4 + 4 + 2 + 2 + 2 * 12;
    const qsizetype sidxAt = ftypBox().size() + moov.size() + xmp.size();
    const qsizetype emsgAt = sidxAt + sidxSize;
    const qsizetype moof1At = emsgAt + emsg.size();
    const qsizetype moof2At = moof1At + moofSize + data1.size() + xmp.size();
    const qsizetype mfraAt = moof2At + moofRelSize + data2.size();
    // A data offset of moofSize + 8 reaches past the mdat header that directly follows the
    // fragment.
    const QByteArray moof1 = fragment(1, quint64(moof1At), qint32(moofSize + 8));
    const QByteArray moof2 = fragment(0x020000, 0, qint32(moofRelSize + 8));
    // The index's first range starts at the event message and runs to the second fragment.
    const QByteArray sidx = box("sidx", be32(0) + be32(1) + be32(1000) + be32(0) + be32(0) + be16(0) +
                                            be16(2) + be32(quint32(moof2At - emsgAt)) + be32(10) + be32(0) +
                                            be32(quint32(mfraAt - moof2At)) + be32(10) + be32(0));
    QCOMPARE(sidx.size(), sidxSize);
    // The lengths field of 0 makes each traf, trun and sample number one byte ("\1\1\1"); each of
    // the two entries holds a 4-byte time, a 4-byte moof position and those 3 bytes.
    const QByteArray tfra =
        box("tfra", be32(0) + be32(1) + be32(0) + be32(2) + be32(0) + be32(quint32(moof1At)) + "\1\1\1" +
                        be32(10) + be32(quint32(moof2At)) + "\1\1\1");
    // mfro holds the whole mfra size: the tfra, 16 bytes of mfro and 8 of mfra header, hence
    // tfra.size() + 24.
    const QByteArray mfra = box("mfra", tfra + box("mfro", be32(0) + be32(quint32(tfra.size() + 24))));
    const QByteArray file = ftypBox() + moov + xmp + sidx + emsg + moof1 + data1 + xmp + moof2 + data2 + mfra;
    QCOMPARE(file.mid(moof1At + moofSize + 8, 8), QByteArray("FRAG-ONE"));

    const auto out = clean(file);
    QVERIFY(out);
    const QList<Top> top = topBoxes(*out);
    QCOMPARE(typesOf(top),
             (QList<QByteArray>{"ftyp", "moov", "sidx", "moof", "mdat", "moof", "mdat", "mfra"}));
    QVERIFY(!out->contains("GPS") && !out->contains("event secret"));
    const qsizetype newMoof1 = top[3].offset, newMoof2 = top[5].offset, newMfra = top[7].offset;
    // First fragment: its absolute base is its own new start, and base + offset is its data.
    const qsizetype tfhdAt = find(*out, "tfhd", newMoof1);
    // In tfhd the base follows 8 bytes of header, 4 of version and flags and 4 of track ID.
    const quint64 base = beAt(*out, tfhdAt + 16, 8);
    QCOMPARE(base, quint64(newMoof1));
    const qsizetype trunAt = find(*out, "trun", newMoof1);
    // In trun the data offset follows header, version and flags, and sample count, also at byte
    // 16.
    QCOMPARE(out->mid(qsizetype(base + beAt(*out, trunAt + 16, 4)), 8), QByteArray("FRAG-ONE"));
    // Second fragment: addressed from its own start, unchanged and still right.
    const qsizetype trun2At = find(*out, "trun", newMoof2);
    QCOMPARE(out->mid(newMoof2 + qsizetype(beAt(*out, trun2At + 16, 4)), 8), QByteArray("FRAG-TWO"));
    // The random access table names the fragments' new starts.
    const qsizetype tfraAt = find(*out, "tfra", newMfra);
    // The first moof position sits after 8 of header, 4 each of version and flags, track ID,
    // lengths and count, and 4 of time; the second is 11 bytes later at 39.
    QCOMPARE(beAt(*out, tfraAt + 28, 4), quint64(newMoof1));
    QCOMPARE(beAt(*out, tfraAt + 39, 4), quint64(newMoof2));
    // The index's ranges: from its end to the first fragment (the event message is gone),
    // then to the second fragment and to the random access table.
    const qsizetype anchor = top[2].offset + top[2].size;
    // The first offset sits at byte 24 of the sidx and counts from the sidx end, so a value of 0
    // now reaches the first fragment because the event message before it is gone.
    const qsizetype firstAt = anchor + qsizetype(beAt(*out, top[2].offset + 24, 4));
    QCOMPARE(firstAt, newMoof1);
    // The top bit of each reference word is the reference type; the lower 31 bits are the size, at
    // bytes 32 and 44.
    const qsizetype secondAt = firstAt + qsizetype(beAt(*out, top[2].offset + 32, 4) & 0x7FFFFFFF);
    QCOMPARE(secondAt, newMoof2);
    QCOMPARE(secondAt + qsizetype(beAt(*out, top[2].offset + 44, 4) & 0x7FFFFFFF), newMfra);

    // Something that cannot go without breaking a fragment's relative addressing: refused.
    const QByteArray between = ftypBox() + moov + moof2 + xmp + data2;
    QVERIFY(!clean(between));
  }

  void extensionFollowsTheBrand_data() {
    QTest::addColumn<QByteArray>("ftyp");
    QTest::addColumn<QString>("extension");
    QTest::newRow("mp4") << ftypBox() << ".mp4";
    QTest::newRow("quicktime") << box("ftyp", "qt  " + be32(512) + "qt  ") << ".mov";
    // A heic brand gets no extension, in memory or from file to file.
    QTest::newRow("heic is not cleaned") << box("ftyp", "mif1" + be32(0) + "heic") << "";
  }
  void extensionFollowsTheBrand() {
    QFETCH(QByteArray, ftyp);
    QFETCH(QString, extension);
    const QByteArray file = ftyp + movie({}, {}, udta(64)) + box("mdat", "x");
    const auto out = cleanForTale(file);
    // A refused file compares as an empty extension.
    QCOMPARE(out ? out->extension : QString(), extension);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("in"), file) && writeFile(dir.filePath("out"), {}));
    QCOMPARE(cleanVideoFile(dir.filePath("in"), dir.filePath("out")).value_or(QString()), extension);
  }

  void refused_data() {
    QTest::addColumn<QByteArray>("file");
    const QByteArray mdat = box("mdat", QByteArray(16, 'd'));
    QTest::newRow("no movie box") << ftypBox() + mdat;
    QTest::newRow("compressed movie") << ftypBox() + box("moov", box("cmov", "zz")) + mdat;
    QTest::newRow("two movie boxes") << ftypBox() + movie({}, {}) + mdat + movie({}, {});
    QTest::newRow("trailing partial box") << ftypBox() + movie({}, {}) + mdat + QByteArray(7, '\0');
    QTest::newRow("box past the end") << ftypBox() + movie({}, {}) + mdat.chopped(1);
    QTest::newRow("child past its container")
        << ftypBox() + box("moov", be32(100) + "trak" + QByteArray(8, 't')) + mdat;
    // The table claims five entries but holds one.
    QByteArray shortTable = box("stco", be32(0) + be32(5) + be32(1));
    QTest::newRow("offset table past its box")
        << ftypBox() +
               box("moov", box("trak", box("mdia", box("minf", box("stbl", shortTable)))) + udta(100)) + mdat;
    QByteArray nested = box("stbl", stco({}));
    for (int i = 0; i < 40; ++i)
      nested = box("trak", nested);
    QTest::newRow("containers nested 40 deep") << ftypBox() + box("moov", nested) + mdat;
    // A 64-bit size of 12 is smaller than the 16-byte header it belongs to.
    QTest::newRow("64-bit size below its header") << ftypBox() + be32(1) + "moov" + be64(12) + mdat;
    // Index boxes whose positions must move but whose tables are cut short.
    const QByteArray shrinking = ftypBox() + movie({}, {}, udta(64));
    QTest::newRow("empty segment index") << shrinking + box("sidx", "") + mdat;
    QTest::newRow("segment index cut short")
        << shrinking + box("sidx", be32(0) + be32(1) + be32(1000)) + mdat;
    QTest::newRow("random access table cut short")
        << shrinking + mdat + box("mfra", box("tfra", be32(0) + be32(1)));
    QTest::newRow("fragment base past its box")
        << shrinking + box("moof", box("traf", box("tfhd", be32(1) + be32(1) + be32(0)))) + mdat;
  }
  void refused() {
    QFETCH(QByteArray, file);
    QVERIFY(!clean(file));
  }

  void movieSizeLimit() {
    const auto withMovieOf = [](qint64 size) {
      // The free box is size - 8 bytes and the movie 8 more, so the movie box is exactly `size`
      // bytes; the limit is accepted and one byte over it is refused.
      return ftypBox() + box("moov", box("free", QByteArray(qsizetype(size - 16), '\0'))) + box("mdat", "x");
    };
    QVERIFY(clean(withMovieOf(kMaxMovieBox)));
    QVERIFY(!clean(withMovieOf(kMaxMovieBox + 1)));
  }

  void fileToFileMatchesInMemory() {
    QTemporaryDir dir;
    // More than 3 MiB of media data, with the second chunk 2,000,000 bytes into it.
    const QByteArray mdat = box("mdat", QByteArray(3 * 1024 * 1024 + 5, 'd')); // more than one copy piece
    const quint32 at = quint32(ftypBox().size() + movie({0}, {}, udta(500)).size() + 8);
    const QByteArray file = ftypBox() + movie({at, at + 2000000}, {}, udta(500)) + mdat;
    QVERIFY(writeFile(dir.filePath("in.mp4"), file));
    QVERIFY(writeFile(dir.filePath("out.mp4"), {}));
    QCOMPARE(cleanVideoFile(dir.filePath("in.mp4"), dir.filePath("out.mp4")), std::optional<QString>(".mp4"));
    QCOMPARE(readFile(dir.filePath("out.mp4")), *clean(file));

    // A refused file leaves no output behind.
    QVERIFY(writeFile(dir.filePath("bad.mp4"), file.chopped(3)));
    QVERIFY(writeFile(dir.filePath("bad-out.mp4"), {}));
    QVERIFY(!cleanVideoFile(dir.filePath("bad.mp4"), dir.filePath("bad-out.mp4")));
    // The empty output written above must be deleted after the refusal.
    QVERIFY(!QFile::exists(dir.filePath("bad-out.mp4")));
    // A missing input is refused as well.
    QVERIFY(!cleanVideoFile(dir.filePath("missing.mp4"), dir.filePath("x.mp4")));
  }

  void realClipsStillPlay() {
    // The clips come from ffmpeg and the tags are read with ffprobe, so without them the test is
    // skipped.
    if (!have("ffmpeg") || !have("ffprobe"))
      QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    const auto clips = makeClips(dir.path());
    QVERIFY(clips);
    const QList<std::pair<const char *, QByteArray>> files{{"moov-first", clips->moovFirst},
                                                           {"mdat-first", clips->mdatFirst},
                                                           {"mdat-moov-mdat", clips->mdatMoovMdat},
                                                           {"xmp-before-data", clips->xmpBeforeData},
                                                           {"fragmented", clips->fragmented}};
    for (const auto &[name, bytes] : files) {
      const QString in = dir.filePath(QString(name) + ".mp4"),
                    out = dir.filePath(QString(name) + "-clean.mp4");
      QVERIFY(writeFile(in, bytes));
      QVERIFY2(bytes.contains("SecretTitle"), name);
      const auto before = frameSums(in);
      QVERIFY2(before, name); // the fixture itself decodes

      QVERIFY(writeFile(out, {}));
      QCOMPARE(cleanVideoFile(in, out), std::optional<QString>(".mp4"));
      const QByteArray cleaned = readFile(out);
      // The file-to-file result must match the in-memory one byte for byte.
      QCOMPARE(cleaned, clean(bytes).value_or("none"));
      QVERIFY2(!cleaned.contains("SecretTitle") && !cleaned.contains("51.4779") && !cleaned.contains(xmpId),
               name);
      QVERIFY2(cleaned.size() < bytes.size(), name);
      // Equal frame checksums show that every chunk offset still reaches the same media bytes.
      QCOMPARE(frameSums(out), before);

      const Ran probe =
          run("ffprobe", {"-v", "error", "-show_entries", "format_tags:stream_tags", "-of", "json", out});
      QVERIFY(probe.ok);
      QVERIFY2(!probe.out.contains("SecretTitle") && !probe.out.contains("location"), probe.out.constData());
    }
  }

  void everyPrefixIsSafe() {
    // Placeholder offsets give the final movie size; the 64-bit free box at the end puts a
    // large-size header at the tail of the file.
    const quint32 at = quint32(ftypBox().size() + movie({0}, {0}, udta(40)).size() + 8);
    QList<QByteArray> files{ftypBox() + movie({at}, {at + 4ull}, udta(40)) +
                            box("mdat", QByteArray(32, 'd')) + box64("free", "x")};
    QTemporaryDir dir;
    if (have("ffmpeg")) {
      if (const auto clips = makeClips(dir.path()))
        files.append(clips->moovFirst);
    }
    for (const QByteArray &file : files) {
      // Every prefix, from empty to whole, is cleaned: it may be refused, but any output of a
      // short prefix must keep the mediaKind of that prefix.
      for (qsizetype n = 0; n <= file.size(); ++n) {
        const QByteArray prefix(file.constData(), n);
        const auto out = cleanForTale(prefix);
        if (out)
          QVERIFY(n == file.size() || mediaKind(out->bytes) == mediaKind(prefix));
      }
      // The whole file must always be accepted.
      QVERIFY(cleanForTale(file));
    }
  }
};

// Runs the test class with a non-GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestVideoClean)
#include "test_video_clean.moc"
