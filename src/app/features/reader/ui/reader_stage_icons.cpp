/*
 * Paints the stage's icons as painter paths scaled to their box: a cross, circled arrows, a replay
 * arrow and a play disc. Each public function saves and restores the painter and turns on
 * antialiasing. The disc icons cut their glyph out of a filled disc, so the picture shows through
 * it, and they draw a layered soft shadow under the shape first.
 */
#include "features/reader/ui/reader_stage_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

namespace ReaderStageIcons {

namespace {

// Layers of the shape, wider and fainter outwards, stand in for a blurred shadow.
void shadowUnder(QPainter &painter, const QPainterPath &shape, double blur) {
  // Four passes run from the widest pen to the narrowest, each with a fifth of kShadow's alpha;
  // where they overlap the shadow builds up, so it is darkest at the shape. With blur 8 the pen
  // widths are 8, 6, 4 and 2.
  const int layers = 4;
  for (int i = layers; i >= 1; --i) {
    QColor c = kShadow;
    c.setAlphaF(kShadow.alphaF() / (layers + 1));
    painter.setPen(QPen(c, blur * i / layers, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The brush fills the inside as well, so shadow also lies under the holes that the cut-out
    // leaves.
    painter.setBrush(c);
    painter.drawPath(shape);
  }
}

QPainterPath arrowCircle(const QRectF &box, bool left) {
  // A filled disc with the arrow cut out, as the usual circled-arrow glyph.
  const QRectF r =
      box.adjusted(box.width() * 0.08, box.height() * 0.08, -box.width() * 0.08, -box.height() * 0.08);
  QPainterPath disc;
  disc.addEllipse(r);
  // One unit is a twentieth of the disc width, so the arrow is 12 units wide and 11 tall; for the
  // 42 disc the tip sits 12.6 from the centre.
  const double u = r.width() / 20;
  const QPointF c = r.center();
  // dir mirrors every x offset, so one outline serves both directions.
  const double dir = left ? -1 : 1;
  QPainterPath arrow;
  arrow.moveTo(c.x() + dir * 6 * u, c.y());
  arrow.lineTo(c.x() + dir * 0.5 * u, c.y() - 5.5 * u);
  arrow.lineTo(c.x() + dir * 0.5 * u, c.y() - 2.2 * u);
  arrow.lineTo(c.x() - dir * 6 * u, c.y() - 2.2 * u);
  arrow.lineTo(c.x() - dir * 6 * u, c.y() + 2.2 * u);
  arrow.lineTo(c.x() + dir * 0.5 * u, c.y() + 2.2 * u);
  arrow.lineTo(c.x() + dir * 0.5 * u, c.y() + 5.5 * u);
  arrow.closeSubpath();
  return disc.subtracted(arrow);
}

} // namespace

void close(QPainter &painter, const QRectF &box, const QColor &color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The cross spans the middle 40% of the box; a dark stroke twice as wide goes under the coloured
  // one as its outline, instead of shadowUnder.
  const double inset = box.width() * 0.3;
  const QRectF r = box.adjusted(inset, inset, -inset, -inset);
  painter.setPen(QPen(kShadow, box.width() * 0.12, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(r.topLeft(), r.bottomRight());
  painter.drawLine(r.topRight(), r.bottomLeft());
  painter.setPen(QPen(color, box.width() * 0.06, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(r.topLeft(), r.bottomRight());
  painter.drawLine(r.topRight(), r.bottomLeft());
  painter.restore();
}

void circledArrow(QPainter &painter, const QRectF &box, bool left, const QColor &color, double shadowBlur) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = arrowCircle(box, left);
  shadowUnder(painter, shape, shadowBlur);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(shape);
  painter.restore();
}

void replay(QPainter &painter, const QRectF &box, const QColor &color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const double w = box.width();
  // The top inset is larger than the bottom one so the arrowhead, which reaches 0.13·w above the
  // arc's top, still ends 0.09·w inside the box.
  const QRectF arc = box.adjusted(w * 0.2, w * 0.22, -w * 0.2, -w * 0.18);
  painter.setPen(QPen(color, w * 0.09, Qt::SolidLine, Qt::FlatCap));
  painter.setBrush(Qt::NoBrush);
  // An open circle from the top round to the upper left, with the head at its start.
  painter.drawArc(arc, 90 * 16, -300 * 16);
  const QPointF start(arc.center().x(), arc.top());
  QPainterPath head;
  head.moveTo(start.x() - w * 0.16, start.y());
  head.lineTo(start.x() + w * 0.02, start.y() - w * 0.13);
  head.lineTo(start.x() + w * 0.02, start.y() + w * 0.13);
  head.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(head);
  // The small play mark inside.
  const QPointF c = arc.center();
  QPainterPath tri;
  tri.moveTo(c.x() - w * 0.07, c.y() - w * 0.1);
  tri.lineTo(c.x() + w * 0.1, c.y());
  tri.lineTo(c.x() - w * 0.07, c.y() + w * 0.1);
  tri.closeSubpath();
  painter.drawPath(tri);
  painter.restore();
}

void playCircle(QPainter &painter, const QRectF &box, const QColor &color, double shadowBlur) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF r =
      box.adjusted(box.width() * 0.08, box.height() * 0.08, -box.width() * 0.08, -box.height() * 0.08);
  QPainterPath disc;
  disc.addEllipse(r);
  const QPointF c = r.center();
  const double u = r.width() / 20;
  QPainterPath tri;
  // The triangle runs from -3 to +5 units across and 10 tall, pointing right, with the same 8%
  // inset and twentieth unit as the arrow disc.
  tri.moveTo(c.x() - 3 * u, c.y() - 5 * u);
  tri.lineTo(c.x() + 5 * u, c.y());
  tri.lineTo(c.x() - 3 * u, c.y() + 5 * u);
  tri.closeSubpath();
  // The triangle is cut out, not drawn over, so the play mark is a hole through which the picture
  // shows.
  const QPainterPath shape = disc.subtracted(tri);
  shadowUnder(painter, shape, shadowBlur);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(shape);
  painter.restore();
}

} // namespace ReaderStageIcons
