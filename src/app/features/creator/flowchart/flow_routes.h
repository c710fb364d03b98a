#pragma once
// Routing of the flowchart's lines between page boxes: straight where nothing is in the
// way, round the lane beyond the outermost box otherwise, and a small rounded loop for a
// page that leads to itself.

#include "features/creator/flowchart/flow_geometry.h"

namespace taleflow {

// Every page box, in rank order, with a grid over them. Lines are tested against boxes
// inflated by 2.
class FlowObstacles {
public:
  explicit FlowObstacles(QList<QRectF> boxes);

  const QList<QRectF> &boxes() const { return _boxes; }
  double greatestRight() const { return _greatestRight; }
  double greatestBottom() const { return _greatestBottom; }

  // The segment meets a box inflated by 2, leaving out boxes that stand where a or b does.
  bool blocked(QPointF p, QPointF q, const QRectF &a, const QRectF &b) const;
  // A box inflated by `by` (at most 6) contains the point.
  bool anyContains(QPointF p, double by) const;
  // A box inflated by 2 overlaps the rectangle.
  bool hitsBoxes(const QRectF &r) const;

private:
  QList<QRectF> _boxes;
  FlowGrid _grid;
  double _greatestRight = 0;
  double _greatestBottom = 0;
};

// Left, top, width and height each within 0.5.
bool sameBox(const QRectF &a, const QRectF &b);
bool sameRank(const QRectF &a, const QRectF &b, bool vertical);
QPointF sideCenter(const QRectF &box, bool vertical, bool leaving);
bool pathClear(const Route &points, const QRectF &box, const FlowObstacles &obstacles);

// direction is one of (0, 1), (1, 0), (0, -1), (-1, 0).
Route bulge(const QRectF &box, QPointF direction);
Route selfLoop(const QRectF &box, bool vertical, const FlowObstacles &obstacles);
Route leg(const QRectF &box, bool vertical, const FlowObstacles &obstacles, double lane);
Route lanePath(const QRectF &source, const QRectF &target, const FlowObstacles &obstacles, bool vertical,
               double lane);
Route around(const QRectF &source, const QRectF &target, bool vertical, const FlowObstacles &obstacles);
Route routeBetween(const FlowObstacles &obstacles, const QRectF &source, bool isSelf, const QRectF &target,
                   bool vertical);

} // namespace taleflow
