#pragma once
// Plain geometry of the flowchart: points and rectangles in logical pixels (y grows down),
// the segment tests the routing and the hops share, and a grid index so that a test against
// "every box" or "every other line" only looks at what is near.

#include <QList>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace taleflow {

using Route = QList<QPointF>;

double length(QPointF v);
double distance(QPointF a, QPointF b);
double dot(QPointF a, QPointF b);

// Half-open: left <= x < right and top <= y < bottom.
bool contains(const QRectF &r, QPointF p);
QRectF inflated(const QRectF &r, double d);
// Strict overlap of the open rectangles.
bool overlaps(const QRectF &a, const QRectF &b);

// Two segments cross when each parameter lies strictly inside (0.001, 0.999); near-parallel
// segments never cross.
bool linesCross(QPointF p, QPointF q, QPointF r, QPointF s);
// The rectangle contains an end, or the segment crosses one of its sides.
bool segmentHitsRect(QPointF p, QPointF q, const QRectF &r);

// Drops every point within 0.5 of the last point kept.
Route clean(const Route &points);
// Rounds every inner corner with a curve tangent to both legs (radius at most 16, half of
// the shorter leg): five points from one leg to the other.
Route fillet(const Route &points);

// Where two segments cross, as (t along p1-p2, u along q1-q2), only when both lie strictly
// inside (0.08, 0.92): lines that meet near an end, or run together, have no crossing.
std::optional<std::pair<double, double>> segmentCross(QPointF p1, QPointF p2, QPointF q1, QPointF q2);

// Unit vector from a to b; (1, 0) when they are closer than 1.
QPointF unitOf(QPointF a, QPointF b);
double distPointToSegment(QPointF p, QPointF a, QPointF b);
double distPointToRect(QPointF p, const QRectF &r);
double distSegmentToRect(QPointF a, QPointF b, const QRectF &r);

// Items (by index) filed under the square cells that their bounds or their segment touch.
// Long items sit in many cells; a query looks at the cells its own shape touches, so a test
// costs what lies near it, not what the whole drawing holds.
class FlowGrid {
public:
  explicit FlowGrid(double cell = 192);

  void insertRect(int item, const QRectF &bounds);
  // Files the item under every cell that the segment (widened by pad) passes through.
  void insertSegment(int item, QPointF a, QPointF b, double pad = 1);
  void clear();

  double cellSize() const { return _cell; }
  // Calls f(left, top, items) for every cell that holds something.
  template <typename F> void forEachCell(F &&f) const {
    for (const auto &[k, items] : _cells)
      f(double(std::int32_t(k >> 32)) * _cell, double(std::int32_t(k & 0xffffffffu)) * _cell, items);
  }

  // Calls f(item) for every item filed in a cell the rectangle touches, each item once per
  // query. f returns true to stop; the answer tells whether it stopped.
  template <typename F> bool visitRect(const QRectF &r, F &&f) const {
    const long x0 = cellOf(r.left()), x1 = cellOf(r.right());
    const long y0 = cellOf(r.top()), y1 = cellOf(r.bottom());
    const std::uint32_t stamp = nextStamp();
    for (long y = y0; y <= y1; ++y)
      for (long x = x0; x <= x1; ++x)
        if (visitCell(x, y, stamp, f))
          return true;
    return false;
  }
  template <typename F> bool visitSegment(QPointF a, QPointF b, double pad, F &&f) const {
    const std::uint32_t stamp = nextStamp();
    bool stopped = false;
    forCells(a, b, pad, [&](long x, long y) {
      if (!stopped && visitCell(x, y, stamp, f))
        stopped = true;
      return stopped;
    });
    return stopped;
  }

private:
  long cellOf(double v) const;
  static std::uint64_t key(long x, long y);
  std::uint32_t nextStamp() const;
  void file(long x, long y, int item);
  // Calls g(x, y) for each cell the widened segment touches, row by row; g returns true to stop.
  template <typename G> void forCells(QPointF a, QPointF b, double pad, G &&g) const {
    if (a.y() > b.y())
      std::swap(a, b);
    const long y0 = cellOf(a.y() - pad), y1 = cellOf(b.y() + pad);
    const double dy = b.y() - a.y();
    for (long y = y0; y <= y1; ++y) {
      // The part of the segment inside this row of cells, widened by pad.
      const double top = std::max(a.y(), y * _cell - pad), bottom = std::min(b.y(), (y + 1) * _cell + pad);
      double xa = a.x(), xb = b.x();
      if (dy > 1e-9) {
        const double ta = std::clamp((top - a.y()) / dy, 0.0, 1.0);
        const double tb = std::clamp((bottom - a.y()) / dy, 0.0, 1.0);
        xa = a.x() + (b.x() - a.x()) * ta;
        xb = a.x() + (b.x() - a.x()) * tb;
      }
      const long x0 = cellOf(std::min(xa, xb) - pad), x1 = cellOf(std::max(xa, xb) + pad);
      for (long x = x0; x <= x1; ++x)
        if (g(x, y))
          return;
    }
  }
  template <typename F> bool visitCell(long x, long y, std::uint32_t stamp, F &f) const {
    const auto it = _cells.find(key(x, y));
    if (it == _cells.end())
      return false;
    for (const int item : it->second) {
      if (item >= int(_seen.size()))
        _seen.resize(std::size_t(item) + 1, 0);
      if (_seen[std::size_t(item)] == stamp)
        continue;
      _seen[std::size_t(item)] = stamp;
      if (f(item))
        return true;
    }
    return false;
  }

  double _cell;
  std::unordered_map<std::uint64_t, std::vector<int>> _cells;
  // Last query that met each item: one item filed in many cells is reported once.
  mutable std::vector<std::uint32_t> _seen;
  mutable std::uint32_t _stamp = 0;
};

} // namespace taleflow
