// Tale store figures: listing a library of 500 picture tales (cold and warm thumbnail
// caches), saving a tale with 50 pending 2 MiB photos, and importing a 100 MiB tale, each
// beside plain reads or copies of the same bytes in the same run.
//
// Runs in a temporary folder that is removed at the end.

#include "features/tale/tale.h"
#include "features/tale/tale_file.h"
#include "features/tale/tale_store.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/file_system.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

template <typename T> T run(QCoro::Task<T> &&task) {
  std::optional<T> out;
  auto wrap = [](QCoro::Task<T> t, std::optional<T> &o) -> QCoro::Task<> { o.emplace(co_await std::move(t)); };
  QCoro::waitFor(wrap(std::move(task), out));
  return std::move(*out);
}
void run(QCoro::Task<> &&task) { QCoro::waitFor(std::move(task)); }

double msOf(const std::function<void()> &fn) {
  QElapsedTimer timer;
  timer.start();
  fn();
  return double(timer.nsecsElapsed()) / 1e6;
}

// Best of a few runs: the figure least disturbed by other work on the machine.
double bestOf(int runs, const std::function<void()> &fn) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i)
    best = std::min(best, msOf(fn));
  return best;
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(path));
}

QByteArray photo(int w, int h, int seed) {
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 160, 230));
  g.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 200, 120));
  p.fillRect(image.rect(), g);
  p.setBrush(Qt::white);
  for (int i = 0; i < 20; ++i)
    p.drawEllipse(QPointF((i * 97 + seed * 13) % w, (i * 53 + seed * 7) % h), 30, 30);
  p.end();
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(85);
  writer.write(image);
  return out;
}

QByteArray randomBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
  return bytes;
}

// A 2 MiB "photo": a real JPEG followed by noise, which decoders ignore after the end
// marker; the store sees a picture of the full size.
QByteArray bigPhoto(int seed) {
  QByteArray bytes = photo(640, 480, seed);
  bytes += randomBytes(2 * 1024 * 1024 - bytes.size());
  return bytes;
}

TaleScene picturePage(const QString &id, const QString &image) {
  TaleScene scene;
  scene.id = id;
  scene.kind = QStringLiteral("media");
  scene.text = QStringLiteral("Words of ") + id;
  scene.image = image;
  return scene;
}

// The end record and the central directory: what a tale list needs at the least.
qint64 readCentralDirectory(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  const qint64 size = f.size();
  const qint64 tail = std::min<qint64>(size, 65557);
  f.seek(size - tail);
  const QByteArray end = f.read(tail);
  const int at = end.lastIndexOf(QByteArray("PK\x05\x06", 4));
  if (at < 0)
    return 0;
  auto u32 = [&](int o) {
    return quint32(quint8(end[o])) | quint32(quint8(end[o + 1])) << 8 | quint32(quint8(end[o + 2])) << 16 |
           quint32(quint8(end[o + 3])) << 24;
  };
  const quint32 cdSize = u32(at + 12), cdOffset = u32(at + 16);
  f.seek(cdOffset);
  return f.read(cdSize).size();
}

qint64 readWhole(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  return f.readAll().size();
}

// A plain copy of files into one new file, flushed to disk like the store's writes.
void copyInto(const QStringList &sources, const QString &target, bool flush) {
  QFile out(target);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
    qFatal("cannot write %s", qPrintable(target));
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  for (const QString &source : sources) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
      qFatal("cannot read %s", qPrintable(source));
    for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;)
      out.write(buffer.constData(), n);
  }
  out.close();
  if (flush)
    FileSystem::syncFile(target);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir root;
  if (!root.isValid())
    qFatal("no temporary folder");
  QDir(root.path()).mkpath("docs/tales");
  QDir(root.path()).mkpath("temp");
  QDir(root.path()).mkpath("work");
  AppFolders::overrideDocuments(root.filePath("docs"));
  AppFolders::overridePrivateTemp(root.filePath("temp"));
  const QString tales = root.filePath("docs/tales");
  auto store = TaleStore::over(tales);

  // ---- A library of 500 tales with pictures ----
  const int taleCount = 500;
  QList<QString> pictureFiles;
  for (int i = 0; i < 8; ++i) {
    pictureFiles << root.filePath(QString("work/p%1.jpg").arg(i));
    writeFile(pictureFiles.last(), photo(1280, 960, i));
  }
  QElapsedTimer building;
  building.start();
  QStringList taleFiles;
  for (int i = 0; i < taleCount; ++i) {
    Tale tale;
    tale.id = QString("tale-%1").arg(i);
    tale.title = QString("Tale number %1").arg(i);
    QHash<QString, QString> disk;
    for (int p = 1; p <= 3; ++p) {
      const QString asset = QString("assets/s%1.jpg").arg(p);
      tale.scenes << picturePage(QString("s%1").arg(p), asset);
      disk.insert(asset, pictureFiles[(i + p) % pictureFiles.size()]);
    }
    taleFiles << tales + "/" + tale.id + ".nvq";
    rewriteTaleFile(taleFiles.last(), disk, std::nullopt, normalizeTale(tale));
  }
  qint64 libraryBytes = 0;
  for (const QString &f : taleFiles)
    libraryBytes += QFileInfo(f).size();
  std::printf("library: %d tales, %.1f MiB, built in %.0f ms\n", taleCount, libraryBytes / 1048576.0,
              building.nsecsElapsed() / 1e6);

  auto dropCaches = [&] {
    for (const QString &dir : QDir(tales).entryList({"*.thumbs"}, QDir::Dirs))
      FileSystem::removeTree(tales + "/" + dir);
  };
  int listed = 0;
  dropCaches();
  const double listCold = msOf([&] { listed = run(store->list()).size(); });
  const int warmRuns = qEnvironmentVariableIntValue("BENCH_WARM_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_WARM_RUNS") : 5;
  const double listWarm = bestOf(warmRuns, [&] { listed = run(store->list()).size(); });

  qint64 cdBytes = 0, allBytes = 0;
  const double readDirectories = bestOf(5, [&] {
    cdBytes = 0;
    for (const QString &f : taleFiles)
      cdBytes += readCentralDirectory(f);
  });
  const double readFiles = bestOf(3, [&] {
    allBytes = 0;
    for (const QString &f : taleFiles)
      allBytes += readWhole(f);
  });
  const double readIndexes = bestOf(5, [&] {
    for (const QString &f : taleFiles)
      readTaleIndex(f);
  });
  std::printf("list cold (no thumbnail caches): %8.1f ms  (%d tales)\n", listCold, listed);
  std::printf("list warm:                       %8.1f ms\n", listWarm);
  std::printf("  read central directories only: %8.1f ms  -> warm list is %.2fx\n", readDirectories,
              listWarm / readDirectories);
  std::printf("  readTaleIndex of every file:   %8.1f ms  (the tale file reader's share of list)\n", readIndexes);
  std::printf("  read whole tale files:         %8.1f ms  (%.1f MiB)\n", readFiles, allBytes / 1048576.0);
  if (qEnvironmentVariableIsSet("BENCH_LIST_ONLY"))
    return 0;

  // ---- Save of a tale with 50 pending 2 MiB photos ----
  const QString saveId = "big-save";
  Tale big;
  big.id = saveId;
  big.title = "Fifty photos";
  QList<QByteArray> photos;
  for (int i = 1; i <= 50; ++i) {
    big.scenes << picturePage(QString("s%1").arg(i), QString("assets/s%1.jpg").arg(i));
    photos << bigPhoto(i);
  }
  double copyPending = 1e300, copyPendingNoFlush = 1e300, save = 1e300, rewriteOnly = 1e300;
  for (int round = 0; round < 3; ++round) {
    QStringList pendingFiles;
    QHash<QString, QString> disk;
    for (int i = 1; i <= 50; ++i) {
      const QString asset = QString("assets/s%1.jpg").arg(i);
      run(store->writePending(saveId, asset, photos[i - 1]));
      pendingFiles << tales + "/" + saveId + ".pending/" + asset;
      disk.insert(asset, pendingFiles.last());
    }
    copyPending = std::min(copyPending, msOf([&] { copyInto(pendingFiles, root.filePath("work/copy-pending"), true); }));
    copyPendingNoFlush =
        std::min(copyPendingNoFlush, msOf([&] { copyInto(pendingFiles, root.filePath("work/copy-pending"), false); }));
    rewriteOnly = std::min(rewriteOnly, msOf([&] {
      rewriteTaleFile(root.filePath("work/rewrite.nvq"), disk, std::nullopt, normalizeTale(big));
      FileSystem::syncFile(root.filePath("work/rewrite.nvq"));
    }));
    QFile::remove(tales + "/" + saveId + ".nvq");
    save = std::min(save, msOf([&] { run(store->save(normalizeTale(big))); }));
  }
  std::printf("save, 50 pending 2 MiB photos:   %8.1f ms\n", save);
  std::printf("  copy the same bytes, flushed:  %8.1f ms  -> save is %.2fx  (unflushed copy %.1f ms)\n",
              copyPending, save / copyPending, copyPendingNoFlush);
  std::printf("  rewriteTaleFile alone, flushed:%8.1f ms  (the tale file writer's share of save)\n", rewriteOnly);

  // ---- Import of a 100 MiB tale ----
  const QString source = root.filePath("work/import-me.nvq");
  {
    QHash<QString, QString> disk;
    Tale incoming;
    incoming.id = "incoming";
    incoming.title = "Hundred MiB";
    QDir(root.path()).mkpath("work/media");
    for (int i = 1; i <= 50; ++i) {
      const QString asset = QString("assets/s%1.jpg").arg(i);
      const QString file = root.filePath(QString("work/media/%1").arg(i));
      writeFile(file, bigPhoto(i));
      disk.insert(asset, file);
      incoming.scenes << picturePage(QString("s%1").arg(i), asset);
    }
    rewriteTaleFile(source, disk, std::nullopt, normalizeTale(incoming));
  }
  double copySource = 1e300, copySourceNoFlush = 1e300, import = 1e300;
  for (int round = 0; round < 3; ++round) {
    copySource = std::min(copySource, msOf([&] { copyInto({source}, root.filePath("work/copy-import"), true); }));
    copySourceNoFlush =
        std::min(copySourceNoFlush, msOf([&] { copyInto({source}, root.filePath("work/copy-import"), false); }));
    const QString id = QString("imported-%1").arg(round);
    import = std::min(import, msOf([&] { run(store->importFile(source, id)); }));
  }
  std::printf("import of a %.0f MiB tale:        %8.1f ms\n", QFileInfo(source).size() / 1048576.0, import);
  std::printf("  copy the same bytes, flushed:  %8.1f ms  -> import is %.2fx  (unflushed copy %.1f ms)\n",
              copySource, import / copySource, copySourceNoFlush);

  AppFolders::overrideDocuments({});
  AppFolders::overridePrivateTemp({});
  return 0;
}
