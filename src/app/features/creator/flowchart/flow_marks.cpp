#include "features/creator/flowchart/flow_marks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

namespace taleflow {

namespace {

// Cell size of the grid the crossings search: large, since lines running through a cell side
// by side are compared by sorting, and long lines then sit in few cells.
constexpr double crossingCell = 4096;
constexpr int maxNudges = 12;

// Whether the chip comes closer than `least` to the route. A segment whose bounds stay
// that far from the chip cannot be closer, so most segments cost one comparison; routes
// with many hops stay cheap.
// A long route (one with many hops) brings its own grid, so only its segments near the
// chip are looked at.
bool closerThan(const QRectF &chip, const Route &route, double least, const FlowGrid *segments = nullptr) {
  const QRectF zone = inflated(chip, least);
  const auto near = [&](qsizetype i) {
    const QPointF a = route[i], b = route[i + 1];
    if (std::max(a.x(), b.x()) < zone.left() || std::min(a.x(), b.x()) > zone.right() ||
        std::max(a.y(), b.y()) < zone.top() || std::min(a.y(), b.y()) > zone.bottom())
      return false;
    return distSegmentToRect(a, b, chip) < least;
  };
  if (segments)
    return segments->visitRect(zone, [&](int i) { return near(i); });
  for (qsizetype i = 0; i + 1 < route.size(); ++i)
    if (near(i))
      return true;
  return false;
}

std::optional<FlowGrid> routeGrid(const Route &route) {
  if (route.size() < 24)
    return std::nullopt;
  FlowGrid grid(64);
  for (qsizetype i = 0; i + 1 < route.size(); ++i)
    grid.insertSegment(int(i), route[i], route[i + 1]);
  return grid;
}

std::optional<QPointF> placeOn(const Route &route, int index, const FlowObstacles &obstacles, double width,
                               double height, const FlowGrid *segments) {
  if (index < 0 || index + 1 >= route.size())
    return std::nullopt;
  const QPointF a = route[index], b = route[index + 1];
  const QPointF n = clearSide(unitOf(a, b));
  for (const double extra : {0.0, 8.0})
    for (const double t : {0.5, 0.7, 0.3, 0.85, 0.15})
      for (const QPointF side : {n, -n}) {
        const QPointF at = wordAt(a + (b - a) * t, side, width, height, extra);
        const QRectF chip = chipRect(at, width, height);
        if (obstacles.hitsBoxes(chip) || closerThan(chip, route, 4, segments))
          continue;
        return at;
      }
  return std::nullopt;
}

// The segments that a move made new stay clear of every box: of other boxes by 2, and of
// the two boxes the line joins, whose sides it may touch but not cross into.
bool movedClear(const Route &before, const Route &after, const FlowLabelWay &way,
                const FlowObstacles &obstacles) {
  for (qsizetype i = 0; i + 1 < after.size(); ++i) {
    const QPointF p = after[i], q = after[i + 1];
    bool kept = false;
    for (qsizetype k = 0; k + 1 < before.size() && !kept; ++k)
      kept = before[k] == p && before[k + 1] == q;
    if (kept)
      continue;
    const auto into = [&](const QRectF &box) {
      return box.width() > 2 && box.height() > 2 && segmentHitsRect(p, q, inflated(box, -1));
    };
    if (obstacles.blocked(p, q, way.fromBox, way.toBox) || into(way.fromBox) || into(way.toBox))
      return false;
  }
  return true;
}

int betweenSegment(const Route &route) {
  return rankedSegments(route).first();
}

} // namespace

// ---- Hops ----

namespace {

struct Segment {
  QPointF a, b;
};

// A segment's extent along both axes.
struct Span {
  double x0, x1, y0, y1;
  int id;
};

// One segment's place where it crosses the two sides of a strip.
struct Crossing {
  double in = 0, out = 0;
  int id = 0;
};

// Pairs of segments that run right through one strip of a cell (in at one side, out at the
// other) can only cross inside it when their order along the strip's sides changes, or
// when they nearly meet at a side. Sorting finds those pairs without looking at the rest,
// so many lines running side by side cost little. Lines that are the same line here share
// a place at both sides and never cross.
// Whether the segment (u along the strip, v across it) comes to or over the line that runs
// through the strip from `in` at lo to `out` at hi, anywhere between lo and hi.
bool meetsInStrip(double u1, double v1, double u2, double v2, double lo, double hi, const Crossing &line) {
  constexpr double near = 1e-6;
  const double from = std::max(lo, std::min(u1, u2)), to = std::min(hi, std::max(u1, u2));
  if (from > to + near)
    return false;
  const auto lineAt = [&](double u) { return line.in + (line.out - line.in) * ((u - lo) / (hi - lo)); };
  if (u1 == u2) { // the segment runs straight across the strip
    const double v = lineAt(u1);
    return std::min(v1, v2) <= v + near && v <= std::max(v1, v2) + near;
  }
  const auto segmentAt = [&](double u) { return v1 + (v2 - v1) * ((u - u1) / (u2 - u1)); };
  const double d1 = segmentAt(from) - lineAt(from), d2 = segmentAt(to) - lineAt(to);
  return d1 * d2 <= 0 || std::abs(d1) < near || std::abs(d2) < near;
}

template <typename Report> void strippedPairs(std::vector<Crossing> &lines, Report &&report) {
  constexpr double near = 1e-7;
  // Lines on the very same course form one class; classes are compared, never their members.
  // The lines come sorted by where they come in, then where they go out.
  struct Class {
    double in, out;
    std::size_t first, last; // members in lines[first, last)
  };
  std::vector<Class> classes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (classes.empty() || classes.back().in != lines[i].in || classes.back().out != lines[i].out)
      classes.push_back(Class{lines[i].in, lines[i].out, i, i});
    classes.back().last = i + 1;
  }
  std::vector<std::pair<std::size_t, std::size_t>> classPairs;
  // Near each other where they come in.
  for (std::size_t i = 0; i < classes.size(); ++i)
    for (std::size_t j = i + 1; j < classes.size() && classes[j].in - classes[i].in < near; ++j)
      classPairs.emplace_back(i, j);
  // Order changed between the sides: every swap of an insertion sort is one changed pair.
  std::vector<std::size_t> order(classes.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  for (std::size_t i = 1; i < order.size(); ++i)
    for (std::size_t j = i; j > 0 && classes[order[j - 1]].out > classes[order[j]].out; --j) {
      classPairs.emplace_back(order[j - 1], order[j]);
      std::swap(order[j - 1], order[j]);
    }
  // Near each other where they go out.
  for (std::size_t i = 0; i < order.size(); ++i)
    for (std::size_t j = i + 1; j < order.size() && classes[order[j]].out - classes[order[i]].out < near; ++j)
      classPairs.emplace_back(order[i], order[j]);
  for (const auto &[x, y] : classPairs)
    for (std::size_t m = classes[x].first; m < classes[x].last; ++m)
      for (std::size_t n = classes[y].first; n < classes[y].last; ++n)
        report(lines[m].id, lines[n].id);
}

} // namespace

QList<QList<FlowHit>> crossingHits(const QList<Route> &routes) {
  // Many lines share whole segments (ways round the same lane, choices to the same page):
  // each distinct segment is filed once, with the ways that use it as its members.
  struct Member {
    int route, index;
  };
  // Sorted by their ends, equal segments stand together.
  struct Use {
    double ax, ay, bx, by;
    Member member;
  };
  std::vector<Use> uses;
  for (qsizetype r = 0; r < routes.size(); ++r)
    for (qsizetype s = 0; s + 1 < routes[r].size(); ++s) {
      const QPointF a = routes[r][s], b = routes[r][s + 1];
      uses.push_back(Use{a.x(), a.y(), b.x(), b.y(), Member{int(r), int(s)}});
    }
  const auto key = [](const Use &u) { return std::tuple{u.ax, u.ay, u.bx, u.by}; };
  std::sort(uses.begin(), uses.end(), [&](const Use &x, const Use &y) {
    return key(x) != key(y)
               ? key(x) < key(y)
               : std::pair{x.member.route, x.member.index} < std::pair{y.member.route, y.member.index};
  });
  std::vector<std::pair<QPointF, QPointF>> pieces;
  std::vector<std::vector<Member>> members;
  for (std::size_t i = 0; i < uses.size(); ++i) {
    if (i == 0 || key(uses[i]) != key(uses[i - 1])) {
      pieces.emplace_back(QPointF(uses[i].ax, uses[i].ay), QPointF(uses[i].bx, uses[i].by));
      members.emplace_back();
    }
    members.back().push_back(uses[i].member);
  }

  // Many pieces can also lie on one line, overlapping (lines of a wide drawing that run
  // along one gap): those are filed as one bundle that spans them all, so a long gap costs
  // its length once, not once for every line in it. Where another line meets a bundle, the
  // pieces that reach that point are looked up.
  struct Bundle {
    std::vector<int> parts;    // pieces, by where they begin along the line
    std::vector<double> from;  // where each begins along the line
    std::vector<double> reach; // the furthest any of the parts up to this one reaches
    bool lying = false;
  };
  std::vector<Bundle> bundles;
  std::vector<std::pair<QPointF, QPointF>> segments; // what is filed: a piece or a bundle's span
  std::vector<int> unitPiece;                        // the piece, or -1 - the bundle
  {
    struct OnLine {
      bool lying;
      double at, lo, hi;
      int piece;
    };
    std::vector<OnLine> straight;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const auto &[a, b] = pieces[i];
      if (a.y() == b.y())
        straight.push_back(OnLine{true, a.y(), std::min(a.x(), b.x()), std::max(a.x(), b.x()), int(i)});
      else if (a.x() == b.x())
        straight.push_back(OnLine{false, a.x(), std::min(a.y(), b.y()), std::max(a.y(), b.y()), int(i)});
      else {
        segments.push_back(pieces[i]);
        unitPiece.push_back(int(i));
      }
    }
    std::sort(straight.begin(), straight.end(), [](const OnLine &x, const OnLine &y) {
      return x.lying != y.lying ? x.lying < y.lying : (x.at != y.at ? x.at < y.at : x.lo < y.lo);
    });
    constexpr std::size_t bundleFrom = 8; // fewer pieces on a line are filed one by one
    for (std::size_t i = 0; i < straight.size();) {
      std::size_t j = i + 1;
      double hi = straight[i].hi;
      while (j < straight.size() && straight[j].lying == straight[i].lying &&
             straight[j].at == straight[i].at && straight[j].lo <= hi) {
        hi = std::max(hi, straight[j].hi);
        ++j;
      }
      if (j - i < bundleFrom) {
        for (std::size_t k = i; k < j; ++k) {
          segments.push_back(pieces[std::size_t(straight[k].piece)]);
          unitPiece.push_back(straight[k].piece);
        }
      } else {
        Bundle bundle;
        bundle.lying = straight[i].lying;
        double furthest = -std::numeric_limits<double>::infinity();
        for (std::size_t k = i; k < j; ++k) {
          furthest = std::max(furthest, straight[k].hi);
          bundle.parts.push_back(straight[k].piece);
          bundle.from.push_back(straight[k].lo);
          bundle.reach.push_back(furthest);
        }
        const double at = straight[i].at, lo = straight[i].lo;
        segments.push_back(bundle.lying ? std::pair{QPointF(lo, at), QPointF(hi, at)}
                                        : std::pair{QPointF(at, lo), QPointF(at, hi)});
        unitPiece.push_back(-1 - int(bundles.size()));
        bundles.push_back(std::move(bundle));
      }
      i = j;
    }
  }
  FlowGrid grid(crossingCell);
  for (std::size_t u = 0; u < segments.size(); ++u)
    grid.insertSegment(int(u), segments[u].first, segments[u].second);
  // Along a bundle's span a crossing may lie anywhere; along a single piece only well
  // inside it.
  const auto window = [&](int unit) {
    return unitPiece[std::size_t(unit)] < 0 ? std::pair{0.0, 1.0} : std::pair{0.08, 0.92};
  };

  QList<QList<FlowHit>> hits(routes.size());
  // Each pair of ways compares the earlier way's segment first; both orders are worked out
  // once for all the ways that share these two pieces.
  const auto pairUp = [&](int x, int y) {
    const auto &[xa, xb] = pieces[std::size_t(x)];
    const auto &[ya, yb] = pieces[std::size_t(y)];
    const auto xFirst = segmentCross(xa, xb, ya, yb);
    const auto yFirst = segmentCross(ya, yb, xa, xb);
    if (!xFirst && !yFirst)
      return;
    for (const Member &mx : members[std::size_t(x)])
      for (const Member &my : members[std::size_t(y)]) {
        if (mx.route < my.route && xFirst)
          hits[my.route].append(FlowHit{my.index, xFirst->second});
        else if (my.route < mx.route && yFirst)
          hits[mx.route].append(FlowHit{mx.index, yFirst->second});
      }
  };
  // The pieces of a unit that reach the point (all of a bundle's that span it).
  std::vector<int> partsX, partsY;
  const auto partsAt = [&](int unit, QPointF p, std::vector<int> &out) {
    out.clear();
    const int piece = unitPiece[std::size_t(unit)];
    if (piece >= 0) {
      out.push_back(piece);
      return;
    }
    const Bundle &bundle = bundles[std::size_t(-1 - piece)];
    const double along = bundle.lying ? p.x() : p.y();
    const double near = 1e-6 * (1 + std::abs(along));
    auto k = std::upper_bound(bundle.from.begin(), bundle.from.end(), along + near) - bundle.from.begin();
    while (k > 0 && bundle.reach[std::size_t(k - 1)] >= along - near) {
      --k;
      const auto &[a, b] = pieces[std::size_t(bundle.parts[std::size_t(k)])];
      const double hi = bundle.lying ? std::max(a.x(), b.x()) : std::max(a.y(), b.y());
      if (hi >= along - near)
        out.push_back(bundle.parts[std::size_t(k)]);
    }
  };

  // A pair is looked at in every cell both pass through, but counted only in the cell that
  // holds the point where they meet.
  const double cellSize = grid.cellSize();
  long cellX = 0, cellY = 0;
  const auto test = [&](int x, int y) {
    if (x == y)
      return;
    if (x > y)
      std::swap(x, y);
    // Cheap refusals first: lines that lie the same way along an axis never cross, nor do
    // lines whose bounds do not meet.
    const auto &[pa, pb] = segments[std::size_t(x)];
    const auto &[qa, qb] = segments[std::size_t(y)];
    if ((pa.y() == pb.y() && qa.y() == qb.y()) || (pa.x() == pb.x() && qa.x() == qb.x()))
      return;
    if (std::max(pa.x(), pb.x()) < std::min(qa.x(), qb.x()) ||
        std::max(qa.x(), qb.x()) < std::min(pa.x(), pb.x()) ||
        std::max(pa.y(), pb.y()) < std::min(qa.y(), qb.y()) ||
        std::max(qa.y(), qb.y()) < std::min(pa.y(), pb.y()))
      return;
    // Where they would meet, as the full test works it out: far from the middle of either
    // (a line that ends on another, say) is no crossing in either order.
    const QPointF d1 = pb - pa, d2 = qb - qa, w = qa - pa;
    const double den = d1.x() * d2.y() - d1.y() * d2.x();
    if (std::abs(den) < 0.001)
      return;
    const double t = (w.x() * d2.y() - w.y() * d2.x()) / den, u = (w.x() * d1.y() - w.y() * d1.x()) / den;
    constexpr double slack = 1e-9;
    const auto [tLo, tHi] = window(x);
    const auto [uLo, uHi] = window(y);
    if (t <= tLo - slack || t >= tHi + slack || u <= uLo - slack || u >= uHi + slack)
      return;
    const QPointF meet = pa + d1 * t;
    if (long(std::floor(meet.x() / cellSize)) != cellX || long(std::floor(meet.y() / cellSize)) != cellY)
      return;
    partsAt(x, meet, partsX);
    partsAt(y, meet, partsY);
    for (const int px : partsX)
      for (const int py : partsY)
        pairUp(px, py);
  };

  const double size = cellSize;
  std::vector<Crossing> across, down;
  std::vector<int> rest;
  std::vector<Span> flat, tilted;
  grid.forEachCell([&](double left, double top, const std::vector<int> &items) {
    cellX = std::lround(left / cellSize);
    cellY = std::lround(top / cellSize);
    if (items.size() < 16) {
      for (std::size_t i = 0; i < items.size(); ++i)
        for (std::size_t j = i + 1; j < items.size(); ++j)
          test(items[i], items[j]);
      return;
    }
    const double right = left + size, bottom = top + size;
    across.clear();
    down.clear();
    rest.clear();
    for (const int id : items) {
      const auto &[sa, sb] = segments[std::size_t(id)];
      const Segment s{sa, sb};
      const double dx = s.b.x() - s.a.x(), dy = s.b.y() - s.a.y();
      if (std::min(s.a.x(), s.b.x()) <= left && std::max(s.a.x(), s.b.x()) >= right && dx != 0)
        across.push_back(
            Crossing{s.a.y() + dy * ((left - s.a.x()) / dx), s.a.y() + dy * ((right - s.a.x()) / dx), id});
      else if (std::min(s.a.y(), s.b.y()) <= top && std::max(s.a.y(), s.b.y()) >= bottom && dy != 0)
        down.push_back(
            Crossing{s.a.x() + dx * ((top - s.a.y()) / dy), s.a.x() + dx * ((bottom - s.a.y()) / dy), id});
      else
        rest.push_back(id);
    }
    // Lines that end or turn a corner here meet everything that they reach inside this
    // strip (a crossing elsewhere is found in its own cell); lines across meet lines down.
    // Lines running on one course through the strip are taken together: where another line
    // meets that course along its own length decides for all of them at once.
    const auto classesOf = [](std::vector<Crossing> &lines) {
      std::sort(lines.begin(), lines.end(), [](const Crossing &x, const Crossing &y) {
        return x.in != y.in ? x.in < y.in : (x.out != y.out ? x.out < y.out : x.id < y.id);
      });
      std::vector<std::pair<std::size_t, std::size_t>> classes;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (classes.empty() || lines[classes.back().first].in != lines[i].in ||
            lines[classes.back().first].out != lines[i].out)
          classes.emplace_back(i, i);
        classes.back().second = i + 1;
      }
      return classes;
    };
    const auto acrossClasses = classesOf(across);
    const auto downClasses = classesOf(down);
    const auto meetsWithin = [&](int id, QPointF l1, QPointF l2) {
      const auto &[a, b] = segments[std::size_t(id)];
      const QPointF d1 = b - a, d2 = l2 - l1;
      const double den = d1.x() * d2.y() - d1.y() * d2.x();
      if (std::abs(den) < 1e-9 * (1 + length(d1) * length(d2)))
        return true; // about the same way: leave it to the full test
      const QPointF w = l1 - a;
      const double t = (w.x() * d2.y() - w.y() * d2.x()) / den;
      const auto [lo, hi] = window(id);
      return t > lo - 1e-6 && t < hi + 1e-6;
    };
    const auto acrossLine = [&](const Crossing &c) {
      return std::pair{QPointF(left, c.in), QPointF(right, c.out)};
    };
    const auto downLine = [&](const Crossing &c) {
      return std::pair{QPointF(c.in, top), QPointF(c.out, bottom)};
    };
    // Lines that end here meet each other only where their spans overlap, and two lying
    // lines, or two standing ones, never cross. Lying lines are sorted by height, so a line
    // looks only at those within its own span up and down; the others are sorted by where
    // they begin along x, and each looks on only while the next begins before it ends. Many
    // lines along one gap and many short pieces (rounded corners) then cost little.
    flat.clear();
    tilted.clear();
    for (const int id : rest) {
      const auto &[a, b] = segments[std::size_t(id)];
      const Span span{std::min(a.x(), b.x()), std::max(a.x(), b.x()), std::min(a.y(), b.y()),
                      std::max(a.y(), b.y()), id};
      (a.y() == b.y() ? flat : tilted).push_back(span);
    }
    std::sort(flat.begin(), flat.end(), [](const Span &x, const Span &y) { return x.y0 < y.y0; });
    std::sort(tilted.begin(), tilted.end(), [](const Span &x, const Span &y) { return x.x0 < y.x0; });
    for (std::size_t i = 0; i < tilted.size(); ++i) {
      const Span &a = tilted[i];
      const bool standing = a.x0 == a.x1;
      for (std::size_t j = i + 1; j < tilted.size() && tilted[j].x0 <= a.x1; ++j) {
        const Span &b = tilted[j];
        if (!(standing && b.x0 == b.x1) && b.y1 >= a.y0 && b.y0 <= a.y1)
          test(a.id, b.id);
      }
      auto it =
          std::lower_bound(flat.begin(), flat.end(), a.y0, [](const Span &f, double y) { return f.y0 < y; });
      for (; it != flat.end() && it->y0 <= a.y1; ++it)
        if (it->x1 >= a.x0 && it->x0 <= a.x1)
          test(a.id, it->id);
    }
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const auto &[ra, rb] = segments[std::size_t(rest[i])];
      for (const auto &[first, last] : acrossClasses) {
        const auto [l1, l2] = acrossLine(across[first]);
        if (meetsInStrip(ra.x(), ra.y(), rb.x(), rb.y(), left, right, across[first]) &&
            meetsWithin(rest[i], l1, l2))
          for (std::size_t m = first; m < last; ++m)
            test(rest[i], across[m].id);
      }
      for (const auto &[first, last] : downClasses) {
        const auto [l1, l2] = downLine(down[first]);
        if (meetsInStrip(ra.y(), ra.x(), rb.y(), rb.x(), top, bottom, down[first]) &&
            meetsWithin(rest[i], l1, l2))
          for (std::size_t m = first; m < last; ++m)
            test(rest[i], down[m].id);
      }
    }
    for (const Crossing &a : across)
      for (const auto &[first, last] : downClasses) {
        const auto [l1, l2] = downLine(down[first]);
        if (meetsWithin(a.id, l1, l2))
          for (std::size_t m = first; m < last; ++m)
            test(a.id, down[m].id);
      }
    strippedPairs(across, test);
    strippedPairs(down, test);
  });

  for (QList<FlowHit> &h : hits)
    std::sort(h.begin(), h.end(), [](const FlowHit &x, const FlowHit &y) {
      return x.segment != y.segment ? x.segment < y.segment : x.t < y.t;
    });
  return hits;
}

Route bump(QPointF crossing, QPointF direction, const FlowObstacles &obstacles) {
  const double l = length(direction);
  if (l < 1)
    return {crossing};
  const QPointF u = direction / l;
  QPointF n(-u.y(), u.x());
  if (obstacles.anyContains(crossing + n * 8, 2))
    n = -n;
  Route hop;
  for (int k = 0; k <= 6; ++k) {
    const double theta = k * std::numbers::pi / 6;
    hop.append(crossing + (-u * std::cos(theta) + n * std::sin(theta)) * 8);
  }
  return hop;
}

Route applyHits(const Route &route, const QList<FlowHit> &given, const FlowObstacles &obstacles) {
  if (given.isEmpty() || route.size() < 2)
    return route;
  QList<FlowHit> hits = given;
  std::stable_sort(hits.begin(), hits.end(), [](const FlowHit &x, const FlowHit &y) {
    return x.segment != y.segment ? x.segment < y.segment : x.t < y.t;
  });
  Route out{route.first()};
  qsizetype h = 0;
  for (qsizetype i = 0; i + 1 < route.size(); ++i) {
    const QPointF a = route[i], b = route[i + 1];
    QPointF current = a;
    std::optional<QPointF> lastHop;
    for (; h < hits.size() && hits[h].segment <= i; ++h) {
      if (hits[h].segment < i)
        continue;
      const QPointF x = a + (b - a) * hits[h].t;
      if (obstacles.anyContains(x, 6))
        continue;
      // A crossing under the hop just made (lines on one course cross at one place) is
      // already jumped over; a second hop there would only scribble back over the first.
      if (lastHop && distance(*lastHop, x) < 8)
        continue;
      lastHop = x;
      const Route hop = bump(x, b - a, obstacles);
      if (distance(hop.first(), current) > 0.5)
        out.append(hop.first());
      out.append(hop.mid(1));
      current = hop.last();
    }
    if (distance(b, current) > 0.5)
      out.append(b);
  }
  return clean(out);
}

QList<Route> jumps(const QList<Route> &routes, const FlowObstacles &obstacles) {
  const QList<QList<FlowHit>> hits = crossingHits(routes);
  QList<Route> out;
  out.reserve(routes.size());
  for (qsizetype i = 0; i < routes.size(); ++i)
    out.append(applyHits(routes[i], hits[i], obstacles));
  return out;
}

// ---- Labels ----

QRectF chipRect(QPointF at, double width, double height) {
  return QRectF(QPointF(at.x() - 6, at.y() - 3), QPointF(at.x() + width + 6, at.y() + height + 3));
}

QPointF clearSide(QPointF u) {
  const QPointF n(-u.y(), u.x());
  if (std::abs(u.x()) >= std::abs(u.y()))
    return n.y() <= 0 ? n : -n;
  return n.x() <= 0 ? n : -n;
}

QPointF wordAt(QPointF p, QPointF side, double width, double height, double extra) {
  const double d =
      (width + 12) / 2 * std::abs(side.x()) + (height + 6) / 2 * std::abs(side.y()) + 4 + 1 + extra;
  const QPointF centre = p + side * d;
  return centre - QPointF(width / 2, height / 2);
}

QList<int> rankedSegments(const Route &route) {
  QList<std::pair<double, int>> ranked;
  for (qsizetype i = 0; i + 1 < route.size(); ++i) {
    if (distance(route[i], route[i + 1]) < 1)
      continue;
    const QPointF mid = (route[i] + route[i + 1]) / 2;
    ranked.append({distPointToSegment(mid, route.first(), route.last()), int(i)});
  }
  if (ranked.isEmpty())
    return {0};
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto &x, const auto &y) { return x.first < y.first; });
  QList<int> out;
  for (const auto &r : ranked)
    out.append(r.second);
  return out;
}

std::optional<QPointF> placeOnSegment(const Route &route, int index, const FlowObstacles &obstacles,
                                      double width, double height) {
  const std::optional<FlowGrid> segments = routeGrid(route);
  return placeOn(route, index, obstacles, width, height, segments ? &*segments : nullptr);
}

std::optional<QPointF> labelOn(const Route &route, double width, double height,
                               const FlowObstacles &obstacles) {
  if (!(width > 0) || route.size() < 2)
    return std::nullopt;
  const QList<int> ranked = rankedSegments(route);
  const std::optional<FlowGrid> segments = routeGrid(route);
  for (const int index : ranked)
    if (const auto at = placeOn(route, index, obstacles, width, height, segments ? &*segments : nullptr))
      return at;
  // Nowhere clear: beside the middle of the best segment, even if it touches something.
  const QPointF a = route[ranked.first()], b = route[ranked.first() + 1];
  return wordAt((a + b) / 2, clearSide(unitOf(a, b)), width, height, 0);
}

// ---- Spreading ----

double penetrationAlong(const QRectF &a, const QRectF &b, QPointF n) {
  const double apart = std::abs(dot(a.center() - b.center(), n));
  const double halfA = a.width() / 2 * std::abs(n.x()) + a.height() / 2 * std::abs(n.y());
  const double halfB = b.width() / 2 * std::abs(n.x()) + b.height() / 2 * std::abs(n.y());
  const double gap = apart - halfA - halfB;
  return gap >= 0 ? 0 : -gap;
}

Route offsetSegment(const Route &route, int s, QPointF shift) {
  if (route.size() == 2 && s == 0)
    return {route[0], (route[0] + route[1]) / 2 + shift, route[1]};
  Route out = route;
  const qsizetype last = out.size() - 1;
  if (s > 0 && s <= last)
    out[s] += shift;
  if (s + 1 < last)
    out[s + 1] += shift;
  return out;
}

Route detour(QPointF a, QPointF b, QPointF shift) {
  const double l = distance(a, b);
  if (l < 1)
    return {a, b};
  const QPointF u = (b - a) / l;
  const double r = std::min(l / 3, 16.0);
  return {a, a + u * r + shift, b - u * r + shift, b};
}

namespace {

bool nudgeLine(QList<Route> &routes, int k, const QList<FlowLabelWay> &ways,
               QList<std::optional<QPointF>> &positions, const FlowObstacles &obstacles, const QRectF &chipJ,
               bool samePage) {
  const Route &route = routes[k];
  if (route.size() <= 1)
    return false;
  const int s = betweenSegment(route);
  const QPointF a = route[s], b = route[s + 1];
  if (distance(a, b) < 1)
    return false;
  const double w = ways[k].width, h = ways[k].height;
  const QPointF u = unitOf(a, b);
  QPointF n(-u.y(), u.x());
  const QRectF chipK = chipRect(*positions[k], w, h);
  if (dot(chipK.center() - chipJ.center(), n) < 0)
    n = -n;
  const double pad = samePage ? 4 : 2;
  const double depth = penetrationAlong(chipK, inflated(chipJ, pad), n);
  const double least =
      samePage ? chipK.width() * std::abs(n.x()) + chipK.height() * std::abs(n.y()) + pad : 16.0;
  const double dist = std::max(depth + 1, least);
  for (const QPointF shift : {n * dist, -n * dist}) {
    const Route moved =
        samePage && route.size() == 2 ? detour(route[0], route[1], shift) : offsetSegment(route, s, shift);
    std::optional<QPointF> at;
    if (samePage && moved.size() >= 4)
      at = placeOnSegment(moved, 1, obstacles, w, h);
    if (!at)
      at = labelOn(moved, w, h, obstacles);
    if (!at || !movedClear(route, moved, ways[k], obstacles))
      continue;
    const QRectF chip = chipRect(*at, w, h);
    if (obstacles.hitsBoxes(chip) || (samePage && overlaps(chip, inflated(chipJ, 4))) ||
        closerThan(chip, moved, 4))
      continue;
    routes[k] = moved;
    positions[k] = at;
    return true;
  }
  return false;
}

} // namespace

int spreadLabels(QList<Route> &routes, QList<std::optional<QPointF>> &positions,
                 const QList<FlowLabelWay> &ways, const FlowObstacles &obstacles) {
  int nudges = 0;
  while (nudges < maxNudges) {
    // Chips filed by where they stand now; a candidate is any chip that could overlap once
    // inflated by the larger pad.
    FlowGrid chips;
    for (qsizetype i = 0; i < positions.size(); ++i)
      if (positions[i])
        chips.insertRect(int(i), chipRect(*positions[i], ways[i].width, ways[i].height));
    bool moved = false;
    for (qsizetype j = 0; j < positions.size() && !moved; ++j) {
      if (!positions[j])
        continue;
      const QRectF chipJ = chipRect(*positions[j], ways[j].width, ways[j].height);
      int partner = -1;
      chips.visitRect(inflated(chipJ, 4), [&](int k) {
        if (k <= j || (partner >= 0 && k >= partner))
          return false;
        const bool same = ways[k].fromId == ways[j].fromId;
        const QRectF other = inflated(chipRect(*positions[k], ways[k].width, ways[k].height), same ? 4 : 2);
        if (overlaps(chipJ, other))
          partner = k;
        return false;
      });
      if (partner < 0)
        continue;
      if (nudgeLine(routes, partner, ways, positions, obstacles, chipJ,
                    ways[partner].fromId == ways[j].fromId)) {
        ++nudges;
        moved = true;
      }
    }
    if (!moved)
      break;
  }
  return nudges;
}

} // namespace taleflow
