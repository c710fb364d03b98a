// Rewriting a tale that carries many small entries from its older file, beside a bare
// copy of the same entries through the ZIP layer (directory read, one raw copy per entry
// in directory order, directory written, fsync) measured in the same run. Linear when the
// time per reference and the ratio stay flat as the count grows.

#include "features/tale/tale_file.h"
#include "features/tale/zip/zip_file.h"
#include "features/tale/zip/zip_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

double millis(const std::function<void()> &fn) {
  QElapsedTimer timer;
  timer.start();
  fn();
  return double(timer.nsecsElapsed()) / 1e6;
}

double median(QList<double> values) {
  std::sort(values.begin(), values.end());
  const qsizetype n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Tale taleOf(int pages) {
  Tale tale;
  tale.id = QStringLiteral("bench");
  tale.title = QStringLiteral("Bench");
  for (int i = 1; i <= pages; ++i) {
    TaleScene s;
    s.id = QStringLiteral("s%1").arg(i);
    s.kind = QStringLiteral("media");
    s.image = QStringLiteral("assets/s%1.jpg").arg(i);
    tale.scenes << s;
  }
  return tale;
}

// The same entries copied raw in directory order, with no tale and no lookup.
void bareCopy(const QString &oldPath, const QString &outPath) {
  const TaleZip::ZipFile old(oldPath);
  const QList<TaleZip::ZipEntry> entries = TaleZip::readZipDirectory(old);
  const int fd =
      ::open(QFile::encodeName(outPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  TaleZip::ZipWriter writer(fd, outPath);
  for (const TaleZip::ZipEntry &entry : entries)
    writer.addCopy(entry.name, old, entry, TaleZip::zipDataOffset(old, entry));
  writer.finish();
  ::fsync(fd);
  ::close(fd);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir tmp;
  const QDir dir(tmp.path());
  const QString medium = dir.filePath("m.jpg");
  {
    QFile f(medium);
    if (!f.open(QIODevice::WriteOnly))
      qFatal("cannot write %s", qPrintable(medium));
    f.write(QByteArray(64, 'm'));
  }
  std::printf("Rewrite carrying n referenced entries from the older file vs a bare raw copy of the\n"
              "same entries (medians of 5 paired rounds; linear: flat time per reference)\n");
  for (int n : {17500, 35000, 70000}) {
    const Tale tale = taleOf(n);
    QHash<QString, QString> disk;
    for (const TaleScene &s : tale.scenes)
      disk.insert(*s.image, medium);
    const QString old = dir.filePath("old.nvq");
    rewriteTaleFile(old, disk, std::nullopt, tale);
    const QString out = dir.filePath("new.nvq");
    QList<double> ours, bare, ratio;
    for (int round = 0; round < 5; ++round) {
      const double b = millis([&] { bareCopy(old, dir.filePath("bare.zip")); });
      const double o = millis([&] { rewriteTaleFile(out, {}, old, tale); });
      ours << o;
      bare << b;
      ratio << o / b;
    }
    std::printf("  %6d entries: rewrite %8.1f ms (%5.2f us/reference), bare copy %8.1f ms; rewrite/bare "
                "time %.2fx\n",
                n, median(ours), median(ours) * 1000.0 / n, median(bare), median(ratio));
  }
  return 0;
}
