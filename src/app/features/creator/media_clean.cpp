/*
 * Sniffs a media file's kind from its leading bytes and pulls out the few facts worth keeping:
 * orientation, three date stamps and an ICC colour profile. The EXIF block is found per format,
 * from a JPEG APP1 segment, a PNG eXIf chunk or a WebP EXIF chunk, else by a raw search, and
 * parsed by readTiffTags; the profile comes from joined JPEG APP2 parts, an inflated PNG iCCP
 * chunk or a WebP ICCP chunk. tiffFor goes the other way, building a small little-endian TIFF
 * block from a MediaKeep, and cleanForTale hands a file to the cleaner for its kind and accepts
 * the result only if it still sniffs as that kind.
 */
#include "features/creator/media_clean.h"

#include "features/creator/media_bytes.h"
#include "features/creator/media_clean_internal.h"

#include <QMap>
#include <QRegularExpression>
#include <zlib.h>

namespace media_clean {

// Only the exact 19-character "YYYY:MM:DD HH:MM:SS" shape passes; the digits are not
// range-checked, so 0000:00:00 00:00:00 passes too.
bool isDateTime(const QString &text) {
  static const QRegularExpression pattern(
      QStringLiteral("^[0-9]{4}:[0-9]{2}:[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$"));
  return text.size() == 19 && pattern.match(text).hasMatch();
}

namespace {

// One 12-byte directory entry: tag, type, count, and either the value itself or an offset to it.
struct IfdEntry {
  quint16 tag;
  quint16 type;
  quint32 count;
  quint32 value;
};

// Writes the count, each 12-byte entry, then a zero next-directory offset, so n entries take 2 +
// 12n + 4 bytes; tiffFor's offsets rely on this size.
void writeEntries(QByteArray &out, const QList<IfdEntry> &entries) {
  put16le(out, quint32(entries.size()));
  for (const IfdEntry &e : entries) {
    put16le(out, e.tag);
    put16le(out, e.type);
    put32le(out, e.count);
    put32le(out, e.value);
  }
  put32le(out, 0);
}

std::optional<QString> validDate(const std::optional<QString> &text) {
  if (text && isDateTime(*text))
    return text;
  return std::nullopt;
}

// Calls visit(tag, type, count, value, position) for each whole entry of the directory.
template <typename Visit> void eachEntry(QByteArrayView block, bool little, qint64 offset, Visit visit) {
  // A count above 64 skips the whole directory; otherwise entries are visited until one runs past
  // the block, and the rest are left out.
  if (offset < 0 || !fits(block, offset, 2))
    return;
  const quint32 count = u16(block, offset, little);
  if (count > 64)
    return;
  for (quint32 i = 0; i < count; ++i) {
    const qint64 position = offset + 2 + 12 * qint64(i);
    if (!fits(block, position, 12))
      break;
    visit(u16(block, position, little), u16(block, position + 2, little), u32(block, position + 4, little),
          u32(block, position + 8, little), position);
  }
}

// Only type-2 text of 1 to 128 bytes is read; up to 4 bytes sit in the entry's value field at
// position + 8, longer text at the offset in value. The text stops at its first NUL, and text left
// empty gives none.
std::optional<QString> readAscii(QByteArrayView block, quint32 type, quint32 count, quint32 value,
                                 qint64 position) {
  if (type != 2 || count < 1 || count > 128)
    return std::nullopt;
  const qint64 at = count <= 4 ? position + 8 : qint64(value);
  if (!fits(block, at, count))
    return std::nullopt;
  QByteArrayView text = block.sliced(qsizetype(at), qsizetype(count));
  const qsizetype nul = text.indexOf('\0');
  if (nul >= 0)
    text = text.first(nul);
  if (text.isEmpty())
    return std::nullopt;
  return QString::fromLatin1(text);
}

// The box's declared size bounds the scan, clipped to the data, and a zero size scans at most 64
// bytes. Every 4 bytes from offset 8 are read as a brand, those at 12 included; bytes past 0x7F
// become a replacement character and each brand is trimmed and lowercased, so "qt  " matches "qt".
QList<QByteArray> ftypBrands(QByteArrayView bytes) {
  QList<QByteArray> brands;
  const qint64 size = bytes.size();
  const quint32 declared = u32(bytes, 0, false);
  const qint64 end = declared > 0 ? std::min<qint64>(declared, size) : (size >= 64 ? 64 : size);
  for (qint64 p = 8; p + 4 <= end; p += 4) {
    QString brand = QString::fromLatin1(bytes.sliced(qsizetype(p), 4));
    for (QChar &c : brand)
      if (c.unicode() > 0x7F)
        c = QChar::ReplacementCharacter;
    brands.append(brand.trimmed().toLower().toUtf8());
  }
  return brands;
}

// The first group that matches wins, in the order heic, heif, mov, mp4: a brand list holding both
// mif1 and heic is heic.
MediaKind ftypKind(QByteArrayView bytes) {
  if (bytes.size() <= 11 || bytes.sliced(4, 4) != QByteArrayView("ftyp"))
    return MediaKind::other;
  const QList<QByteArray> brands = ftypBrands(bytes);
  const auto any = [&](std::initializer_list<const char *> names) {
    for (const char *name : names)
      if (brands.contains(QByteArray(name)))
        return true;
    return false;
  };
  if (any({"heic", "heix", "hevc", "hevx"}))
    return MediaKind::heic;
  if (any({"heif", "mif1", "msf1"}))
    return MediaKind::heif;
  if (any({"qt"}))
    return MediaKind::mov;
  if (any({"mp41", "mp42", "isom", "iso2", "avc1", "mp4"}))
    return MediaKind::mp4;
  return MediaKind::other;
}

// A chunk's offset and length include the 8 bytes of length and type before the data and the 4
// after it, hence the +8 and -12.
QByteArrayView pngChunkData(QByteArrayView bytes, const PngChunk &chunk) {
  return bytes.sliced(qsizetype(chunk.offset + 8), qsizetype(chunk.length - 12));
}

// Only the first Exif APP1 segment counts, even if it holds nothing past its 6-byte header; the
// PNG and WebP searches stop at the first chunk of their type. With nothing found that way,
// everything after the first "Exif" followed by two NULs anywhere in the file is used.
std::optional<QByteArray> findTiff(QByteArrayView bytes, MediaKind kind) {
  std::optional<QByteArray> block;
  if (kind == MediaKind::jpeg) {
    bool seen = false;
    eachJpegApp(bytes, 0xE1, [&](QByteArrayView payload) {
      if (seen || payload.size() < 6 || !payload.startsWith(QByteArrayView("Exif")))
        return;
      seen = true;
      if (payload.size() > 6)
        block = payload.sliced(6).toByteArray();
    });
  } else if (kind == MediaKind::png) {
    for (const PngChunk &chunk : pngChunks(bytes))
      if (chunk.type == "eXIf") {
        block = pngChunkData(bytes, chunk).toByteArray();
        break;
      }
  } else if (kind == MediaKind::webp) {
    if (const auto chunks = webpChunks(bytes))
      for (const WebpChunk &chunk : *chunks)
        if (chunk.fourcc == "EXIF") {
          QByteArrayView data = chunk.data;
          // A leading "Exif" header is cut together with the two bytes after it; data without it
          // is taken as it stands.
          if (data.size() > 5 && data.startsWith(QByteArrayView("Exif")))
            data = data.sliced(std::min<qsizetype>(6, data.size()));
          block = data.toByteArray();
          break;
        }
  }
  if (block)
    return block;
  const qsizetype at = bytes.indexOf(QByteArrayView("Exif\0\0", 6));
  if (at >= 0 && at + 6 < bytes.size())
    return bytes.sliced(at + 6).toByteArray();
  return std::nullopt;
}

// Parts are keyed by the 1-based sequence number in byte 12, and the count comes from byte 13 of
// the last part seen; a repeated number keeps the later part. Every number from 1 to the count
// must be present and the joined size must stay within kMaxIccProfile, else there is no profile.
std::optional<QByteArray> jpegIcc(QByteArrayView bytes) {
  QMap<int, QByteArrayView> parts;
  int total = 0;
  eachJpegApp(bytes, 0xE2, [&](QByteArrayView payload) {
    if (payload.size() < 14 || !payload.startsWith(QByteArrayView("ICC_PROFILE")))
      return;
    const int number = quint8(payload[12]), count = quint8(payload[13]);
    if (number == 0 || count == 0)
      return;
    parts[number] = payload.sliced(14);
    total = count;
  });
  if (parts.isEmpty() || total < 1)
    return std::nullopt;
  QByteArray profile;
  for (int i = 1; i <= total; ++i) {
    const auto part = parts.constFind(i);
    if (part == parts.cend() || profile.size() + part->size() > kMaxIccProfile)
      return std::nullopt;
    profile.append(*part);
  }
  if (profile.isEmpty())
    return std::nullopt;
  return profile;
}

// For PNG only the first iCCP chunk is tried; if it fails to inflate there is no profile and no
// other chunk is looked at.
std::optional<QByteArray> findIcc(QByteArrayView bytes, MediaKind kind) {
  if (kind == MediaKind::jpeg)
    return jpegIcc(bytes);
  if (kind == MediaKind::png) {
    for (const PngChunk &chunk : pngChunks(bytes))
      if (chunk.type == "iCCP")
        return inflateIcc(pngChunkData(bytes, chunk));
    return std::nullopt;
  }
  if (kind == MediaKind::webp) {
    if (const auto chunks = webpChunks(bytes))
      for (const WebpChunk &chunk : *chunks)
        if (chunk.fourcc == "ICCP" && !chunk.data.isEmpty() && chunk.data.size() <= kMaxIccProfile)
          return chunk.data.toByteArray();
  }
  return std::nullopt;
}

} // namespace

// An orientation outside 1 to 8 is dropped, and any other becomes 1 when the pixels were already
// turned upright. Dates that fail isDateTime are dropped, and with nothing left there is no block.
std::optional<QByteArray> tiffFor(const MediaKeep &keep, bool uprightPixels) {
  std::optional<int> orientation;
  if (keep.orientation && *keep.orientation >= 1 && *keep.orientation <= 8)
    orientation = uprightPixels ? 1 : *keep.orientation;
  const auto dateTime = validDate(keep.dateTime);
  const auto original = validDate(keep.dateTimeOriginal);
  const auto digitized = validDate(keep.dateTimeDigitized);
  if (!orientation && !dateTime && !original && !digitized)
    return std::nullopt;

  // Layout: an 8-byte header, the first directory at 8, the Exif directory right after it, then
  // the texts, each 19 characters plus a NUL. Example: orientation, date and original give
  // firstCount 3, exifAt 14 + 36 = 50, textsAt 50 + 2 + 12 + 4 = 68, so the date sits at 68 and
  // the original at 88.
  const qint64 firstCount = (orientation ? 1 : 0) + (dateTime ? 1 : 0) + ((original || digitized) ? 1 : 0);
  const qint64 exifCount = (original ? 1 : 0) + (digitized ? 1 : 0);
  const qint64 exifAt = 14 + 12 * firstCount;
  qint64 textsAt = exifAt + (exifCount > 0 ? 2 + 12 * exifCount + 4 : 0);

  QList<QString> texts;
  // slot gives each distinct text one 20-byte place, so equal dates share an offset and are
  // written once.
  const auto slot = [&](const QString &text) {
    qsizetype index = texts.indexOf(text);
    if (index < 0) {
      index = texts.size();
      texts.append(text);
    }
    return quint32(textsAt + 20 * index);
  };
  // Entries go in ascending tag order within each directory, and the Exif pointer entry exists
  // only when there is an original or digitized date.
  QList<IfdEntry> first, exif;
  if (orientation)
    first.append({274, 3, 1, quint32(*orientation)});
  if (dateTime)
    first.append({306, 2, 20, slot(*dateTime)});
  if (exifCount > 0)
    first.append({34665, 4, 1, quint32(exifAt)});
  if (original)
    exif.append({36867, 2, 20, slot(*original)});
  if (digitized)
    exif.append({36868, 2, 20, slot(*digitized)});

  QByteArray block("II");
  put16le(block, 42);
  put32le(block, 8);
  writeEntries(block, first);
  if (!exif.isEmpty())
    writeEntries(block, exif);
  for (const QString &text : texts)
    block.append(text.toLatin1()).append('\0');
  return block;
}

// Takes either byte order from the first two bytes and requires 42 next. Orientation is read from
// the inline value as a 2-byte number and kept only in 1 to 8; the Exif pointer is followed only
// for a single type-4 entry. Dates are checked last, so malformed stamps read as none.
std::optional<TiffTags> readTiffTags(QByteArrayView block) {
  if (block.size() < 8)
    return std::nullopt;
  bool little;
  if (block.startsWith(QByteArrayView("II")))
    little = true;
  else if (block.startsWith(QByteArrayView("MM")))
    little = false;
  else
    return std::nullopt;
  if (u16(block, 2, little) != 42)
    return std::nullopt;
  TiffTags tags;
  std::optional<qint64> exifAt;
  eachEntry(block, little, u32(block, 4, little),
            [&](quint32 tag, quint32 type, quint32 count, quint32 value, qint64 position) {
              if (tag == 274 && type == 3) {
                const quint32 v = u16(block, position + 8, little);
                tags.orientation = v >= 1 && v <= 8 ? std::optional<int>(int(v)) : std::nullopt;
              } else if (tag == 306) {
                tags.dateTime = readAscii(block, type, count, value, position);
              } else if (tag == 34665 && type == 4 && count == 1) {
                exifAt = value;
              }
            });
  if (exifAt)
    eachEntry(block, little, *exifAt,
              [&](quint32 tag, quint32 type, quint32 count, quint32 value, qint64 position) {
                if (tag == 36867)
                  tags.dateTimeOriginal = readAscii(block, type, count, value, position);
                else if (tag == 36868)
                  tags.dateTimeDigitized = readAscii(block, type, count, value, position);
              });
  tags.dateTime = validDate(tags.dateTime);
  tags.dateTimeOriginal = validDate(tags.dateTimeOriginal);
  tags.dateTimeDigitized = validDate(tags.dateTimeDigitized);
  return tags;
}

bool isPng(QByteArrayView bytes) {
  static const char signature[] = {char(137), 80, 78, 71, 13, 10, 26, 10};
  return bytes.size() >= 8 && bytes.first(8) == QByteArrayView(signature, 8);
}

// Walks chunks from just past the 8-byte signature; each chunk's length is its data length plus
// 12. It stops at IEND or at the first chunk whose header or body runs past the data, keeping
// those before it.
QList<PngChunk> pngChunks(QByteArrayView bytes) {
  QList<PngChunk> chunks;
  qint64 offset = 8;
  while (fits(bytes, offset, 12)) {
    const qint64 length = qint64(u32(bytes, offset, false)) + 12;
    if (!fits(bytes, offset, length))
      break;
    const QByteArray type = bytes.sliced(qsizetype(offset + 4), 4).toByteArray();
    chunks.append({type, offset, length});
    if (type == "IEND")
      break;
    offset += length;
  }
  return chunks;
}

bool isWebp(QByteArrayView bytes) {
  return bytes.size() >= 12 && bytes.first(4) == QByteArrayView("RIFF") &&
         bytes.sliced(8, 4) == QByteArrayView("WEBP");
}

// The file must be chunks end to end: each has an 8-byte header, its data and one pad byte after
// an odd size. Data running past the end, or leftover bytes too few for a chunk, reject the whole
// file.
std::optional<QList<WebpChunk>> webpChunks(QByteArrayView bytes) {
  if (!isWebp(bytes))
    return std::nullopt;
  QList<WebpChunk> chunks;
  qint64 offset = 12;
  while (fits(bytes, offset, 8)) {
    const qint64 size = u32(bytes, offset + 4, true);
    if (!fits(bytes, offset + 8, size))
      return std::nullopt;
    chunks.append({bytes.sliced(qsizetype(offset), 4).toByteArray(),
                   bytes.sliced(qsizetype(offset + 8), qsizetype(size))});
    offset += 8 + size + (size & 1);
  }
  if (offset != bytes.size())
    return std::nullopt;
  return chunks;
}

// Reads segments from just after the two-byte start marker while each begins with 0xFF, skipping
// runs of 0xFF fill. Markers 0x01 and 0xD0 to 0xD7 carry no length, and 0xD9 or 0xDA ends the
// walk. A length counts its own two bytes, so visit gets length - 2 bytes; a length below 2 or
// past the data stops the walk.
void eachJpegApp(QByteArrayView bytes, quint8 marker, const std::function<void(QByteArrayView)> &visit) {
  if (bytes.size() < 4 || byteAt(bytes, 0) != 0xFF || byteAt(bytes, 1) != 0xD8)
    return;
  const qint64 size = bytes.size();
  qint64 p = 2;
  while (p + 1 < size && byteAt(bytes, p) == 0xFF) {
    while (p < size && byteAt(bytes, p) == 0xFF)
      ++p;
    if (p >= size)
      return;
    const quint8 m = byteAt(bytes, p++);
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7))
      continue;
    if (m == 0xD9 || m == 0xDA)
      return;
    if (!fits(bytes, p, 2))
      return;
    const qint64 length = u16(bytes, p, false);
    if (length < 2 || !fits(bytes, p, length))
      return;
    if (m == marker)
      visit(bytes.sliced(qsizetype(p + 2), qsizetype(length - 2)));
    p += length;
  }
}

// The byte after the first NUL must be 0 and something must follow it; the rest is inflated as a
// zlib stream in 16384-byte steps.
std::optional<QByteArray> inflateIcc(QByteArrayView data) {
  const qsizetype nul = data.indexOf('\0');
  if (nul < 0 || nul + 2 >= data.size() || data[nul + 1] != '\0')
    return std::nullopt;
  const QByteArrayView stream = data.sliced(nul + 2);
  z_stream z{};
  if (inflateInit(&z) != Z_OK)
    return std::nullopt;
  QByteArray out;
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
  z.avail_in = uInt(stream.size());
  char buffer[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef *>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END)
      break;
    const qsizetype produced = qsizetype(sizeof buffer - z.avail_out);
    // A few hundred bytes can claim gigabytes: stop at the largest profile we keep.
    if (out.size() + produced > kMaxIccProfile) {
      status = Z_MEM_ERROR;
      break;
    }
    out.append(buffer, produced);
    if (status == Z_OK && produced == 0 && z.avail_in == 0) {
      status = Z_BUF_ERROR; // the stream ends early
      break;
    }
  }
  inflateEnd(&z);
  // Only a stream that reached its end and produced bytes counts.
  if (status != Z_STREAM_END || out.isEmpty())
    return std::nullopt;
  return out;
}

} // namespace media_clean

using namespace media_clean;

// Indexes names by MediaKind's integer value, so the list must follow the enum's order.
QString mediaKindText(MediaKind kind) {
  static const char *const names[] = {"jpeg", "png", "webp", "heic", "heif", "mp4", "mov", "other"};
  return QStringLiteral("MediaKind.") + QLatin1String(names[int(kind)]);
}

// Checked in this order; anything that matches none falls to the ftyp brands, which give other
// when that box is absent.
MediaKind mediaKind(QByteArrayView bytes) {
  if (bytes.size() >= 3 && byteAt(bytes, 0) == 0xFF && byteAt(bytes, 1) == 0xD8 && byteAt(bytes, 2) == 0xFF)
    return MediaKind::jpeg;
  if (isPng(bytes))
    return MediaKind::png;
  if (isWebp(bytes))
    return MediaKind::webp;
  return ftypKind(bytes);
}

// Video files and inputs under 8 bytes keep nothing. Tags come only when an EXIF block is found
// and parses, and the profile is searched on its own, so either can be present without the other.
MediaKeep readMediaKeep(QByteArrayView bytes) {
  const MediaKind kind = mediaKind(bytes);
  if (bytes.size() < 8 || kind == MediaKind::mp4 || kind == MediaKind::mov)
    return {};
  MediaKeep keep;
  if (const auto block = findTiff(bytes, kind))
    if (const auto tags = readTiffTags(*block)) {
      keep.orientation = tags->orientation;
      keep.dateTime = tags->dateTime;
      keep.dateTimeOriginal = tags->dateTimeOriginal;
      keep.dateTimeDigitized = tags->dateTimeDigitized;
    }
  keep.iccProfile = findIcc(bytes, kind);
  return keep;
}

// mp4 and mov only go through stripMp4, so keep and uprightPixels matter only for images. A failed
// cleaner, or a result that no longer sniffs as the input's kind, gives none.
std::optional<CleanedMedia> cleanForTale(QByteArrayView bytes, const MediaKeep &keep, bool uprightPixels) {
  const MediaKind kind = mediaKind(bytes);
  std::optional<QByteArray> cleaned;
  QString extension;
  switch (kind) {
  case MediaKind::jpeg:
    extension = QStringLiteral(".jpg");
    cleaned = cleanJpeg(bytes, keep, uprightPixels);
    break;
  case MediaKind::png:
    extension = QStringLiteral(".png");
    cleaned = cleanPng(bytes, keep, uprightPixels);
    break;
  case MediaKind::webp:
    extension = QStringLiteral(".webp");
    cleaned = cleanWebp(bytes, keep, uprightPixels);
    break;
  case MediaKind::mp4:
  case MediaKind::mov:
    extension = kind == MediaKind::mp4 ? QStringLiteral(".mp4") : QStringLiteral(".mov");
    cleaned = stripMp4(bytes);
    break;
  default:
    return std::nullopt;
  }
  if (!cleaned || mediaKind(*cleaned) != kind)
    return std::nullopt;
  return CleanedMedia{*cleaned, extension, {}};
}
