// A reading-progress save (the play screen's visit of a new page) beside 4.5 MB of other
// tales' progress: the time the UI thread spends in it with every value in the one INI
// file written at once (how all preferences used to be kept), and with each tale's
// progress in a file of its own written by the background writer; then the writer's disk
// time, and opening a store whose INI file still holds all that progress (it moves out on
// the writer), and how long a progress read made at once then waits for it.
//
//   bench_reader_progress [saves]

#include "features/reader/reader_progress.h"
#include "shared/platform/preferences.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 kOtherBytes = 4500 * 1000;

QString taleId(int i) {
  return QStringLiteral("0b6f7c1e-1a53-4c1e-9a43-%1").arg(i, 12, 10, QLatin1Char('0'));
}

// A tale read far: 40 pages reached, two buttons taken on each.
QString progressOf(int tale) {
  QList<ReaderVisit> visits;
  for (int p = 0; p < 40; ++p) {
    const QString page = QStringLiteral("s%1").arg(tale * 100 + p);
    visits.append(ReaderVisit{page,
                              {QStringLiteral("Go on") + QChar(1) + QStringLiteral("s%1").arg(p + 1),
                               QStringLiteral("Turn back") + QChar(1) + QStringLiteral("s%1").arg(p)}});
  }
  return readerProgressJson(visits);
}

// Other tales' progress written straight into the INI file, in one sync.
qint64 fillIni(const QString &ini) {
  QSettings settings(ini, QSettings::IniFormat);
  qint64 bytes = 0;
  for (int i = 0; bytes < kOtherBytes; ++i) {
    const QString value = progressOf(i);
    settings.setValue(ReaderProgress::_key(taleId(i)), value);
    bytes += value.size();
  }
  settings.sync();
  return bytes;
}

qint64 fillStore(Preferences &store) {
  qint64 bytes = 0;
  for (int i = 0; bytes < kOtherBytes; ++i) {
    const QString value = progressOf(i);
    store.setString(ReaderProgress::_key(taleId(i)), value);
    bytes += value.size();
  }
  store.flush();
  return bytes;
}

struct Figures {
  double median = 0;
  double worst = 0;
  double flush = 0;
};

// Each save records one more page of the measured tale.
Figures saves(const std::shared_ptr<Preferences> &store, int count) {
  Preferences::install(store);
  const QString id = QStringLiteral("0b6f7c1e-1a53-4c1e-9a43-measured0001");
  QList<double> ms;
  QElapsedTimer t;
  for (int i = 0; i < count; ++i) {
    t.start();
    QCoro::waitFor(ReaderProgress::visit(id, QStringLiteral("s%1").arg(i + 1)));
    ms.append(double(t.nsecsElapsed()) / 1e6);
  }
  Figures f;
  t.start();
  store->flush();
  f.flush = double(t.nsecsElapsed()) / 1e6;
  std::sort(ms.begin(), ms.end());
  f.median = ms[ms.size() / 2];
  f.worst = ms.last();
  Preferences::install(nullptr);
  return f;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 30;
  QTemporaryDir dir;
  const SettingsPreferences::Options ownFiles{{QStringLiteral("nvq_reader_progress_")}, false};

  std::printf("progress save (visit of a new page), %d saves, UI thread time\n", count);

  const QString oneFile = dir.filePath(QStringLiteral("one-file.ini"));
  const qint64 otherInIni = fillIni(oneFile);
  const Figures before = saves(std::make_shared<SettingsPreferences>(oneFile), count);
  std::printf("  all in the INI file, %5.2f MB other progress   median %8.2f ms  worst %8.2f ms\n",
              double(otherInIni) / 1e6, before.median, before.worst);

  const QString split = dir.filePath(QStringLiteral("split.ini"));
  qint64 otherInFiles = 0;
  {
    SettingsPreferences filling(split, ownFiles);
    otherInFiles = fillStore(filling);
  }
  const Figures after = saves(std::make_shared<SettingsPreferences>(split, ownFiles), count);
  std::printf("  a file per tale,     %5.2f MB other progress   median %8.2f ms  worst %8.2f ms"
              "  (writer: %.2f ms to flush the last)\n",
              double(otherInFiles) / 1e6, after.median, after.worst, after.flush);

  // A store left by a version that kept everything in the INI file.
  const QString old = dir.filePath(QStringLiteral("old.ini"));
  fillIni(old);
  QElapsedTimer t;
  t.start();
  auto moving = std::make_shared<SettingsPreferences>(old, ownFiles);
  const double open = double(t.nsecsElapsed()) / 1e6;
  // The progress of a tale asked at once: it waits for the writer to have read the values.
  t.start();
  const bool found = moving->getString(ReaderProgress::_key(taleId(0))).has_value();
  const double firstRead = double(t.nsecsElapsed()) / 1e6;
  t.start();
  moving->flush();
  const double moved = double(t.nsecsElapsed()) / 1e6;
  const Figures later = saves(moving, count);
  std::printf("  opening an old INI file: %.2f ms on the UI thread, %.2f ms on the writer to move it;"
              " then saves median %.2f ms\n",
              open, moved, later.median);
  std::printf("  a progress read at once after opening it waits %.2f ms (%s)\n", firstRead,
              found ? "found" : "NOT found");
  return 0;
}
