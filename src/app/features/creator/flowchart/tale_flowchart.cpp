/*
 * Turns a tale into a flowchart plan in one pass of stages. Each page's ways are resolved to page
 * indexes, pages are ranked breadth first from the first page, and the gaps between ranks and the
 * spacing within them are widened for label chips before box heights are measured and boxes
 * placed. Lines are then routed against the boxes as obstacles, given hops where they cross, and
 * given label chips that are spread apart. Last, the whole plan is shifted so its top-left sits at
 * the margin, and an optional TaleFlowStageTimes collects the time each stage took.
 */
#include "features/creator/flowchart/tale_flowchart.h"

#include "features/creator/flowchart/flow_marks.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <deque>
#include <limits>

using namespace taleflow;

namespace {

// minBoxHeight floors each box and is also the least depth of a row when ranks are rows; chipRoomX
// and chipRoomY pad a label's measured size when room is made for it.
constexpr double minBoxHeight = 76;
constexpr double rankGap = 72;
constexpr double boxSpacing = 28;
constexpr double margin = 24;
constexpr double chipRoomX = 12;
constexpr double chipRoomY = 6;

// One way on from a page, already resolved to the page it reaches; label holds the trimmed choice
// text, or none for a plain next page.
struct Way {
  int target = 0; // page index
  std::optional<QString> label;
};

// An edge of the plan before routing; its index in raw also indexes routes, labelsAt and the
// layout's edges, and fromRank and toRank are copied from the rank list.
struct RawEdge {
  int from = 0; // page indexes
  int to = 0;
  std::optional<QString> label;
  double labelWidth = 0;
  double labelHeight = 0;
  bool isBack = false;
  int fromRank = 0;
  int toRank = 0;
};

// Offered choices take precedence: a page with any choice never falls back to next, even if no
// choice resolves. Choices whose next names no page are dropped, so a page can end up with no ways
// and be drawn as an end.
QList<Way> waysOf(const TaleScene &page, const QHash<QString, int> &byId) {
  QList<Way> ways;
  const QList<TaleChoice> offered = page.offeredChoices();
  if (!offered.isEmpty()) {
    for (const TaleChoice &choice : offered) {
      const auto it = byId.constFind(choice.next);
      if (it != byId.constEnd())
        ways.append(Way{*it, choice.text.trimmed()});
    }
    return ways;
  }
  if (page.next) {
    const auto it = byId.constFind(*page.next);
    if (it != byId.constEnd())
      ways.append(Way{*it, std::nullopt});
  }
  return ways;
}

// The height is padding, the title, then the gap and up to two lines of words only when the page
// has words, then padding again, never below 76. Example: 8 + 18 + 4 + 30 + 8 = 68 is raised to
// 76.
double boxHeight(const TaleScene &page, int number, bool ends, const NorvaneTextStyle &boxStyle,
                 double scaler, const TextMeasurer &measurer) {
  const QString title = flowchartBoxName(number, page.label.value_or(QString()).trimmed(), ends);
  const double titleHeight =
      measurer.wrappedSize(title, taleFlowTitleStyle(boxStyle), taleFlowTextWidth, 0, scaler).height();
  const QString words = page.text.trimmed();
  const double wordsHeight = words.isEmpty() ? 0
                                             : measurer
                                                   .wrappedSize(words, taleFlowWordsStyle(boxStyle),
                                                                taleFlowTextWidth, taleFlowWordsLines, scaler)
                                                   .height();
  const double height = taleFlowBoxPadding + titleHeight + (words.isEmpty() ? 0 : taleFlowTitleGap) +
                        wordsHeight + taleFlowBoxPadding;
  return std::max(height, minBoxHeight);
}

} // namespace

NorvaneTextStyle taleFlowTitleStyle(const NorvaneTextStyle &boxStyle) {
  return boxStyle.withWeight(600);
}

NorvaneTextStyle taleFlowWordsStyle(const NorvaneTextStyle &boxStyle) {
  NorvaneTextStyle s = boxStyle;
  s.size = 12;
  return s;
}

TaleFlowLayout layoutTaleFlow(const Tale &given, const NorvaneTextStyle &labelStyle,
                              const NorvaneTextStyle &boxStyle, double scaler, bool vertical,
                              const TextMeasurer &measurer, TaleFlowStageTimes *times) {
  QElapsedTimer clock;
  clock.start();
  // Adds the time since the last stage ended to one stage's figure.
  const auto stage = [&](double TaleFlowStageTimes::*field) {
    if (times)
      times->*field += double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
  };
  const Tale tale = normalizeTale(given);
  const QList<TaleScene> &pages = tale.scenes;
  const int count = int(pages.size());
  // No pages give a default plan with no nodes and a 0 by 0 size; past here page 0 exists for the
  // rank walk.
  if (count == 0)
    return {};

  // Ways name pages by id; a repeated id means its last page, as a map built in page order would.
  QHash<QString, int> byId;
  byId.reserve(count);
  for (int i = 0; i < count; ++i)
    byId.insert(pages[i].id, i);
  QList<QList<Way>> ways(count);
  for (int i = 0; i < count; ++i)
    ways[i] = waysOf(pages[i], byId);

  // Ranks: breadth first from the first page; the unreachable pages share one last rank.
  QList<int> rank(count, -1);
  // Each page takes the rank of the first page that reaches it plus one, so ranks are shortest
  // distances. Example: ways 0→1, 1→2, 2→0 and a page 3 that nothing reaches give ranks 0, 1, 2
  // and 3, the last being the shared unreachable rank.
  rank[0] = 0;
  std::deque<int> queue{0};
  int highest = 0;
  while (!queue.empty()) {
    const int at = queue.front();
    queue.pop_front();
    for (const Way &way : ways[at])
      if (rank[way.target] < 0) {
        rank[way.target] = rank[at] + 1;
        highest = std::max(highest, rank[way.target]);
        queue.push_back(way.target);
      }
  }
  bool unreachable = false;
  for (int &r : rank)
    if (r < 0) {
      r = highest + 1;
      unreachable = true;
    }
  // One more rank only when some page was unreachable, so no rank is left empty.
  const int rankCount = highest + 1 + (unreachable ? 1 : 0);
  QList<QList<int>> members(rankCount);
  // Members are appended in page order, so place is a page's 0-based slot along its rank and
  // adjacent boxes differ by 1.
  QList<int> place(count); // position in its rank
  for (int i = 0; i < count; ++i) {
    place[i] = int(members[rank[i]].size());
    members[rank[i]].append(i);
  }

  // One RawEdge per way, duplicates included; a label is measured only when it has words, so
  // labelWidth stays 0 for plain next pages and empty choice text.
  QList<RawEdge> raw;
  for (int i = 0; i < count; ++i)
    for (const Way &way : ways[i]) {
      RawEdge e;
      e.from = i;
      e.to = way.target;
      e.label = way.label;
      if (way.label && !way.label->isEmpty()) {
        // One line: wrapped at a width no label reaches, at most one line.
        const QSizeF size = measurer.wrappedSize(*way.label, labelStyle, 1e9, 1, scaler);
        e.labelWidth = size.width();
        e.labelHeight = size.height();
      }
      e.fromRank = rank[i];
      e.toRank = rank[way.target];
      // A way to another page of the same rank is not back; only self loops and ways to an earlier
      // rank are.
      e.isBack = way.target == i || e.toRank < e.fromRank;
      raw.append(e);
    }

  // Gaps between ranks widen until a label on a way across them fits. Gaps start at 72 and
  // only grow, so a way across enough ranks needs no sum at all: no walk over long spans.
  QList<double> gaps(rankCount, rankGap);
  // need is the label's extent along the rank axis plus chip room plus 24. Example, horizontal,
  // label width 100: need is 136; a way across one rank finds 72 too small and that gap grows by
  // 64, while a way across two ranks is skipped since 144 already fits. A shortfall is spread
  // evenly over the spanned gaps.
  for (const RawEdge &e : raw) {
    if (!(e.labelWidth > 0) || e.fromRank == e.toRank)
      continue;
    const int lo = std::min(e.fromRank, e.toRank), hi = std::max(e.fromRank, e.toRank);
    const double need = vertical ? e.labelHeight + chipRoomY + 24 : e.labelWidth + chipRoomX + 24;
    if (rankGap * (hi - lo) >= need)
      continue;
    double sum = 0;
    for (int r = lo; r < hi; ++r)
      sum += gaps[r];
    if (sum < need)
      for (int r = lo; r < hi; ++r)
        gaps[r] += (need - sum) / (hi - lo);
  }
  // One spacing serves every rank, so a labelled way between adjacent boxes of one rank widens all
  // ranks; here the label's extent across the rank axis counts, its width when vertical.
  double spacing = boxSpacing;
  for (const RawEdge &e : raw)
    if (e.labelWidth > 0 && e.fromRank == e.toRank && std::abs(place[e.from] - place[e.to]) == 1)
      spacing = std::max(spacing, vertical ? e.labelWidth + chipRoomX + 24 : e.labelHeight + chipRoomY + 24);

  QList<double> heights(count);
  for (int i = 0; i < count; ++i)
    heights[i] = boxHeight(pages[i], i + 1, ways[i].isEmpty(), boxStyle, scaler, measurer);

  // Each rank's offset along the rank axis: columns are always one box width wide, rows are as
  // deep as their tallest box and at least 76. A gap follows every rank but the last.
  QList<double> offsets(rankCount);
  double offset = margin;
  for (int r = 0; r < rankCount; ++r) {
    offsets[r] = offset;
    double extent = taleFlowBoxWidth;
    if (vertical) {
      extent = minBoxHeight;
      for (const int i : members[r])
        extent = std::max(extent, heights[i]);
    }
    offset += extent;
    if (r + 1 < rankCount)
      offset += gaps[r];
  }

  QList<QRectF> boxes(count);
  QList<QRectF> obstacleList;
  obstacleList.reserve(count);
  // Within a rank boxes start at the margin in page order; rows step by the box width, columns by
  // each box's own height, plus spacing either way.
  for (int r = 0; r < rankCount; ++r) {
    double running = margin;
    for (const int i : members[r]) {
      if (vertical) {
        boxes[i] = QRectF(running, offsets[r], taleFlowBoxWidth, heights[i]);
        running += taleFlowBoxWidth + spacing;
      } else {
        boxes[i] = QRectF(offsets[r], running, taleFlowBoxWidth, heights[i]);
        running += heights[i] + spacing;
      }
      obstacleList.append(boxes[i]);
    }
  }
  // Obstacles are appended rank by rank, matching the rank order FlowObstacles keeps; routing,
  // hops and labels all test against this one set and spacing.
  const FlowObstacles obstacles(obstacleList, spacing);
  stage(&TaleFlowStageTimes::boxes);

  QList<Route> routes;
  routes.reserve(raw.size());
  // Routes are built in raw order so routes[k] belongs to raw[k]; a way from a page to itself is
  // routed as a loop.
  for (const RawEdge &e : raw)
    routes.append(routeBetween(obstacles, boxes[e.from], e.from == e.to, boxes[e.to], vertical));
  stage(&TaleFlowStageTimes::routes);
  // Hops are added over the finished set of routes, since a crossing needs both lines in place.
  routes = jumps(routes, obstacles);
  stage(&TaleFlowStageTimes::crossings);

  QList<std::optional<QPointF>> labelsAt;
  QList<FlowLabelWay> labelWays;
  labelsAt.reserve(raw.size());
  labelWays.reserve(raw.size());
  // labelOn may give no place, which stays as an empty labelAt; each FlowLabelWay keeps the source
  // page's id and both boxes for the spreading step.
  for (qsizetype k = 0; k < raw.size(); ++k) {
    labelsAt.append(labelOn(routes[k], raw[k].labelWidth, raw[k].labelHeight, obstacles));
    labelWays.append(FlowLabelWay{pages[raw[k].from].id, raw[k].labelWidth, raw[k].labelHeight,
                                  boxes[raw[k].from], boxes[raw[k].to]});
  }
  stage(&TaleFlowStageTimes::labels);
  spreadLabels(routes, labelsAt, labelWays, obstacles);
  stage(&TaleFlowStageTimes::spreading);

  // Node and edge numbers are 1-based page positions, so an edge's ends match node numbers.
  TaleFlowLayout layout;
  layout.nodes.reserve(count);
  for (int i = 0; i < count; ++i)
    layout.nodes.append(TaleFlowNode{i + 1, pages[i].id, pages[i].text.trimmed(),
                                     pages[i].label.value_or(QString()).trimmed(), ways[i].isEmpty(),
                                     boxes[i]});
  layout.edges.reserve(raw.size());
  for (qsizetype k = 0; k < raw.size(); ++k) {
    const RawEdge &e = raw[k];
    layout.edges.append(TaleFlowEdge{e.from + 1, e.to + 1, e.label, e.isBack, routes[k], e.labelWidth,
                                     e.labelHeight, labelsAt[k]});
  }

  // Shift everything so the drawing starts 24 in, even where a loop or a chip reaches above
  // or left of the first rank, and keep a 24 border right and below.
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Bounds cover boxes, every route point and each chip's rectangle rather than just its top-left;
  // maxX and maxY start at 0.
  double minX = inf, minY = inf, maxX = 0, maxY = 0;
  const auto take = [&](QPointF p) {
    minX = std::min(minX, p.x());
    minY = std::min(minY, p.y());
    maxX = std::max(maxX, p.x());
    maxY = std::max(maxY, p.y());
  };
  for (const TaleFlowNode &n : layout.nodes) {
    take(n.rect.topLeft());
    take(n.rect.bottomRight());
  }
  for (const TaleFlowEdge &e : layout.edges) {
    for (const QPointF &p : e.points)
      take(p);
    if (e.labelAt) {
      const QRectF chip = chipRect(*e.labelAt, e.labelWidth, e.labelHeight);
      take(chip.topLeft());
      take(chip.bottomRight());
    }
  }
  // Example: a self loop reaching x = 10 gives a shift of 14 to the right, while a plan whose
  // leftmost point is at 24 is not moved.
  const QPointF shift(margin - minX, margin - minY);
  for (TaleFlowNode &n : layout.nodes)
    n.rect.translate(shift);
  for (TaleFlowEdge &e : layout.edges) {
    for (QPointF &p : e.points)
      p += shift;
    if (e.labelAt)
      *e.labelAt += shift;
  }
  // Example: a far edge at 500 with a shift of 14 gives a width of 538, a 24 border past the
  // shifted content.
  layout.size = QSizeF(maxX + shift.x() + margin, maxY + shift.y() + margin);
  stage(&TaleFlowStageTimes::finish);
  return layout;
}

// Runs of digits anywhere count, so "see 12 and 007" marks 12 and 7, and 0 is kept though node
// numbers start at 1.
QSet<int> markedPagesIn(const QStringList &notes) {
  static const QRegularExpression digits(QStringLiteral("[0-9]+"));
  QSet<int> marked;
  for (const QString &note : notes) {
    auto it = digits.globalMatch(note);
    while (it.hasNext()) {
      bool ok = false;
      const int n = it.next().captured().toInt(&ok);
      // A run too long for a number names no page.
      if (ok)
        marked.insert(n);
    }
  }
  return marked;
}

// Walks from the last node back, so where boxes overlap the one drawn later wins; no hit gives
// none.
std::optional<qsizetype> taleFlowNodeAt(const TaleFlowLayout &layout, QPointF point) {
  for (qsizetype i = layout.nodes.size() - 1; i >= 0; --i)
    if (contains(layout.nodes[i].rect, point))
      return i;
  return std::nullopt;
}
