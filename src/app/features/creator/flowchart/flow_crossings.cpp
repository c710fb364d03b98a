#include "features/creator/flowchart/flow_crossings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace taleflow {

namespace {

// Cell size of the grid the crossings search: large, since lines running through a cell side
// by side are compared by sorting, and long lines then sit in few cells.
constexpr double crossingCell = 4096;
// Fewer segments in a cell are compared pair by pair.
constexpr std::size_t crowdedFrom = 16;
// Fewer pieces on one line are filed one by one, not as a bundle.
constexpr std::size_t bundleFrom = 8;

// Whether the segment (u along the strip, v across it) comes to or over the line that runs
// through the strip from `in` at lo to `out` at hi, anywhere between lo and hi.
template <typename Line>
bool meetsInStrip(double u1, double v1, double u2, double v2, double lo, double hi, const Line &line) {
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

// Pairs of segments that run right through one strip of a cell (in at one side, out at the
// other) can only cross inside it when their order along the strip's sides changes, or
// when they nearly meet at a side. Sorting finds those pairs without looking at the rest,
// so many lines running side by side cost little. Lines that are the same line here share
// a place at both sides and never cross.
template <typename Line, typename Report> void strippedPairs(std::vector<Line> &lines, Report &&report) {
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

// Sorts the lines through a strip by where they come in and go out, and gives the runs of
// lines on one course.
template <typename Line>
std::vector<std::pair<std::size_t, std::size_t>> coursesOf(std::vector<Line> &lines) {
  std::sort(lines.begin(), lines.end(), [](const Line &x, const Line &y) {
    return x.in != y.in ? x.in < y.in : (x.out != y.out ? x.out < y.out : x.id < y.id);
  });
  std::vector<std::pair<std::size_t, std::size_t>> courses;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (courses.empty() || lines[courses.back().first].in != lines[i].in ||
        lines[courses.back().first].out != lines[i].out)
      courses.emplace_back(i, i);
    courses.back().second = i + 1;
  }
  return courses;
}

} // namespace

QList<QList<FlowHit>> crossingHits(const QList<Route> &routes) {
  return CrossingSearch(routes).run();
}

CrossingSearch::CrossingSearch(const QList<Route> &routes)
    : _routes(routes), _grid(crossingCell), _hits(routes.size()) {}

QList<QList<FlowHit>> CrossingSearch::run() {
  _fileDistinctPieces();
  _bundleStraightRuns();
  _fileInGrid();
  _grid.forEachCell(
      [this](double left, double top, const std::vector<int> &items) { _searchCell(left, top, items); });
  _sortHits();
  return std::move(_hits);
}

// Many lines share whole segments (ways round the same lane, choices to the same page):
// each distinct segment is filed once, with the ways that use it as its members.
void CrossingSearch::_fileDistinctPieces() {
  // Sorted by their ends, equal segments stand together.
  struct Use {
    double ax, ay, bx, by;
    Member member;
  };
  std::vector<Use> uses;
  for (qsizetype r = 0; r < _routes.size(); ++r)
    for (qsizetype s = 0; s + 1 < _routes[r].size(); ++s) {
      const QPointF a = _routes[r][s], b = _routes[r][s + 1];
      uses.push_back(Use{a.x(), a.y(), b.x(), b.y(), Member{int(r), int(s)}});
    }
  const auto key = [](const Use &u) { return std::tuple{u.ax, u.ay, u.bx, u.by}; };
  std::sort(uses.begin(), uses.end(), [&](const Use &x, const Use &y) {
    return key(x) != key(y)
               ? key(x) < key(y)
               : std::pair{x.member.route, x.member.index} < std::pair{y.member.route, y.member.index};
  });
  for (std::size_t i = 0; i < uses.size(); ++i) {
    if (i == 0 || key(uses[i]) != key(uses[i - 1])) {
      _pieces.emplace_back(QPointF(uses[i].ax, uses[i].ay), QPointF(uses[i].bx, uses[i].by));
      _members.emplace_back();
    }
    _members.back().push_back(uses[i].member);
  }
}

// Many pieces can also lie on one line, overlapping (lines of a wide drawing that run along
// one gap): those are filed as one bundle that spans them all, so a long gap costs its
// length once, not once for every line in it.
void CrossingSearch::_bundleStraightRuns() {
  struct OnLine {
    bool lying;
    double at, lo, hi;
    int piece;
  };
  std::vector<OnLine> straight;
  for (std::size_t i = 0; i < _pieces.size(); ++i) {
    const auto &[a, b] = _pieces[i];
    if (a.y() == b.y())
      straight.push_back(OnLine{true, a.y(), std::min(a.x(), b.x()), std::max(a.x(), b.x()), int(i)});
    else if (a.x() == b.x())
      straight.push_back(OnLine{false, a.x(), std::min(a.y(), b.y()), std::max(a.y(), b.y()), int(i)});
    else {
      _segments.push_back(_pieces[i]);
      _unitPiece.push_back(int(i));
    }
  }
  std::sort(straight.begin(), straight.end(), [](const OnLine &x, const OnLine &y) {
    return x.lying != y.lying ? x.lying < y.lying : (x.at != y.at ? x.at < y.at : x.lo < y.lo);
  });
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
        _segments.push_back(_pieces[std::size_t(straight[k].piece)]);
        _unitPiece.push_back(straight[k].piece);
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
      _segments.push_back(bundle.lying ? std::pair{QPointF(lo, at), QPointF(hi, at)}
                                       : std::pair{QPointF(at, lo), QPointF(at, hi)});
      _unitPiece.push_back(-1 - int(_bundles.size()));
      _bundles.push_back(std::move(bundle));
    }
    i = j;
  }
}

void CrossingSearch::_fileInGrid() {
  for (std::size_t u = 0; u < _segments.size(); ++u)
    _grid.insertSegment(int(u), _segments[u].first, _segments[u].second);
}

void CrossingSearch::_searchCell(double left, double top, const std::vector<int> &items) {
  _cellX = std::lround(left / _grid.cellSize());
  _cellY = std::lround(top / _grid.cellSize());
  if (items.size() < crowdedFrom) {
    for (std::size_t i = 0; i < items.size(); ++i)
      for (std::size_t j = i + 1; j < items.size(); ++j)
        _test(items[i], items[j]);
    return;
  }
  const Cell cell{left, top, left + _grid.cellSize(), top + _grid.cellSize()};
  _splitByStrips(cell, items);
  _endingLinesMeet();
  _endingLinesMeetStrips(cell);
  _acrossMeetsDown(cell);
  const auto test = [this](int x, int y) { _test(x, y); };
  strippedPairs(_across, test);
  strippedPairs(_down, test);
}

void CrossingSearch::_sortHits() {
  for (QList<FlowHit> &h : _hits)
    std::sort(h.begin(), h.end(), [](const FlowHit &x, const FlowHit &y) {
      return x.segment != y.segment ? x.segment < y.segment : x.t < y.t;
    });
}

// Lines right across the cell, lines right down it, and the rest: lines that end or turn a
// corner here. Lines running on one course through a strip are taken together (courses):
// where another line meets that course decides for all of them at once.
void CrossingSearch::_splitByStrips(const Cell &cell, const std::vector<int> &items) {
  _across.clear();
  _down.clear();
  _rest.clear();
  for (const int id : items) {
    const auto &[a, b] = _segments[std::size_t(id)];
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    if (std::min(a.x(), b.x()) <= cell.left && std::max(a.x(), b.x()) >= cell.right && dx != 0)
      _across.push_back(
          Crossing{a.y() + dy * ((cell.left - a.x()) / dx), a.y() + dy * ((cell.right - a.x()) / dx), id});
    else if (std::min(a.y(), b.y()) <= cell.top && std::max(a.y(), b.y()) >= cell.bottom && dy != 0)
      _down.push_back(
          Crossing{a.x() + dx * ((cell.top - a.y()) / dy), a.x() + dx * ((cell.bottom - a.y()) / dy), id});
    else
      _rest.push_back(id);
  }
  _acrossCourses = coursesOf(_across);
  _downCourses = coursesOf(_down);
}

// Lines that end here meet each other only where their spans overlap, and two lying lines,
// or two standing ones, never cross. Lying lines are sorted by height, so a line looks only
// at those within its own span up and down; the others are sorted by where they begin along
// x, and each looks on only while the next begins before it ends. Many lines along one gap
// and many short pieces (rounded corners) then cost little.
void CrossingSearch::_endingLinesMeet() {
  _flat.clear();
  _tilted.clear();
  for (const int id : _rest) {
    const auto &[a, b] = _segments[std::size_t(id)];
    const Span span{std::min(a.x(), b.x()), std::max(a.x(), b.x()), std::min(a.y(), b.y()),
                    std::max(a.y(), b.y()), id};
    (a.y() == b.y() ? _flat : _tilted).push_back(span);
  }
  std::sort(_flat.begin(), _flat.end(), [](const Span &x, const Span &y) { return x.y0 < y.y0; });
  std::sort(_tilted.begin(), _tilted.end(), [](const Span &x, const Span &y) { return x.x0 < y.x0; });
  for (std::size_t i = 0; i < _tilted.size(); ++i) {
    const Span &a = _tilted[i];
    const bool standing = a.x0 == a.x1;
    for (std::size_t j = i + 1; j < _tilted.size() && _tilted[j].x0 <= a.x1; ++j) {
      const Span &b = _tilted[j];
      if (!(standing && b.x0 == b.x1) && b.y1 >= a.y0 && b.y0 <= a.y1)
        _test(a.id, b.id);
    }
    auto it =
        std::lower_bound(_flat.begin(), _flat.end(), a.y0, [](const Span &f, double y) { return f.y0 < y; });
    for (; it != _flat.end() && it->y0 <= a.y1; ++it)
      if (it->x1 >= a.x0 && it->x0 <= a.x1)
        _test(a.id, it->id);
  }
}

// Lines that end here meet everything that they reach inside a strip (a crossing elsewhere
// is found in its own cell).
void CrossingSearch::_endingLinesMeetStrips(const Cell &cell) {
  for (const int id : _rest) {
    const auto &[ra, rb] = _segments[std::size_t(id)];
    for (const auto &[first, last] : _acrossCourses) {
      const Crossing &course = _across[first];
      if (meetsInStrip(ra.x(), ra.y(), rb.x(), rb.y(), cell.left, cell.right, course) &&
          _meetsWithin(id, QPointF(cell.left, course.in), QPointF(cell.right, course.out)))
        for (std::size_t m = first; m < last; ++m)
          _test(id, _across[m].id);
    }
    for (const auto &[first, last] : _downCourses) {
      const Crossing &course = _down[first];
      if (meetsInStrip(ra.y(), ra.x(), rb.y(), rb.x(), cell.top, cell.bottom, course) &&
          _meetsWithin(id, QPointF(course.in, cell.top), QPointF(course.out, cell.bottom)))
        for (std::size_t m = first; m < last; ++m)
          _test(id, _down[m].id);
    }
  }
}

void CrossingSearch::_acrossMeetsDown(const Cell &cell) {
  for (const Crossing &a : _across)
    for (const auto &[first, last] : _downCourses) {
      const Crossing &course = _down[first];
      if (_meetsWithin(a.id, QPointF(course.in, cell.top), QPointF(course.out, cell.bottom)))
        for (std::size_t m = first; m < last; ++m)
          _test(a.id, _down[m].id);
    }
}

// Along a bundle's span a crossing may lie anywhere; along a single piece only well inside
// it.
std::pair<double, double> CrossingSearch::_window(int unit) const {
  return _unitPiece[std::size_t(unit)] < 0 ? std::pair{0.0, 1.0} : std::pair{0.08, 0.92};
}

// Whether the line through l1 and l2 meets the filed segment inside its window.
bool CrossingSearch::_meetsWithin(int id, QPointF l1, QPointF l2) const {
  const auto &[a, b] = _segments[std::size_t(id)];
  const QPointF d1 = b - a, d2 = l2 - l1;
  const double den = d1.x() * d2.y() - d1.y() * d2.x();
  if (std::abs(den) < 1e-9 * (1 + length(d1) * length(d2)))
    return true; // about the same way: leave it to the full test
  const QPointF w = l1 - a;
  const double t = (w.x() * d2.y() - w.y() * d2.x()) / den;
  const auto [lo, hi] = _window(id);
  return t > lo - 1e-6 && t < hi + 1e-6;
}

// Two filed units. A pair is looked at in every cell both pass through, but counted only in
// the cell that holds the point where they meet.
void CrossingSearch::_test(int x, int y) {
  if (x == y)
    return;
  if (x > y)
    std::swap(x, y);
  // Cheap refusals first: lines that lie the same way along an axis never cross, nor do
  // lines whose bounds do not meet.
  const auto &[pa, pb] = _segments[std::size_t(x)];
  const auto &[qa, qb] = _segments[std::size_t(y)];
  if ((pa.y() == pb.y() && qa.y() == qb.y()) || (pa.x() == pb.x() && qa.x() == qb.x()))
    return;
  if (std::max(pa.x(), pb.x()) < std::min(qa.x(), qb.x()) ||
      std::max(qa.x(), qb.x()) < std::min(pa.x(), pb.x()) ||
      std::max(pa.y(), pb.y()) < std::min(qa.y(), qb.y()) ||
      std::max(qa.y(), qb.y()) < std::min(pa.y(), pb.y()))
    return;
  // Where they would meet, as the full test works it out: far from the middle of either (a
  // line that ends on another, say) is no crossing in either order.
  const QPointF d1 = pb - pa, d2 = qb - qa, w = qa - pa;
  const double den = d1.x() * d2.y() - d1.y() * d2.x();
  if (std::abs(den) < 0.001)
    return;
  const double t = (w.x() * d2.y() - w.y() * d2.x()) / den, u = (w.x() * d1.y() - w.y() * d1.x()) / den;
  constexpr double slack = 1e-9;
  const auto [tLo, tHi] = _window(x);
  const auto [uLo, uHi] = _window(y);
  if (t <= tLo - slack || t >= tHi + slack || u <= uLo - slack || u >= uHi + slack)
    return;
  const QPointF meet = pa + d1 * t;
  const double cellSize = _grid.cellSize();
  if (long(std::floor(meet.x() / cellSize)) != _cellX || long(std::floor(meet.y() / cellSize)) != _cellY)
    return;
  _partsAt(x, meet, _partsX);
  _partsAt(y, meet, _partsY);
  for (const int px : _partsX)
    for (const int py : _partsY)
      _pairUp(px, py);
}

// Two pieces. Each pair of ways compares the earlier way's segment first; both orders are
// worked out once for all the ways that share these two pieces.
void CrossingSearch::_pairUp(int x, int y) {
  const auto &[xa, xb] = _pieces[std::size_t(x)];
  const auto &[ya, yb] = _pieces[std::size_t(y)];
  const auto xFirst = segmentCross(xa, xb, ya, yb);
  const auto yFirst = segmentCross(ya, yb, xa, xb);
  if (!xFirst && !yFirst)
    return;
  for (const Member &mx : _members[std::size_t(x)])
    for (const Member &my : _members[std::size_t(y)]) {
      if (mx.route < my.route && xFirst)
        _hits[my.route].append(FlowHit{my.index, xFirst->second});
      else if (my.route < mx.route && yFirst)
        _hits[mx.route].append(FlowHit{mx.index, yFirst->second});
    }
}

// The pieces of a unit that reach the point (all of a bundle's that span it).
void CrossingSearch::_partsAt(int unit, QPointF p, std::vector<int> &out) const {
  out.clear();
  const int piece = _unitPiece[std::size_t(unit)];
  if (piece >= 0) {
    out.push_back(piece);
    return;
  }
  const Bundle &bundle = _bundles[std::size_t(-1 - piece)];
  const double along = bundle.lying ? p.x() : p.y();
  const double near = 1e-6 * (1 + std::abs(along));
  auto k = std::upper_bound(bundle.from.begin(), bundle.from.end(), along + near) - bundle.from.begin();
  while (k > 0 && bundle.reach[std::size_t(k - 1)] >= along - near) {
    --k;
    const auto &[a, b] = _pieces[std::size_t(bundle.parts[std::size_t(k)])];
    const double hi = bundle.lying ? std::max(a.x(), b.x()) : std::max(a.y(), b.y());
    if (hi >= along - near)
      out.push_back(bundle.parts[std::size_t(k)]);
  }
}

} // namespace taleflow
