#pragma once
// Where the flowchart's lines cross: for every line, the places where an earlier line
// crosses it, found without comparing every pair of segments of a large drawing.

#include "features/creator/flowchart/flow_geometry.h"

#include <vector>

namespace taleflow {

// A crossing to hop over: the crossed segment of the route that gets the hop, and where
// along it the crossing lies (0 at its start, 1 at its end).
struct FlowHit {
  int segment = 0;
  double t = 0;
  bool operator==(const FlowHit &) const = default;
};

// For every route, the crossings with every earlier route, each recorded on the later one,
// sorted by segment and then along the segment: the same as comparing every pair, though
// only segments that share a grid cell are compared, and many segments lying over one
// another on one line are taken as one.
QList<QList<FlowHit>> crossingHits(const QList<Route> &routes);

// The search behind crossingHits, one step at a time: the distinct segments are filed with
// the ways that use them, long runs of segments on one line become one bundle, everything
// is filed in a coarse grid, and each cell is searched, a crowded one by sweeps and sorting.
class CrossingSearch {
public:
  explicit CrossingSearch(const QList<Route> &routes);
  QList<QList<FlowHit>> run();

private:
  struct Member {
    int route, index;
  };
  // Pieces lying on one line, overlapping: where one line meets a bundle, the pieces that
  // reach that point are looked up.
  struct Bundle {
    std::vector<int> parts;    // pieces, by where they begin along the line
    std::vector<double> from;  // where each begins along the line
    std::vector<double> reach; // the furthest any of the parts up to this one reaches
    bool lying = false;
  };
  // One segment's place where it crosses the two sides of a strip of a cell.
  struct Crossing {
    double in = 0, out = 0;
    int id = 0;
  };
  // A segment's extent along both axes.
  struct Span {
    double x0, x1, y0, y1;
    int id;
  };
  // A run of lines on one course through a strip: lines [first, last) of its list.
  using Course = std::pair<std::size_t, std::size_t>;
  struct Cell {
    double left, top, right, bottom;
  };

  // The steps, in the order run takes them.
  void _fileDistinctPieces();
  void _bundleStraightRuns();
  void _fileInGrid();
  void _searchCell(double left, double top, const std::vector<int> &items);
  void _sortHits();

  // A crowded cell's search.
  void _splitByStrips(const Cell &cell, const std::vector<int> &items);
  void _endingLinesMeet();
  void _endingLinesMeetStrips(const Cell &cell);
  void _acrossMeetsDown(const Cell &cell);

  // What the steps share.
  void _test(int x, int y);
  void _pairUp(int x, int y);
  void _partsAt(int unit, QPointF p, std::vector<int> &out) const;
  std::pair<double, double> _window(int unit) const;
  bool _meetsWithin(int id, QPointF l1, QPointF l2) const;

  const QList<Route> &_routes;
  // Distinct segments, each with the ways that use it.
  std::vector<std::pair<QPointF, QPointF>> _pieces;
  std::vector<std::vector<Member>> _members;
  // What is filed in the grid: a piece or a bundle's span; its piece, or -1 - its bundle.
  std::vector<std::pair<QPointF, QPointF>> _segments;
  std::vector<int> _unitPiece;
  std::vector<Bundle> _bundles;
  FlowGrid _grid;
  // The cell being searched: a pair counts only in the cell that holds its crossing.
  long _cellX = 0, _cellY = 0;
  // Working lists of one cell.
  std::vector<Crossing> _across, _down;
  std::vector<Course> _acrossCourses, _downCourses;
  std::vector<int> _rest;
  std::vector<Span> _flat, _tilted;
  std::vector<int> _partsX, _partsY;
  QList<QList<FlowHit>> _hits;
};

} // namespace taleflow
