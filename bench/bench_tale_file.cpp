// Throughput of the tale file writer and of extraction through OpenTaleFile, each beside
// a plain copy of the same bytes measured in the same run, and the peak memory.
//
// Writes a tale with 200 MiB of stored media (a 100 MiB video and four 25 MiB pictures),
// then extracts the 100 MiB video. Both sides end with fsync, as the writer and the
// extraction do before their rename. Everything goes to a temporary folder that is
// deleted at the end.

#include "features/tale/open_tale_file.h"
#include "features/tale/tale_file.h"
#include "shared/platform/file_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr qint64 kMiB = 1024 * 1024;

void writeMedia(const QString &path, qint64 size, quint32 seed) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly))
    qFatal("cannot write %s", qPrintable(path));
  QByteArray chunk(kMiB, Qt::Uninitialized);
  quint32 x = seed;
  for (qint64 done = 0; done < size; done += kMiB) {
    for (int i = 0; i < chunk.size(); i += 4) {
      x = x * 1664525u + 1013904223u;
      memcpy(chunk.data() + i, &x, 4);
    }
    f.write(chunk.constData(), qMin(kMiB, size - done));
  }
}

// A plain copy: read and write with a 1 MiB buffer, then fsync.
void plainCopy(const QStringList &sources, const QString &target) {
  const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::unique_ptr<char[]> buffer(new char[kMiB]);
  for (const QString &source : sources) {
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY);
    ssize_t n;
    while ((n = ::read(in, buffer.get(), kMiB)) > 0)
      if (::write(out, buffer.get(), size_t(n)) != n)
        qFatal("write failed");
    ::close(in);
  }
  ::fsync(out);
  ::close(out);
}

double seconds(const std::function<void()> &fn) {
  QElapsedTimer t;
  t.start();
  fn();
  return double(t.nsecsElapsed()) / 1e9;
}

double best(QList<double> v) { return *std::min_element(v.begin(), v.end()); }

long peakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir tmp;
  const QDir dir(tmp.path());
  const int rounds = 3;

  QHash<QString, QString> disk;
  QStringList sources;
  Tale tale;
  tale.id = "bench";
  tale.title = "Bench";
  writeMedia(dir.filePath("video.mp4"), 100 * kMiB, 1);
  disk.insert("assets/s1.mp4", dir.filePath("video.mp4"));
  sources << dir.filePath("video.mp4");
  TaleScene first;
  first.id = "s1";
  first.kind = "media";
  first.video = "assets/s1.mp4";
  tale.scenes << first;
  for (int i = 2; i <= 5; ++i) {
    const QString file = dir.filePath(QString("p%1.jpg").arg(i));
    writeMedia(file, 25 * kMiB, quint32(i));
    TaleScene s;
    s.id = QString("s%1").arg(i);
    s.kind = "media";
    s.image = QString("assets/s%1.jpg").arg(i);
    disk.insert(*s.image, file);
    sources << file;
    tale.scenes << s;
  }
  const double mediaMiB = 200.0;

  QList<double> copyWrite, taleWrite, copyExtract, taleExtract;
  const QString taleFile = dir.filePath("tale.nvq");
  for (int r = 0; r < rounds; ++r) {
    copyWrite << seconds([&] { plainCopy(sources, dir.filePath("copy.bin")); });
    QFile::remove(dir.filePath("copy.bin"));
    taleWrite << seconds([&] { rewriteTaleFile(taleFile, disk, std::nullopt, tale); });
  }
  auto file = QCoro::waitFor(OpenTaleFile::open(taleFile));
  for (int r = 0; r < rounds; ++r) {
    copyExtract << seconds([&] { plainCopy({dir.filePath("video.mp4")}, dir.filePath("copy.bin")); });
    QFile::remove(dir.filePath("copy.bin"));
    taleExtract << seconds([&] { QCoro::waitFor(file->extract("assets/s1.mp4", dir.filePath("out/video.mp4"))); });
    QFile::remove(dir.filePath("out/video.mp4"));
  }
  QCoro::waitFor(file->close());

  const double cw = mediaMiB / best(copyWrite), tw = mediaMiB / best(taleWrite);
  const double ce = 100.0 / best(copyExtract), te = 100.0 / best(taleExtract);
  std::printf("write tale (200 MiB stored media): %7.1f MiB/s   plain copy: %7.1f MiB/s   ratio %.2f\n", tw, cw,
              tw / cw);
  std::printf("extract 100 MiB stored entry:      %7.1f MiB/s   plain copy: %7.1f MiB/s   ratio %.2f\n", te, ce,
              te / ce);
  std::printf("peak RSS: %.1f MiB (best of %d rounds each, fsync included on both sides)\n", peakRssKiB() / 1024.0,
              rounds);
  return 0;
}
