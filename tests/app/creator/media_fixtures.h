#pragma once
// Small media files built inside the tests, and the outside programs (exiftool, ffmpeg,
// ffprobe) that check the cleaners' output independently. Programs run as children with a
// bounded wait and are killed by their id when they overrun.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <optional>
#include <zlib.h>

namespace fixtures {

// A literal with its NUL bytes kept.
template <std::size_t N> QByteArray lit(const char (&text)[N]) {
  return QByteArray(text, qsizetype(N - 1));
}

inline QByteArray be16(quint32 v) {
  const char b[] = {char(v >> 8 & 0xFF), char(v & 0xFF)};
  return QByteArray(b, 2);
}
inline QByteArray be32(quint32 v) {
  return be16(v >> 16) + be16(v & 0xFFFF);
}
inline QByteArray be64(quint64 v) {
  return be32(quint32(v >> 32)) + be32(quint32(v));
}
inline QByteArray le16(quint32 v) {
  const char b[] = {char(v & 0xFF), char(v >> 8 & 0xFF)};
  return QByteArray(b, 2);
}
inline QByteArray le32(quint32 v) {
  return le16(v & 0xFFFF) + le16(v >> 16);
}

// ---- JPEG ----

inline QByteArray segment(quint8 marker, const QByteArray &payload) {
  const char head[] = {char(0xFF), char(marker)};
  return QByteArray(head, 2) + be16(quint32(payload.size() + 2)) + payload;
}

// A picture with detail, so that a changed pixel shows.
inline QImage pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, ((x + y) * 3) & 0xFF));
  return image;
}

inline QByteArray encode(const QImage &image, const char *format, int quality = 90,
                         bool progressive = false) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  writer.setProgressiveScanWrite(progressive);
  writer.write(image);
  return out;
}

inline QByteArray afterSoi(const QByteArray &jpeg, const QByteArray &segments) {
  return jpeg.left(2) + segments + jpeg.mid(2);
}

// A little-endian TIFF block with an orientation, a date, an original date and a GPS
// directory holding gpsText (a processing-method text, easy to look for).
inline QByteArray exifTiff(int orientation, const QByteArray &date, const QByteArray &original,
                           const QByteArray &gpsText) {
  // Layout: header 8, IFD0 (4 entries) at 8: 2 + 48 + 4 = 54 -> EXIF IFD at 62 (1 entry,
  // 18 bytes) -> GPS IFD at 80 (2 entries, 30 bytes) -> data at 110.
  const quint32 exifAt = 62, gpsAt = 80, dataAt = 110;
  const quint32 dateAt = dataAt, originalAt = dataAt + 20, gpsTextAt = dataAt + 40;
  auto entry = [](quint16 tag, quint16 type, quint32 count, QByteArray value) {
    return le16(tag) + le16(type) + le32(count) + value;
  };
  QByteArray t = "II" + le16(42) + le32(8);
  t += le16(4);
  t += entry(274, 3, 1, le16(quint32(orientation)) + le16(0));
  t += entry(306, 2, 20, le32(dateAt));
  t += entry(34665, 4, 1, le32(exifAt));
  t += entry(34853, 4, 1, le32(gpsAt));
  t += le32(0);
  t += le16(1) + entry(36867, 2, 20, le32(originalAt)) + le32(0);
  t += le16(2) + entry(1, 2, 2, QByteArray("N\0\0\0", 4)) +
       entry(27, 7, quint32(gpsText.size()), le32(gpsTextAt)) + le32(0);
  Q_ASSERT(t.size() == int(dataAt));
  t += date.leftJustified(19, ' ', true) + QByteArray(1, '\0');
  t += original.leftJustified(19, ' ', true) + QByteArray(1, '\0');
  t += gpsText;
  return t;
}

inline QByteArray exifSegment(const QByteArray &tiff) {
  return segment(0xE1, QByteArray("Exif\0\0", 6) + tiff);
}

inline QByteArray iccSegments(const QByteArray &profile, int partSize, QList<int> skip = {}) {
  QByteArray out;
  const int parts = int((profile.size() + partSize - 1) / partSize);
  for (int i = 0; i < parts; ++i) {
    if (skip.contains(i + 1))
      continue;
    out += segment(0xE2, QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(parts) +
                             profile.mid(qsizetype(i) * partSize, partSize));
  }
  return out;
}

// Bytes that look like a colour profile; their content does not matter to the cleaners.
inline QByteArray fakeProfile(int size) {
  QByteArray p(size, '\0');
  for (int i = 0; i < size; ++i)
    p[i] = char((i * 31 + i / 251) & 0xFF);
  return p;
}

// ---- PNG ----

inline QByteArray pngChunkOf(const QByteArray &type, const QByteArray &data) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type.constData()), uInt(type.size()));
  crc = crc32(crc, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
  return be32(quint32(data.size())) + type + data + be32(quint32(crc));
}

struct Chunk {
  QByteArray type;
  QByteArray data;
  bool crcGood = false;
};

inline QList<Chunk> chunksOf(const QByteArray &png) {
  QList<Chunk> chunks;
  qsizetype p = 8;
  while (p + 12 <= png.size()) {
    const quint32 n = quint32(quint8(png[p])) << 24 | quint32(quint8(png[p + 1])) << 16 |
                      quint32(quint8(png[p + 2])) << 8 | quint8(png[p + 3]);
    if (p + 12 + qsizetype(n) > png.size())
      break;
    Chunk c{png.mid(p + 4, 4), png.mid(p + 8, n), false};
    c.crcGood = pngChunkOf(c.type, c.data) == png.mid(p, 12 + n);
    chunks.append(c);
    p += 12 + n;
  }
  return chunks;
}

inline QList<QByteArray> typesOf(const QByteArray &png) {
  QList<QByteArray> types;
  for (const Chunk &c : chunksOf(png))
    types.append(c.type);
  return types;
}

// The PNG with chunk inserted before the first chunk of type `before`.
inline QByteArray insertChunk(const QByteArray &png, const QByteArray &before, const QByteArray &chunk) {
  const qsizetype at = png.indexOf(before) - 4;
  return png.left(at) + chunk + png.mid(at);
}

inline QByteArray zlibOf(const QByteArray &data) {
  uLongf length = compressBound(uLong(data.size()));
  QByteArray out(qsizetype(length), '\0');
  compress2(reinterpret_cast<Bytef *>(out.data()), &length, reinterpret_cast<const Bytef *>(data.constData()),
            uLong(data.size()), 9);
  out.resize(qsizetype(length));
  return out;
}

// ---- WebP ----

inline QByteArray webpChunk(const QByteArray &fourcc, const QByteArray &data) {
  QByteArray out = fourcc + le32(quint32(data.size())) + data;
  if (data.size() & 1)
    out += '\0';
  return out;
}

inline QByteArray riff(const QByteArray &chunks) {
  return "RIFF" + le32(quint32(chunks.size() + 4)) + "WEBP" + chunks;
}

// The image chunk of a simple WebP made by Qt's writer.
inline QByteArray webpImageChunk(const QImage &image) {
  const QByteArray simple = encode(image, "webp", 80);
  return simple.mid(12);
}

inline QByteArray vp8x(quint8 flags, int width, int height) {
  QByteArray d(10, '\0');
  d[0] = char(flags);
  for (int i = 0; i < 3; ++i) {
    d[4 + i] = char(((width - 1) >> (8 * i)) & 0xFF);
    d[7 + i] = char(((height - 1) >> (8 * i)) & 0xFF);
  }
  return webpChunk("VP8X", d);
}

// ---- outside programs ----

struct Ran {
  bool ok = false; // started, ended in time, exit code 0
  QByteArray out;
  QByteArray err;
};

inline bool have(const QString &program) {
  return !QStandardPaths::findExecutable(program).isEmpty();
}

inline Ran run(const QString &program, const QStringList &arguments, int timeoutMs = 60000) {
  Ran ran;
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(10000))
    return ran;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(5000);
    return ran;
  }
  ran.out = process.readAllStandardOutput();
  ran.err = process.readAllStandardError();
  ran.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  return ran;
}

// Every tag exiftool reads from the file, as "group:name" keys.
inline std::optional<QJsonObject> exifTags(const QString &file) {
  const Ran ran = run(QStringLiteral("exiftool"), {"-j", "-a", "-G1", "-n", file});
  if (!ran.ok)
    return std::nullopt;
  const QJsonArray all = QJsonDocument::fromJson(ran.out).array();
  if (all.isEmpty())
    return std::nullopt;
  return all.first().toObject();
}

} // namespace fixtures
