// Tale store figures, the store alone (no screen is built): listing a library of 500
// picture tales (titles first without thumbnail caches, and warm), packing a tale after one
// edit and importing a 4 MiB tale in an empty library and in the library of 500, saving a
// tale with 50 pending 2 MiB photos and importing a 100 MiB tale, each beside a plain read
// or flushed copy of the same bytes, timed in paired rounds (baseline, subject, baseline,
// subject...). Each line gives the ratio's min / median / max over the rounds and the
// baseline's name; one line, the import into 500 beside the import into none, shows what
// the library's size costs an import. Then what imports of large and hostile-shaped files
// (within the caps) cost the screen and memory: the longest block of the UI thread and the
// peak RSS.
//
// BENCH_ROUNDS sets the rounds (default 7, at least 5). Runs in a temporary folder that is
// removed at the end.

#include "features/tale/tale.h"
#include "features/tale/tale_file.h"
#include "features/tale/tale_store.h"
#include "features/tale/zip/zip_writer.h"
#include "picture_library.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/file_system.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

#include <cstdio>
#include <functional>
#include <tuple>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

template <typename T> T run(QCoro::Task<T> &&task) {
  std::optional<T> out;
  auto wrap = [](QCoro::Task<T> t, std::optional<T> &o) -> QCoro::Task<> {
    o.emplace(co_await std::move(t));
  };
  QCoro::waitFor(wrap(std::move(task), out));
  return std::move(*out);
}
void run(QCoro::Task<> &&task) {
  QCoro::waitFor(std::move(task));
}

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

QByteArray randomBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
  return bytes;
}

// A "photo" of the given size: a real JPEG followed by noise, which decoders ignore after
// the end marker; the store sees a picture of the full size.
QByteArray paddedPhoto(int seed, qint64 size) {
  QByteArray bytes = benchPhoto(640, 480, seed);
  bytes += randomBytes(size - bytes.size());
  return bytes;
}
QByteArray bigPhoto(int seed) {
  return paddedPhoto(seed, 2 * 1024 * 1024);
}

// The lean read a list needs at the least: the 22-byte end record, then the central
// directory (a longer tail only for a file with a comment).
qint64 readCentralDirectory(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  const qint64 size = f.size();
  if (size < 22)
    return 0;
  f.seek(size - 22);
  QByteArray end = f.read(22);
  int at = end.startsWith(QByteArray("PK\x05\x06", 4)) ? 0 : -1;
  if (at < 0) {
    const qint64 tail = std::min<qint64>(size, 65557);
    f.seek(size - tail);
    end = f.read(tail);
    at = int(end.lastIndexOf(QByteArray("PK\x05\x06", 4)));
    if (at < 0)
      return 0;
  }
  auto u32 = [&](int o) {
    return quint32(quint8(end[o])) | quint32(quint8(end[o + 1])) << 8 | quint32(quint8(end[o + 2])) << 16 |
           quint32(quint8(end[o + 3])) << 24;
  };
  const quint32 cdSize = u32(at + 12), cdOffset = u32(at + 16);
  f.seek(cdOffset);
  return f.read(cdSize).size();
}

// Rounds that time a baseline and the subject one after the other, so that both see the
// same state of the machine; the ratio is each round's own, given as min / median / max.
struct Paired {
  QList<double> base, subject, ratio;
  void add(double b, double s) {
    base << b;
    subject << s;
    ratio << s / b;
  }
  static double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  // goal 0: a figure that explains others, with no goal of its own.
  void print(const char *subjectName, const char *baseName, double goal) const {
    const double r = median(ratio);
    const auto [lo, hi] = std::minmax_element(ratio.cbegin(), ratio.cend());
    std::printf("%-44s %9.1f ms (median)\n", subjectName, median(subject));
    std::printf("  vs %-40s %9.1f ms (median)\n", baseName, median(base));
    std::printf("  ratio min / median / max %.2fx / %.2fx / %.2fx over %lld paired rounds",
                ratio.isEmpty() ? 0.0 : *lo, r, ratio.isEmpty() ? 0.0 : *hi,
                static_cast<long long>(ratio.size()));
    if (goal > 0)
      std::printf("; goal <= %.2fx: %s", goal, r <= goal ? "met" : "NOT met");
    std::printf("\n");
  }
};

// Lets background clean-up of the previous round finish before the next is timed.
void settle() {
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  // Freed memory goes back to the system, so the next peak starts from what is in use.
  malloc_trim(0);
}

// Peak resident memory since the last reset, in MiB.
double peakRssMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return -1;
}

void resetPeakRss() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly))
    clear.write("5");
}

// Runs task on the event loop and reports the longest stretch the loop was blocked.
template <typename T> double longestBlockMs(QCoro::Task<T> &&task) {
  QElapsedTimer gap;
  double longest = 0;
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longest = std::max(longest, gap.nsecsElapsed() / 1e6);
    gap.restart();
  });
  gap.start();
  ticker.start();
  run(std::move(task));
  ticker.stop();
  return std::max(longest, gap.nsecsElapsed() / 1e6);
}

// Imports file as id; a refusal is told in outcome instead of thrown.
QCoro::Task<> importOrRefuse(std::shared_ptr<TaleStore> store, QString file, QString id, QString &outcome) {
  try {
    auto importing = store->importFile(file, id);
    co_await std::move(importing);
  } catch (const TaleFileException &e) {
    outcome = QStringLiteral("refused: ") + e.message();
  }
}

// A tale file holding only the description bytes given.
void writeRawTale(const QString &path, const QByteArray &description) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0)
    qFatal("cannot write %s", qPrintable(path));
  TaleZip::ZipWriter writer(fd, path);
  writer.addDeflated(QStringLiteral("tale.json"), description, QDateTime::currentDateTime());
  writer.finish();
  ::close(fd);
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

// Hostile descriptions within the caps, each about 16 MiB unless told: shapes that cost a
// reader of the whole tree far more memory than the text (many tiny containers), or that
// grow when stored.
QList<std::pair<QString, QByteArray>> hostileDescriptions() {
  const QByteArray head = R"({"format":1,"id":"wide","title":"Wide","start":"p0","scenes":[)";
  const QByteArray tail = "]}";
  QList<std::pair<QString, QByteArray>> out;
  // Appends items made by make(i) until the next would pass the cap.
  const auto fill = [&](const std::function<QByteArray(int)> &make) {
    QByteArray json = head;
    json.reserve(kMaxTaleJsonBytes);
    for (int i = 0;; ++i) {
      const QByteArray item = (i ? "," : "") + make(i);
      if (json.size() + item.size() + tail.size() > kMaxTaleJsonBytes)
        break;
      json += item;
    }
    return json + tail;
  };
  QByteArray few = head;
  for (int i = 0; i < 200000; ++i)
    few += (i ? "," : "") + (R"({"id":"p)" + QByteArray::number(i) + R"(","kind":"text"})");
  out.append({"200,000 min. pages", few + tail});
  out.append(
      {"16 MiB of min. pages", fill([](int i) { return R"({"id":"p)" + QByteArray::number(i) + "\"}"; })});
  out.append({"16 MiB of {}", fill([](int) { return QByteArray("{}"); })});
  // Valid pages, each carrying an unknown key of empty objects.
  out.append({"16 MiB of {} in keys", fill([](int i) {
                return R"({"id":"p)" + QByteArray::number(i) + R"(","x":[)" +
                       QByteArray("{},").repeated(999) + "{}]}";
              })});
  // Arrays nested 60 deep (the limit is 64) inside pages, as long as they fit.
  const QByteArray deep = QByteArray(60, '[') + QByteArray(60, ']');
  out.append({"16 MiB deep nesting",
              fill([&](int i) { return R"({"id":"p)" + QByteArray::number(i) + R"(","x":)" + deep + "}"; })});
  // Long texts: 15 pages of 1 MiB each, stored within the cap, and one page past it.
  out.append({"15 MiB of long texts", fill([](int i) {
                return i < 15 ? R"({"id":"p)" + QByteArray::number(i) + R"(","text":")" +
                                    QByteArray(1024 * 1024, 'w') + "\"}"
                              : QByteArray(kMaxTaleJsonBytes, ' ');
              })});
  out.append({"16 MiB long text", fill([](int i) {
                return i < 1 ? R"({"id":"p0","text":")" + QByteArray(kMaxTaleJsonBytes - 100, 'w') + "\"}"
                             : QByteArray(kMaxTaleJsonBytes, ' ');
              })});
  return out;
}

// What imports cost the screen and memory: the longest block of the UI thread and the
// peak RSS they add, beside the peak a plain parse of the same description into a JSON
// tree adds (what reading the whole tree before the rules held).
void importCosts(const std::shared_ptr<TaleStore> &store, const QTemporaryDir &root, const QString &tales,
                 QList<std::pair<QString, QString>> files) {
  const QString manyPages = root.filePath("work/many-pages.nvq");
  {
    Tale wide;
    wide.id = "wide";
    wide.title = "Many pages";
    for (int i = 0; i < 20000; ++i) {
      TaleScene scene;
      scene.id = QString("p%1").arg(i);
      scene.kind = QStringLiteral("text");
      scene.text = QString("Page %1 ").arg(i).repeated(20);
      wide.scenes << scene;
    }
    rewriteTaleFile(manyPages, {}, std::nullopt, normalizeTale(wide));
  }
  files.append({"20,000 pages", manyPages});
  int n = 0;
  for (const auto &[label, json] : hostileDescriptions()) {
    if (json.size() > kMaxTaleJsonBytes)
      qFatal("%s: the description must stay within the cap", qPrintable(label));
    files.append({label, root.filePath(QString("work/hostile-%1.nvq").arg(++n))});
    writeRawTale(files.last().second, json);
  }
  for (const auto &[label, file] : files) {
    // The plain baseline: the description parsed into a tree, and let go.
    const std::optional<QByteArray> description = readTaleAsset(file, QStringLiteral("tale.json"));
    settle();
    resetPeakRss();
    const double treeBefore = peakRssMiB();
    {
      const nlohmann::ordered_json tree =
          nlohmann::ordered_json::parse(description->cbegin(), description->cend(), nullptr, false);
      if (tree.is_discarded())
        qFatal("%s: not JSON", qPrintable(label));
    }
    const double treePeak = peakRssMiB() - treeBefore;
    const double kib = description->size() / 1024.0;

    settle();
    resetPeakRss();
    const double before = peakRssMiB();
    QString outcome = QStringLiteral("imported");
    QElapsedTimer whole;
    whole.start();
    const double block = longestBlockMs(importOrRefuse(store, file, "ui-check", outcome));
    const double total = whole.nsecsElapsed() / 1e6;
    const double peak = peakRssMiB() - before;
    std::printf("import of %-21s (%s; %.0f KiB description in a %.0f KiB file, %.0f ms)\n"
                "  longest UI block %6.1f ms (goal <= 16.7: %s); peak RSS added %5.0f MiB (goal < 256: %s), "
                "a plain tree parse of the same description adds %5.0f MiB\n",
                qPrintable(label), qPrintable(outcome), kib, QFileInfo(file).size() / 1024.0, total, block,
                block <= 16.7 ? "met" : "NOT met", peak, peak < 256 ? "met" : "NOT met", treePeak);
    if (QFileInfo::exists(tales + "/ui-check.nvq"))
      run(store->deleteTale("ui-check"));
  }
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
  // "--imports": only what imports of large and hostile files cost.
  if (argc > 1 && QByteArray(argv[1]) == "--imports") {
    importCosts(store, root, tales, {});
    AppFolders::overrideDocuments({});
    AppFolders::overridePrivateTemp({});
    return 0;
  }

  // ---- A library of 500 tales with pictures ----
  const int taleCount = 500;
  QElapsedTimer building;
  building.start();
  const QStringList taleFiles =
      buildPictureLibrary(tales, root.filePath("work"), PictureLibrary{taleCount, 3, 8, 1280, 960});
  QStringList pictureFiles;
  for (int i = 0; i < 8; ++i)
    pictureFiles << root.filePath(QString("work/p%1.jpg").arg(i));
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
  const int rounds = std::max(
      5, qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 7);
  Paired titlesVsWarm, coldVsWarm, warmVsLean;
  qint64 cdBytes = 0;
  run(store->list()); // the first reading of the files from disk is nobody's figure
  for (int round = 0; round < rounds; ++round) {
    settle();
    const double warm = msOf([&] { listed = run(store->list()).size(); });
    dropCaches();
    settle();
    // Titles first: what a list shows at once, before any cover is made.
    const double titles = msOf([&] { listed = run(store->listTitles()).size(); });
    titlesVsWarm.add(warm, titles);
    settle();
    const double warmAgain = msOf([&] { listed = run(store->list()).size(); });
    dropCaches();
    settle();
    // Every cover made before the list answers: the floor of decoding 500 pictures.
    const double cold = msOf([&] { listed = run(store->list()).size(); });
    coldVsWarm.add(warmAgain, cold);
    const double lean = msOf([&] {
      cdBytes = 0;
      for (const QString &f : taleFiles)
        cdBytes += readCentralDirectory(f);
    });
    const double warmThird = msOf([&] { listed = run(store->list()).size(); });
    warmVsLean.add(lean, warmThird);
  }
  std::printf("(%d tales listed)\n", listed);
  titlesVsWarm.print("list cold, titles first (no thumbnails)", "warm list (TaleStore::list, cached covers)",
                     5.0);
  coldVsWarm.print("list cold, every cover made first", "warm list (TaleStore::list, cached covers)", 5.0);
  warmVsLean.print("list warm", "lean read (end record, directory)", 3.0);
  const double readIndexes = bestOf(3, [&] {
    for (const QString &f : taleFiles)
      readTaleIndex(f);
  });
  std::printf("  readTaleIndex of every file:   %8.1f ms  (the tale file reader's share of list)\n",
              readIndexes);
  // The floor of a cold list: decoding every cover's photo at thumbnail size and encoding
  // it, in memory, on one thread and on all workers.
  QList<QByteArray> photoBytes;
  for (const QString &f : pictureFiles) {
    QFile in(f);
    if (in.open(QIODevice::ReadOnly))
      photoBytes << in.readAll();
  }
  const double thumbsOneThread = msOf([&] {
    for (int i = 0; i < taleCount; ++i)
      jpegImageBytes(photoBytes[i % photoBytes.size()]);
  });
  QList<int> indexes;
  for (int i = 0; i < taleCount; ++i)
    indexes << i;
  const double thumbsAllWorkers = msOf([&] {
    QtConcurrent::blockingMap(indexes, [&](int i) { jpegImageBytes(photoBytes[i % photoBytes.size()]); });
  });
  std::printf("  %d thumbnails in memory:      %8.1f ms on one thread, %.1f ms on %d workers\n", taleCount,
              thumbsOneThread, thumbsAllWorkers, QThreadPool::globalInstance()->maxThreadCount());
  if (qEnvironmentVariableIsSet("BENCH_LIST_ONLY"))
    return 0;

  // ---- Pack after one edit and import of a 4 MiB tale, in an empty library and in 500 ----
  QList<QString> mediumPhotos;
  for (int i = 1; i <= 10; ++i) {
    mediumPhotos << root.filePath(QString("work/m%1.jpg").arg(i));
    writeFile(mediumPhotos.last(), paddedPhoto(i, 400 * 1024));
  }
  const auto fourMiBTale = [&](const QString &id) {
    Tale tale;
    tale.id = id;
    tale.title = "Four MiB " + id;
    for (int i = 1; i <= 10; ++i)
      tale.scenes << benchPicturePage(QString("s%1").arg(i), QString("assets/s%1.jpg").arg(i));
    return tale;
  };
  const QString fourMiBSource = root.filePath("work/four.nvq");
  {
    QHash<QString, QString> disk;
    for (int i = 1; i <= 10; ++i)
      disk.insert(QString("assets/s%1.jpg").arg(i), mediumPhotos[i - 1]);
    rewriteTaleFile(fourMiBSource, disk, std::nullopt, normalizeTale(fourMiBTale("incoming-4")));
  }
  QDir(root.path()).mkpath("empty/tales");
  const QString emptyTales = root.filePath("empty/tales");
  auto emptyStore = TaleStore::over(emptyTales);
  for (const auto &[label, libraryStore, libraryFolder] :
       {std::tuple<QString, std::shared_ptr<TaleStore>, QString>{"an empty library", emptyStore, emptyTales},
        std::tuple<QString, std::shared_ptr<TaleStore>, QString>{"a library of 500", store, tales}}) {
    const QString folderOf = libraryFolder; // captured by the timed lambdas
    const std::shared_ptr<TaleStore> st = libraryStore;
    // The tale to edit: packed once, then one page's words changed per round.
    Tale edited = fourMiBTale("edited");
    {
      // The 4 MiB tale under its own id, its media carried from the source.
      QHash<QString, QString> none;
      rewriteTaleFile(libraryFolder + "/edited.nvq", none, fourMiBSource, normalizeTale(edited));
    }
    run(libraryStore->list());
    Paired pack, import;
    for (int round = 0; round < rounds; ++round) {
      edited.scenes[round % edited.scenes.size()].text = QString("Edited in round %1").arg(round);
      run(libraryStore->saveWords(normalizeTale(edited)));
      settle();
      const double copy =
          msOf([&] { copyInto({folderOf + "/edited.nvq"}, root.filePath("work/copy"), true); });
      QFile::remove(root.filePath("work/copy"));
      const double save = msOf([&] { run(st->save(normalizeTale(edited))); });
      pack.add(copy, save);
      settle();
      const double copyIn = msOf([&] { copyInto({fourMiBSource}, root.filePath("work/copy"), true); });
      QFile::remove(root.filePath("work/copy"));
      const QString id = QString("four-%1").arg(round);
      const double imported = msOf([&] { run(st->importFile(fourMiBSource, id)); });
      import.add(copyIn, imported);
      run(libraryStore->deleteTale(id));
    }
    pack.print(qPrintable("pack after one edit, 4 MiB tale, " + label), "flushed copy of the tale file", 1.5);
    import.print(qPrintable("import of a 4 MiB tale into " + label), "flushed copy of the file", 1.3);
    run(libraryStore->deleteTale("edited"));
  }
  {
    // What the library's size alone costs an import (its title check and sweep): the same
    // import into the library of 500 beside one into the empty library.
    run(store->list());
    Paired librarySize;
    for (int round = 0; round < rounds; ++round) {
      settle();
      const QString id = QString("sized-%1").arg(round);
      const double empty = msOf([&] { run(emptyStore->importFile(fourMiBSource, id)); });
      settle();
      const double full = msOf([&] { run(store->importFile(fourMiBSource, id)); });
      librarySize.add(empty, full);
      run(emptyStore->deleteTale(id));
      run(store->deleteTale(id));
    }
    librarySize.print("import of a 4 MiB tale into a library of 500", "the same into an empty library", 0);
  }
  if (qEnvironmentVariableIsSet("BENCH_PACK_ONLY"))
    return 0;

  // ---- Save of a tale with 50 pending 2 MiB photos ----
  const QString saveId = "big-save";
  Tale big;
  big.id = saveId;
  big.title = "Fifty photos";
  QList<QByteArray> photos;
  for (int i = 1; i <= 50; ++i) {
    big.scenes << benchPicturePage(QString("s%1").arg(i), QString("assets/s%1.jpg").arg(i));
    photos << bigPhoto(i);
  }
  Paired saveVsCopy;
  for (int round = 0; round < rounds; ++round) {
    QStringList pendingFiles;
    for (int i = 1; i <= 50; ++i) {
      const QString asset = QString("assets/s%1.jpg").arg(i);
      run(store->writePending(saveId, asset, photos[i - 1]));
      pendingFiles << tales + "/" + saveId + ".pending/" + asset;
    }
    QFile::remove(tales + "/" + saveId + ".nvq");
    settle();
    const double copy = msOf([&] { copyInto(pendingFiles, root.filePath("work/copy-pending"), true); });
    QFile::remove(root.filePath("work/copy-pending"));
    const double save = msOf([&] { run(store->save(normalizeTale(big))); });
    saveVsCopy.add(copy, save);
    settle();
  }
  saveVsCopy.print("save, 50 pending 2 MiB photos", "flushed copy of the 50 photos", 1.2);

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
      incoming.scenes << benchPicturePage(QString("s%1").arg(i), asset);
    }
    rewriteTaleFile(source, disk, std::nullopt, normalizeTale(incoming));
  }
  Paired importVsCopy;
  for (int round = 0; round < rounds; ++round) {
    settle();
    const double copy = msOf([&] { copyInto({source}, root.filePath("work/copy-import"), true); });
    QFile::remove(root.filePath("work/copy-import"));
    const QString id = QString("imported-%1").arg(round);
    const double import = msOf([&] { run(store->importFile(source, id)); });
    importVsCopy.add(copy, import);
    run(store->deleteTale(id));
  }
  importVsCopy.print(qPrintable(QString("import of a %1 MiB tale").arg(QFileInfo(source).size() / 1048576)),
                     "flushed copy of the file", 1.3);

  importCosts(store, root, tales, {{"100 MiB of photos", source}});

  AppFolders::overrideDocuments({});
  AppFolders::overridePrivateTemp({});
  return 0;
}
