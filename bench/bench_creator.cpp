// Tale editor figures on a generated 1,000-page tale, each beside a baseline taken in the
// same run:
//  - opening the editor until its page list is first painted, and until it has been
//    scrolled to the last page and that row painted, beside TaleStore::load of the same
//    tale (goal: at most 2x);
//  - packing the tale after one page was edited, beside a plain flushed copy of the tale
//    file (goal: at most 1.5x).
// Several runs each; medians are printed. Runs in a temporary folder (its own HOME and
// XDG folders) that is removed at the end.

#include "features/creator/ui/tale_editor_screen.h"
#include "features/tale/tale.h"
#include "features/tale/tale_store.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include <QApplication>
#include <QBuffer>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kPages = 1000;
constexpr int kRuns = 7;
constexpr int kBoundMs = 60000;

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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double msSince(const QElapsedTimer &timer) {
  return double(timer.nsecsElapsed()) / 1e6;
}

// A small photo of noise, so that it does not compress away (about 25 KB as PNG).
QByteArray photo(int seed) {
  QImage image(96, 72, QImage::Format_RGB32);
  QRandomGenerator random(quint32(seed + 1));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, random.generate() | 0xff000000u);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// 1,000 pages: mostly words pages with labels, every fourth a photo page, every fifth
// asking a choice of three, every seventh going back to the first page.
Tale generatedTale() {
  Tale tale;
  tale.id = QStringLiteral("bench-creator");
  tale.title = QStringLiteral("A thousand pages");
  tale.themeId = QStringLiteral("Norvane");
  for (int i = 1; i <= kPages; ++i) {
    TaleScene page;
    page.id = QStringLiteral("s%1").arg(i);
    const bool media = i % 4 == 0;
    page.kind = media ? QStringLiteral("media") : QStringLiteral("text");
    page.text = QStringLiteral("Page %1 of the long walk: the fox looks back at the river, "
                               "counts the stones and goes on over the hill.")
                    .arg(i);
    if (i % 3 == 0)
      page.label = QStringLiteral("Stop %1").arg(i);
    if (media)
      page.image = QStringLiteral("assets/s%1.png").arg(i);
    if (i % 5 == 0 && i + 3 <= kPages) {
      for (int c = 1; c <= 3; ++c)
        page.choices.append({QStringLiteral("Way %1").arg(c), QStringLiteral("s%1").arg(i + c)});
    } else if (i % 7 == 0) {
      page.backToText = QStringLiteral("Back to the start");
      page.backToNext = QStringLiteral("s1");
    }
    tale.scenes.append(page);
  }
  tale.start = QStringLiteral("s1");
  return tale;
}

// Spins the event loop until done, within the bound.
bool spinUntil(const std::function<bool()> &done) {
  QDeadlineTimer deadline(kBoundMs);
  while (!done()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Notes which page rows were painted.
class PaintWatch : public QObject {
public:
  QSet<QString> painted;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint)
      if (auto *tile = qobject_cast<TalePageTile *>(watched))
        painted.insert(tile->pageId());
    return false;
  }
};

struct EditorTimes {
  double firstPaint = 0;
  double scrolledToEnd = 0;
};

EditorTimes openEditorOnce(const std::shared_ptr<TaleStore> &store, const QString &taleId,
                           PaintWatch &watch) {
  watch.painted.clear();
  EditorTimes times;
  QElapsedTimer timer;
  timer.start();
  auto screen = std::make_unique<TaleEditorScreen>(TaleEditorScreen::sourcesOf(store), taleId,
                                                   TaleEditorScreen::Roads{});
  screen->resize(1280, 720);
  screen->show();
  if (!spinUntil([&] { return watch.painted.contains(QStringLiteral("s1")); }))
    qFatal("the first row was never painted");
  times.firstPaint = msSince(timer);
  auto *scroll = screen->findChild<QScrollArea *>();
  if (!scroll)
    qFatal("no page list");
  const QString last = QStringLiteral("s%1").arg(kPages);
  if (!spinUntil([&] {
        QScrollBar *bar = scroll->verticalScrollBar();
        if (bar->value() != bar->maximum())
          bar->setValue(bar->maximum());
        return watch.painted.contains(last);
      }))
    qFatal("the last row was never painted");
  times.scrolledToEnd = msSince(timer);
  screen.reset();
  // Let the deleted rows and pending thumbnail loads go before the next run.
  QCoreApplication::processEvents();
  return times;
}

// A copy of the tale file, flushed to the disk like a pack is.
void flushedCopy(const QString &from, const QString &to) {
  QFile in(from);
  QFile out(to);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
    qFatal("cannot copy the tale file");
  while (!in.atEnd()) {
    const QByteArray chunk = in.read(1 << 20);
    if (out.write(chunk) != chunk.size())
      qFatal("cannot write the copy");
  }
  out.flush();
  ::fsync(out.handle());
}

} // namespace

int main(int argc, char **argv) {
  QTemporaryDir home;
  if (!home.isValid())
    return 1;
  // Nothing of the user's own folders is touched.
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
  qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
  qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  NorvaneStyle::loadFonts();

  const QString folder = home.filePath("tales");
  std::shared_ptr<TaleStore> store = TaleStore::over(folder);
  const Tale tale = generatedTale();
  for (const TaleScene &page : tale.scenes)
    if (page.image)
      run(store->writePending(tale.id, *page.image, photo(page.id.mid(1).toInt())));
  run(store->save(tale));
  const QString file = folder + QStringLiteral("/") + tale.id + QStringLiteral(".nvq");
  std::printf("tale: %d pages, file %.1f MiB\n", kPages, double(QFile(file).size()) / (1024.0 * 1024.0));

  // Opening: the store's load beside the editor.
  std::vector<double> loads;
  for (int i = 0; i < kRuns; ++i) {
    QElapsedTimer timer;
    timer.start();
    const SavedTale loaded = run(store->load(tale.id));
    loads.push_back(msSince(timer));
    if (loaded.tale.scenes.size() != kPages)
      qFatal("the tale did not load whole");
  }
  PaintWatch watch;
  app.installEventFilter(&watch);
  std::vector<double> firstPaints, ends;
  for (int i = 0; i < kRuns; ++i) {
    const EditorTimes times = openEditorOnce(store, tale.id, watch);
    firstPaints.push_back(times.firstPaint);
    ends.push_back(times.scrolledToEnd);
  }
  app.removeEventFilter(&watch);
  const double load = median(loads);
  const double firstPaint = median(firstPaints);
  const double end = median(ends);
  std::printf("TaleStore::load                 %8.1f ms (baseline)\n", load);
  std::printf("editor open to first paint      %8.1f ms  %.2fx  (goal <= 2x)\n", firstPaint,
              firstPaint / load);
  std::printf("editor open to scrolled to end  %8.1f ms  %.2fx  (goal <= 2x)\n", end, end / load);

  // Packing after one page was edited, beside a flushed copy of the file.
  std::vector<double> copies, packs;
  Tale edited = tale;
  for (int i = 0; i < kRuns; ++i) {
    QElapsedTimer copyTimer;
    copyTimer.start();
    flushedCopy(file, home.filePath("copy.nvq"));
    copies.push_back(msSince(copyTimer));
    QFile::remove(home.filePath("copy.nvq"));

    TaleScene &page = edited.scenes[kPages / 2];
    page.text = QStringLiteral("Edited %1 times.").arg(i + 1);
    run(store->saveWords(edited));
    QElapsedTimer packTimer;
    packTimer.start();
    run(store->save(edited));
    packs.push_back(msSince(packTimer));
  }
  const double copy = median(copies);
  const double pack = median(packs);
  std::printf("flushed copy of the tale file   %8.1f ms (baseline)\n", copy);
  std::printf("pack after editing one page     %8.1f ms  %.2fx  (goal <= 1.5x)\n", pack, pack / copy);
  return 0;
}
