#pragma once
// Finishing the flowchart's lines: half-circle hops where a line crosses an earlier one,
// label chips beside their lines, and lines moved apart where two chips would overlap.

#include "features/creator/flowchart/flow_crossings.h"
#include "features/creator/flowchart/flow_routes.h"

#include <QString>

namespace taleflow {

Route bump(QPointF crossing, QPointF direction, const FlowObstacles &obstacles);
Route applyHits(const Route &route, const QList<FlowHit> &hits, const FlowObstacles &obstacles);
QList<Route> jumps(const QList<Route> &routes, const FlowObstacles &obstacles);

// The label's text rectangle with 6 added left and right and 3 above and below.
QRectF chipRect(QPointF at, double width, double height);
// The side of a line a label tries first: above a lying line, left of a standing one.
QPointF clearSide(QPointF unit);
QPointF wordAt(QPointF p, QPointF side, double width, double height, double extra);
QList<int> rankedSegments(const Route &route);
std::optional<QPointF> placeOnSegment(const Route &route, int index, const FlowObstacles &obstacles,
                                      double width, double height);
// Top-left of the label's text beside its route, or none for a way without words.
std::optional<QPointF> labelOn(const Route &route, double width, double height,
                               const FlowObstacles &obstacles);

// What spreading needs to know of each way.
struct FlowLabelWay {
  QString fromId;
  double width = 0;
  double height = 0;
  QRectF fromBox{}; // the boxes the line joins: a moved line must not run through them
  QRectF toBox{};
};

double penetrationAlong(const QRectF &a, const QRectF &b, QPointF n);
Route offsetSegment(const Route &route, int segment, QPointF shift);
Route detour(QPointF a, QPointF b, QPointF shift);
// Moves later lines whose chips overlap an earlier chip; at most 12 moves. Returns how many.
// A move that would run a line through a box is not made.
int spreadLabels(QList<Route> &routes, QList<std::optional<QPointF>> &positions,
                 const QList<FlowLabelWay> &ways, const FlowObstacles &obstacles);

} // namespace taleflow
