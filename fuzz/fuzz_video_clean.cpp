// Fuzz target: the MP4/MOV cleaner over any bytes, in memory and from file to file. A
// cleaned video stays of its kind, holds no user-data or metadata box inside its movie
// box, and every chunk offset that pointed into the media data still points at the same
// bytes. A file that cannot be cleaned leaves no output file.

#include "features/creator/media_clean.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace {

QTemporaryDir *folder = nullptr;

quint64 be(const QByteArray &b, qint64 at, int n) {
  quint64 v = 0;
  for (int i = 0; i < n; ++i)
    v = v << 8 | quint8(b[qsizetype(at + i)]);
  return v;
}

struct Box {
  QByteArray type;
  qint64 start = 0;   // of the header
  qint64 payload = 0; // of the content
  qint64 end = 0;
};

// The boxes between start and end, as far as they tile; stops at the first that does not.
QList<Box> boxes(const QByteArray &b, qint64 start, qint64 end) {
  QList<Box> out;
  qint64 p = start;
  while (p + 8 <= end && out.size() < 4096) {
    quint64 size = be(b, p, 4);
    qint64 header = 8;
    if (size == 1) {
      if (p + 16 > end)
        break;
      size = be(b, p + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = quint64(end - p);
    }
    if (size < quint64(header) || size > quint64(end - p))
      break;
    out.append(Box{b.mid(qsizetype(p + 4), 4), p, p + header, p + qint64(size)});
    p += qint64(size);
  }
  return out;
}

bool isContainer(const QByteArray &type) {
  static const QList<QByteArray> containers = {"moov", "trak", "mdia", "minf", "stbl",
                                               "edts", "mvex", "moof", "traf", "dinf"};
  return containers.contains(type);
}

// The chunk offsets of the first movie box, in order, and whether it holds udta or meta.
struct Movie {
  QList<quint64> offsets;
  bool metadata = false;
  QList<Box> top;
};

Movie readMovie(const QByteArray &b) {
  Movie movie;
  movie.top = boxes(b, 0, b.size());
  std::function<void(qint64, qint64, int)> walk = [&](qint64 start, qint64 end, int depth) {
    if (depth > 32)
      return;
    for (const Box &box : boxes(b, start, end)) {
      if (box.type == "udta" || box.type == "meta")
        movie.metadata = true;
      if (isContainer(box.type)) {
        walk(box.payload, box.end, depth + 1);
      } else if ((box.type == "stco" || box.type == "co64") && box.end - box.payload >= 8) {
        const int width = box.type == "stco" ? 4 : 8;
        const quint64 count = be(b, box.payload + 4, 4);
        for (quint64 i = 0; i < count && box.payload + 8 + qint64(i + 1) * width <= box.end; ++i)
          movie.offsets.append(be(b, box.payload + 8 + qint64(i) * width, width));
      }
    }
  };
  for (const Box &box : movie.top)
    if (box.type == "moov") {
      walk(box.payload, box.end, 1);
      break;
    }
  return movie;
}

void checkCleaned(const QByteArray &in, const Movie &before, const QByteArray &out) {
  const Movie after = readMovie(out);
  if (after.metadata || after.offsets.size() != before.offsets.size())
    std::abort();
  for (qsizetype i = 0; i < before.offsets.size(); ++i) {
    const quint64 was = before.offsets[i];
    bool inMedia = false;
    qint64 mediaEnd = 0;
    for (const Box &box : before.top)
      if (box.type == "mdat" && was >= quint64(box.payload) && was < quint64(box.end)) {
        inMedia = true;
        mediaEnd = box.end;
      }
    if (!inMedia)
      continue;
    const quint64 now = after.offsets[i];
    const qint64 n = std::min<qint64>(16, mediaEnd - qint64(was));
    if (now + quint64(n) > quint64(out.size()) ||
        out.mid(qsizetype(now), qsizetype(n)) != in.mid(qsizetype(was), qsizetype(n)))
      std::abort();
  }
}

QByteArray readFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  new QCoreApplication(*argc, *argv);
  folder = new QTemporaryDir;
  return folder->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  const MediaKind kind = mediaKind(bytes);
  if (kind != MediaKind::mp4 && kind != MediaKind::mov)
    return 0;
  const Movie before = readMovie(bytes);
  const std::optional<CleanedMedia> cleaned = cleanForTale(bytes);
  if (cleaned) {
    if (mediaKind(cleaned->bytes) != kind)
      std::abort();
    checkCleaned(bytes, before, cleaned->bytes);
  }
  const QDir dir(folder->path());
  const QString source = dir.filePath(QStringLiteral("in.mp4"));
  const QString target = dir.filePath(QStringLiteral("out.mp4"));
  QFile::remove(target);
  {
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
      std::abort();
  }
  {
    // The cleaner makes its output exclusively; the caller names an empty file.
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly))
      std::abort();
  }
  const std::optional<QString> extension = cleanVideoFile(source, target);
  if (!extension) {
    if (QFile::exists(target))
      std::abort();
    return 0;
  }
  const QByteArray out = readFile(target);
  if (mediaKind(out) != kind)
    std::abort();
  checkCleaned(bytes, before, out);
  return 0;
}
