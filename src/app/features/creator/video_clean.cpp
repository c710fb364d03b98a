// The video cleaner: removes the user-data and metadata boxes from inside the movie box,
// leaves the media data as it is and moves the chunk offsets that point past the movie
// box by the amount it shrank. Only the movie box is ever held in memory.

#include "features/creator/media_bytes.h"
#include "features/creator/media_clean_internal.h"

#include <QFile>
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
    if (h->type == "udta" || h->type == "meta") {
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

// Moves every entry at or past `from` by delta; false when a table runs past its box or
// an offset leaves its range.
bool addOffsets(QByteArray &box, qint64 start, qint64 end, qint64 delta, qint64 from, int width) {
  if (end - start < 8)
    return true;
  const quint32 count = u32(box, start + 4, false);
  for (quint32 i = 0; i < count; ++i) {
    const qint64 position = start + 8 + qint64(i) * width;
    if (position + width > end)
      return false;
    if (width == 4) {
      const qint64 old = u32(box, position, false);
      if (old < from)
        continue;
      const qint64 moved = old + delta;
      if (moved < 0 || moved > qint64(0xFFFFFFFFu))
        return false;
      set32be(box, position, quint32(moved));
    } else {
      const quint64 old = u64be(box, position);
      if (old < quint64(from))
        continue;
      if (old > quint64(std::numeric_limits<qint64>::max()) ||
          (delta > 0 && qint64(old) > std::numeric_limits<qint64>::max() - delta))
        return false;
      const qint64 moved = qint64(old) + delta;
      if (moved < 0)
        return false;
      set64be(box, position, quint64(moved));
    }
  }
  return true;
}

bool patchOffsets(QByteArray &box, qint64 start, qint64 end, qint64 delta, qint64 from, int depth) {
  qint64 p = start;
  while (end - p >= 8) {
    const auto h = headerAt(box, p, end);
    if (!h)
      return false;
    const qint64 payload = p + h->header, boxEnd = p + h->size;
    if (h->type == "stco" || h->type == "co64") {
      if (!addOffsets(box, payload, boxEnd, delta, from, h->type == "stco" ? 4 : 8))
        return false;
    } else if (isContainer(h->type)) {
      if (depth >= kMaxDepth || !patchOffsets(box, payload, boxEnd, delta, from, depth + 1))
        return false;
    }
    p = boxEnd;
  }
  return true;
}

using ReadAt = std::function<std::optional<QByteArray>(qint64 offset, qint64 length)>;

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

struct CleanPlan {
  QList<TopBox> boxes;
  QByteArray newMovie;
};

std::optional<CleanPlan> planClean(const ReadAt &read, qint64 total) {
  auto boxes = readTop(read, total);
  if (!boxes)
    return std::nullopt;
  const TopBox *movie = nullptr;
  for (const TopBox &box : *boxes)
    if (box.type == "moov") {
      // A second movie box has no defined meaning; its offsets could not be kept right.
      if (movie)
        return std::nullopt;
      movie = &box;
    }
  if (!movie || movie->size > kMaxMovieBox)
    return std::nullopt;
  const auto oldMovie = read(movie->offset, movie->size);
  if (!oldMovie)
    return std::nullopt;
  auto newMovie = transformBoxes(*oldMovie, 0, oldMovie->size(), 0);
  if (!newMovie)
    return std::nullopt;
  const qint64 delta = qint64(newMovie->size()) - movie->size;
  const qint64 movieEnd = movie->offset + movie->size;
  bool dataAfter = false;
  for (const TopBox &box : *boxes)
    dataAfter = dataAfter || (box.type == "mdat" && box.offset >= movieEnd);
  // Only the data behind the movie box moves, so only offsets pointing there change:
  // this holds for movie-first files and for media data on both sides of it.
  if (delta != 0 && dataAfter && !patchOffsets(*newMovie, 0, newMovie->size(), delta, movieEnd, 0))
    return std::nullopt;
  return CleanPlan{std::move(*boxes), std::move(*newMovie)};
}

} // namespace

std::optional<QByteArray> stripMp4(QByteArrayView bytes) {
  const ReadAt read = [bytes](qint64 offset, qint64 length) -> std::optional<QByteArray> {
    if (!fits(bytes, offset, length))
      return std::nullopt;
    return bytes.sliced(qsizetype(offset), qsizetype(length)).toByteArray();
  };
  const auto plan = planClean(read, bytes.size());
  if (!plan)
    return std::nullopt;
  QByteArray out;
  out.reserve(bytes.size());
  for (const TopBox &box : plan->boxes)
    out.append(box.type == "moov" ? QByteArrayView(plan->newMovie)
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
  const ReadAt read = [&in, total](qint64 offset, qint64 length) -> std::optional<QByteArray> {
    if (offset < 0 || length < 0 || offset > total || length > total - offset || !in.seek(offset))
      return std::nullopt;
    QByteArray data = in.read(length);
    if (data.size() != length)
      return std::nullopt;
    return data;
  };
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
  for (const TopBox &box : plan->boxes) {
    if (box.type == "moov") {
      if (!put(plan->newMovie))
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
