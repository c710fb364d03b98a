// Flowchart layout (ranks, routes, hops and labels, with the time of each stage) and the
// paint of one window-sized view, each beside the path analysis of the same tale, on
// generated trees, ladders and tales full of loops (most pages out of reach, or all reached)
// of 100, 1,000 and 6,000 pages. Growth should stay near linear: 6,000 pages within 10 times
// the time of 1,000; a view's paint within one 60 Hz frame.
// Then the paths screen opening its flowchart at 6,000 pages, as the author does it: how long
// the UI thread is held at once (the drawing is laid out on a worker), against laying the
// tale out on the UI thread, over BENCH_ROUNDS rounds (at least 5) shown as min / median / max.
// Last the paths screen's one path on tales whose path runs through thousands of pages: how
// long opening the screen and one pick there hold the UI thread, in the same rounds.

#include "features/creator/flowchart/tale_flowchart.h"
#include "features/creator/ui/flowchart_view.h"
#include "features/creator/ui/paths_screen.h"
#include "features/tale/tale_paths.h"
#include "shared/platform/detached_task.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include "../tests/app/creator/test_flowchart_tales.h"
#include "ui_block_probe.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Best of a few rounds, in milliseconds.
double bestOf(int rounds, const std::function<void()> &work) {
  double best = 1e18;
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer timer;
    timer.start();
    work();
    best = std::min(best, timer.nsecsElapsed() / 1e6);
  }
  return best;
}

struct Row {
  double paths = 0, layout = 0, paintNear = 0, paintFar = 0;
  TaleFlowStageTimes stages; // of the fastest layout round
};

Row measure(const Tale &tale, bool vertical) {
  Row row;
  // Best of a few rounds at every size, so a busy moment does not tilt the ratio.
  const int rounds = tale.scenes.size() > 2000 ? 3 : 5;
  row.paths = bestOf(rounds, [&] { (void)readTalePaths(tale); });
  const NorvaneTheme theme = NorvaneTheme::dark();
  NorvaneTextStyle label = theme.textTheme.bodyMedium;
  label.size = 11;
  row.layout = 1e18;
  for (int r = 0; r < rounds; ++r) {
    TaleFlowStageTimes stages;
    QElapsedTimer timer;
    timer.start();
    (void)layoutTaleFlow(tale, label, theme.textTheme.bodyMedium, 1.0, vertical, FontTextMeasurer::instance(),
                         &stages);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (ms < row.layout) {
      row.layout = ms;
      row.stages = stages;
    }
  }
  TaleFlowchart view;
  view.resize(1280, 720);
  view.setTale(tale, readTalePaths(tale).notes, vertical);
  QImage image(view.size(), QImage::Format_RGB32);
  // Somewhere in the middle of the drawing, at full size and zoomed right out.
  const QSizeF size = view.flowLayout().size;
  const auto paintAt = [&](double zoom) {
    view.setView(zoom, QPointF(640, 360) - QPointF(size.width() / 2, size.height() / 2) * zoom);
    view.render(&image); // the first paint also prepares the texts in view
    return bestOf(rounds, [&] { view.render(&image); });
  };
  row.paintNear = paintAt(1.0);
  row.paintFar = paintAt(TaleFlowchart::minZoom);
  return row;
}

struct Opening {
  double choice = 0;  // the press of "Flowchart" itself
  double longest = 0; // the longest the UI thread was held at once, the press included
  double ready = 0;   // until the drawing was shown and painted
};

// Opens the flowchart on a paths screen the way the author does, while a timer that should
// fire every millisecond notes the longest gap between its turns: the UI thread was busy
// for all of that gap.
Opening openFlowchart(const Tale &tale, bool vertical) {
  Opening out;
  PathsScreen screen(tale, nullptr);
  screen.resize(vertical ? QSize(720, 1280) : QSize(1280, 720));
  screen.show();
  QCoreApplication::processEvents();
  QElapsedTimer clock;
  double last = 0;
  QTimer probe;
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const double now = double(clock.nsecsElapsed()) / 1e6;
    out.longest = std::max(out.longest, now - last);
    last = now;
  });
  auto *choice = screen.findChild<QPushButton *>(QStringLiteral("Flowchart"));
  clock.start();
  probe.start();
  choice->click();
  out.choice = double(clock.nsecsElapsed()) / 1e6;
  QDeadlineTimer deadline(120000);
  while ((!screen.flowchart() || screen.flowchart()->isLayingOut()) && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QImage image(screen.size(), QImage::Format_RGB32);
  const double before = double(clock.nsecsElapsed()) / 1e6;
  screen.render(&image);
  const double painted = double(clock.nsecsElapsed()) / 1e6;
  out.longest = std::max({out.longest, out.choice, painted - std::max(before, last)});
  out.ready = painted;
  return out;
}

// The view alone, given the tale to lay out on a worker: the longest the UI thread is held
// at once until the drawing is shown and painted.
double viewOnWorker(const Tale &tale, bool vertical) {
  TaleFlowchart view;
  view.resize(1280, 720);
  const QStringList notes = readTalePaths(tale).notes;
  QElapsedTimer clock;
  double last = 0, longest = 0;
  QTimer probe;
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const double now = double(clock.nsecsElapsed()) / 1e6;
    longest = std::max(longest, now - last);
    last = now;
  });
  clock.start();
  probe.start();
  startDetached(view.showTale(tale, notes, vertical), "Laying out the flowchart");
  longest = std::max(longest, double(clock.nsecsElapsed()) / 1e6);
  QDeadlineTimer deadline(120000);
  while (view.isLayingOut() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QImage image(view.size(), QImage::Format_RGB32);
  const double before = double(clock.nsecsElapsed()) / 1e6;
  view.render(&image);
  return std::max(longest, double(clock.nsecsElapsed()) / 1e6 - std::max(before, last));
}

struct OnePathRound {
  double open = 0; // opening the screen, until it is shown and painted
  double pick = 0; // a pick of the other button on the first page, until painted again
};

// The paths screen opened on the one path and a pick made there, each until painted, while
// the probe notes the longest the UI thread went without turning its event loop.
OnePathRound onePathRound(const Tale &tale, bool vertical) {
  OnePathRound out;
  const QSize size = vertical ? QSize(720, 1280) : QSize(1280, 720);
  QImage image(size, QImage::Format_RGB32);
  const auto settle = [] {
    QDeadlineTimer idle(200);
    while (!idle.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  };
  UiBlockProbe probe;
  probe.start();
  auto screen = std::make_unique<PathsScreen>(tale, nullptr);
  screen->resize(size);
  screen->show();
  QCoreApplication::processEvents();
  screen->render(&image);
  out.open = probe.stop();
  settle();
  QPushButton *other = screen->findChild<QPushButton *>(QStringLiteral("choice:0:1"));
  if (!other)
    return out;
  probe.start();
  other->click();
  QCoreApplication::processEvents();
  screen->render(&image);
  out.pick = probe.stop();
  settle();
  return out;
}

// The same drawing laid out on the UI thread, shown and painted.
double openAtOnce(const Tale &tale, bool vertical) {
  QElapsedTimer clock;
  clock.start();
  TaleFlowchart view;
  view.resize(1280, 720);
  view.setTale(tale, readTalePaths(tale).notes, vertical);
  QImage image(view.size(), QImage::Format_RGB32);
  view.render(&image);
  return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  NorvaneStyle::loadFonts();
  const std::vector<std::pair<const char *, std::function<Tale(int)>>> kinds{
      {"tree", [](int n) { return flowtales::treeTale(n); }},
      {"ladder", [](int n) { return flowtales::ladderTale(n); }},
      {"loops", [](int n) { return flowtales::loopTale(n, 7); }},
      {"reached", [](int n) { return flowtales::loopTale(n, 7, true); }},
  };
  std::printf("%-7s %-10s %6s %10s %10s %10s %12s   layout stages ms: boxes routes crossings labels "
              "spreading finish\n",
              "tale", "direction", "pages", "paths ms", "layout ms", "paint 1x", "paint 0.35x");
  // Optional arguments pick one kind of tale and one direction ("vertical" or "horizontal").
  const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  const QString direction = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  // BENCH_OPENING_ONLY=1 leaves the layout table out.
  const bool table =
      !qEnvironmentVariableIsSet("BENCH_OPENING_ONLY") && !qEnvironmentVariableIsSet("BENCH_ONE_PATH_ONLY");
  // BENCH_ONE_PATH_ONLY=1 shows the one path alone.
  const bool openings = !qEnvironmentVariableIsSet("BENCH_ONE_PATH_ONLY");
  for (const bool vertical : {true, false}) {
    if (!table || (!direction.isEmpty() && (direction == QLatin1String("vertical")) != vertical))
      continue;
    for (const auto &[name, make] : kinds) {
      if (!only.isEmpty() && only != QLatin1String(name))
        continue;
      double layout1000 = 0;
      for (const int pages : {100, 1000, 6000}) {
        const Row row = measure(make(pages), vertical);
        const TaleFlowStageTimes &st = row.stages;
        std::printf("%-7s %-10s %6d %10.2f %10.2f %10.2f %12.2f   %.1f %.1f %.1f %.1f %.1f %.1f", name,
                    vertical ? "vertical" : "horizontal", pages, row.paths, row.layout, row.paintNear,
                    row.paintFar, st.boxes, st.routes, st.crossings, st.labels, st.spreading, st.finish);
        if (pages == 1000)
          layout1000 = row.layout;
        if (pages == 6000)
          std::printf("   layout 6000/1000: %.1fx", row.layout / std::max(layout1000, 1e-9));
        std::printf("\n");
        std::fflush(stdout);
      }
    }
  }
  // BENCH_ROUNDS sets the rounds of the opening (default 5, at least 5).
  const int rounds = std::max(5, qEnvironmentVariableIntValue("BENCH_ROUNDS"));
  std::printf(
      "\nopening the flowchart at 6000 pages: on the paths screen, the longest the UI thread is held at "
      "once (the press of \"Flowchart\" itself: the screen's own rebuild), and when the drawing shows; the "
      "flowchart view alone; and the view laid out on the UI thread as before\n");
  for (const bool vertical : {true, false}) {
    if (!openings || (!direction.isEmpty() && (direction == QLatin1String("vertical")) != vertical))
      continue;
    for (const auto &[name, make] : kinds) {
      if (!only.isEmpty() && only != QLatin1String(name))
        continue;
      const Tale tale = normalizeTale(make(6000));
      Opening best;
      best.longest = 1e18;
      RoundFigures longest, press;
      for (int r = 0; r < rounds; ++r) {
        const Opening o = openFlowchart(tale, vertical);
        longest.add(o.longest);
        press.add(o.choice);
        if (o.longest < best.longest)
          best = o;
      }
      double viewAlone = 1e18;
      for (int r = 0; r < 3; ++r)
        viewAlone = std::min(viewAlone, viewOnWorker(tale, vertical));
      const double atOnce = openAtOnce(tale, vertical);
      std::printf(
          "%-7s %-10s screen: UI thread held at most %7.1f ms (press %6.1f ms), shown after %7.1f ms; "
          "the view alone held it %6.1f ms; laid out on the UI thread: %7.1f ms\n",
          name, vertical ? "vertical" : "horizontal", best.longest, best.choice, best.ready, viewAlone,
          atOnce);
      longest.print("  UI thread held at most, each round (goal <= 50 ms)", "ms");
      press.print("  the press of \"Flowchart\" itself, each round", "ms");
      std::fflush(stdout);
    }
  }
  std::printf("\nthe paths screen's one path at 6000 pages: the longest the UI thread is held at once while "
              "the screen opens, and while a pick on the first page makes the path again (goal <= 50 ms)\n");
  for (const bool vertical : {true, false}) {
    if (!direction.isEmpty() && (direction == QLatin1String("vertical")) != vertical)
      continue;
    for (const auto &[name, make] : kinds) {
      if (!only.isEmpty() && only != QLatin1String(name))
        continue;
      const Tale tale = normalizeTale(make(6000));
      const qsizetype steps = readTalePaths(tale).path.size();
      RoundFigures open, pick;
      for (int r = 0; r < rounds; ++r) {
        const OnePathRound o = onePathRound(tale, vertical);
        open.add(o.open);
        pick.add(o.pick);
      }
      std::printf("%-7s %-10s a path of %lld steps\n", name, vertical ? "vertical" : "horizontal",
                  static_cast<long long>(steps));
      open.print("  opening the screen, each round", "ms");
      pick.print("  a pick on the first page, each round", "ms");
      std::fflush(stdout);
    }
  }
  return 0;
}
