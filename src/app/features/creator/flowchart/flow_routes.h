#pragma once
// Routing of the flowchart's lines between page boxes: straight where nothing is in the
// way, round a lane otherwise, and a small rounded loop for a page that leads to itself.
// The lane is the one beyond the outermost box while that lies near; on a wide drawing a
// way takes the nearest clear gap beyond its own two boxes instead, so a line's length
// never grows with the width of the whole drawing.

#include "features/creator/flowchart/flow_geometry.h"

namespace taleflow {

// Every page box, in rank order, with a grid over them. Lines are tested against boxes
// inflated by 2.
class FlowObstacles {
public:
  // spacing: the room between neighbouring boxes of a rank; a lane between boxes runs
  // along its middle.
  explicit FlowObstacles(QList<QRectF> boxes, double spacing = 28);

  const QList<QRectF> &boxes() const { return _boxes; }
  double spacing() const { return _spacing; }
  double greatestRight() const { return _greatestRight; }
  double greatestBottom() const { return _greatestBottom; }

  // The segment meets a box inflated by 2, leaving out boxes that stand where a or b does.
  bool blocked(QPointF p, QPointF q, const QRectF &a, const QRectF &b) const;
  // A box inflated by `by` (at most 6) contains the point.
  bool anyContains(QPointF p, double by) const;
  // A box inflated by 2 overlaps the rectangle.
  bool hitsBoxes(const QRectF &r) const;
  // The greatest right (across) or bottom (otherwise) of the boxes that the segment meets
  // inflated by 2; none when it meets none.
  std::optional<double> farthestHit(QPointF p, QPointF q, bool across) const;

private:
  QList<QRectF> _boxes;
  double _spacing;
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
// A lane further than this beyond the farther of a way's two boxes is out of reach.
inline constexpr double laneReach = 4 * (156 + 28);
// Where the lane of a way that goes round lies: x when vertical, else y.
double laneFor(const QRectF &source, const QRectF &target, bool vertical, const FlowObstacles &obstacles);
Route around(const QRectF &source, const QRectF &target, bool vertical, const FlowObstacles &obstacles);
Route routeBetween(const FlowObstacles &obstacles, const QRectF &source, bool isSelf, const QRectF &target,
                   bool vertical);

} // namespace taleflow
