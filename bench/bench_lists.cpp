// How long the UI thread is blocked while the reader's and the creator's tale lists open
// and scroll through a library of 500 picture tales: an event-loop heartbeat measures the
// longest gap between its ticks, from building the screen until every card and cover is
// shown, and again while the list is scrolled from top to end a step per frame. Covers are
// forgotten before each opening, so each round decodes all of them again. Each list opens
// warm (the thumbnails on disk) and cold (every tale's thumbnail folder removed first, as
// at the first start over a big library, so every cover is made again from its picture).
//
// BENCH_ROUNDS sets the rounds (default 7, at least 5). Runs headless with
// QT_QPA_PLATFORM=offscreen, in a temporary folder that is removed at the end.

#include "features/creator/creator_list.h"
#include "features/creator/ui/creator_tale_list.h"
#include "features/reader/ui/reader_tale_list.h"
#include "features/tale/tale_store.h"
#include "features/tale/ui/tale_list_card.h"
#include "picture_library.h"
#include "shared/platform/app_folders.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "ui_block_probe.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <functional>

namespace {

// Turns the event loop until done() holds (or a minute passes).
bool spinUntil(const std::function<bool()> &done) {
  QElapsedTimer limit;
  limit.start();
  while (!done()) {
    if (limit.elapsed() > 60'000)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

bool allShown(const QList<TaleListCard *> &cards, int count) {
  if (cards.size() != count)
    return false;
  for (TaleListCard *card : cards)
    if (card->coverPending())
      return false;
  return true;
}

// Scrolls from the top to the end a step per turn, each step drawn.
void scrollThrough(QWidget *screen) {
  auto *scroll = screen->findChild<QScrollArea *>();
  QScrollBar *bar = scroll->verticalScrollBar();
  bar->setValue(0);
  const int step = std::max(1, scroll->viewport()->height() / 2);
  while (bar->value() < bar->maximum()) {
    bar->setValue(bar->value() + step);
    scroll->viewport()->repaint();
    QCoreApplication::processEvents();
  }
}

struct ListFigures {
  RoundFigures openBlock, openBlockEnd, openBusy, openMs, scrollBlock, scrollBusy, scrollMs;
  void print(const char *name) const {
    std::printf("%s\n", name);
    openBlock.print("  longest UI block while opening (goal <= 50 ms)", "ms");
    openBlockEnd.print("  when that block ended, after the screen was made", "ms");
    openBusy.print("  most UI-thread CPU time in one gap while opening", "ms");
    openMs.print("  opening until every card and cover is shown", "ms");
    scrollBlock.print("  longest UI block while scrolling to the end (goal <= 50 ms)", "ms");
    scrollBusy.print("  most UI-thread CPU time in one gap while scrolling", "ms");
    scrollMs.print("  scrolling to the end", "ms");
    std::printf("  goal <= 50 ms: %s\n",
                std::max(openBlock.median(), scrollBlock.median()) <= 50 ? "met" : "NOT met");
  }
};

// Removes every tale's thumbnail and cover cache ("<id>.thumbs").
void removeThumbnails(const QString &tales) {
  const QDir dir(tales);
  for (const QString &name : dir.entryList({QStringLiteral("*.thumbs")}, QDir::Dirs | QDir::NoDotAndDotDot))
    if (!QDir(dir.filePath(name)).removeRecursively())
      qFatal("could not remove %s", qPrintable(name));
}

void measure(ListFigures &figures, const std::function<QWidget *()> &make,
             const std::function<QList<TaleListCard *>(QWidget *)> &cards, int count,
             const QString &coldFolder = {}) {
  forgetDecodedTaleCovers();
  QThreadPool::globalInstance()->waitForDone();
  if (!coldFolder.isEmpty())
    removeThumbnails(coldFolder);
  QCoreApplication::processEvents();
  UiBlockProbe probe;
  QElapsedTimer timer;
  timer.start();
  probe.start();
  QWidget *screen = make();
  screen->resize(480, 800);
  screen->show();
  if (!spinUntil([&] { return allShown(cards(screen), count); }))
    qFatal("the list did not show all %d tales", count);
  figures.openBlock.add(probe.stop());
  figures.openBlockEnd.add(probe.longestEndedAt());
  figures.openBusy.add(probe.longestBusy());
  figures.openMs.add(timer.nsecsElapsed() / 1e6);
  timer.restart();
  probe.start();
  scrollThrough(screen);
  figures.scrollBlock.add(probe.stop());
  figures.scrollBusy.add(probe.longestBusy());
  figures.scrollMs.add(timer.nsecsElapsed() / 1e6);
  delete screen;
  QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv) {
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  NorvaneStyle::loadFonts();
  QTemporaryDir root;
  if (!root.isValid())
    qFatal("no temporary folder");
  QDir(root.path()).mkpath("docs/tales");
  QDir(root.path()).mkpath("temp");
  QDir(root.path()).mkpath("work");
  AppFolders::overrideDocuments(root.filePath("docs"));
  AppFolders::overridePrivateTemp(root.filePath("temp"));
  const QString tales = root.filePath("docs/tales");

  // ---- A library of 500 tales, each with its own picture ----
  const int taleCount = 500;
  QElapsedTimer building;
  building.start();
  buildPictureLibrary(tales, root.filePath("work"), PictureLibrary{taleCount, 1, taleCount, 800, 600});
  std::printf("library: %d tales with a picture each, built in %.0f ms\n", taleCount,
              building.nsecsElapsed() / 1e6);

  auto store = TaleStore::over(tales);
  QCoro::waitFor(store->list()); // thumbnails made once: the lists below read them warm
  auto source = [store]() -> QCoro::Task<std::shared_ptr<TaleStore>> { co_return store; };

  const int rounds = std::max(
      5, qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 7);
  ListFigures reader, creator, readerCold, creatorCold;
  RoundFigures listing;
  const auto makeReader = [&] { return new ReaderListScreen(readerListStoreOf(source), {}); };
  const auto readerCards = [](QWidget *w) { return static_cast<ReaderListScreen *>(w)->cards(); };
  const auto makeCreator = [&] { return new CreatorTaleListScreen(creatorStoreOf(source), {}); };
  const auto creatorCards = [](QWidget *w) { return w->findChildren<TaleListCard *>(); };
  for (int round = 0; round < rounds; ++round) {
    // What the store's own listing blocks the loop, apart from any screen.
    UiBlockProbe probe;
    probe.start();
    QCoro::waitFor(store->list());
    listing.add(probe.stop());
    measure(reader, makeReader, readerCards, taleCount);
    measure(creator, makeCreator, creatorCards, taleCount);
    measure(readerCold, makeReader, readerCards, taleCount, tales);
    measure(creatorCold, makeCreator, creatorCards, taleCount, tales);
  }
  std::printf("UI-thread heartbeat: a 1 ms timer, the longest gap between ticks; %d rounds, covers decoded "
              "afresh each round\n",
              rounds);
  listing.print("store listing alone (TaleStore::list), longest UI block", "ms");
  reader.print("Reader list, 500 tales");
  creator.print("Creator list, 500 tales");
  readerCold.print("Reader list, 500 tales, cold: no thumbnails on disk");
  creatorCold.print("Creator list, 500 tales, cold: no thumbnails on disk");
  AppFolders::overrideDocuments({});
  AppFolders::overridePrivateTemp({});
  return 0;
}
