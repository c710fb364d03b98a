// The sound cleaner: a picked clip may carry the phone's location, the recording time and
// the artist in its tags. MPEG-4 audio goes through the video cleaner's box rewriting; an
// MP3 or AAC stream loses the tags that sit before and after its frames.

#include "features/creator/media_bytes.h"
#include "features/creator/media_clean_internal.h"

namespace media_clean {

namespace {

// Tags stacked at one end of a file are a few at most; a crafted file gets no more rounds.
constexpr int kMaxTagRounds = 16;
constexpr qint64 kId3v1Size = 128;
constexpr qint64 kEnhancedId3v1Size = 227;
constexpr qint64 kApeFooterSize = 32;
constexpr qint64 kId3v2HeaderSize = 10;

bool startsWithAt(QByteArrayView bytes, qint64 p, QByteArrayView text) {
  return fits(bytes, p, text.size()) && bytes.sliced(qsizetype(p), text.size()) == text;
}

// The four 7-bit bytes of an ID3v2 size; none when a byte has its top bit set.
std::optional<qint64> syncSafe(QByteArrayView bytes, qint64 p) {
  qint64 size = 0;
  for (int i = 0; i < 4; ++i) {
    const quint8 b = byteAt(bytes, p + i);
    if (b & 0x80)
      return std::nullopt;
    size = size << 7 | b;
  }
  return size;
}

// The whole length of the ID3v2 tag whose header or footer ("ID3" or "3DI") is at p.
std::optional<qint64> id3v2Length(QByteArrayView bytes, qint64 p) {
  if (!fits(bytes, p, kId3v2HeaderSize))
    return std::nullopt;
  const quint8 major = byteAt(bytes, p + 3), minor = byteAt(bytes, p + 4), flags = byteAt(bytes, p + 5);
  if (major == 0xFF || minor == 0xFF)
    return std::nullopt;
  const auto body = syncSafe(bytes, p + 6);
  if (!body)
    return std::nullopt;
  const bool footer = major >= 4 && (flags & 0x10);
  return kId3v2HeaderSize + *body + (footer ? kId3v2HeaderSize : 0);
}

bool looksLikeMpegAudio(QByteArrayView bytes) {
  if (startsWithAt(bytes, 0, "ID3"))
    return true;
  // A frame sync: eleven set bits (MP3 frames and AAC's ADTS frames alike).
  return bytes.size() >= 2 && byteAt(bytes, 0) == 0xFF && (byteAt(bytes, 1) & 0xE0) == 0xE0;
}

// The stream without its ID3v2 tags at the start and its ID3v1, enhanced ID3v1, Lyrics3,
// APE and appended ID3v2 tags at the end; none when a tag claims more than the file holds.
std::optional<QByteArray> stripStreamTags(QByteArrayView bytes) {
  qint64 start = 0;
  for (int round = 0; startsWithAt(bytes, start, "ID3"); ++round) {
    const auto length = id3v2Length(bytes, start);
    if (round >= kMaxTagRounds || !length || !fits(bytes, start, *length))
      return std::nullopt;
    start += *length;
  }
  qint64 end = bytes.size();
  for (int round = 0;; ++round) {
    const QByteArrayView rest = bytes.sliced(qsizetype(start), qsizetype(end - start));
    const qint64 size = rest.size();
    qint64 cut = 0;
    if (size >= kId3v1Size && startsWithAt(rest, size - kId3v1Size, "TAG")) {
      cut = kId3v1Size;
    } else if (size >= kEnhancedId3v1Size && startsWithAt(rest, size - kEnhancedId3v1Size, "TAG+")) {
      cut = kEnhancedId3v1Size;
    } else if (size >= kApeFooterSize && startsWithAt(rest, size - kApeFooterSize, "APETAGEX")) {
      const qint64 footer = size - kApeFooterSize;
      // Size counts the items and the footer; a header of the same size may precede them.
      const qint64 tag = u32(rest, footer + 12, true);
      const bool header = u32(rest, footer + 20, true) & 0x80000000u;
      if (tag < kApeFooterSize)
        return std::nullopt;
      cut = tag + (header ? kApeFooterSize : 0);
    } else if (size >= 15 && startsWithAt(rest, size - 9, "LYRICS200")) {
      // Six decimal digits give the length of the lyrics before them.
      qint64 lyrics = 0;
      for (qint64 i = size - 15; i < size - 9; ++i) {
        const quint8 digit = byteAt(rest, i);
        if (digit < '0' || digit > '9')
          return std::nullopt;
        lyrics = lyrics * 10 + (digit - '0');
      }
      cut = lyrics + 15;
      if (cut > size || !startsWithAt(rest, size - cut, "LYRICSBEGIN"))
        return std::nullopt;
    } else if (size >= kId3v2HeaderSize && startsWithAt(rest, size - kId3v2HeaderSize, "3DI")) {
      const auto length = id3v2Length(rest, size - kId3v2HeaderSize);
      if (!length)
        return std::nullopt;
      cut = *length;
    } else {
      break;
    }
    if (round >= kMaxTagRounds || cut > size)
      return std::nullopt;
    end -= cut;
  }
  return bytes.sliced(qsizetype(start), qsizetype(end - start)).toByteArray();
}

} // namespace

} // namespace media_clean

using namespace media_clean;

std::optional<QByteArray> cleanSound(QByteArrayView bytes) {
  if (startsWithAt(bytes, 4, "ftyp"))
    return stripMp4(bytes);
  if (looksLikeMpegAudio(bytes))
    return stripStreamTags(bytes);
  return bytes.toByteArray();
}
