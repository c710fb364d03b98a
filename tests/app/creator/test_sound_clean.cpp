// The sound cleaner on tag layouts built here and on real clips made by the ffmpeg
// program: the tags go, the sound stays byte for byte (checked by decoding before and
// after), other kinds come back as they are and broken tags are refused.

#include "features/creator/media_clean.h"
#include "media_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

using namespace fixtures;

namespace {

// Encodes v as the four-byte sync-safe size ID3v2 uses: seven bits per byte, highest first, so no
// byte has its top bit set; 300 becomes 00 00 02 2C.
QByteArray syncSafe(quint32 v) {
  QByteArray out;
  for (int shift = 21; shift >= 0; shift -= 7)
    out.append(char(v >> shift & 0x7F));
  return out;
}
// Builds an ID3v2 tag: "ID3", major version, revision 0, flags and the body's size, which leaves
// out header and footer. The 0x10 flag marks a footer, which repeats the header as "3DI".
QByteArray id3v2(const QByteArray &body, quint8 major = 3, bool footer = false) {
  const QByteArray head =
      QByteArray("ID3") + char(major) + '\0' + char(footer ? 0x10 : 0) + syncSafe(body.size());
  QByteArray tag = head + body;
  if (footer)
    tag += QByteArray("3DI") + char(major) + '\0' + char(0x10) + syncSafe(body.size());
  return tag;
}
// A 128-byte ID3v1 tag: "TAG", three 30-byte fields, a four-byte year, a 30-byte field and one
// genre byte, with readable text so a leftover would show.
QByteArray id3v1() {
  return "TAG" + QByteArray("Secret title").leftJustified(30, '\0') +
         QByteArray("Artist").leftJustified(30, '\0') + QByteArray(30, '\0') + "2024" + QByteArray(30, '\0') +
         char(12);
}
// Builds an APE tag around the item bytes with one item counted: items, then a 32-byte footer, and
// a 32-byte header in front when header is set. The size field counts items and footer, not the
// header.
QByteArray ape(const QByteArray &items, bool header) {
  const quint32 size = quint32(items.size() + 32);
  // Both copies carry the same size; the top flag bit says the tag has a header, and the
  // 0x20000000 bit marks the copy that is the header itself.
  const auto part = [&](bool isHeader) {
    return QByteArray("APETAGEX") + le32(2000) + le32(size) + le32(1) +
           le32((header ? 0x80000000u : 0) | (isHeader ? 0x20000000u : 0)) + QByteArray(8, '\0');
  };
  return (header ? part(true) : QByteArray()) + items + part(false);
}
// MPEG audio frames as far as the cleaner cares: a sync word, then sound.
QByteArray frames(char sync2 = '\xFB') {
  QByteArray out;
  // Four frames of 204 bytes, each filled with its own letter, so a dropped, cut or reordered
  // frame changes the result.
  for (int i = 0; i < 4; ++i)
    out += QByteArray("\xFF") + sync2 + "\x90\x64" + QByteArray(200, char('a' + i));
  return out;
}

// A wave file of the given chunks (each padded to an even length).
QByteArray wave(const QByteArray &chunks) {
  // The RIFF size counts the "WAVE" form type as well as the chunks, hence the added 4.
  return "RIFF" + le32(quint32(chunks.size() + 4)) + "WAVE" + chunks;
}
QByteArray waveFormat() {
  // A plain PCM format chunk: one channel at 8000 Hz, 16000 bytes a second, two-byte blocks of
  // 16-bit samples.
  return webpChunk("fmt ", le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16));
}

// Ogg pages of one stream: each packet list on its own run of pages, as a muxer lays
// them out. Sequence numbers count from 0; the check values are right.
quint32 oggCrc(const QByteArray &page) {
  // The CRC-32 of Ogg pages: polynomial 0x04C11DB7, most significant bit first, starting at 0 with
  // no final inversion; the page must come with its check field zeroed.
  quint32 crc = 0;
  for (const char c : page) {
    crc ^= quint32(quint8(c)) << 24;
    for (int k = 0; k < 8; ++k)
      crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}
QByteArray oggPage(quint8 flags, quint32 sequence, const QByteArray &lacing, const QByteArray &body) {
  // The 27-byte page header: "OggS", version 0, flags, a zero granule position, a fixed serial
  // number, the sequence number, a zero check field at offset 22 and the lacing count, then lacing
  // values and body.
  QByteArray page = "OggS" + QByteArray(1, '\0') + char(flags) + QByteArray(8, '\0') + le32(0x5EC7) +
                    le32(sequence) + le32(0) + char(lacing.size()) + lacing + body;
  // The check value is computed while its own field is still zero, then written into bytes 22 to
  // 25.
  page.replace(22, 4, le32(oggCrc(page)));
  return page;
}
QByteArray oggStream(const QList<QList<QByteArray>> &pages) {
  QByteArray out;
  quint32 sequence = 0;
  for (const QList<QByteArray> &packets : pages) {
    QByteArray lacing, body;
    for (const QByteArray &packet : packets) {
      // One 255 per full 255 bytes and a last value below 255: a 600-byte packet gives 255 255 90,
      // a 510-byte one 255 255 0, the 0 ending it.
      lacing += QByteArray(packet.size() / 255, char(255)) + char(packet.size() % 255);
      body += packet;
    }
    // Long packets run on over pages of 255 lacing values.
    bool continued = false;
    // A page holds at most 255 lacing values; in oggHeadersArePagedAgain the 80024-byte comment
    // and 70007-byte setup need 314 and 275 values, 589 in all, paged as 255, 255 and 79.
    while (lacing.size() > 255) {
      qsizetype length = 0;
      for (int i = 0; i < 255; ++i)
        length += quint8(lacing[i]);
      // Flag 1 marks a page going on with a packet from the page before, flag 2 the stream's first
      // page.
      out += oggPage(continued ? 1 : (sequence == 0 ? 2 : 0), sequence, lacing.left(255), body.left(length));
      ++sequence;
      // A page whose last lacing value is 255 ends mid-packet, so the next page must carry the
      // continuation flag.
      continued = quint8(lacing[254]) == 255;
      lacing.remove(0, 255);
      body.remove(0, length);
    }
    // The last page of a run takes the remaining lacing, which ends below 255, so it closes its
    // packets.
    out += oggPage((continued ? 1 : 0) | (sequence == 0 ? 2 : 0), sequence, lacing, body);
    ++sequence;
  }
  return out;
}
// What readOgg recovers: packets joined across pages, each page's sequence number, and whether
// every page's check value matched.
struct OggRead {
  QList<QByteArray> packets;
  QList<quint32> sequences;
  bool crcGood = true;
};
OggRead readOgg(const QByteArray &bytes) {
  OggRead read;
  QByteArray partial;
  // Walks pages while a full 27-byte header starting "OggS" is present; anything else ends the
  // walk quietly.
  for (qsizetype p = 0; p + 27 <= bytes.size() && bytes.mid(p, 4) == "OggS";) {
    const int segments = quint8(bytes[p + 26]);
    qsizetype length = 0;
    for (int i = 0; i < segments; ++i)
      length += quint8(bytes[p + 27 + i]);
    QByteArray page = bytes.mid(p, 27 + segments + length);
    const QByteArray crc = page.mid(22, 4);
    // The stored check value is compared with one recomputed over the page with its field zeroed,
    // as oggPage wrote it.
    page.replace(22, 4, le32(0));
    read.crcGood = read.crcGood && crc == le32(oggCrc(page));
    // Only the low two bytes of the sequence number are read, enough for the few pages these tests
    // make.
    read.sequences.append(quint8(page[18]) | quint8(page[19]) << 8);
    qsizetype at = p + 27 + segments;
    // A lacing value below 255 ends a packet; 255 leaves it open in partial, which carries into
    // the next page so split packets come back whole.
    for (int i = 0; i < segments; ++i) {
      const int n = quint8(bytes[p + 27 + i]);
      partial += bytes.mid(at, n);
      at += n;
      if (n < 255) {
        read.packets.append(partial);
        partial.clear();
      }
    }
    p = at;
  }
  return read;
}

QByteArray box(const QByteArray &type, const QByteArray &payload) {
  // An MP4 box: a big-endian size that counts its own eight-byte header, then the four-letter type
  // and the payload.
  return be32(quint32(payload.size() + 8)) + type + payload;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
QByteArray readFile(const QString &path) {
  QFile file(path);
  // A file that cannot be opened reads as empty.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// The decoded sound's checksum, or none when the file does not decode cleanly.
std::optional<QByteArray> soundSum(const QString &path) {
  // ffmpeg decodes only the audio streams and prints an MD5 of the decoded samples, so files
  // differing only in tags give the same sum.
  const Ran ran = run("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"});
  // Any error text, even with a zero exit status, counts as a failed decode.
  if (!ran.ok || !ran.err.trimmed().isEmpty())
    return std::nullopt;
  return ran.out.trimmed();
}

} // namespace

class TestSoundClean : public QObject {
  Q_OBJECT

private slots:
  void tagsGo_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("sound");
    const QByteArray s = frames();
    QTest::newRow("no tags") << s << s;
    QTest::newRow("ID3v2 before, ID3v1 after") << id3v2("TPE1Artist") + s + id3v1() << s;
    QTest::newRow("two ID3v2 tags before") << id3v2("TIT2a") + id3v2("TXXXb", 4) + s << s;
    QTest::newRow("ID3v2.4 with a footer") << id3v2("GEOBlocation", 4, true) + s << s;
    QTest::newRow("ID3v2.4 appended") << s + id3v2("TDRC2024", 4, true) << s;
    QTest::newRow("APE with header, then ID3v1") << s + ape("Artist\0Someone", true) + id3v1() << s;
    QTest::newRow("APE without header") << id3v2("x") + s + ape("Title\0T", false) << s;
    // An enhanced ID3v1 block: 227 bytes starting "TAG+", just before the ordinary 128-byte tag.
    QTest::newRow("enhanced ID3v1") << s + "TAG+" + QByteArray(223, 'e') + id3v1() << s;
    // A Lyrics3 v2 block: the size 000021 counts "LYRICSBEGIN" (11 bytes) and the ten-byte field,
    // and "LYRICS200" closes it before the ID3v1 tag.
    QTest::newRow("Lyrics3") << s + "LYRICSBEGIN" + "IND0000210" + "000021" + "LYRICS200" + id3v1() << s;
    const QByteArray adts = frames('\xF1');
    QTest::newRow("AAC stream with ID3") << id3v2("TIT2t") + adts + id3v1() << adts;
    QTest::newRow("ID3v2 after zero padding") << QByteArray(100, '\0') + id3v2("TPE1Artist") + s << s;
    QTest::newRow("APE with header at the start") << ape("Artist\0Someone", true) + s << s;
    // Tags with no sound between them clean to an empty array, not a refusal.
    QTest::newRow("tags alone") << QByteArray(10, '\0') + id3v2("TIT2t") + id3v1() << QByteArray("");
    const QByteArray fmt = waveFormat(), data = webpChunk("data", QByteArray(99, 'd'));
    const QByteArray info = webpChunk("LIST", "INFOIART" + le32(7) + "Artist\0");
    QTest::newRow("wave with INFO, id3, bext and padding")
        << wave(fmt + info + webpChunk("bext", QByteArray(602, 'b')) + data +
                webpChunk("id3 ", id3v2("TIT2t")) + webpChunk("JUNK", "Artist"))
        << wave(fmt + data);
    // Both RIFF and data sizes are 0xFFFFFFFF; the cleaned file sizes its data chunk to the 10
    // bytes actually there.
    QTest::newRow("wave whose sound runs on past its size")
        << "RIFF" + le32(0xFFFFFFFF) + "WAVE" + fmt + info + "data" + le32(0xFFFFFFFF) + QByteArray(10, 'd')
        << wave(fmt + webpChunk("data", QByteArray(10, 'd')));
    QTest::newRow("wave with bytes after its chunks")
        << wave(fmt + data) + "TAG" + QByteArray(125, 't') << wave(fmt + data);
    // The STREAMINFO block: a header of type 0 with length 34, then its 34 bytes.
    const QByteArray streamInfo = QByteArray("\0\0\0\x22", 4) + QByteArray(34, 'i');
    const QByteArray flacFrames = QByteArray("\xFF\xF8", 2) + QByteArray(40, 'f');
    // A FLAC block header is a type byte whose top bit marks the last block, then a 24-bit length.
    // The seek table (3) stays; comment (4), picture (6) and padding (1, flagged last) go, so the
    // seek table becomes last: 0x03 turns into 0x83.
    QTest::newRow("flac with comment, picture, padding and ID3")
        << id3v2("TIT2t") + "fLaC" + streamInfo + QByteArray("\x03\0\0\x04SEEK", 8) +
               QByteArray("\x04\0\0\x06"
                          "Artist",
                          10) +
               QByteArray("\x06\0\0\x05\x89PNG!", 9) + QByteArray("\x81\0\0\x03pad", 7) + flacFrames + id3v1()
        << "fLaC" + streamInfo + QByteArray("\x83\0\0\x04SEEK", 8) + flacFrames;
  }
  void tagsGo() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, sound);
    // A refusal becomes "none", so it never equals an expected sound, the empty one included.
    QCOMPARE(cleanSound(file).value_or("none"), sound);
  }

  void brokenTagsAreRefused_data() {
    QTest::addColumn<QByteArray>("file");
    const QByteArray s = frames();
    // The sync-safe size 7F 7F declares 16383 body bytes, far more than the 816 bytes of frames
    // after it.
    QTest::newRow("ID3v2 longer than the file") << QByteArray("ID3\3\0\0\0\0\x7F\x7F", 10) + s;
    QTest::newRow("second ID3v2 longer than the file")
        << id3v2("TPE1") + QByteArray("ID3\3\0\0\0\0\x7F\x7F", 10) + s;
    // A size byte with its top bit set is not sync-safe.
    QTest::newRow("ID3v2 size not sync-safe") << QByteArray("ID3\3\0\0\0\0\x80\0", 10) + s;
    QTest::newRow("ID3v2 header cut short") << QByteArray("ID3\3\0", 5);
    QByteArray smallApe = s + ape("", false);
    // The footer's size field sits 20 bytes from the end; 8 is less than the 32-byte footer it
    // must cover.
    smallApe.replace(smallApe.size() - 20, 4, le32(8));
    QTest::newRow("APE smaller than its footer") << smallApe;
    QByteArray bigApe = s + ape("Artist", false);
    // A size of 1 MiB reaches back past the start of the file.
    bigApe.replace(bigApe.size() - 20, 4, le32(1 << 20));
    QTest::newRow("APE larger than the file") << bigApe;
    QTest::newRow("Lyrics3 without its start") << s + "xxxxxxxxxxx" + "000005" + "LYRICS200";
    // The movie box declares 64 bytes, but the file ends right after its type.
    QTest::newRow("m4a cut short") << box("ftyp", "M4A " + be32(0) + "M4A ") + be32(64) + "moov";
    // A segment index whose first offset lands near the largest file position: the ranges
    // after it cannot be added on.
    const QByteArray sidx = box("sidx", be32(0x01000000) + be32(1) + be32(1000) + be64(0) +
                                            be64(quint64(std::numeric_limits<qint64>::max()) - 84) + be16(0) +
                                            be16(1) + be32(0x100) + be32(0) + be32(0));
    // The boxes add up to 84 bytes: ftyp 16, moov with an empty udta 16, sidx 52. Counted from the
    // index's end at byte 84, the first range starts at the largest qint64, and its 256 bytes go
    // past it.
    const QByteArray huge = box("ftyp", "M4A " + be32(0)) + box("moov", box("udta", {})) + sidx;
    // The offset sits at the limit only if the file is exactly 84 bytes, so this guards the
    // arithmetic.
    QCOMPARE(huge.size(), 84);
    QTest::newRow("m4a segment index at the largest offset") << huge;
    QTest::newRow("a kind the cleaner does not know") << QByteArray("plain text, not a sound");
    // Four bytes that are neither tag nor frame sit between the ID3v2 tag and the sound.
    QTest::newRow("junk after ID3v2") << id3v2("TPE1") + "junk" + s;
    QTest::newRow("APE at the start without its header") << ape("Artist", false) + s;
    // A wave file with a format chunk and an INFO list but no data chunk.
    QTest::newRow("wave without sound") << wave(waveFormat() + webpChunk("LIST", "INFO"));
    QTest::newRow("ogg cut inside its first page") << QByteArray("OggS\0\x02", 6) + QByteArray(30, 'o');
    // The first block after "fLaC" must be STREAMINFO; this one is type 4, flagged last.
    QTest::newRow("flac without its stream information") << "fLaC" +
                                                                QByteArray("\x84\0\0\x02"
                                                                           "ab",
                                                                           6) +
                                                                QByteArray("\xFF\xF8", 2);
    // A STREAMINFO block flagged last declares 256 bytes, but only five follow.
    QTest::newRow("flac block longer than the file") << "fLaC" + QByteArray("\x80\0\x01\0", 4) + "short";
  }
  void brokenTagsAreRefused() {
    QFETCH(QByteArray, file);
    QVERIFY(!cleanSound(file));
  }

  // An M4A loses its user data, metadata and XMP; its chunk offsets move with the sound.
  void m4aLosesItsBoxes() {
    const QByteArray ftyp = box("ftyp", "M4A " + be32(0) + "M4A mp42isom");
    const QByteArray ilst = box("meta", be32(0) + box("ilst", box("\xA9"
                                                                  "ART",
                                                                  "Artist name")));
    const QByteArray gps = box("\xA9xyz", "+51.4779-000.0015/");
    // The movie box is built once with offset 0 to measure it and once with the real offset; a
    // 32-bit stco entry keeps both the same size.
    const auto moovWith = [&](quint32 offset) {
      const QByteArray stbl =
          box("stbl", box("stsd", QByteArray(16, 's')) + box("stco", be32(0) + be32(1) + be32(offset)));
      return box("moov", box("mvhd", QByteArray(20, 'm')) + box("trak", box("mdia", box("minf", stbl))) +
                             box("udta", gps + ilst));
    };
    const QByteArray xmp =
        box("uuid", QByteArray::fromHex("BE7ACFCB97A942E89C71999491E3AFAC") + "<x:xmpmeta/>");
    const QByteArray mdat = box("mdat", "SOUNDDATA");
    // The chunk offset points at the mdat payload: past ftyp, moov, the XMP box and mdat's
    // eight-byte header.
    const quint32 at = quint32(ftyp.size() + moovWith(0).size() + xmp.size() + 8);
    const QByteArray file = ftyp + moovWith(at) + xmp + mdat;
    const auto out = cleanSound(file);
    QVERIFY(out);
    QVERIFY(!out->contains("51.4779") && !out->contains("Artist name") && !out->contains("xmpmeta"));
    // indexOf finds the type; four bytes of version and flags and a four-byte entry count follow,
    // so the first offset sits 12 bytes past it.
    const qsizetype stco = out->indexOf("stco");
    const quint32 moved = quint32(quint8(out->at(stco + 12))) << 24 |
                          quint32(quint8(out->at(stco + 13))) << 16 |
                          quint32(quint8(out->at(stco + 14))) << 8 | quint8(out->at(stco + 15));
    // Once the boxes before mdat shrink, the rewritten offset must still land on the sound.
    QCOMPARE(out->mid(moved, 9), QByteArray("SOUNDDATA"));
  }

  // Whether an M4A holds sound, from its bytes or its file: a sound track with samples in
  // its table, or fragments with samples in a file of sound tracks alone.
  void soundIsFound_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("sound");
    const QByteArray ftyp = box("ftyp", "M4A " + be32(0) + "M4A mp42isom");
    // A track whose handler names its kind and whose sample-size table lists the given number of
    // four-byte sizes; inMinf puts a second handler inside minf.
    const auto trak = [](const QByteArray &handler, quint32 samples, const QByteArray &inMinf = {}) {
      const QByteArray hdlr = box("hdlr", be32(0) + be32(0) + handler + QByteArray(13, '\0'));
      const QByteArray stsz = box("stsz", be32(0) + be32(0) + be32(samples) + QByteArray(4 * samples, 'z'));
      return box(
          "trak",
          box("tkhd", QByteArray(84, '\0')) +
              box("mdia", box("mdhd", QByteArray(24, '\0')) + hdlr +
                              box("minf", inMinf + box("stbl", box("stsd", QByteArray(8, '\0')) + stsz))));
    };
    const auto moov = [](const QByteArray &traks) {
      return box("moov", box("mvhd", QByteArray(100, '\0')) + traks);
    };
    const auto moof = [](quint32 samples) {
      return box("moof",
                 box("mfhd", QByteArray(8, '\0')) +
                     box("traf", box("tfhd", QByteArray(8, '\0')) + box("trun", be32(0) + be32(samples))));
    };
    const QByteArray mdat = box("mdat", "SOUNDDATA");
    // mdat comes before moov here, so the check cannot count on the movie box coming first.
    const QByteArray withSound = ftyp + mdat + moov(trak("soun", 3));
    QTest::newRow("sound track with samples") << withSound << true;
    // What a recorder left when stopped before any sound reached it.
    QTest::newRow("stopped before any sound")
        << ftyp + box("free", {}) + box("mdat", {}) + moov(trak(QByteArray(4, '\0'), 0)) << false;
    // Files from some cameras name a data handler too, after the media's own.
    QTest::newRow("sound track with a data handler")
        << ftyp + mdat + moov(trak("soun", 3, box("hdlr", be32(0) + be32(0) + "alis" + QByteArray(13, '\0'))))
        << true;
    QTest::newRow("sound track without samples") << ftyp + mdat + moov(trak("soun", 0)) << false;
    QTest::newRow("only a video track has samples")
        << ftyp + mdat + moov(trak("vide", 5) + trak("soun", 0)) << false;
    QTest::newRow("samples in fragments") << ftyp + moov(trak("soun", 0)) + moof(4) + mdat << true;
    // The same fragment no longer counts as sound once a video track sits beside the sound track.
    QTest::newRow("fragments beside a video track")
        << ftyp + moov(trak("soun", 0) + trak("vide", 0)) + moof(4) + mdat << false;
    // Dropping the last ten bytes leaves the movie box short of its declared size.
    QTest::newRow("movie box cut short") << withSound.chopped(10) << false;
    QTest::newRow("no movie box") << ftyp + mdat << false;
    QTest::newRow("MP3 frames") << id3v2("TIT2") + frames() << false;
  }
  void soundIsFound() {
    QFETCH(QByteArray, file);
    QFETCH(bool, sound);
    QCOMPARE(mpeg4HasSound(file), sound);
    QTemporaryDir dir;
    const QString path = dir.filePath("sound.m4a");
    QVERIFY(writeFile(path, file));
    // The file check must agree with the in-memory one on every row.
    QCOMPARE(mpeg4FileHasSound(path), sound);
  }

  // An Ogg stream whose comment runs over several pages and whose setup header does too:
  // the comment is emptied, the headers are paged again with right check values and
  // sequence numbers, and the sound packets are the same.
  void oggHeadersArePagedAgain() {
    const QByteArray ident = "\x01vorbis" + QByteArray(23, 'v');
    // A Vorbis comment packet: vendor "Lavf", one 80000-byte comment and the framing byte, 80024
    // bytes, long enough to span many pages.
    const QByteArray comment =
        "\x03vorbis" + le32(4) + "Lavf" + le32(1) + le32(80000) + "ARTIST=" + QByteArray(79993, 'A') + '\x01';
    const QByteArray setup = "\x05vorbis" + QByteArray(70000, 's');
    const QList<QByteArray> sound = {QByteArray(300, 'x'), QByteArray(5, 'y')};
    // Four runs of pages: the identification header alone, comment and setup together, two sound
    // packets, and one last packet.
    const QByteArray file = oggStream({{ident}, {comment, setup}, sound, {QByteArray(7, 'z')}});
    const auto out = cleanSound(file);
    QVERIFY(out);
    QVERIFY(!out->contains("AAAAAAAA"));
    const OggRead read = readOgg(*out);
    QVERIFY(read.crcGood);
    // The emptied comment keeps vendor and framing byte and sets the comment count to 0.
    const QByteArray empty = "\x03vorbis" + le32(4) + "Lavf" + le32(0) + '\x01';
    QCOMPARE(read.packets, (QList<QByteArray>{ident, empty, setup, sound[0], sound[1], QByteArray(7, 'z')}));
    // Sequence numbers must run 0, 1, 2 and on with no gap where the comment's pages went.
    for (qsizetype i = 0; i < read.sequences.size(); ++i)
      QCOMPARE(read.sequences[i], quint32(i));
    // Cleaning the cleaned stream must give the same bytes back.
    QCOMPARE(cleanSound(*out), out);
  }

  // Real clips of every kind the picker offers, tagged by ffmpeg (and by hand where ffmpeg
  // writes no such tag): no tag text survives, the decoded sound is the same, and the
  // cleaned clip is clean (cleaning it again changes nothing).
  void realClipsLoseTheirTags_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("codec");
    QTest::addColumn<QString>("dress"); // tags the test adds around ffmpeg's file
    const QStringList mp3 = {"-c:a", "libmp3lame"};
    QTest::newRow("m4a") << "clip.m4a" << QStringList{"-c:a", "aac"} << "";
    QTest::newRow("aac stream with ID3")
        << "clip.aac" << QStringList{"-c:a", "aac", "-write_id3v2", "1"} << "";
    QTest::newRow("mp3 with ID3v2 and ID3v1")
        << "clip.mp3" << mp3 + QStringList{"-id3v2_version", "3", "-write_id3v1", "1"} << "";
    QTest::newRow("mp3, ID3v2 after 100 zero bytes") << "clip.mp3" << mp3 << "zeros";
    QTest::newRow("mp3, APE tag at the start")
        << "clip.mp3" << mp3 + QStringList{"-id3v2_version", "0"} << "ape";
    QTest::newRow("flac") << "clip.flac" << QStringList{} << "";
    QTest::newRow("flac with a picture") << "clip.flac" << QStringList{"picture"} << "";
    QTest::newRow("ogg vorbis") << "clip.ogg" << QStringList{"-c:a", "libvorbis"} << "";
    QTest::newRow("ogg vorbis, long comment")
        << "clip.ogg"
        << QStringList{"-c:a", "libvorbis", "-metadata",
                       "description=" + QString("SecretComment").repeated(6000)}
        << "";
    QTest::newRow("opus") << "clip.opus" << QStringList{"-c:a", "libopus"} << "";
    QTest::newRow("ogg flac") << "clip.oga" << QStringList{"-c:a", "flac"} << "";
    QTest::newRow("wav with INFO and bext")
        << "clip.wav" << QStringList{"-write_bext", "1", "-metadata", "originator=SecretOriginator"} << "";
    QTest::newRow("wav with an id3 chunk") << "clip.wav" << QStringList{} << "id3";
  }
  void realClipsLoseTheirTags() {
    QFETCH(QString, name);
    QFETCH(QStringList, codec);
    QFETCH(QString, dress);
    if (!have("ffmpeg"))
      QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    const QString in = dir.filePath(name), out = dir.filePath("clean-" + name);
    QStringList inputs = {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3:sample_rate=48000"};
    // "picture" is no codec: it asks for an attached cover picture from a generated PNG, and is
    // then cleared.
    if (codec == QStringList{"picture"}) {
      const QString picture = dir.filePath("cover.png");
      QVERIFY(writeFile(picture, encode(pattern(8, 8), "png")));
      inputs +=
          {"-i", picture, "-map", "0:a", "-map", "1:v", "-c:v", "copy", "-disposition:v", "attached_pic"};
      codec.clear();
    }
    const QStringList tags = {"-metadata", "artist=SecretArtist",        "-metadata", "title=SecretTitle",
                              "-metadata", "comment=SecretComment",      "-metadata", "date=2021-06-01",
                              "-metadata", "location=+51.4779-000.0015/"};
    const Ran made =
        run("ffmpeg", QStringList{"-nostdin", "-v", "error"} + inputs + codec + tags + QStringList{"-y", in});
    QVERIFY2(made.ok, made.err.constData());
    // The reference sum is taken from ffmpeg's file before any hand-made tags are added around it.
    const auto reference = soundSum(in);
    QVERIFY(reference);
    QByteArray bytes = readFile(in);
    // zeros puts 100 zero bytes before the ID3v2 tag; ape puts an APE tag with header in front;
    // id3 drops the 12-byte RIFF header and rewraps the chunks with an id3 chunk after them.
    if (dress == "zeros")
      bytes = QByteArray(100, '\0') + bytes;
    else if (dress == "ape")
      bytes = ape(QByteArray("\x0C\0\0\0\0\0\0\0Artist\0SecretArtist", 28), true) + bytes;
    else if (dress == "id3")
      bytes = wave(bytes.mid(12) + webpChunk("id3 ", id3v2("TPE1SecretArtist")));
    // Makes sure the tag under test really reached the input.
    QVERIFY(bytes.contains("SecretArtist"));
    const auto cleaned = cleanSound(bytes);
    QVERIFY(cleaned);
    for (const char *secret : {"SecretArtist", "SecretTitle", "SecretComment", "SecretOriginator",
                               "2021-06-01", "51.4779", "\x89PNG"})
      QVERIFY2(!cleaned->contains(secret), secret);
    QVERIFY(writeFile(out, *cleaned));
    QCOMPARE(soundSum(out), reference);
    QCOMPARE(cleanSound(*cleaned), cleaned);
    // mpeg4FileHasSound must be true for the m4a clip and false for every other kind.
    QCOMPARE(mpeg4FileHasSound(in), name.endsWith(".m4a"));
  }
};

QTEST_GUILESS_MAIN(TestSoundClean)
#include "test_sound_clean.moc"
