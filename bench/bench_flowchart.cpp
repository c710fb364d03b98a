// Flowchart layout (ranks, routes, hops and labels, with the time of each stage) and the
// paint of one window-sized view, each beside the path analysis of the same tale, on
// generated trees, ladders and tales full of loops (most pages out of reach, or all reached)
// of 100, 1,000 and 6,000 pages. Growth should stay near linear: 6,000 pages within 10 times
// the time of 1,000; a view's paint within one 60 Hz frame.

#include "features/creator/flowchart/tale_flowchart.h"
#include "features/creator/ui/flowchart_view.h"
#include "features/tale/tale_paths.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include "../tests/app/creator/test_flowchart_tales.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <functional>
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
  for (const bool vertical : {true, false}) {
    if (!direction.isEmpty() && (direction == QLatin1String("vertical")) != vertical)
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
  return 0;
}
