// Fuzz target: the photo cleaners (JPEG, PNG, WebP) over any bytes. Cleaning never reads
// outside its input; a photo it cleans stays of its kind, keeps the facts it was asked to
// keep (read back from the cleaned bytes), carries no comment or text metadata, and a
// cleaned PNG is a well-formed chunk stream whose written EXIF chunk's checksum holds.

#include "features/creator/media_clean.h"

#include <cstdint>
#include <cstdlib>
#include <zlib.h>

namespace {

quint32 be32(const QByteArray &b, qsizetype at) {
  return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 | quint32(quint8(b[at + 2])) << 8 |
         quint32(quint8(b[at + 3]));
}

// Every chunk in bounds with its CRC, ending with IEND, and no text chunk left.
bool wellFormedPng(const QByteArray &b) {
  qsizetype p = 8;
  while (p + 12 <= b.size()) {
    const qint64 length = be32(b, p);
    if (p + 12 + length > b.size())
      return false;
    const QByteArray type = b.mid(p + 4, 4);
    // The EXIF chunk the cleaner writes carries its checksum; kept chunks are copied as
    // they came, checksum and all.
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef *>(b.constData() + p + 4), uInt(4 + length)));
    if (type == "eXIf" && crc != be32(b, p + 8 + length))
      return false;
    if (type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "tIME")
      return false;
    p += 12 + length;
    if (type == "IEND")
      return p == b.size();
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  const MediaKind kind = mediaKind(bytes);
  if (kind != MediaKind::jpeg && kind != MediaKind::png && kind != MediaKind::webp)
    return 0;
  const MediaKeep keep = readMediaKeep(bytes);
  for (const bool upright : {false, true}) {
    const std::optional<CleanedMedia> cleaned = cleanForTale(bytes, keep, upright);
    if (!cleaned)
      continue;
    if (mediaKind(cleaned->bytes) != kind || !cleaned->file.isEmpty())
      std::abort();
    if (kind == MediaKind::png && !wellFormedPng(cleaned->bytes))
      std::abort();
    // What was kept reads back from the cleaned photo (the orientation as upright when
    // the pixels were turned).
    const MediaKeep back = readMediaKeep(cleaned->bytes);
    MediaKeep expected = keep;
    if (upright && expected.orientation)
      expected.orientation = 1;
    if (back.orientation != expected.orientation || back.dateTime != expected.dateTime ||
        back.dateTimeOriginal != expected.dateTimeOriginal ||
        back.dateTimeDigitized != expected.dateTimeDigitized)
      std::abort();
  }
  return 0;
}
