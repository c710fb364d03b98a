// The photo rewriters: each copies the picture data of its container, drops every other
// piece of metadata and inserts only what the kept facts hold.

#include "features/creator/media_bytes.h"
#include "features/creator/media_clean_internal.h"

#include <zlib.h>

namespace media_clean {

namespace {

constexpr qint64 kIccPart = 60000;

// APP1 to APP13, APP15 and comments: where EXIF, XMP, maker notes, GPS and the like live.
bool droppedJpegMarker(quint8 m) {
  return (m >= 0xE1 && m <= 0xED) || m == 0xEF || m == 0xFE;
}

// End of the entropy-coded data that starts at p: the position of the next marker
// (0xFF followed by anything but a stuffed 0x00 or a restart marker), or the file's end.
qint64 entropyEnd(QByteArrayView bytes, qint64 p) {
  const qint64 size = bytes.size();
  while (p < size) {
    const qsizetype ff = bytes.indexOf('\xFF', qsizetype(p));
    if (ff < 0 || ff + 1 >= size)
      return size;
    const quint8 next = byteAt(bytes, ff + 1);
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      p = ff + 2;
      continue;
    }
    return ff;
  }
  return size;
}

void writeApp(QByteArray &out, quint8 marker, QByteArrayView payload) {
  out.append(char(0xFF)).append(char(marker));
  put16be(out, quint32(payload.size() + 2));
  out.append(payload);
}

void writeWebpChunk(QByteArray &out, QByteArrayView fourcc, QByteArrayView data) {
  out.append(fourcc);
  put32le(out, quint32(data.size()));
  out.append(data);
  if (data.size() & 1)
    out.append('\0');
}

bool keptPngChunk(const QByteArray &type) {
  static const QList<QByteArray> kept = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "iCCP",
                                         "sRGB", "gAMA", "cHRM", "sBIT", "cICP"};
  return kept.contains(type);
}

std::optional<QByteArray> keptProfile(const MediaKeep &keep) {
  if (keep.iccProfile && !keep.iccProfile->isEmpty())
    return keep.iccProfile;
  return std::nullopt;
}

// A photo without an EXIF block in its own place is read from "Exif\0\0" wherever it
// occurs. Bytes a cleaned photo keeps (picture data, a kept segment, the profile) may hold
// those six by chance or by design, and would then read as facts the photo never kept.
// Such a photo gets an EXIF block with no entries in its place instead.
QByteArray emptyTiff() {
  QByteArray block("II");
  put16le(block, 42);
  put32le(block, 8);
  put16le(block, 0);
  put32le(block, 0);
  return block;
}

template <typename Clean>
std::optional<QByteArray> withConsistentExif(const MediaKeep &keep, bool upright, Clean clean) {
  const std::optional<QByteArray> block = tiffFor(keep, upright);
  std::optional<QByteArray> out = clean(block);
  if (!block && out && out->contains(QByteArrayView("Exif\0\0", 6)))
    out = clean(emptyTiff());
  return out;
}

std::optional<QByteArray> rebuild(QByteArrayView bytes, bool thumbnail);

// A JFIF header (version, units, densities and an RGB thumbnail of the size it gives) or a
// JFXX thumbnail of one of its three forms, whose length matches what it says. Any other
// APP0 could carry EXIF, XMP or text past a reader's eye; a JPEG thumbnail is kept only
// when it carries no segments of its own beyond the picture.
bool keptApp0(QByteArrayView payload) {
  const qint64 size = payload.size();
  if (payload.startsWith(QByteArrayView("JFIF\0", 5)))
    return size >= 14 && size == 14 + 3 * qint64(byteAt(payload, 12)) * byteAt(payload, 13);
  if (!payload.startsWith(QByteArrayView("JFXX\0", 5)) || size < 6)
    return false;
  const quint8 form = byteAt(payload, 5);
  if (form == 0x10) {
    const QByteArrayView picture = payload.sliced(6);
    const auto rebuilt = rebuild(picture, true);
    return rebuilt && *rebuilt == picture;
  }
  if (size < 8)
    return false;
  const qint64 pixels = qint64(byteAt(payload, 6)) * byteAt(payload, 7);
  return (form == 0x11 && size == 8 + 768 + pixels) || (form == 0x13 && size == 8 + 3 * pixels);
}

// The colour transform of an Adobe APP14, which decoders read, has a fixed length.
bool keptApp14(QByteArrayView payload) {
  return payload.size() == 12 && payload.startsWith(QByteArrayView("Adobe"));
}

// Whether a segment is written again: in a thumbnail no application segment or comment is.
bool keptSegment(quint8 m, QByteArrayView payload, bool thumbnail) {
  if (droppedJpegMarker(m))
    return false;
  if (m == 0xE0)
    return !thumbnail && keptApp0(payload);
  if (m == 0xEE)
    return !thumbnail && keptApp14(payload);
  return true;
}

} // namespace

std::optional<QByteArray> rebuildJpeg(QByteArrayView bytes) {
  return rebuild(bytes, false);
}

namespace {

std::optional<QByteArray> rebuild(QByteArrayView bytes, bool thumbnail) {
  const qint64 size = bytes.size();
  if (size < 4 || byteAt(bytes, 0) != 0xFF || byteAt(bytes, 1) != 0xD8)
    return std::nullopt;
  QByteArray out;
  out.reserve(bytes.size());
  out.append(char(0xFF)).append(char(0xD8));
  bool scanned = false;
  qint64 p = 2;
  while (true) {
    if (p >= size || byteAt(bytes, p) != 0xFF)
      return std::nullopt;
    while (p < size && byteAt(bytes, p) == 0xFF)
      ++p;
    if (p >= size)
      return std::nullopt;
    const quint8 m = byteAt(bytes, p++);
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      out.append(char(0xFF)).append(char(m));
      continue;
    }
    if (m == 0xD9) {
      if (!scanned)
        return std::nullopt;
      // Anything after the end of the image (a second picture with its own metadata, an
      // appended clip) is left behind.
      out.append(char(0xFF)).append(char(0xD9));
      return out;
    }
    if (!fits(bytes, p, 2))
      return std::nullopt;
    const qint64 length = u16(bytes, p, false);
    if (length < 2 || !fits(bytes, p, length))
      return std::nullopt;
    if (keptSegment(m, bytes.sliced(qsizetype(p + 2), qsizetype(length - 2)), thumbnail)) {
      out.append(char(0xFF)).append(char(m));
      out.append(bytes.sliced(qsizetype(p), qsizetype(length)));
    }
    p += length;
    if (m == 0xDA) {
      // The scan's data is copied as it is; the markers after it are read again, so that
      // metadata segments between the scans of a progressive picture are dropped too.
      scanned = true;
      const qint64 end = entropyEnd(bytes, p);
      out.append(bytes.sliced(qsizetype(p), qsizetype(end - p)));
      p = end;
      if (p >= size)
        return out; // no end-of-image marker: kept as far as it goes
    }
  }
}

// The rebuilt picture with the kept facts and profile in front.
std::optional<QByteArray> jpegWith(QByteArray rebuilt, const MediaKeep &keep,
                                   const std::optional<QByteArray> &block) {
  QByteArray inserted;
  if (block)
    writeApp(inserted, 0xE1, QByteArray("Exif\0\0", 6) + *block);
  if (const auto profile = keptProfile(keep)) {
    // Part numbers are single bytes.
    if (profile->size() > kMaxIccProfile)
      return std::nullopt;
    const qint64 parts = (profile->size() + kIccPart - 1) / kIccPart;
    for (qint64 i = 0; i < parts; ++i) {
      QByteArray payload("ICC_PROFILE\0", 12);
      payload.append(char(i + 1)).append(char(parts));
      payload.append(QByteArrayView(*profile).sliced(
          qsizetype(i * kIccPart), qsizetype(std::min(kIccPart, profile->size() - i * kIccPart))));
      writeApp(inserted, 0xE2, payload);
    }
  }
  rebuilt.insert(2, inserted);
  return rebuilt;
}

} // namespace

std::optional<QByteArray> cleanJpeg(QByteArrayView bytes, const MediaKeep &keep, bool upright) {
  const auto rebuilt = rebuildJpeg(bytes);
  if (!rebuilt)
    return std::nullopt;
  return withConsistentExif(
      keep, upright, [&](const std::optional<QByteArray> &block) { return jpegWith(*rebuilt, keep, block); });
}

QByteArray pngChunk(QByteArrayView type, QByteArrayView data) {
  QByteArray out;
  put32be(out, quint32(data.size()));
  out.append(type).append(data);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32_z(crc, reinterpret_cast<const Bytef *>(type.data()), size_t(type.size()));
  crc = crc32_z(crc, reinterpret_cast<const Bytef *>(data.data()), size_t(data.size()));
  put32be(out, quint32(crc));
  return out;
}

std::optional<QByteArray> iccpPayload(QByteArrayView profile) {
  QByteArray out("ICC Profile\0\0", 13);
  uLongf length = compressBound(uLong(profile.size()));
  QByteArray compressed(qsizetype(length), Qt::Uninitialized);
  if (compress2(reinterpret_cast<Bytef *>(compressed.data()), &length,
                reinterpret_cast<const Bytef *>(profile.data()), uLong(profile.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    return std::nullopt;
  out.append(compressed.constData(), qsizetype(length));
  return out;
}

namespace {

std::optional<QByteArray> pngWith(QByteArrayView bytes, const QList<PngChunk> &chunks, bool hasProfileChunk,
                                  const MediaKeep &keep, const std::optional<QByteArray> &block) {
  const auto profile = keptProfile(keep);
  QByteArray out = bytes.first(8).toByteArray();
  bool profileInserted = false;
  for (const PngChunk &chunk : chunks) {
    // The profile must come before the palette, and so before the image data.
    if ((chunk.type == "PLTE" || chunk.type == "IDAT") && !profileInserted && !hasProfileChunk && profile) {
      const auto payload = iccpPayload(*profile);
      if (!payload)
        return std::nullopt;
      out.append(pngChunk("iCCP", *payload));
      profileInserted = true;
    }
    if (chunk.type == "IEND" && block)
      out.append(pngChunk("eXIf", *block));
    if (keptPngChunk(chunk.type))
      out.append(bytes.sliced(qsizetype(chunk.offset), qsizetype(chunk.length)));
  }
  if (profile && !hasProfileChunk && !profileInserted)
    return std::nullopt;
  return out;
}

QByteArray webpWith(QByteArrayView bytes, const QList<WebpChunk> &chunks,
                    const std::optional<QByteArray> &block) {
  QByteArray out = bytes.first(12).toByteArray();
  bool exifWritten = false;
  for (const WebpChunk &chunk : chunks) {
    if (chunk.fourcc == "EXIF" || chunk.fourcc == "XMP ")
      continue;
    if (chunk.fourcc == "VP8X" && !chunk.data.isEmpty()) {
      QByteArray data = chunk.data.toByteArray();
      data[0] = char((quint8(data[0]) & 0xF3) | (block ? 0x08 : 0));
      writeWebpChunk(out, chunk.fourcc, data);
      if (block) {
        writeWebpChunk(out, "EXIF", *block);
        exifWritten = true;
      }
      continue;
    }
    writeWebpChunk(out, chunk.fourcc, chunk.data);
  }
  if (block && !exifWritten)
    writeWebpChunk(out, "EXIF", *block);
  QByteArray size;
  put32le(size, quint32(out.size() - 8));
  out.replace(4, 4, size);
  return out;
}

} // namespace

std::optional<QByteArray> cleanPng(QByteArrayView bytes, const MediaKeep &keep, bool upright) {
  if (!isPng(bytes))
    return std::nullopt;
  const QList<PngChunk> chunks = pngChunks(bytes);
  bool hasEnd = false, hasProfileChunk = false;
  for (const PngChunk &chunk : chunks) {
    hasEnd = hasEnd || chunk.type == "IEND";
    hasProfileChunk = hasProfileChunk || chunk.type == "iCCP";
  }
  if (!hasEnd)
    return std::nullopt;
  return withConsistentExif(keep, upright, [&](const std::optional<QByteArray> &block) {
    return pngWith(bytes, chunks, hasProfileChunk, keep, block);
  });
}

std::optional<QByteArray> cleanWebp(QByteArrayView bytes, const MediaKeep &keep, bool upright) {
  const auto chunks = webpChunks(bytes);
  if (!chunks)
    return std::nullopt;
  return withConsistentExif(
      keep, upright, [&](const std::optional<QByteArray> &block) { return webpWith(bytes, *chunks, block); });
}

} // namespace media_clean
