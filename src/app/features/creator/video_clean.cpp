// The video cleaner: removes the user-data, metadata and XMP boxes from inside the movie
// box and every top-level box that playback does not need, leaves the media data as it is
// and moves every offset that points into it (chunk tables, fragment bases, random access
// and segment indexes) to where its bytes now are. Only the movie box and the small index
// boxes are ever held in memory.

#include "features/creator/media_bytes.h"
#include "features/creator/media_clean_internal.h"

#include <QFile>
#include <algorithm>
#include <functional>
#include <limits>

namespace media_clean {

namespace {

// Boxes nest a few levels deep in real files; a crafted movie box could otherwise nest
// millions of containers and exhaust the stack.
constexpr int kMaxDepth = 32;
// A real file has a handful of top-level boxes; the list of them stays small.
constexpr qsizetype kMaxTopBoxes = 1 << 16;
constexpr qint64 kCopyPiece = 1 << 20;

struct BoxHeader {
  QByteArray type;
  qint64 size = 0;
  qint64 header = 0;
};

struct TopBox {
  QByteArray type;
  qint64 offset = 0;
  qint64 size = 0;
};

// head: the bytes from the box's start (up to 16); remaining: bytes left in the range.
std::optional<BoxHeader> readHeader(QByteArrayView head, qint64 remaining) {
  if (remaining < 8 || head.size() < 8)
    return std::nullopt;
  BoxHeader h;
  h.type = head.sliced(4, 4).toByteArray();
  const quint32 s = u32(head, 0, false);
  if (s == 1) {
    if (remaining < 16 || head.size() < 16)
      return std::nullopt;
    const quint64 large = u64be(head, 8);
    if (large < 16 || large > quint64(remaining))
      return std::nullopt;
    h.size = qint64(large);
    h.header = 16;
  } else if (s == 0) {
    h.size = remaining;
    h.header = 8;
  } else {
    h.size = s;
    h.header = 8;
  }
  if (h.size < h.header || h.size > remaining)
    return std::nullopt;
  return h;
}

std::optional<BoxHeader> headerAt(QByteArrayView bytes, qint64 p, qint64 end) {
  if (p < 0 || p > end)
    return std::nullopt;
  return readHeader(bytes.sliced(qsizetype(p), qsizetype(std::min<qint64>(16, end - p))), end - p);
}

bool isContainer(const QByteArray &type) {
  static const QList<QByteArray> containers = {"moov", "trak", "mdia", "minf", "stbl",
                                               "edts", "mvex", "moof", "traf", "dinf"};
  return containers.contains(type);
}

// XMP packets (location, creator, dates) travel in a "uuid" box of this user type.
bool isXmp(QByteArrayView bytes, qint64 p, const BoxHeader &h) {
  static const QByteArray xmp = QByteArray::fromHex("BE7ACFCB97A942E89C71999491E3AFAC");
  return h.type == "uuid" && h.size - h.header >= 16 &&
         bytes.sliced(qsizetype(p + h.header), 16) == QByteArrayView(xmp);
}

void writeBox(QByteArray &out, const QByteArray &type, const QByteArray &payload) {
  put32be(out, quint32(payload.size() + 8));
  out.append(type).append(payload);
}

std::optional<QByteArray> transformBoxes(QByteArrayView bytes, qint64 start, qint64 end, int depth) {
  QByteArray out;
  qint64 p = start;
  while (p < end) {
    const auto h = headerAt(bytes, p, end);
    if (!h || h->type == "cmov")
      break;
    if (h->type == "udta" || h->type == "meta" || isXmp(bytes, p, *h)) {
      // left out with everything inside
    } else if (isContainer(h->type)) {
      if (depth >= kMaxDepth)
        return std::nullopt;
      const auto payload = transformBoxes(bytes, p + h->header, p + h->size, depth + 1);
      if (!payload)
        return std::nullopt;
      writeBox(out, h->type, *payload);
    } else {
      out.append(bytes.sliced(qsizetype(p), qsizetype(h->size)));
    }
    p += h->size;
  }
  if (p != end)
    return std::nullopt;
  return out;
}

// Where a byte of the source file lands in the cleaned file; none for a byte that does
// not survive (inside a dropped box or inside the rewritten movie box).
using PositionMap = std::function<std::optional<qint64>(qint64)>;

// Puts every entry of a chunk offset table (stco, co64) or an auxiliary information
// offset table (saio) where its byte now is; false when a table runs past its box or an
// offset has nowhere to go.
bool moveEntries(QByteArray &box, qint64 first, qint64 end, quint32 count, int width,
                 const PositionMap &map) {
  for (quint32 i = 0; i < count; ++i) {
    const qint64 position = first + qint64(i) * width;
    if (position + width > end)
      return false;
    const quint64 old = width == 4 ? u32(box, position, false) : u64be(box, position);
    if (old > quint64(std::numeric_limits<qint64>::max()))
      return false;
    const auto moved = map(qint64(old));
    if (!moved || *moved < 0 || (width == 4 && *moved > qint64(0xFFFFFFFFu)))
      return false;
    if (width == 4)
      set32be(box, position, quint32(*moved));
    else
      set64be(box, position, quint64(*moved));
  }
  return true;
}

bool moveTable(QByteArray &box, const QByteArray &type, qint64 start, qint64 end, const PositionMap &map) {
  if (end - start < 8)
    return true;
  const quint8 version = byteAt(box, start);
  qint64 p = start + 4;
  if (type == "saio") {
    if (u32(box, start, false) & 1) // an information type and its parameter come first
      p += 8;
    if (p + 4 > end)
      return false;
  }
  const quint32 count = u32(box, p, false);
  const int width = type == "stco" || (type == "saio" && version == 0) ? 4 : 8;
  return moveEntries(box, p + 4, end, count, width, map);
}

bool patchTables(QByteArray &box, qint64 start, qint64 end, const PositionMap &map, int depth) {
  qint64 p = start;
  while (end - p >= 8) {
    const auto h = headerAt(box, p, end);
    if (!h)
      return false;
    const qint64 payload = p + h->header, boxEnd = p + h->size;
    if (h->type == "stco" || h->type == "co64" || h->type == "saio") {
      if (!moveTable(box, h->type, payload, boxEnd, map))
        return false;
    } else if (isContainer(h->type)) {
      if (depth >= kMaxDepth || !patchTables(box, payload, boxEnd, map, depth + 1))
        return false;
    }
    p = boxEnd;
  }
  return true;
}

// A movie fragment's track fragments may name an absolute base for their data.
bool patchFragment(QByteArray &moof, const PositionMap &map) {
  const auto h = headerAt(moof, 0, moof.size());
  if (!h)
    return false;
  for (qint64 p = h->header; moof.size() - p >= 8;) {
    const auto traf = headerAt(moof, p, moof.size());
    if (!traf)
      return false;
    if (traf->type == "traf") {
      const qint64 trafEnd = p + traf->size;
      for (qint64 q = p + traf->header; trafEnd - q >= 8;) {
        const auto child = headerAt(moof, q, trafEnd);
        if (!child)
          return false;
        const qint64 payload = q + child->header;
        if (child->type == "tfhd") {
          // Flags and track id, then the absolute base when the first flag says so.
          const qint64 length = q + child->size - payload;
          if (length < 8)
            return false;
          if ((u32(moof, payload, false) & 1) &&
              (length < 16 || !moveEntries(moof, payload + 8, q + child->size, 1, 8, map)))
            return false;
        }
        q += child->size;
      }
    }
    p += traf->size;
  }
  return true;
}

// The random access table names each fragment by its absolute position.
bool patchRandomAccess(QByteArray &mfra, const PositionMap &map) {
  const auto h = headerAt(mfra, 0, mfra.size());
  if (!h)
    return false;
  for (qint64 p = h->header; mfra.size() - p >= 8;) {
    const auto child = headerAt(mfra, p, mfra.size());
    if (!child)
      return false;
    const qint64 payload = p + child->header, end = p + child->size;
    if (child->type == "tfra") {
      if (end - payload < 16)
        return false;
      const bool wide = byteAt(mfra, payload) == 1;
      const quint32 sizes = u32(mfra, payload + 8, false);
      const qint64 numbers = ((sizes >> 4 & 3) + 1) + ((sizes >> 2 & 3) + 1) + ((sizes & 3) + 1);
      const quint32 count = u32(mfra, payload + 12, false);
      const int width = wide ? 8 : 4;
      const qint64 entry = 2 * width + numbers;
      for (quint32 i = 0; i < count; ++i) {
        const qint64 at = payload + 16 + qint64(i) * entry;
        if (at + entry > end || !moveEntries(mfra, at + width, end, 1, width, map))
          return false;
      }
    }
    p = end;
  }
  return true;
}

// A segment index measures byte ranges from its own end; the ranges shrink by what was
// dropped inside them. `boundary` maps a range's edge, `from` and `to` are where the index
// ends in the source and in the cleaned file.
bool patchSegmentIndex(QByteArray &sidx, qint64 from, qint64 to, const PositionMap &boundary) {
  const auto h = headerAt(sidx, 0, sidx.size());
  if (!h)
    return false;
  const qint64 payload = h->header, end = h->size;
  if (end - payload < 24) // the shortest index: version 0 without references
    return false;
  const bool wide = byteAt(sidx, payload) == 1;
  const qint64 offsetAt = payload + 12 + (wide ? 8 : 4);
  const qint64 countAt = offsetAt + (wide ? 8 : 4) + 2;
  if (countAt + 2 > end)
    return false;
  const quint64 first = wide ? u64be(sidx, offsetAt) : u32(sidx, offsetAt, false);
  if (first > quint64(std::numeric_limits<qint64>::max() - from))
    return false;
  qint64 old = from + qint64(first);
  auto moved = boundary(old);
  if (!moved || *moved < to || (!wide && *moved - to > qint64(0xFFFFFFFFu)))
    return false;
  if (wide)
    set64be(sidx, offsetAt, quint64(*moved - to));
  else
    set32be(sidx, offsetAt, quint32(*moved - to));
  const quint32 count = u16(sidx, countAt, false);
  for (quint32 i = 0; i < count; ++i) {
    const qint64 at = countAt + 2 + qint64(i) * 12;
    if (at + 12 > end)
      return false;
    const quint32 word = u32(sidx, at, false);
    // A crafted first offset may leave no room for the ranges that follow it.
    if (qint64(word & 0x7FFFFFFF) > std::numeric_limits<qint64>::max() - old)
      return false;
    const qint64 next = old + (word & 0x7FFFFFFF);
    const auto nextMoved = boundary(next);
    if (!nextMoved || *nextMoved < *moved || *nextMoved - *moved > 0x7FFFFFFF)
      return false;
    set32be(sidx, at, (word & 0x80000000u) | quint32(*nextMoved - *moved));
    old = next;
    moved = nextMoved;
  }
  return true;
}

using ReadAt = std::function<std::optional<QByteArray>(qint64 offset, qint64 length)>;

// Reads whole pieces of an open file of total bytes; none for a piece outside it or cut short.
ReadAt fileReadAt(QFile &in, qint64 total) {
  return [&in, total](qint64 offset, qint64 length) -> std::optional<QByteArray> {
    if (offset < 0 || length < 0 || offset > total || length > total - offset || !in.seek(offset))
      return std::nullopt;
    QByteArray data = in.read(length);
    if (data.size() != length)
      return std::nullopt;
    return data;
  };
}

// Reads whole pieces of bytes held in memory; none for a piece outside them.
ReadAt bytesReadAt(QByteArrayView bytes) {
  return [bytes](qint64 offset, qint64 length) -> std::optional<QByteArray> {
    if (!fits(bytes, offset, length))
      return std::nullopt;
    return bytes.sliced(qsizetype(offset), qsizetype(length)).toByteArray();
  };
}

std::optional<QList<TopBox>> readTop(const ReadAt &read, qint64 total) {
  QList<TopBox> boxes;
  qint64 p = 0;
  while (p < total) {
    const auto head = read(p, std::min<qint64>(16, total - p));
    if (!head)
      return std::nullopt;
    const auto h = readHeader(*head, total - p);
    if (!h)
      break;
    if (boxes.size() >= kMaxTopBoxes)
      return std::nullopt;
    boxes.append({h->type, p, h->size});
    p += h->size;
  }
  if (p != total)
    return std::nullopt;
  return boxes;
}

// What playback needs at the top level: the file type, the movie, the media data and the
// pieces of a fragmented file. Everything else there (XMP and other "uuid" boxes, "meta",
// "udta", padding that may still hold removed tags) is left out.
bool keptAtTop(const QByteArray &type) {
  static const QList<QByteArray> kept = {"ftyp", "moov", "mdat", "moof", "mfra", "sidx", "styp"};
  return kept.contains(type);
}

// Boxes that end the media data of the fragment before them.
bool startsSegmentPart(const QByteArray &type) {
  return type == "moof" || type == "styp" || type == "sidx" || type == "mfra";
}

// One box of the cleaned file: copied from the source, or written from `replacement`.
struct OutBox {
  qint64 offset = 0;
  qint64 size = 0;
  qsizetype replacement = -1;
};

struct CleanPlan {
  QList<OutBox> boxes;
  QList<QByteArray> replacements;
};

std::optional<CleanPlan> planClean(const ReadAt &read, qint64 total) {
  const auto boxes = readTop(read, total);
  if (!boxes)
    return std::nullopt;
  qsizetype movie = -1;
  for (qsizetype i = 0; i < boxes->size(); ++i)
    if (boxes->at(i).type == "moov") {
      // A second movie box has no defined meaning; its offsets could not be kept right.
      if (movie >= 0)
        return std::nullopt;
      movie = i;
    }
  if (movie < 0 || boxes->at(movie).size > kMaxMovieBox)
    return std::nullopt;
  const TopBox &oldMovie = boxes->at(movie);
  const auto movieBytes = read(oldMovie.offset, oldMovie.size);
  if (!movieBytes)
    return std::nullopt;
  auto newMovie = transformBoxes(*movieBytes, 0, movieBytes->size(), 0);
  if (!newMovie)
    return std::nullopt;

  // Where each source box starts in the cleaned file; a dropped box takes no room.
  QList<qint64> newStarts;
  newStarts.reserve(boxes->size());
  qint64 newTotal = 0;
  bool dropped = false;
  for (qsizetype i = 0; i < boxes->size(); ++i) {
    newStarts.append(newTotal);
    const TopBox &box = boxes->at(i);
    if (!keptAtTop(box.type))
      dropped = true;
    else
      newTotal += i == movie ? newMovie->size() : box.size;
  }
  CleanPlan plan;
  const auto keep = [&](qsizetype i, std::optional<QByteArray> bytes) {
    OutBox out{boxes->at(i).offset, boxes->at(i).size, -1};
    if (bytes) {
      out.replacement = plan.replacements.size();
      plan.replacements.append(std::move(*bytes));
    }
    plan.boxes.append(out);
  };
  if (!dropped && newMovie->size() == oldMovie.size) {
    // Nothing moved: every offset still points where it did.
    for (qsizetype i = 0; i < boxes->size(); ++i)
      keep(i, i == movie ? std::optional<QByteArray>(*newMovie) : std::nullopt);
    return plan;
  }

  const auto boxAt = [&](qint64 position) {
    const auto after = std::upper_bound(boxes->begin(), boxes->end(), position,
                                        [](qint64 p, const TopBox &box) { return p < box.offset; });
    return qsizetype(after - boxes->begin()) - 1;
  };
  // A byte that media point at must survive, in a box copied as it is.
  const PositionMap data = [&](qint64 position) -> std::optional<qint64> {
    if (position >= total)
      return position - total + newTotal;
    const qsizetype i = boxAt(position);
    if (i < 0 || i == movie || !keptAtTop(boxes->at(i).type))
      return std::nullopt;
    return newStarts[i] + (position - boxes->at(i).offset);
  };
  // The edge of a byte range may also sit where a dropped box began.
  const PositionMap boundary = [&](qint64 position) -> std::optional<qint64> {
    const qsizetype i = position < total ? boxAt(position) : -1;
    if (i >= 0 && boxes->at(i).offset == position)
      return newStarts[i];
    return data(position);
  };

  if (!patchTables(*newMovie, 0, newMovie->size(), data, 0))
    return std::nullopt;
  qint64 heldBack = 0; // bytes of rewritten fragment boxes held in memory
  for (qsizetype i = 0; i < boxes->size(); ++i) {
    const TopBox &box = boxes->at(i);
    if (!keptAtTop(box.type))
      continue;
    if (i == movie) {
      keep(i, *newMovie);
      continue;
    }
    if (box.type != "moof" && box.type != "mfra" && box.type != "sidx") {
      keep(i, std::nullopt);
      continue;
    }
    if (box.type == "moof") {
      // The fragment's data may be addressed from the fragment's own start: nothing may
      // drop out between the two.
      for (qsizetype j = i + 1, lastData = i; j < boxes->size() && !startsSegmentPart(boxes->at(j).type);
           ++j) {
        if (boxes->at(j).type != "mdat")
          continue;
        for (qsizetype k = lastData + 1; k < j; ++k)
          if (!keptAtTop(boxes->at(k).type))
            return std::nullopt;
        lastData = j;
      }
    }
    if (box.size > kMaxMovieBox)
      return std::nullopt;
    auto bytes = read(box.offset, box.size);
    if (!bytes)
      return std::nullopt;
    const QByteArray original = *bytes;
    const bool patched = box.type == "moof"   ? patchFragment(*bytes, data)
                         : box.type == "mfra" ? patchRandomAccess(*bytes, data)
                                              : patchSegmentIndex(*bytes, box.offset + box.size,
                                                                  newStarts[i] + box.size, boundary);
    if (!patched)
      return std::nullopt;
    if (*bytes == original) {
      keep(i, std::nullopt);
      continue;
    }
    heldBack += box.size;
    if (heldBack > kMaxMovieBox)
      return std::nullopt;
    keep(i, std::move(bytes));
  }
  return plan;
}

// What the boxes of a track, or of a movie fragment, say about its sound: whether it is a
// sound track (its handler) and how many samples its sample table or its runs hold.
struct SoundFacts {
  bool soundTrack = false;
  quint64 samples = 0;
};

void readSoundFacts(QByteArrayView bytes, qint64 start, qint64 end, int depth, SoundFacts &facts) {
  if (depth > kMaxDepth)
    return;
  for (qint64 p = start; p < end;) {
    const auto h = headerAt(bytes, p, end);
    if (!h)
      return;
    const qint64 body = p + h->header;
    const qint64 length = h->size - h->header;
    // hdlr: version and flags, pre-defined, then the handler type. stsz and stz2: version
    // and flags, a sample size (or field size), then the count. trun: version and flags,
    // then the count.
    // A data handler may follow the media's own one: it never unsays a sound track.
    if (h->type == "hdlr" && length >= 12)
      facts.soundTrack = facts.soundTrack || bytes.sliced(qsizetype(body + 8), 4) == QByteArrayView("soun");
    else if ((h->type == "stsz" || h->type == "stz2") && length >= 12)
      facts.samples += u32(bytes, body + 8, false);
    else if (h->type == "trun" && length >= 8)
      facts.samples += u32(bytes, body + 4, false);
    else if (isContainer(h->type))
      readSoundFacts(bytes, body, p + h->size, depth + 1, facts);
    p += h->size;
  }
}

// Any brand: an M4A may name none that the kinds know.
bool isMpeg4(QByteArrayView head) {
  return head.size() >= 8 && head.sliced(4, 4) == QByteArrayView("ftyp");
}

bool hasSound(const ReadAt &read, qint64 total) {
  const auto boxes = readTop(read, total);
  if (!boxes)
    return false;
  bool soundTrack = false;
  bool otherTrack = false;
  quint64 fragmentSamples = 0;
  for (const TopBox &box : *boxes) {
    if ((box.type != "moov" && box.type != "moof") || box.size > kMaxMovieBox)
      continue;
    const auto held = read(box.offset, box.size);
    if (!held)
      return false;
    const auto h = headerAt(*held, 0, held->size());
    if (!h)
      return false;
    if (box.type == "moof") {
      SoundFacts fragment;
      readSoundFacts(*held, h->header, h->size, 1, fragment);
      fragmentSamples += fragment.samples;
      continue;
    }
    for (qint64 p = h->header; p < h->size;) {
      const auto track = headerAt(*held, p, h->size);
      if (!track)
        return false;
      if (track->type == "trak") {
        SoundFacts facts;
        readSoundFacts(*held, p + track->header, p + track->size, 2, facts);
        if (facts.soundTrack && facts.samples > 0)
          return true;
        (facts.soundTrack ? soundTrack : otherTrack) = true;
      }
      p += track->size;
    }
  }
  // Fragments do not say here whose samples they carry: only a file of sound tracks alone
  // counts them as sound.
  return soundTrack && !otherTrack && fragmentSamples > 0;
}

} // namespace

std::optional<QByteArray> stripMp4(QByteArrayView bytes) {
  const ReadAt read = bytesReadAt(bytes);
  const auto plan = planClean(read, bytes.size());
  if (!plan)
    return std::nullopt;
  QByteArray out;
  out.reserve(bytes.size());
  for (const OutBox &box : plan->boxes)
    out.append(box.replacement >= 0 ? QByteArrayView(plan->replacements[box.replacement])
                                    : bytes.sliced(qsizetype(box.offset), qsizetype(box.size)));
  return out;
}

} // namespace media_clean

using namespace media_clean;

std::optional<QString> cleanVideoFile(const QString &source, const QString &target) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    return std::nullopt;
  const qint64 total = in.size();
  const ReadAt read = fileReadAt(in, total);
  const auto head = read(0, std::min<qint64>(64, total));
  const MediaKind kind = head ? mediaKind(*head) : MediaKind::other;
  const auto plan = kind == MediaKind::mp4 || kind == MediaKind::mov ? planClean(read, total) : std::nullopt;
  if (!plan) {
    QFile::remove(target);
    return std::nullopt;
  }

  QFile out(target);
  // The caller made target empty and exclusively: written as it is, never truncated (the
  // close of a truncated file makes some file systems write all of it back at once).
  if (!out.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly)) {
    QFile::remove(target);
    return std::nullopt;
  }
  const auto fail = [&out]() -> std::optional<QString> {
    out.close();
    out.remove();
    return std::nullopt;
  };
  QByteArray written; // the output's first bytes, to check its kind
  const auto put = [&](QByteArrayView data) {
    if (written.size() < 64)
      written.append(data.first(std::min<qsizetype>(data.size(), 64 - written.size())));
    return out.write(data.data(), data.size()) == data.size();
  };
  for (const OutBox &box : plan->boxes) {
    if (box.replacement >= 0) {
      if (!put(plan->replacements[box.replacement]))
        return fail();
      continue;
    }
    for (qint64 done = 0; done < box.size;) {
      const auto piece = read(box.offset + done, std::min(kCopyPiece, box.size - done));
      if (!piece || !put(*piece))
        return fail();
      done += piece->size();
    }
  }
  if (!out.flush() || mediaKind(written) != kind)
    return fail();
  out.close();
  if (out.error() != QFileDevice::NoError)
    return fail();
  return kind == MediaKind::mp4 ? QStringLiteral(".mp4") : QStringLiteral(".mov");
}

bool mpeg4HasSound(QByteArrayView bytes) {
  const ReadAt read = bytesReadAt(bytes);
  return isMpeg4(bytes) && hasSound(read, bytes.size());
}

bool mpeg4FileHasSound(const QString &path) {
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly))
    return false;
  const qint64 total = in.size();
  const ReadAt read = fileReadAt(in, total);
  const auto head = read(0, std::min<qint64>(8, total));
  return head && isMpeg4(*head) && hasSound(read, total);
}
