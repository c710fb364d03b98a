/*
 * Keeps the boxes in a FlowGrid, answers the routing's questions about them, and routes one line
 * between two boxes. routeBetween returns a self loop for a way back to its own box. It draws a
 * straight line between facing sides when the boxes share a rank or the target lies ahead.
 * Otherwise, or when that line is blocked, it goes around through a lane beyond the boxes, which
 * laneFor picks, lanePath builds from two legs and fillet rounds. With vertical, a forward line
 * leaves by a box's bottom and enters by its top; otherwise it goes from right side to left side.
 */
#include "features/creator/flowchart/flow_routes.h"

#include <cmath>

namespace taleflow {

namespace {

// Boxes are filed a little larger than the widest inflation any test uses, so a query
// only needs the cells of its own shape.
constexpr double filedMargin = 8;

} // namespace

FlowObstacles::FlowObstacles(QList<QRectF> boxes, double spacing)
    : _boxes(std::move(boxes)), _spacing(spacing) {
  for (qsizetype i = 0; i < _boxes.size(); ++i) {
    // Boxes are filed grown by filedMargin, so a query up to 8 out from a box finds it in the
    // query's own cells.
    _grid.insertRect(int(i), inflated(_boxes[i], filedMargin));
    _greatestRight = std::max(_greatestRight, _boxes[i].right());
    _greatestBottom = std::max(_greatestBottom, _boxes[i].bottom());
  }
}

bool FlowObstacles::blocked(QPointF p, QPointF q, const QRectF &a, const QRectF &b) const {
  // Boxes within 0.5 of a or b are ignored. A hit on any other box grown by 2 blocks the line, and
  // the search stops there.
  return _grid.visitSegment(p, q, 1, [&](int i) {
    const QRectF &box = _boxes[i];
    return !sameBox(box, a) && !sameBox(box, b) && segmentHitsRect(p, q, inflated(box, 2));
  });
}

bool FlowObstacles::anyContains(QPointF p, double by) const {
  // The zero-sized query rectangle looks only in the cell that holds p.
  return _grid.visitRect(QRectF(p, p), [&](int i) { return contains(inflated(_boxes[i], by), p); });
}

bool FlowObstacles::hitsBoxes(const QRectF &r) const {
  return _grid.visitRect(r, [&](int i) { return overlaps(r, inflated(_boxes[i], 2)); });
}

std::optional<double> FlowObstacles::farthestHit(QPointF p, QPointF q, bool across) const {
  std::optional<double> farthest;
  _grid.visitSegment(p, q, 1, [&](int i) {
    const QRectF &box = _boxes[i];
    if (segmentHitsRect(p, q, inflated(box, 2))) {
      // across takes right edges, otherwise bottom edges; the answer is none when no box is hit.
      const double side = across ? box.right() : box.bottom();
      farthest = farthest ? std::max(*farthest, side) : side;
    }
    return false;
  });
  return farthest;
}

bool sameBox(const QRectF &a, const QRectF &b) {
  return std::abs(a.left() - b.left()) < 0.5 && std::abs(a.top() - b.top()) < 0.5 &&
         std::abs(a.width() - b.width()) < 0.5 && std::abs(a.height() - b.height()) < 0.5;
}

bool sameRank(const QRectF &a, const QRectF &b, bool vertical) {
  return vertical ? std::abs(a.top() - b.top()) < 1 : std::abs(a.left() - b.left()) < 1;
}

QPointF sideCenter(const QRectF &box, bool vertical, bool leaving) {
  const QPointF c = box.center();
  if (vertical)
    return {c.x(), leaving ? box.bottom() : box.top()};
  return {leaving ? box.right() : box.left(), c.y()};
}

bool pathClear(const Route &points, const QRectF &box, const FlowObstacles &obstacles) {
  for (qsizetype i = 0; i + 1 < points.size(); ++i)
    if (obstacles.blocked(points[i], points[i + 1], box, box))
      return false;
  return true;
}

Route bulge(const QRectF &box, QPointF direction) {
  const QPointF c = box.center();
  // m is the middle of the side that direction faces. For a box at (0, 0), 100 wide and 40 high,
  // with direction (0, 1): m = (50, 40), and the points are (62, 40), (62, 68), (38, 68), (38,
  // 40).
  const QPointF m(c.x() + direction.x() * box.width() / 2, c.y() + direction.y() * box.height() / 2);
  const QPointF p(-direction.y(), direction.x());
  const QPointF out = direction * 28;
  return {m - p * 12, m - p * 12 + out, m + p * 12 + out, m + p * 12};
}

Route selfLoop(const QRectF &box, bool vertical, const FlowObstacles &obstacles) {
  static const QList<QPointF> verticalOrder{{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  static const QList<QPointF> horizontalOrder{{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  const QList<QPointF> &order = vertical ? verticalOrder : horizontalOrder;
  // The first side whose loop meets no other box wins; when every side is blocked, the first side
  // is used anyway.
  for (const QPointF &direction : order) {
    const Route b = bulge(box, direction);
    if (pathClear(b, box, obstacles))
      return fillet(b);
  }
  return fillet(bulge(box, order.first()));
}

Route leg(const QRectF &box, bool vertical, const FlowObstacles &obstacles, double lane) {
  const QPointF c = box.center();
  if (vertical) {
    // The leg runs straight from the side to the lane at the centre's height. If that is blocked,
    // it goes 24 past the bottom first, then across to the lane.
    const QPointF from(box.right(), c.y()), to(lane, c.y());
    if (!obstacles.blocked(from, to, box, box))
      return {from, to};
    return {{c.x(), box.bottom()}, {c.x(), box.bottom() + 24}, {lane, box.bottom() + 24}};
  }
  const QPointF from(c.x(), box.bottom()), to(c.x(), lane);
  if (!obstacles.blocked(from, to, box, box))
    return {from, to};
  return {{box.right(), c.y()}, {box.right() + 24, c.y()}, {box.right() + 24, lane}};
}

Route lanePath(const QRectF &source, const QRectF &target, const FlowObstacles &obstacles, bool vertical,
               double lane) {
  Route path = leg(source, vertical, obstacles, lane);
  const Route in = leg(target, vertical, obstacles, lane);
  // The target's leg is added reversed, so the line runs source, lane, target. The two lane ends
  // are joined unless they lie within 0.5 of each other.
  if (distance(in.last(), path.last()) > 0.5)
    path.append(in.last());
  for (qsizetype i = in.size() - 2; i >= 0; --i)
    path.append(in[i]);
  return path;
}

double laneFor(const QRectF &source, const QRectF &target, bool vertical, const FlowObstacles &obstacles) {
  // 48 beyond the furthest box edge, and never less than 48.
  const double outer = vertical ? std::max(obstacles.greatestRight(), 0.0) + 48
                                : std::max(obstacles.greatestBottom(), 0.0) + 48;
  const double farther =
      vertical ? std::max(source.right(), target.right()) : std::max(source.bottom(), target.bottom());
  // When the outer lane lies within laneReach of the farther box, it is close enough to use.
  if (outer - farther <= laneReach)
    return outer;
  // Out of reach: the first gap beyond both boxes where the run between the two legs meets
  // no box; past each box in its way, the next gap on. The outer lane is the last resort.
  const double half = obstacles.spacing() / 2;
  double lane = farther + half;
  while (lane < outer) {
    const QPointF from = leg(source, vertical, obstacles, lane).last();
    const QPointF to = leg(target, vertical, obstacles, lane).last();
    const std::optional<double> past = obstacles.farthestHit(from, to, vertical);
    if (!past)
      return lane;
    // Each blocked lane jumps half a spacing past the farthest box it met, and by at least 1, so
    // the loop always moves. With spacing 40 and farther 300, the first lane is 320; a box
    // reaching 350 moves it to 370.
    lane = std::max(lane + 1, *past + half);
  }
  return outer;
}

Route around(const QRectF &source, const QRectF &target, bool vertical, const FlowObstacles &obstacles) {
  return fillet(lanePath(source, target, obstacles, vertical, laneFor(source, target, vertical, obstacles)));
}

Route routeBetween(const FlowObstacles &obstacles, const QRectF &source, bool isSelf, const QRectF &target,
                   bool vertical) {
  if (isSelf)
    return selfLoop(source, vertical, obstacles);
  const QPointF sc = source.center(), tc = target.center();
  QPointF from, to;
  if (sameRank(source, target, vertical)) {
    if (vertical) {
      const bool right = tc.x() >= sc.x();
      from = {right ? source.right() : source.left(), sc.y()};
      to = {right ? target.left() : target.right(), tc.y()};
    } else {
      const bool down = tc.y() >= sc.y();
      from = {sc.x(), down ? source.bottom() : source.top()};
      to = {tc.x(), down ? target.top() : target.bottom()};
    }
  } else {
    // The target counts as ahead even when it overlaps the source by up to 1.
    const bool forward = vertical ? target.top() >= source.bottom() - 1 : target.left() >= source.right() - 1;
    if (!forward)
      return around(source, target, vertical, obstacles);
    from = sideCenter(source, vertical, true);
    to = sideCenter(target, vertical, false);
  }
  // Even the straight line falls back to going around when it crosses a box other than the two it
  // joins.
  if (obstacles.blocked(from, to, source, target))
    return around(source, target, vertical, obstacles);
  return {from, to};
}

} // namespace taleflow
