// The sound cleaner on tag layouts built here and on real clips made by the ffmpeg
// program: the tags go, the sound stays byte for byte (checked by decoding before and
// after), other kinds come back as they are and broken tags are refused.

#include "features/creator/media_clean.h"
#include "media_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace fixtures;

namespace {

QByteArray syncSafe(quint32 v) {
  QByteArray out;
  for (int shift = 21; shift >= 0; shift -= 7)
    out.append(char(v >> shift & 0x7F));
  return out;
}
QByteArray id3v2(const QByteArray &body, quint8 major = 3, bool footer = false) {
  const QByteArray head =
      QByteArray("ID3") + char(major) + '\0' + char(footer ? 0x10 : 0) + syncSafe(body.size());
  QByteArray tag = head + body;
  if (footer)
    tag += QByteArray("3DI") + char(major) + '\0' + char(0x10) + syncSafe(body.size());
  return tag;
}
QByteArray id3v1() {
  return "TAG" + QByteArray("Secret title").leftJustified(30, '\0') +
         QByteArray("Artist").leftJustified(30, '\0') + QByteArray(30, '\0') + "2024" + QByteArray(30, '\0') +
         char(12);
}
QByteArray ape(const QByteArray &items, bool header) {
  const quint32 size = quint32(items.size() + 32);
  const auto part = [&](bool isHeader) {
    return QByteArray("APETAGEX") + le32(2000) + le32(size) + le32(1) +
           le32((header ? 0x80000000u : 0) | (isHeader ? 0x20000000u : 0)) + QByteArray(8, '\0');
  };
  return (header ? part(true) : QByteArray()) + items + part(false);
}
// MPEG audio frames as far as the cleaner cares: a sync word, then sound.
QByteArray frames(char sync2 = '\xFB') {
  QByteArray out;
  for (int i = 0; i < 4; ++i)
    out += QByteArray("\xFF") + sync2 + "\x90\x64" + QByteArray(200, char('a' + i));
  return out;
}

QByteArray box(const QByteArray &type, const QByteArray &payload) {
  return be32(quint32(payload.size() + 8)) + type + payload;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
QByteArray readFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// The decoded sound's checksum, or none when the file does not decode cleanly.
std::optional<QByteArray> soundSum(const QString &path) {
  const Ran ran = run("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"});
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
    QTest::newRow("enhanced ID3v1") << s + "TAG+" + QByteArray(223, 'e') + id3v1() << s;
    QTest::newRow("Lyrics3") << s + "LYRICSBEGIN" + "IND0000210" + "000021" + "LYRICS200" + id3v1() << s;
    const QByteArray adts = frames('\xF1');
    QTest::newRow("AAC stream with ID3") << id3v2("TIT2t") + adts + id3v1() << adts;
    // Not an MPEG audio stream: stored as picked, whatever it ends with.
    const QByteArray wav = "RIFF" + le32(40) + "WAVEfmt " + QByteArray(20, 'w') + "LIST" + id3v1();
    QTest::newRow("wave") << wav << wav;
    const QByteArray ogg = "OggS" + QByteArray(60, 'o') + id3v1();
    QTest::newRow("ogg") << ogg << ogg;
  }
  void tagsGo() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, sound);
    QCOMPARE(cleanSound(file).value_or("none"), sound);
  }

  void brokenTagsAreRefused_data() {
    QTest::addColumn<QByteArray>("file");
    const QByteArray s = frames();
    QTest::newRow("ID3v2 longer than the file") << QByteArray("ID3\3\0\0\0\0\x7F\x7F", 10) + s;
    QTest::newRow("second ID3v2 longer than the file")
        << id3v2("TPE1") + QByteArray("ID3\3\0\0\0\0\x7F\x7F", 10) + s;
    QTest::newRow("ID3v2 size not sync-safe") << QByteArray("ID3\3\0\0\0\0\x80\0", 10) + s;
    QTest::newRow("ID3v2 header cut short") << QByteArray("ID3\3\0", 5);
    QByteArray smallApe = s + ape("", false);
    smallApe.replace(smallApe.size() - 20, 4, le32(8));
    QTest::newRow("APE smaller than its footer") << smallApe;
    QByteArray bigApe = s + ape("Artist", false);
    bigApe.replace(bigApe.size() - 20, 4, le32(1 << 20));
    QTest::newRow("APE larger than the file") << bigApe;
    QTest::newRow("Lyrics3 without its start") << s + "xxxxxxxxxxx" + "000005" + "LYRICS200";
    QTest::newRow("m4a cut short") << box("ftyp", "M4A " + be32(0) + "M4A ") + be32(64) + "moov";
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
    const auto moovWith = [&](quint32 offset) {
      const QByteArray stbl =
          box("stbl", box("stsd", QByteArray(16, 's')) + box("stco", be32(0) + be32(1) + be32(offset)));
      return box("moov", box("mvhd", QByteArray(20, 'm')) + box("trak", box("mdia", box("minf", stbl))) +
                             box("udta", gps + ilst));
    };
    const QByteArray xmp =
        box("uuid", QByteArray::fromHex("BE7ACFCB97A942E89C71999491E3AFAC") + "<x:xmpmeta/>");
    const QByteArray mdat = box("mdat", "SOUNDDATA");
    const quint32 at = quint32(ftyp.size() + moovWith(0).size() + xmp.size() + 8);
    const QByteArray file = ftyp + moovWith(at) + xmp + mdat;
    const auto out = cleanSound(file);
    QVERIFY(out);
    QVERIFY(!out->contains("51.4779") && !out->contains("Artist name") && !out->contains("xmpmeta"));
    const qsizetype stco = out->indexOf("stco");
    const quint32 moved = quint32(quint8(out->at(stco + 12))) << 24 |
                          quint32(quint8(out->at(stco + 13))) << 16 |
                          quint32(quint8(out->at(stco + 14))) << 8 | quint8(out->at(stco + 15));
    QCOMPARE(out->mid(moved, 9), QByteArray("SOUNDDATA"));
  }

  // Whether an M4A holds sound, from its bytes or its file: a sound track with samples in
  // its table, or fragments with samples in a file of sound tracks alone.
  void soundIsFound_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("sound");
    const QByteArray ftyp = box("ftyp", "M4A " + be32(0) + "M4A mp42isom");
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
    QTest::newRow("fragments beside a video track")
        << ftyp + moov(trak("soun", 0) + trak("vide", 0)) + moof(4) + mdat << false;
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
    QCOMPARE(mpeg4FileHasSound(path), sound);
  }

  // Real clips: the tags ffmpeg wrote are gone and the decoded sound is the same.
  void realClipsStillPlay_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("codec");
    QTest::newRow("m4a") << "clip.m4a" << QStringList{"-c:a", "aac"};
    QTest::newRow("mp3") << "clip.mp3"
                         << QStringList{"-c:a", "libmp3lame", "-id3v2_version", "3", "-write_id3v1", "1"};
  }
  void realClipsStillPlay() {
    QFETCH(QString, name);
    QFETCH(QStringList, codec);
    if (!have("ffmpeg"))
      QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    const QString in = dir.filePath(name), out = dir.filePath("clean-" + name);
    const Ran made = run("ffmpeg", QStringList{"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                               "sine=frequency=440:duration=1"} +
                                       codec +
                                       QStringList{"-metadata", "artist=SecretArtist", "-metadata",
                                                   "location=+51.4779-000.0015/", "-y", in});
    QVERIFY2(made.ok, made.err.constData());
    const QByteArray bytes = readFile(in);
    QVERIFY(bytes.contains("SecretArtist"));
    const auto cleaned = cleanSound(bytes);
    QVERIFY(cleaned);
    QVERIFY(!cleaned->contains("SecretArtist") && !cleaned->contains("51.4779"));
    QVERIFY(writeFile(out, *cleaned));
    const auto before = soundSum(in);
    QVERIFY(before);
    QCOMPARE(soundSum(out), before);
    QCOMPARE(mpeg4FileHasSound(in), name.endsWith(".m4a"));
  }
};

QTEST_GUILESS_MAIN(TestSoundClean)
#include "test_sound_clean.moc"
