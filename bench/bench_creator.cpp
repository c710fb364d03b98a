// Tale editor figures on a generated 1,000-page tale, each beside a baseline taken in the
// same run:
//  - opening the editor until its page list is first painted, and until it has been
//    scrolled to the last page and that row painted, beside a plain QListWidget showing the
//    same rows (name, words, way on) and pictures, read from the same store (goal: at most
//    2x), the two runs taken in turn; and the longest the UI thread was held at once while
//    each opened and scrolled (goal: at most 50 ms);
//  - then scrolling each of them from the top to the end a screen at a time, every step
//    painted: the time it took, beside the plain list's, and the longest UI block on the way;
//  - packing the tale after one page was edited, beside a plain flushed copy of the tale
//    file (goal: at most 1.5x).
// Several runs each; min / median / max are printed. Runs in a temporary folder (its own
// HOME and XDG folders) that is removed at the end.

#include "features/creator/ui/tale_editor_screen.h"
#include "features/tale/tale.h"
#include "features/tale/tale_store.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "ui_block_probe.h"

#include <QApplication>
#include <QBuffer>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListWidget>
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
  double longestBlock = 0;
  double steppedThrough = 0; // from the top to the end a screen at a time
  double longestStepBlock = 0;
};

// Notes whether anything inside a window was painted.
class WindowPainted : public QObject {
public:
  explicit WindowPainted(QWidget *window) : _window(window) {}
  bool seen = false;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        (watched == _window || _window->isAncestorOf(static_cast<QWidget *>(watched))))
      seen = true;
    return false;
  }

private:
  QWidget *_window;
};

// Scrolls a list from its top to its end a screen at a time, waiting for each step to be
// painted: the time it took and the longest UI block on the way.
void stepThrough(QWidget *window, QScrollBar *bar, EditorTimes &times) {
  WindowPainted painted(window);
  QCoreApplication::instance()->installEventFilter(&painted);
  bar->setValue(0);
  if (!spinUntil([&] { return painted.seen; }))
    qFatal("the list's top was never painted");
  UiBlockProbe probe;
  probe.start();
  QElapsedTimer timer;
  timer.start();
  // The end may move while rows are measured on the way: bounded by steps.
  for (int step = 0; step < 100000 && bar->value() < bar->maximum(); ++step) {
    painted.seen = false;
    bar->setValue(bar->value() + bar->pageStep());
    if (!spinUntil([&] { return painted.seen; }))
      qFatal("a step was never painted");
  }
  times.steppedThrough = msSince(timer);
  times.longestStepBlock = probe.stop();
  QCoreApplication::instance()->removeEventFilter(&painted);
}

EditorTimes openEditorOnce(const std::shared_ptr<TaleStore> &store, const QString &taleId,
                           PaintWatch &watch) {
  watch.painted.clear();
  EditorTimes times;
  UiBlockProbe probe;
  probe.start();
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
  times.longestBlock = probe.stop();
  stepThrough(screen.get(), scroll->verticalScrollBar(), times);
  screen.reset();
  // Let the deleted rows and pending thumbnail loads go before the next run.
  QCoreApplication::processEvents();
  return times;
}

// Notes when a widget was painted.
class Painted : public QObject {
public:
  bool seen = false;

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint)
      seen = true;
    return false;
  }
};

// The baseline: the same tale read from the same store, and a plain QListWidget with a row
// per page (its name, words and way on) and the page's picture from the same thumbnails,
// shown, scrolled to the end and painted there.
EditorTimes plainListOnce(const std::shared_ptr<TaleStore> &store, const QString &taleId) {
  EditorTimes times;
  UiBlockProbe probe;
  probe.start();
  QElapsedTimer timer;
  timer.start();
  const PageImageLoad thumb = TaleEditorScreen::sourcesOf(store).thumb;
  const SavedTale saved = run(store->load(taleId));
  const int count = int(saved.tale.scenes.size());
  QListWidget list;
  list.setIconSize(QSize(64, 64));
  list.resize(1280, 720);
  // Every picture is asked for at once, so their loads overlap as the editor's do.
  std::vector<std::optional<QCoro::Task<std::optional<QByteArray>>>> pictures(count);
  for (int i = 0; i < count; ++i)
    if (saved.tale.scenes[i].image)
      pictures[i].emplace(thumb(saved.tale.id, saved.tale.scenes[i]));
  for (int i = 0; i < count; ++i) {
    const TaleScene &page = saved.tale.scenes[i];
    auto *item = new QListWidgetItem(pageListName(i + 1, count) + QLatin1Char('\n') + pageRowWords(page) +
                                     QLatin1Char('\n') + pageWayOn(page));
    if (pictures[i]) {
      const std::optional<QByteArray> bytes = run(std::move(*pictures[i]));
      if (bytes)
        item->setIcon(QIcon(QPixmap::fromImage(QImage::fromData(*bytes))));
    }
    list.addItem(item);
  }
  Painted painted;
  list.viewport()->installEventFilter(&painted);
  list.show();
  if (!spinUntil([&] { return painted.seen; }))
    qFatal("the plain list was never painted");
  times.firstPaint = msSince(timer);
  painted.seen = false;
  list.scrollToBottom();
  if (!spinUntil([&] { return painted.seen; }))
    qFatal("the plain list's end was never painted");
  times.scrolledToEnd = msSince(timer);
  times.longestBlock = probe.stop();
  list.viewport()->removeEventFilter(&painted);
  stepThrough(&list, list.verticalScrollBar(), times);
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

  // Opening: a plain list of the same rows and pictures beside the editor, in turn.
  PaintWatch watch;
  RoundFigures plainFirst, plainEnd, plainBlock, editorFirst, editorEnd, editorBlock, firstRatio, endRatio;
  RoundFigures plainSteps, plainStepBlock, editorSteps, editorStepBlock, stepRatio;
  for (int i = 0; i < kRuns; ++i) {
    const EditorTimes plain = plainListOnce(store, tale.id);
    QCoreApplication::processEvents();
    app.installEventFilter(&watch);
    const EditorTimes editor = openEditorOnce(store, tale.id, watch);
    app.removeEventFilter(&watch);
    plainFirst.add(plain.firstPaint);
    plainEnd.add(plain.scrolledToEnd);
    plainBlock.add(plain.longestBlock);
    editorFirst.add(editor.firstPaint);
    editorEnd.add(editor.scrolledToEnd);
    editorBlock.add(editor.longestBlock);
    firstRatio.add(editor.firstPaint / plain.firstPaint);
    endRatio.add(editor.scrolledToEnd / plain.scrolledToEnd);
    plainSteps.add(plain.steppedThrough);
    plainStepBlock.add(plain.longestStepBlock);
    editorSteps.add(editor.steppedThrough);
    editorStepBlock.add(editor.longestStepBlock);
    stepRatio.add(editor.steppedThrough / plain.steppedThrough);
  }
  std::printf("baseline: a plain QListWidget with the same rows and pictures, from the same store; %d paired "
              "runs\n",
              kRuns);
  plainFirst.print("plain QListWidget: open to first paint", "ms");
  plainEnd.print("plain QListWidget: open to scrolled to end", "ms");
  plainBlock.print("plain QListWidget: longest UI block", "ms");
  editorFirst.print("editor: open to first paint", "ms");
  editorEnd.print("editor: open to scrolled to end", "ms");
  editorBlock.print("editor: longest UI block (goal <= 50 ms)", "ms");
  firstRatio.print("editor / plain QListWidget: first paint", "x");
  endRatio.print("editor / plain QListWidget: scrolled to end", "x");
  plainSteps.print("plain QListWidget: top to end a screen at a time", "ms");
  plainStepBlock.print("plain QListWidget: longest UI block on the way", "ms");
  editorSteps.print("editor: top to end a screen at a time", "ms");
  editorStepBlock.print("editor: longest UI block on the way (goal <= 50)", "ms");
  stepRatio.print("editor / plain QListWidget: a screen at a time", "x");
  std::printf("scrolled to end, median %.2fx the plain QListWidget (goal <= 2x): %s; editor's longest UI "
              "block median %.1f ms (goal <= 50 ms): %s\n",
              endRatio.median(), endRatio.median() <= 2 ? "met" : "NOT met", editorBlock.median(),
              editorBlock.median() <= 50 ? "met" : "NOT met");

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
  std::printf("pack after editing one page     %8.1f ms  %.2fx the flushed copy  (goal <= 1.5x)\n", pack,
              pack / copy);
  return 0;
}
