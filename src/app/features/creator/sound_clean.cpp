// The sound cleaner: a picked clip may carry the phone's location, the recording time, the
// artist and a cover picture in its tags. Each kind the picker offers is rewritten by its
// own structure: MPEG-4 audio through the video cleaner's box rewriting; MP3 and AAC
// streams lose the tags around their frames; FLAC keeps only the blocks that playback
// needs; Ogg streams get an empty comment header and are paged again; a wave file keeps
// only its format and sound chunks. Anything else is refused, as its tags cannot be told
// from its sound.

#include "features/creator/media_bytes.h"
#include "features/creator/media_clean_internal.h"

#include <QHash>
#include <array>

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

quint64 u64le(QByteArrayView b, qint64 p) {
  return quint64(u32(b, p + 4, true)) << 32 | u32(b, p, true);
}

// ---- tags around MPEG audio and FLAC streams ----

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

// Where the sound starts after the zero padding, ID3v2 tags and APE tags (with their
// header) that may precede it; none when a tag claims more than the file holds.
std::optional<qint64> skipLeadingTags(QByteArrayView bytes) {
  qint64 p = 0;
  for (int round = 0;; ++round) {
    while (p < bytes.size() && byteAt(bytes, p) == 0)
      ++p;
    qint64 length = 0;
    if (startsWithAt(bytes, p, "ID3")) {
      const auto id3 = id3v2Length(bytes, p);
      if (!id3)
        return std::nullopt;
      length = *id3;
    } else if (startsWithAt(bytes, p, "APETAGEX")) {
      // A tag at the start has a header; its size counts the items and any footer.
      if (!fits(bytes, p, kApeFooterSize) || !(u32(bytes, p + 20, true) & 0x20000000u))
        return std::nullopt;
      length = kApeFooterSize + u32(bytes, p + 12, true);
    } else {
      return p;
    }
    if (round >= kMaxTagRounds || !fits(bytes, p, length))
      return std::nullopt;
    p += length;
  }
}

// Where the sound ends before the ID3v1, enhanced ID3v1, Lyrics3, APE and appended ID3v2
// tags that may follow it (the sound starts at start); none when a tag is broken.
std::optional<qint64> skipTrailingTags(QByteArrayView bytes, qint64 start) {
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
      return end;
    }
    if (round >= kMaxTagRounds || cut > size)
      return std::nullopt;
    end -= cut;
  }
}

// An MP3 frame header, or an AAC stream's ADTS header: a frame sync with no reserved
// version, layer, bit rate or sample rate.
bool mpegFrameAt(QByteArrayView bytes, qint64 p) {
  if (!fits(bytes, p, 4) || byteAt(bytes, p) != 0xFF)
    return false;
  const quint8 b1 = byteAt(bytes, p + 1), b2 = byteAt(bytes, p + 2);
  if ((b1 & 0xE0) != 0xE0)
    return false;
  if ((b1 >> 1 & 3) == 0) // layer 0: ADTS, with its twelve-bit sync
    return (b1 & 0xF0) == 0xF0 && (b2 >> 2 & 0xF) < 13;
  return (b1 >> 3 & 3) != 1 && (b2 >> 4) != 15 && (b2 >> 2 & 3) != 3;
}

std::optional<QByteArray> cleanMpegStream(QByteArrayView bytes, qint64 start) {
  const auto end = skipTrailingTags(bytes, start);
  if (end && *end == start)
    return QByteArray(); // tags alone: no sound to keep
  // A stream that would read as MPEG-4 once its padding is gone is not what it seems.
  if (!end || !mpegFrameAt(bytes.first(qsizetype(*end)), start) || startsWithAt(bytes, start + 4, "ftyp"))
    return std::nullopt;
  return bytes.sliced(qsizetype(start), qsizetype(*end - start)).toByteArray();
}

// ---- FLAC ----

constexpr quint8 kFlacStreamInfo = 0;
constexpr quint8 kFlacSeekTable = 3;
constexpr quint8 kFlacComment = 4;
constexpr qint64 kFlacStreamInfoSize = 34;

void putFlacBlockHeader(QByteArray &out, quint8 type, bool last, qint64 length) {
  out.append(char(type | (last ? 0x80 : 0)));
  out.append(char(length >> 16 & 0xFF)).append(char(length >> 8 & 0xFF)).append(char(length & 0xFF));
}

// The stream information and the seek table are all that playback reads; comments,
// pictures, cue sheets, application data and padding go.
std::optional<QByteArray> cleanFlac(QByteArrayView bytes, qint64 start) {
  const auto end = skipTrailingTags(bytes, start);
  if (!end)
    return std::nullopt;
  const QByteArrayView flac = bytes.sliced(qsizetype(start), qsizetype(*end - start));
  struct Block {
    quint8 type;
    QByteArrayView data;
  };
  QList<Block> kept;
  qint64 p = 4;
  for (bool last = false; !last;) {
    if (!fits(flac, p, 4))
      return std::nullopt;
    const quint8 head = byteAt(flac, p);
    const quint8 type = head & 0x7F;
    const qint64 length = qint64(byteAt(flac, p + 1)) << 16 | byteAt(flac, p + 2) << 8 | byteAt(flac, p + 3);
    last = head & 0x80;
    // The stream information comes first, once, and is of its fixed size.
    if (!fits(flac, p + 4, length) || type == 127 || (p == 4) != (type == kFlacStreamInfo) ||
        (type == kFlacStreamInfo && length != kFlacStreamInfoSize))
      return std::nullopt;
    if (type == kFlacStreamInfo || type == kFlacSeekTable)
      kept.append({type, flac.sliced(qsizetype(p + 4), qsizetype(length))});
    p += 4 + length;
  }
  // The first frame follows at once: its fourteen-bit sync.
  if (!fits(flac, p, 2) || byteAt(flac, p) != 0xFF || (byteAt(flac, p + 1) & 0xFE) != 0xF8)
    return std::nullopt;
  QByteArray out("fLaC");
  for (qsizetype i = 0; i < kept.size(); ++i) {
    putFlacBlockHeader(out, kept[i].type, i == kept.size() - 1, kept[i].data.size());
    out.append(kept[i].data);
  }
  out.append(flac.sliced(qsizetype(p)));
  return out;
}

// ---- RIFF wave ----

// Format, sound and the fact chunk that compressed formats need; lists of text (INFO),
// ID3 chunks, broadcast and XMP descriptions, markers and padding all go. The walk ends
// at the first chunk that does not fit: bytes past it are never kept.
std::optional<QByteArray> cleanWave(QByteArrayView bytes, qint64 start) {
  QByteArray out("RIFF\0\0\0\0WAVE", 12);
  bool format = false, sound = false;
  for (qint64 p = start + 12; fits(bytes, p, 8);) {
    const QByteArrayView id = bytes.sliced(qsizetype(p), 4);
    qint64 size = u32(bytes, p + 4, true);
    const qint64 available = bytes.size() - (p + 8);
    if (size > available) {
      // A recording cut short, or one whose writer never came back to set the size.
      if (id != QByteArrayView("data"))
        break;
      size = available;
    }
    if (id == QByteArrayView("fmt ") || id == QByteArrayView("fact") || id == QByteArrayView("data")) {
      format = format || id == QByteArrayView("fmt ");
      sound = sound || id == QByteArrayView("data");
      out.append(id);
      put32le(out, quint32(size));
      out.append(bytes.sliced(qsizetype(p + 8), qsizetype(size)));
      if (size & 1)
        out.append('\0');
    }
    p += 8 + size + (size & 1);
  }
  if (!format || !sound || out.size() - 8 > qint64(0xFFFFFFFFu))
    return std::nullopt;
  QByteArray size;
  put32le(size, quint32(out.size() - 8));
  out.replace(4, 4, size);
  return out;
}

// ---- Ogg ----

constexpr quint8 kOggContinued = 0x01;
constexpr quint8 kOggFirst = 0x02;
constexpr quint8 kOggLast = 0x04;
constexpr qint64 kOggHeaderSize = 27;
constexpr int kOggMaxSegments = 255;

quint32 oggCrc(QByteArrayView data) {
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 i = 0; i < 256; ++i) {
      quint32 r = i << 24;
      for (int k = 0; k < 8; ++k)
        r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  quint32 crc = 0;
  for (const char c : data)
    crc = (crc << 8) ^ table[(crc >> 24 ^ quint8(c)) & 0xFF];
  return crc;
}

struct OggPage {
  quint8 flags = 0;
  quint64 granule = 0;
  quint32 serial = 0;
  quint32 sequence = 0;
  QByteArrayView lacing;
  QByteArrayView body;
  qint64 end = 0;
};

std::optional<OggPage> oggPageAt(QByteArrayView bytes, qint64 p) {
  if (!fits(bytes, p, kOggHeaderSize) || !startsWithAt(bytes, p, "OggS") || byteAt(bytes, p + 4) != 0)
    return std::nullopt;
  OggPage page;
  page.flags = byteAt(bytes, p + 5);
  page.granule = u64le(bytes, p + 6);
  page.serial = u32(bytes, p + 14, true);
  page.sequence = u32(bytes, p + 18, true);
  const qint64 segments = byteAt(bytes, p + 26);
  if (!fits(bytes, p + kOggHeaderSize, segments))
    return std::nullopt;
  page.lacing = bytes.sliced(qsizetype(p + kOggHeaderSize), qsizetype(segments));
  qint64 length = 0;
  for (const char value : page.lacing)
    length += quint8(value);
  const qint64 body = p + kOggHeaderSize + segments;
  if (!fits(bytes, body, length))
    return std::nullopt;
  page.body = bytes.sliced(qsizetype(body), qsizetype(length));
  page.end = body + length;
  return page;
}

void putOggPage(QByteArray &out, quint8 flags, quint64 granule, quint32 serial, quint32 sequence,
                QByteArrayView lacing, QByteArrayView body) {
  const qsizetype at = out.size();
  out.append("OggS", 4).append('\0').append(char(flags));
  put32le(out, quint32(granule));
  put32le(out, quint32(granule >> 32));
  put32le(out, serial);
  put32le(out, sequence);
  put32le(out, 0);
  out.append(char(lacing.size())).append(lacing).append(body);
  QByteArray crc;
  put32le(crc, oggCrc(QByteArrayView(out).sliced(at)));
  out.replace(at + 22, 4, crc);
}

enum class OggCodec { vorbis, opus, flac };

// One logical stream: its headers are gathered, rewritten and paged again; its sound pages
// are copied with their sequence numbers moved by what the headers gained or lost.
struct OggStream {
  OggCodec codec = OggCodec::vorbis;
  bool headersDone = false;
  int headersSeen = 0; // after the first
  QByteArray vendor;
  QList<QByteArray> headers; // as written, after the first
  QByteArray partial;        // a packet still running on into the next page
  quint32 next = 0;          // the next sequence number written
  quint32 shift = 0;         // added to the sequence numbers of the sound pages
};

// An empty comment header: the vendor only, no comments.
QByteArray emptyComment(OggCodec codec, const QByteArray &vendor) {
  QByteArray body;
  put32le(body, quint32(vendor.size()));
  body.append(vendor);
  put32le(body, 0);
  if (codec == OggCodec::vorbis)
    return QByteArray("\x03vorbis", 7) + body + '\x01';
  if (codec == OggCodec::opus)
    return "OpusTags" + body;
  QByteArray block;
  putFlacBlockHeader(block, kFlacComment, true, body.size());
  return block + body;
}

// The vendor of a comment packet whose vendor length is at `at`; none when it does not fit.
std::optional<QByteArray> vendorAt(QByteArrayView packet, qint64 at) {
  if (!fits(packet, at, 4))
    return std::nullopt;
  const qint64 length = u32(packet, at, true);
  if (!fits(packet, at + 4, length))
    return std::nullopt;
  return packet.sliced(qsizetype(at + 4), qsizetype(length)).toByteArray();
}

// The first packet names the codec; none for one the cleaner does not know. A FLAC first
// packet is rewritten to announce the one header that follows it.
std::optional<QByteArray> oggFirstPacket(QByteArrayView packet, OggStream &stream) {
  if (packet.size() >= 30 && packet.startsWith(QByteArrayView("\x01vorbis", 7))) {
    stream.codec = OggCodec::vorbis;
    return packet.toByteArray();
  }
  if (packet.size() >= 19 && packet.startsWith(QByteArrayView("OpusHead"))) {
    stream.codec = OggCodec::opus;
    return packet.toByteArray();
  }
  // 0x7F "FLAC", version 1.x, the number of headers, "fLaC", the stream information.
  if (packet.size() == 13 + 4 + kFlacStreamInfoSize &&
      packet.startsWith(QByteArrayView("\x7F"
                                       "FLAC\x01")) &&
      packet.sliced(9, 4) == QByteArrayView("fLaC") && (byteAt(packet, 13) & 0x7F) == kFlacStreamInfo &&
      packet.sliced(14, 3) == QByteArrayView("\0\0\x22", 3)) {
    stream.codec = OggCodec::flac;
    QByteArray first = packet.toByteArray();
    first[7] = 0;
    first[8] = 1;
    first[13] = char(kFlacStreamInfo);
    return first;
  }
  return std::nullopt;
}

// Takes one header packet after the first; false when it is not what the codec puts there.
bool oggHeader(QByteArrayView packet, OggStream &stream) {
  const int index = stream.headersSeen++;
  if (stream.codec == OggCodec::vorbis) {
    if (index == 0) {
      const auto vendor =
          packet.startsWith(QByteArrayView("\x03vorbis", 7)) ? vendorAt(packet, 7) : std::nullopt;
      if (!vendor)
        return false;
      stream.headers.append(emptyComment(stream.codec, *vendor));
      return true;
    }
    if (!packet.startsWith(QByteArrayView("\x05vorbis", 7)))
      return false;
    stream.headers.append(packet.toByteArray());
    stream.headersDone = true;
    return true;
  }
  if (stream.codec == OggCodec::opus) {
    const auto vendor = packet.startsWith(QByteArrayView("OpusTags")) ? vendorAt(packet, 8) : std::nullopt;
    if (!vendor)
      return false;
    stream.headers.append(emptyComment(stream.codec, *vendor));
    stream.headersDone = true;
    return true;
  }
  // FLAC: metadata blocks, one a packet, until the one flagged last; only the comment's
  // vendor is kept, in an empty comment.
  if (packet.size() < 4)
    return false;
  const quint8 head = byteAt(packet, 0);
  const qint64 length = qint64(byteAt(packet, 1)) << 16 | byteAt(packet, 2) << 8 | byteAt(packet, 3);
  if ((head & 0x7F) == 127 || (head & 0x7F) == kFlacStreamInfo || length != packet.size() - 4)
    return false;
  if ((head & 0x7F) == kFlacComment && index == 0)
    if (const auto vendor = vendorAt(packet, 4))
      stream.vendor = *vendor;
  if (head & 0x80) {
    stream.headers.append(emptyComment(stream.codec, stream.vendor));
    stream.headersDone = true;
  }
  return true;
}

// Pages the headers after the first: they share pages, and the last one ends its page.
void putOggHeaders(QByteArray &out, OggStream &stream, quint32 serial, bool last) {
  QByteArray lacing, body;
  bool continued = false; // the page being filled starts inside a packet
  bool ended = false;     // a packet ends on the page being filled
  const auto flush = [&](quint8 flags) {
    putOggPage(out, quint8((continued ? kOggContinued : 0) | flags), ended ? 0 : ~quint64(0), serial,
               stream.next++, lacing, body);
    lacing.clear();
    body.clear();
    ended = false;
  };
  for (const QByteArray &packet : std::as_const(stream.headers)) {
    for (qint64 at = 0;;) {
      if (lacing.size() == kOggMaxSegments) {
        flush(0);
        continued = at > 0;
      }
      const qint64 piece = std::min<qint64>(packet.size() - at, 255);
      lacing.append(char(piece));
      body.append(QByteArrayView(packet).sliced(qsizetype(at), qsizetype(piece)));
      at += piece;
      if (piece < 255) {
        ended = true;
        break;
      }
    }
  }
  flush(last ? kOggLast : 0);
}

std::optional<QByteArray> cleanOgg(QByteArrayView bytes, qint64 start) {
  QHash<quint32, OggStream> streams;
  QByteArray out;
  out.reserve(bytes.size());
  qint64 p = start;
  while (p < bytes.size()) {
    const auto page = oggPageAt(bytes, p);
    if (!page) {
      // A page cut short or bytes after the last page are left behind; anything that
      // looks like more pages after them is not.
      if (bytes.indexOf(QByteArrayView("OggS"), qsizetype(p + 1)) >= 0)
        return std::nullopt;
      break;
    }
    p = page->end;
    if (page->flags & kOggFirst) {
      // The first page holds the first packet alone.
      const auto old = streams.constFind(page->serial);
      if ((old != streams.cend() && !old->headersDone) || (page->flags & kOggContinued) ||
          page->lacing.isEmpty() || quint8(page->lacing.back()) == 255)
        return std::nullopt;
      for (qsizetype i = 0; i + 1 < page->lacing.size(); ++i)
        if (quint8(page->lacing[i]) < 255)
          return std::nullopt;
      OggStream stream;
      const auto first = oggFirstPacket(page->body, stream);
      if (!first)
        return std::nullopt;
      QByteArray lacing(first->size() / 255, char(255));
      lacing.append(char(first->size() % 255));
      putOggPage(out, kOggFirst, 0, page->serial, page->sequence, lacing, *first);
      stream.next = page->sequence + 1;
      streams.insert(page->serial, stream);
      continue;
    }
    const auto found = streams.find(page->serial);
    if (found == streams.end())
      return std::nullopt;
    OggStream &stream = *found;
    if (stream.headersDone) {
      putOggPage(out, page->flags, page->granule, page->serial, page->sequence + stream.shift, page->lacing,
                 page->body);
      continue;
    }
    if (bool(page->flags & kOggContinued) != !stream.partial.isEmpty())
      return std::nullopt;
    qint64 at = 0;
    for (const char value : page->lacing) {
      const quint8 length = quint8(value);
      // Sound must start on a page of its own, after the last header.
      if (stream.headersDone)
        return std::nullopt;
      stream.partial.append(page->body.sliced(qsizetype(at), length));
      at += length;
      if (length < 255) {
        if (!oggHeader(stream.partial, stream))
          return std::nullopt;
        stream.partial.clear();
      }
    }
    if (stream.headersDone) {
      putOggHeaders(out, stream, page->serial, page->flags & kOggLast);
      stream.shift = stream.next - (page->sequence + 1);
    }
  }
  for (const OggStream &stream : std::as_const(streams))
    if (!stream.headersDone)
      return std::nullopt;
  if (streams.isEmpty())
    return std::nullopt;
  return out;
}

} // namespace

} // namespace media_clean

using namespace media_clean;

std::optional<QByteArray> cleanSound(QByteArrayView bytes) {
  if (startsWithAt(bytes, 4, "ftyp"))
    return stripMp4(bytes);
  const auto start = skipLeadingTags(bytes);
  if (!start)
    return std::nullopt;
  if (startsWithAt(bytes, *start, "fLaC"))
    return cleanFlac(bytes, *start);
  if (startsWithAt(bytes, *start, "OggS"))
    return cleanOgg(bytes, *start);
  if (startsWithAt(bytes, *start, "RIFF") && startsWithAt(bytes, *start + 8, "WAVE"))
    return cleanWave(bytes, *start);
  return cleanMpegStream(bytes, *start);
}
