/*
 * Supplies the flowchart's shared geometry and the FlowGrid index behind it. Segment crossings are
 * solved as p + t·(q − p) = r + u·(s − r), with the cross product of the two directions as the
 * denominator; each test then trims the ends by its own margin. FlowGrid files item indices under
 * 64-bit keys packed from cell coordinates. The query templates in the header mark each item with
 * a stamp from nextStamp, so an item filed in many cells is reported once per query.
 */
#include "features/creator/flowchart/flow_geometry.h"

#include <cmath>
#include <numbers>

namespace taleflow {

double length(QPointF v) {
  return std::sqrt(v.x() * v.x() + v.y() * v.y());
}

double distance(QPointF a, QPointF b) {
  return length(b - a);
}

double dot(QPointF a, QPointF b) {
  return a.x() * b.x() + a.y() * b.y();
}

bool contains(const QRectF &r, QPointF p) {
  return r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom();
}

QRectF inflated(const QRectF &r, double d) {
  return QRectF(QPointF(r.left() - d, r.top() - d), QPointF(r.right() + d, r.bottom() + d));
}

bool overlaps(const QRectF &a, const QRectF &b) {
  return a.right() > b.left() && a.left() < b.right() && a.bottom() > b.top() && a.top() < b.bottom();
}

// For p=(0,0), q=(10,0), r=(5,-5) and s=(5,5): den = 100, w = (5,-5), t = 0.5 and u = 0.5, which
// is a crossing at (5,0).
bool linesCross(QPointF p, QPointF q, QPointF r, QPointF s) {
  const QPointF d1 = q - p, d2 = s - r;
  const double den = d1.x() * d2.y() - d1.y() * d2.x();
  if (std::abs(den) < 0.001)
    return false;
  const QPointF w = r - p;
  const double t = (w.x() * d2.y() - w.y() * d2.x()) / den;
  const double u = (w.x() * d1.y() - w.y() * d1.x()) / den;
  return t > 0.001 && t < 0.999 && u > 0.001 && u < 0.999;
}

bool segmentHitsRect(QPointF p, QPointF q, const QRectF &r) {
  // A segment lying wholly inside has an end inside. One that runs along a side, or meets a side
  // within linesCross's end margins, does not count.
  if (contains(r, p) || contains(r, q))
    return true;
  const QPointF tl = r.topLeft(), tr = r.topRight(), br = r.bottomRight(), bl = r.bottomLeft();
  return linesCross(p, q, tl, tr) || linesCross(p, q, tr, br) || linesCross(p, q, br, bl) ||
         linesCross(p, q, bl, tl);
}

Route clean(const Route &points) {
  Route out;
  out.reserve(points.size());
  for (const QPointF &p : points)
    if (out.isEmpty() || distance(out.last(), p) > 0.5)
      out.append(p);
  return out;
}

Route fillet(const Route &points) {
  if (points.size() < 3)
    return points;
  Route out;
  out.reserve(points.size() * 5);
  out.append(points.first());
  for (qsizetype i = 1; i + 1 < points.size(); ++i) {
    const QPointF a = points[i - 1], c = points[i], b = points[i + 1];
    const double ca = distance(c, a), cb = distance(c, b);
    if (ca < 1 || cb < 1) {
      out.append(c);
      continue;
    }
    // Legs of 20 and 100 give r = 10, so p lies 10 from the corner toward a and q lies 10 toward
    // b.
    const double r = std::min({ca / 2, cb / 2, 16.0});
    const QPointF p = c + (a - c) * (r / ca);
    const QPointF q = c + (b - c) * (r / cb);
    // The quadratic curve from p to q with its control point at the corner leaves along
    // one leg and arrives along the other, so the corner is rounded, not notched.
    out.append(p);
    for (const double t : {0.25, 0.5, 0.75}) {
      const double s = 1 - t;
      out.append(p * (s * s) + c * (2 * s * t) + q * (t * t));
    }
    out.append(q);
  }
  out.append(points.last());
  // Where a leg is shorter than 32, the corners at its two ends each take half of it and meet at
  // its middle; clean drops that repeated point.
  return clean(out);
}

std::optional<std::pair<double, double>> segmentCross(QPointF p1, QPointF p2, QPointF q1, QPointF q2) {
  const QPointF d1 = p2 - p1, d2 = q2 - q1;
  const double den = d1.x() * d2.y() - d1.y() * d2.x();
  if (std::abs(den) < 0.001)
    return std::nullopt;
  const QPointF w = q1 - p1;
  const double t = (w.x() * d2.y() - w.y() * d2.x()) / den;
  const double u = (w.x() * d1.y() - w.y() * d1.x()) / den;
  // The margin is a share of each length: on a segment 100 long, a crossing within 8 of an end is
  // ignored.
  if (t > 0.08 && t < 0.92 && u > 0.08 && u < 0.92)
    return std::pair{t, u};
  return std::nullopt;
}

QPointF unitOf(QPointF a, QPointF b) {
  const double l = distance(a, b);
  return l >= 1 ? (b - a) / l : QPointF(1, 0);
}

double distPointToSegment(QPointF p, QPointF a, QPointF b) {
  const QPointF v = b - a;
  const double vv = dot(v, v);
  QPointF nearest = a;
  if (vv >= 1)
    nearest = a + v * std::clamp(dot(p - a, v) / vv, 0.0, 1.0);
  return distance(p, nearest);
}

double distPointToRect(QPointF p, const QRectF &r) {
  const double dx = p.x() < r.left() ? r.left() - p.x() : (p.x() > r.right() ? p.x() - r.right() : 0);
  const double dy = p.y() < r.top() ? r.top() - p.y() : (p.y() > r.bottom() ? p.y() - r.bottom() : 0);
  return std::sqrt(dx * dx + dy * dy);
}

// An estimate from 13 evenly spaced points from a to b, used only once the segment misses the
// rectangle; between samples the true distance can be smaller.
double distSegmentToRect(QPointF a, QPointF b, const QRectF &r) {
  if (segmentHitsRect(a, b, r))
    return 0;
  double best = distPointToRect(a, r);
  for (int k = 1; k <= 12; ++k)
    best = std::min(best, distPointToRect(a + (b - a) * (k / 12.0), r));
  return best;
}

// ---- FlowGrid ----

FlowGrid::FlowGrid(double cell) : _cell(cell) {}

long FlowGrid::cellOf(double v) const {
  return long(std::floor(v / _cell));
}

std::uint64_t FlowGrid::key(long x, long y) {
  // x fills the high 32 bits and y the low ones. Going through int32 keeps negative cells, which
  // forEachCell reads back with the same casts.
  return (std::uint64_t(std::uint32_t(std::int32_t(x))) << 32) | std::uint32_t(std::int32_t(y));
}

std::uint32_t FlowGrid::nextStamp() const {
  // Zero means never met, so when the counter wraps to 0 every mark is cleared before stamp 1 is
  // used again.
  if (++_stamp == 0) {
    std::fill(_seen.begin(), _seen.end(), 0);
    _stamp = 1;
  }
  return _stamp;
}

void FlowGrid::file(long x, long y, int item) {
  std::vector<int> &cell = _cells[key(x, y)];
  // Only the last entry is compared: filing the item just filed adds nothing, but an earlier entry
  // is not checked.
  if (cell.empty() || cell.back() != item)
    cell.push_back(item);
}

void FlowGrid::insertRect(int item, const QRectF &bounds) {
  // Both end cells are included, so a rectangle whose right edge is exactly 192 is also filed
  // under the next column.
  for (long y = cellOf(bounds.top()); y <= cellOf(bounds.bottom()); ++y)
    for (long x = cellOf(bounds.left()); x <= cellOf(bounds.right()); ++x)
      file(x, y, item);
}

void FlowGrid::insertSegment(int item, QPointF a, QPointF b, double pad) {
  forCells(a, b, pad, [&](long x, long y) {
    file(x, y, item);
    return false;
  });
}

void FlowGrid::clear() {
  _cells.clear();
}

} // namespace taleflow
