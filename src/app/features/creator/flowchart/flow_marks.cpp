/*
 * Finishes ready routes in three passes. jumps takes the crossings from crossingHits, and
 * applyHits replaces crossings that lie away from boxes with half-circles from bump. labelOn ranks
 * a route's segments by how near each middle lies to the straight line between the route's ends,
 * then asks placeOn for a spot beside each segment in turn; long routes get their own FlowGrid for
 * this. spreadLabels finds overlapping chips through a FlowGrid and has nudgeLine move the later
 * line and place its label again, keeping a move only when the new segments and the chip stay
 * clear.
 */
#include "features/creator/flowchart/flow_marks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

namespace taleflow {

namespace {

// The limit on moves over all passes of spreadLabels together.
constexpr int maxNudges = 12;

// Whether the chip comes closer than `least` to the route. A segment whose bounds stay
// that far from the chip cannot be closer, so most segments cost one comparison; routes
// with many hops stay cheap.
// A long route (one with many hops) brings its own grid, so only its segments near the
// chip are looked at.
bool closerThan(const QRectF &chip, const Route &route, double least, const FlowGrid *segments = nullptr) {
  const QRectF zone = inflated(chip, least);
  // The bounds test rejects a segment cheaply before its distance is worked out.
  const auto near = [&](qsizetype i) {
    const QPointF a = route[i], b = route[i + 1];
    if (std::max(a.x(), b.x()) < zone.left() || std::min(a.x(), b.x()) > zone.right() ||
        std::max(a.y(), b.y()) < zone.top() || std::min(a.y(), b.y()) > zone.bottom())
      return false;
    return distSegmentToRect(a, b, chip) < least;
  };
  // The grid must hold this same route's segments by index. visitRect stops at the first near
  // segment, and its answer reports that stop.
  if (segments)
    return segments->visitRect(zone, [&](int i) { return near(i); });
  for (qsizetype i = 0; i + 1 < route.size(); ++i)
    if (near(i))
      return true;
  return false;
}

std::optional<FlowGrid> routeGrid(const Route &route) {
  // Routes shorter than 24 points are scanned one segment at a time. Longer ones get cells of 64,
  // finer than the default.
  if (route.size() < 24)
    return std::nullopt;
  FlowGrid grid(64);
  for (qsizetype i = 0; i + 1 < route.size(); ++i)
    grid.insertSegment(int(i), route[i], route[i + 1]);
  return grid;
}

std::optional<QPointF> placeOn(const Route &route, int index, const FlowObstacles &obstacles, double width,
                               double height, const FlowGrid *segments) {
  // index must name a segment that has a point after it.
  if (index < 0 || index + 1 >= route.size())
    return std::nullopt;
  const QPointF a = route[index], b = route[index + 1];
  const QPointF n = clearSide(unitOf(a, b));
  // Tries up to 20 spots: positions nearer the middle first, each on the preferred side and then
  // the other, then all of them again 8 further out.
  for (const double extra : {0.0, 8.0})
    for (const double t : {0.5, 0.7, 0.3, 0.85, 0.15})
      for (const QPointF side : {n, -n}) {
        const QPointF at = wordAt(a + (b - a) * t, side, width, height, extra);
        const QRectF chip = chipRect(at, width, height);
        // The chip is also kept 4 from its own route, including the segment it stands beside.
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
    // A segment found unchanged in before, with the same ends in the same order, is not checked
    // again.
    for (qsizetype k = 0; k + 1 < before.size() && !kept; ++k)
      kept = before[k] == p && before[k + 1] == q;
    if (kept)
      continue;
    const auto into = [&](const QRectF &box) {
      // Shrinking the box by 1 lets the line touch a side without crossing into it; boxes 2 or
      // less across are skipped.
      return box.width() > 2 && box.height() > 2 && segmentHitsRect(p, q, inflated(box, -1));
    };
    if (obstacles.blocked(p, q, way.fromBox, way.toBox) || into(way.fromBox) || into(way.toBox))
      return false;
  }
  return true;
}

int betweenSegment(const Route &route) {
  // The segment whose middle lies nearest the line from the route's first point to its last, or 0
  // when no segment is 1 long.
  return rankedSegments(route).first();
}

} // namespace

// ---- Hops ----

Route bump(QPointF crossing, QPointF direction, const FlowObstacles &obstacles) {
  // A direction shorter than 1 gives no hop, only the crossing point.
  const double l = length(direction);
  if (l < 1)
    return {crossing};
  const QPointF u = direction / l;
  QPointF n(-u.y(), u.x());
  // The hop bends toward the normal (-u.y, u.x) unless a point 8 out on that side lies within 2 of
  // a box.
  if (obstacles.anyContains(crossing + n * 8, 2))
    n = -n;
  Route hop;
  // Seven points on a half circle of radius 8: k = 0 lies 8 before the crossing, k = 3 lies 8 out
  // to the side, and k = 6 lies 8 past it.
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
  // Hops must be taken in order along the route: by segment, then along it.
  std::stable_sort(hits.begin(), hits.end(), [](const FlowHit &x, const FlowHit &y) {
    return x.segment != y.segment ? x.segment < y.segment : x.t < y.t;
  });
  Route out{route.first()};
  qsizetype h = 0;
  for (qsizetype i = 0; i + 1 < route.size(); ++i) {
    const QPointF a = route[i], b = route[i + 1];
    QPointF current = a;
    std::optional<QPointF> lastHop;
    // h only moves forward, so each hit is used at most once; hits naming a segment below i are
    // skipped.
    for (; h < hits.size() && hits[h].segment <= i; ++h) {
      if (hits[h].segment < i)
        continue;
      const QPointF x = a + (b - a) * hits[h].t;
      // A crossing within 6 of a box keeps its plain line.
      if (obstacles.anyContains(x, 6))
        continue;
      // A crossing under the hop just made (lines on one course cross at one place) is
      // already jumped over; a second hop there would only scribble back over the first.
      if (lastHop && distance(*lastHop, x) < 8)
        continue;
      lastHop = x;
      const Route hop = bump(x, b - a, obstacles);
      // The line runs straight from the current point to the hop's start, which is left out when
      // it lies within 0.5 of that point.
      if (distance(hop.first(), current) > 0.5)
        out.append(hop.first());
      out.append(hop.mid(1));
      current = hop.last();
    }
    // b is left out when the last hop ended within 0.5 of it.
    if (distance(b, current) > 0.5)
      out.append(b);
  }
  return clean(out);
}

QList<Route> jumps(const QList<Route> &routes, const FlowObstacles &obstacles) {
  // hits[i] belongs to routes[i].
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

// n is u turned a quarter. For a mostly lying line, the n with y <= 0 is taken (above, since y
// grows down); for a standing one, the n with x <= 0. For u = (1, 0), n = (0, 1), so the answer is
// (0, -1).
QPointF clearSide(QPointF u) {
  const QPointF n(-u.y(), u.x());
  if (std::abs(u.x()) >= std::abs(u.y()))
    return n.y() <= 0 ? n : -n;
  return n.x() <= 0 ? n : -n;
}

QPointF wordAt(QPointF p, QPointF side, double width, double height, double extra) {
  // d is half the chip's extent along side, plus 5, plus extra. For side (0, -1), the chip's lower
  // edge ends 5 + extra above p. The answer is the text's top-left.
  const double d =
      (width + 12) / 2 * std::abs(side.x()) + (height + 6) / 2 * std::abs(side.y()) + 4 + 1 + extra;
  const QPointF centre = p + side * d;
  return centre - QPointF(width / 2, height / 2);
}

QList<int> rankedSegments(const Route &route) {
  // Segments shorter than 1 are left out. The stable sort keeps equal distances in route order, so
  // on a straight route the first segment comes first.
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
  // Written as !(width > 0) so that a NaN width is rejected too.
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
  // For a 20×10 chip centred at (0, 0) and another centred at (15, 0), with n = (1, 0): apart is
  // 15, each half is 10, so the answer is 5.
  const double apart = std::abs(dot(a.center() - b.center(), n));
  const double halfA = a.width() / 2 * std::abs(n.x()) + a.height() / 2 * std::abs(n.y());
  const double halfB = b.width() / 2 * std::abs(n.x()) + b.height() / 2 * std::abs(n.y());
  const double gap = apart - halfA - halfB;
  return gap >= 0 ? 0 : -gap;
}

Route offsetSegment(const Route &route, int s, QPointF shift) {
  // A two-point line gets a new middle point moved by shift, so the line kinks there.
  if (route.size() == 2 && s == 0)
    return {route[0], (route[0] + route[1]) / 2 + shift, route[1]};
  Route out = route;
  const qsizetype last = out.size() - 1;
  // The route's first and last points stay on their boxes: out[0] and out[last] never move. With 4
  // points and s = 0, only out[1] moves.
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
  // n is turned to point from chipJ toward chipK, so the first shift moves K away.
  if (dot(chipK.center() - chipJ.center(), n) < 0)
    n = -n;
  // Lines with the same fromId use the larger pad, matching the overlap test in spreadLabels.
  const double pad = samePage ? 4 : 2;
  const double depth = penetrationAlong(chipK, inflated(chipJ, pad), n);
  // With the same fromId, the line moves at least chipK's full extent along n plus the pad; for a
  // chip 20 high moved down, that is 24. Otherwise it moves at least 16.
  const double least =
      samePage ? chipK.width() * std::abs(n.x()) + chipK.height() * std::abs(n.y()) + pad : 16.0;
  const double dist = std::max(depth + 1, least);
  for (const QPointF shift : {n * dist, -n * dist}) {
    // A two-point line with the same fromId gets a detour, whose middle segment (index 1) is tried
    // for the label first.
    const Route moved =
        samePage && route.size() == 2 ? detour(route[0], route[1], shift) : offsetSegment(route, s, shift);
    std::optional<QPointF> at;
    if (samePage && moved.size() >= 4)
      at = placeOnSegment(moved, 1, obstacles, w, h);
    if (!at)
      at = labelOn(moved, w, h, obstacles);
    // A move is dropped when its label finds no place or its new segments run into a box.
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
  // The chip grid is rebuilt each pass because a move changes positions; a pass ends at its first
  // move.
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
      // Only chips after j count, and of those only the lowest-indexed one that overlaps. The
      // visiting order need not follow the indices, so partner is replaced only by a smaller k.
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
      // If the partner can't be moved, the search goes on with the next j.
      if (nudgeLine(routes, partner, ways, positions, obstacles, chipJ,
                    ways[partner].fromId == ways[j].fromId)) {
        ++nudges;
        moved = true;
      }
    }
    // A pass with no move leaves nothing to spread.
    if (!moved)
      break;
  }
  return nudges;
}

} // namespace taleflow
