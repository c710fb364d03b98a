/*
 * Draws the app's icons as QPainter paths on a 24-unit grid. Each draw function strokes or fills
 * shapes in grid units, and drawIcon picks one by enum value. NorvaneIcons::paint scales the grid
 * to the largest centred square of a box before calling drawIcon. pixmap and icon go through paint
 * to render into transparent pixmaps at a given device pixel ratio. Line widths are in grid units
 * and scale with the icon: the default 1.8 becomes 3.6 px on a 48-px icon. name gives one string
 * per enum value, in enum order.
 */
#include "shared/ui/norvane_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>

namespace {

constexpr qreal stroke = 1.8;

// Round caps and joins soften line ends and the corners of polylines at small sizes.
QPen strokePen(const QColor &color, qreal width = stroke) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// The first point starts the path and each later one draws a line to it. An empty list gives an
// empty path.
QPainterPath polyline(std::initializer_list<QPointF> points) {
  QPainterPath path;
  bool first = true;
  for (const QPointF &p : points) {
    if (first)
      path.moveTo(p);
    else
      path.lineTo(p);
    first = false;
  }
  return path;
}

// This leaves its pen set and the brush cleared on the painter. A fill afterwards in the same icon
// therefore goes through fill, which sets both again.
void lines(QPainter &p, const QColor &color, std::initializer_list<QPainterPath> paths,
           qreal width = stroke) {
  p.setPen(strokePen(color, width));
  p.setBrush(Qt::NoBrush);
  for (const QPainterPath &path : paths)
    p.drawPath(path);
}

// There is no outline, so a filled shape keeps its exact size instead of growing by half a stroke.
void fill(QPainter &p, const QColor &color, const QPainterPath &path) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(path);
}

QPainterPath circle(QPointF centre, qreal radius) {
  QPainterPath path;
  path.addEllipse(centre, radius, radius);
  return path;
}

QPainterPath roundedRect(QRectF rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

void chevronInCircle(QPainter &p, const QColor &color, bool right) {
  // The chevron is mirrored about the circle's centre x 12. Pointing right, the tip is at 12 + 2.5
  // and the tails at 12 - 1.5; pointing left, it is the other way round.
  const qreal tip = right ? 14.5 : 9.5, tail = right ? 10.5 : 13.5;
  lines(p, color, {circle({12, 12}, 9.5), polyline({{tail, 7.5}, {tip, 12}, {tail, 16.5}})});
}

// Two sheets, the front one whole and the back one only where it shows.
void sheets(QPainter &p, const QColor &color, bool plus) {
  // The back sheet is only its left and top edges, with a corner rounded at radius 2. No line runs
  // behind the front sheet, which spans 8 to 20 by 8 to 21.
  QPainterPath back;
  back.moveTo(4, 15);
  back.lineTo(4, 6);
  back.quadTo(4, 4, 6, 4);
  back.lineTo(15, 4);
  lines(p, color, {roundedRect(QRectF(8, 8, 12, 13), 2), back});
  // The plus sits at (14, 14.5), the centre of the front sheet (8 + 12/2, 8 + 13/2).
  if (plus)
    lines(p, color, {polyline({{14, 11.5}, {14, 17.5}}), polyline({{11, 14.5}, {17, 14.5}})});
}

// One function per icon, each on the 24-unit grid.
void drawBack(QPainter &p, const QColor &color) {
  // Back, close, chevron and add use a 2.0 width, heavier than the default 1.8.
  lines(p, color, {polyline({{20, 12}, {4.5, 12}}), polyline({{11, 5.5}, {4.5, 12}, {11, 18.5}})}, 2.0);
}

void drawClose(QPainter &p, const QColor &color) {
  lines(p, color, {polyline({{6, 6}, {18, 18}}), polyline({{18, 6}, {6, 18}})}, 2.0);
}

void drawChevronRight(QPainter &p, const QColor &color) {
  lines(p, color, {polyline({{9, 5}, {16, 12}, {9, 19}})}, 2.0);
}

void drawArrowLeftCircle(QPainter &p, const QColor &color) {
  chevronInCircle(p, color, false);
}

void drawArrowRightCircle(QPainter &p, const QColor &color) {
  chevronInCircle(p, color, true);
}

void drawAdd(QPainter &p, const QColor &color) {
  lines(p, color, {polyline({{12, 5}, {12, 19}}), polyline({{5, 12}, {19, 12}})}, 2.0);
}

void drawSort(QPainter &p, const QColor &color) {
  // Lines getting shorter, with an arrow pointing down beside them.
  lines(p, color,
        {polyline({{3.5, 6}, {14, 6}}), polyline({{3.5, 12}, {11, 12}}), polyline({{3.5, 18}, {8, 18}}),
         polyline({{18.5, 5}, {18.5, 19}}), polyline({{15.5, 16}, {18.5, 19}, {21.5, 16}})});
}

void drawDownload(QPainter &p, const QColor &color) {
  // The tray is an open U: straight sides up to 15.5 and bottom corners rounded at radius 2.
  QPainterPath tray = polyline({{4, 15.5}, {4, 18.5}});
  tray.quadTo(4, 20.5, 6, 20.5);
  tray.lineTo(18, 20.5);
  tray.quadTo(20, 20.5, 20, 18.5);
  tray.lineTo(20, 15.5);
  lines(p, color, {polyline({{12, 3.5}, {12, 15}}), polyline({{7, 10}, {12, 15}, {17, 10}}), tray});
}

void drawExportFile(QPainter &p, const QColor &color) {
  QPainterPath tray = polyline({{4, 13.5}, {4, 18.5}});
  tray.quadTo(4, 20.5, 6, 20.5);
  tray.lineTo(18, 20.5);
  tray.quadTo(20, 20.5, 20, 18.5);
  tray.lineTo(20, 13.5);
  // This is the download icon with the arrow reversed to point up, and with the tray sides taller
  // (up to 13.5).
  lines(p, color, {polyline({{12, 15}, {12, 3.5}}), polyline({{7, 8.5}, {12, 3.5}, {17, 8.5}}), tray});
}

void drawClone(QPainter &p, const QColor &color) {
  sheets(p, color, true);
}

void drawCopy(QPainter &p, const QColor &color) {
  sheets(p, color, false);
}

void drawSend(QPainter &p, const QColor &color) {
  // The closed outline runs from the tail through the nose at (21, 3). The second line is the fold
  // from the notch at (11, 13) up to the nose.
  QPainterPath plane = polyline({{3, 11}, {21, 3}, {14, 21}, {11, 13}});
  plane.closeSubpath();
  lines(p, color, {plane, polyline({{11, 13}, {21, 3}})});
}

void drawTrash(QPainter &p, const QColor &color) {
  QPainterPath body = polyline({{6, 7}, {7, 19}});
  body.quadTo(7.2, 21, 9, 21);
  body.lineTo(15, 21);
  body.quadTo(16.8, 21, 17, 19);
  body.lineTo(18, 7);
  lines(p, color,
        {polyline({{3.5, 7}, {20.5, 7}}), polyline({{9, 7}, {9, 4}, {15, 4}, {15, 7}}), body,
         polyline({{10.2, 11}, {10.2, 17}}), polyline({{13.8, 11}, {13.8, 17}})});
}

void drawDragHandle(QPainter &p, const QColor &color) {
  QPainterPath dots;
  // Two columns of three dots make six filled dots, each of radius 1.7 and with no outline.
  for (const qreal x : {9.0, 15.0})
    for (const qreal y : {6.0, 12.0, 18.0})
      dots.addEllipse(QPointF(x, y), 1.7, 1.7);
  fill(p, color, dots);
}

void drawPlay(QPainter &p, const QColor &color) {
  QPainterPath triangle = polyline({{8, 5}, {19, 12}, {8, 19}});
  triangle.closeSubpath();
  // The triangle is both filled and stroked at 1.6, so the round joins soften its corners.
  p.setPen(strokePen(color, 1.6));
  p.setBrush(color);
  p.drawPath(triangle);
}

void drawReplay(QPainter &p, const QColor &color) {
  // A circle open at the top left, with an arrow head at its start, and a play sign.
  const QRectF ring(4.5, 4.5, 15, 15);
  QPainterPath arc;
  arc.arcMoveTo(ring, 120);
  // In Qt, angles run counter-clockwise and a negative sweep runs clockwise. From 120 degrees, a
  // sweep of -300 ends at -180, leaving the 60-degree gap between 120 and 180: the upper left of
  // the ring.
  arc.arcTo(ring, 120, -300);
  // The arrow head is anchored at the arc's start, the 120-degree point, so it follows the ring if
  // the ring's box changes.
  const QPointF start = arc.pointAtPercent(0);
  lines(p, color,
        {arc, polyline({{start.x() + 0.5, start.y() - 4}, start, {start.x() + 4.5, start.y() + 0.8}})});
  QPainterPath triangle = polyline({{10.5, 9}, {15, 12}, {10.5, 15}});
  triangle.closeSubpath();
  // The inner play sign uses a thinner 1.2 outline to stay small inside the ring.
  p.setPen(strokePen(color, 1.2));
  p.setBrush(color);
  p.drawPath(triangle);
}

void drawLoop(QPainter &p, const QColor &color) {
  // The top stroke runs right to (19.5, 7), where its arrow head points right. The bottom stroke
  // runs left to (4.5, 17), where its head points left.
  QPainterPath top = polyline({{4, 12}, {4, 9.5}});
  top.quadTo(4, 7, 6.5, 7);
  top.lineTo(19.5, 7);
  QPainterPath bottom = polyline({{20, 12}, {20, 14.5}});
  bottom.quadTo(20, 17, 17.5, 17);
  bottom.lineTo(4.5, 17);
  lines(p, color,
        {top, polyline({{16.5, 4}, {19.5, 7}, {16.5, 10}}), bottom,
         polyline({{7.5, 14}, {4.5, 17}, {7.5, 20}})});
}

void drawStop(QPainter &p, const QColor &color) {
  // The stop sign is a 12-unit filled square with corners of radius 2, centred on (12, 12).
  fill(p, color, roundedRect(QRectF(6, 6, 12, 12), 2));
}

void drawCamera(QPainter &p, const QColor &color) {
  QPainterPath body;
  body.addRoundedRect(QRectF(3, 7, 18, 13), 2.5, 2.5);
  // The body, the raised top between x 8 and 16, and a lens circle of radius 3.6 are all stroked.
  lines(p, color, {body, polyline({{8, 7}, {9.5, 4.5}, {14.5, 4.5}, {16, 7}}), circle({12, 13.5}, 3.6)});
}

void drawVideoLibrary(QPainter &p, const QColor &color) {
  // This sets the pen directly instead of using lines, because the play mark below switches to a
  // fill with no pen.
  p.setPen(strokePen(color));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(6.5, 3.5, 14, 12), 2, 2);
  QPainterPath back;
  // Only the left and bottom edges of the back frame are drawn, so no line crosses the front
  // frame.
  back.moveTo(3.5, 7);
  back.lineTo(3.5, 18.5);
  back.quadTo(3.5, 20.5, 5.5, 20.5);
  back.lineTo(17, 20.5);
  p.drawPath(back);
  QPainterPath play;
  play.moveTo(11.5, 6.8);
  play.lineTo(16, 9.5);
  play.lineTo(11.5, 12.2);
  play.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(play);
}

void drawVideoCamera(QPainter &p, const QColor &color) {
  p.setPen(strokePen(color));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(2.5, 6.5, 13, 11), 2.5, 2.5);
  QPainterPath lens;
  // The lens is an open trapezoid. Its open side sits on the body's right edge at x 15.5 (2.5 +
  // 13).
  lens.moveTo(15.5, 10.5);
  lens.lineTo(21.5, 7);
  lens.lineTo(21.5, 17);
  lens.lineTo(15.5, 13.5);
  p.drawPath(lens);
}

void drawSwap(QPainter &p, const QColor &color) {
  p.setPen(strokePen(color));
  p.setBrush(Qt::NoBrush);
  // One path holds both arrows as separate subpaths, each started by moveTo, so a single drawPath
  // strokes them all.
  QPainterPath path;
  path.moveTo(4, 8);
  path.lineTo(19, 8);
  path.moveTo(15.5, 4.5);
  path.lineTo(19, 8);
  path.lineTo(15.5, 11.5);
  path.moveTo(20, 16);
  path.lineTo(5, 16);
  path.moveTo(8.5, 12.5);
  path.lineTo(5, 16);
  path.lineTo(8.5, 19.5);
  p.drawPath(path);
}

void drawNote(QPainter &p, const QColor &color) {
  p.setPen(strokePen(color));
  p.setBrush(Qt::NoBrush);
  QPainterPath stem;
  stem.moveTo(10, 17);
  stem.lineTo(10, 4.5);
  stem.lineTo(19, 3);
  stem.lineTo(19, 15);
  stem.moveTo(10, 8.5);
  stem.lineTo(19, 7);
  p.drawPath(stem);
  // The note heads are filled with no pen, just left of and below the stem ends at x 10 and x 19.
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(QPointF(7.5, 17.5), 2.8, 2.3);
  p.drawEllipse(QPointF(16.5, 15.5), 2.8, 2.3);
}

void drawMicrophone(QPainter &p, const QColor &color) {
  QPainterPath cup;
  const QRectF arcBox(6, 5, 12, 12);
  // The half arc from 180 to 360 degrees is the lower half of the circle centred on (12, 11) with
  // radius 6. Its lowest point, y 17, is where the stand starts.
  cup.arcMoveTo(arcBox, 180);
  cup.arcTo(arcBox, 180, 180);
  lines(p, color,
        {roundedRect(QRectF(9, 2.5, 6, 11.5), 3), cup, polyline({{12, 17}, {12, 21}}),
         polyline({{8.5, 21}, {15.5, 21}})});
}

void drawFolder(QPainter &p, const QColor &color) {
  QPainterPath path;
  path.moveTo(3, 18);
  path.lineTo(3, 7);
  path.quadTo(3, 5, 5, 5);
  path.lineTo(9.5, 5);
  path.lineTo(11.5, 7.5);
  path.lineTo(19, 7.5);
  path.quadTo(21, 7.5, 21, 9.5);
  path.lineTo(21, 18);
  path.quadTo(21, 20, 19, 20);
  path.lineTo(5, 20);
  path.quadTo(3, 20, 3, 18);
  // The outline is closed and includes the tab, which steps down from (9.5, 5) to (11.5, 7.5).
  path.closeSubpath();
  lines(p, color, {path});
}

void drawFolderOpen(QPainter &p, const QColor &color) {
  QPainterPath back;
  back.moveTo(3.5, 19);
  back.lineTo(3, 7);
  back.quadTo(3, 5, 5, 5);
  back.lineTo(9.5, 5);
  back.lineTo(11.5, 7.5);
  back.lineTo(17, 7.5);
  back.quadTo(19, 7.5, 19, 9.5);
  back.lineTo(19, 11);
  // The back stops at y 11, the height of the front flap's top edge, so the flap hides where the
  // back would continue.
  QPainterPath front = polyline({{3.5, 19}, {6.5, 11}, {21.5, 11}, {18.5, 19}});
  front.closeSubpath();
  lines(p, color, {back, front});
}

void drawDocument(QPainter &p, const QColor &color) {
  QPainterPath page = polyline({{14, 3}, {7, 3}});
  page.quadTo(5, 3, 5, 5);
  page.lineTo(5, 19);
  page.quadTo(5, 21, 7, 21);
  page.lineTo(17, 21);
  page.quadTo(19, 21, 19, 19);
  page.lineTo(19, 8);
  page.closeSubpath();
  lines(p, color,
        {page, polyline({{14, 3}, {14, 8}, {19, 8}}), polyline({{8.5, 13}, {15.5, 13}}),
         polyline({{8.5, 17}, {15.5, 17}})});
}

void drawCheck(QPainter &p, const QColor &color) {
  lines(p, color, {polyline({{4.5, 12.5}, {9.5, 17.5}, {19.5, 6.5}})}, 2.2);
}

void drawCheckCircle(QPainter &p, const QColor &color) {
  // The stroker turns the check line into an area 2.2 wide. Subtracting that area from the filled
  // disc leaves the check as a see-through gap.
  QPainterPathStroker stroker;
  stroker.setWidth(2.2);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  const QPainterPath mark = stroker.createStroke(polyline({{7.5, 12.5}, {10.5, 15.5}, {16.5, 9}}));
  fill(p, color, circle({12, 12}, 10).subtracted(mark));
}

void drawWifi(QPainter &p, const QColor &color) {
  QPainterPath arcs;
  for (const qreal r : {4.0, 8.0, 12.0}) {
    // Each box is centred on (12, 20), so the three arcs share a centre; for r 12 the box is (0,
    // 8, 24, 24). The 45 to 135 degree sweep is the top quarter of each circle.
    const QRectF box(12 - r, 20 - r, 2 * r, 2 * r);
    arcs.arcMoveTo(box, 45);
    arcs.arcTo(box, 45, 90);
  }
  lines(p, color, {arcs});
  // The dot sits just above the arcs' shared centre.
  fill(p, color, circle({12, 19.5}, 1.5));
}

void drawLink(QPainter &p, const QColor &color) {
  p.save();
  p.translate(12, 12);
  // The two links are drawn level and rotated -45 degrees about the grid centre.
  p.rotate(-45);
  lines(p, color,
        {roundedRect(QRectF(-10, -3.8, 11.5, 7.6), 3.8), roundedRect(QRectF(-1.5, -3.8, 11.5, 7.6), 3.8)});
  p.restore();
}

void drawQr(QPainter &p, const QColor &color) {
  QPainterPath finders;
  // Three 7-unit squares sit in three corners. The fourth corner is left for the module pattern.
  for (const QPointF corner : {QPointF(3, 3), QPointF(14, 3), QPointF(3, 14)})
    finders.addRoundedRect(QRectF(corner, QSizeF(7, 7)), 1, 1);
  lines(p, color, {finders}, 1.6);
  QPainterPath modules;
  // Each 2.4 square is centred in its finder: 3 + (7 - 2.4) / 2 = 5.3.
  for (const QPointF corner : {QPointF(5.3, 5.3), QPointF(16.3, 5.3), QPointF(5.3, 16.3)})
    modules.addRect(QRectF(corner, QSizeF(2.4, 2.4)));
  // Five modules in the free corner, spaced 2.3 apart, form a dice-five pattern.
  for (const QPointF corner :
       {QPointF(14, 14), QPointF(18.6, 14), QPointF(16.3, 16.3), QPointF(14, 18.6), QPointF(18.6, 18.6)})
    modules.addRect(QRectF(corner, QSizeF(2.4, 2.4)));
  fill(p, color, modules);
}

void drawInfo(QPainter &p, const QColor &color) {
  lines(p, color, {circle({12, 12}, 9.5)});
  // The stem is heavier than the ring, at 2.2, and the dot above it is filled.
  lines(p, color, {polyline({{12, 11}, {12, 16.5}})}, 2.2);
  fill(p, color, circle({12, 7.6}, 1.4));
}

void drawHelp(QPainter &p, const QColor &color) {
  QPainterPath mark;
  mark.moveTo(9.3, 9.4);
  mark.cubicTo(9.3, 7.6, 10.5, 6.6, 12, 6.6);
  mark.cubicTo(13.7, 6.6, 14.8, 7.7, 14.8, 9.2);
  mark.cubicTo(14.8, 11.4, 12, 11.7, 12, 14);
  // The question mark is three cubic curves ending at (12, 14), with the separate filled dot below
  // it.
  lines(p, color, {circle({12, 12}, 9.5), mark});
  fill(p, color, circle({12, 17.2}, 1.3));
}

void drawBook(QPainter &p, const QColor &color) {
  QPainterPath left;
  left.moveTo(12, 6.5);
  left.quadTo(8, 4, 3, 5);
  left.lineTo(3, 18.5);
  left.quadTo(8, 17.5, 12, 20);
  QPainterPath right;
  right.moveTo(12, 6.5);
  right.quadTo(16, 4, 21, 5);
  right.lineTo(21, 18.5);
  right.quadTo(16, 17.5, 12, 20);
  // Both pages start at the spine top (12, 6.5) and curve out, and both meet again at the spine
  // foot (12, 20).
  lines(p, color, {left, right, polyline({{12, 6.5}, {12, 20}})});
}

void drawImage(QPainter &p, const QColor &color) {
  // The frame, a mountain line and a filled sun dot.
  lines(p, color,
        {roundedRect(QRectF(3, 4, 18, 16), 2.5),
         polyline({{3.5, 17}, {9, 11.5}, {13, 15.5}, {15.5, 13}, {20.5, 18}})});
  fill(p, color, circle({15.5, 8.8}, 1.7));
}

void drawAddPhoto(QPainter &p, const QColor &color) {
  // The frame is moved down and left to leave the upper right for the plus, whose two strokes
  // cross at (19.5, 5.5).
  lines(p, color,
        {roundedRect(QRectF(2.5, 7, 15.5, 13.5), 2.5),
         polyline({{3, 18}, {7.5, 13.5}, {10.5, 16.5}, {13, 14}, {17.5, 18.5}}),
         polyline({{19.5, 2}, {19.5, 9}}), polyline({{16, 5.5}, {23, 5.5}})});
}

void drawSettings(QPainter &p, const QColor &color) {
  QPainterPath gear;
  const int teeth = 8;
  for (int i = 0; i < teeth; ++i) {
    QTransform t;
    t.translate(12, 12);
    t.rotate(i * 360.0 / teeth);
    QPainterPath tooth;
    // Each tooth reaches from radius 5.5 to 10.5 along the local y axis, so its inner end lies
    // inside the 7.2 body circle and the union joins them.
    tooth.addRoundedRect(QRectF(-2.2, -10.5, 4.4, 5), 1, 1);
    // Each tooth is rotated by i times 45 degrees about the centre and united into one outline, so
    // the teeth and body are filled as one shape.
    gear = gear.united(t.map(tooth));
  }
  gear = gear.united(circle({12, 12}, 7.2));
  // Subtracting the 3.2 circle cuts the hole through the filled gear.
  fill(p, color, gear.subtracted(circle({12, 12}, 3.2)));
}

void drawCreator(QPainter &p, const QColor &color) {
  // The note, its lower right corner left open for the pen.
  QPainterPath note;
  // The outline starts at (13, 21) and ends at (19, 10), leaving the lower right corner open.
  note.moveTo(13, 21);
  note.lineTo(5, 21);
  note.quadTo(3, 21, 3, 19);
  note.lineTo(3, 5);
  note.quadTo(3, 3, 5, 3);
  note.lineTo(17, 3);
  note.quadTo(19, 3, 19, 5);
  note.lineTo(19, 10);
  lines(p, color,
        {note, polyline({{7, 8}, {15, 8}}), polyline({{7, 12}, {15, 12}}), polyline({{7, 16}, {11, 16}})});
  // The pen, lying from upper right to lower left.
  p.save();
  p.translate(18.2, 16.8);
  // After this transform, the pen's local -y end points up and right and its +y end down and left.
  // The tip at local (0, 6) lands near (14.0, 21.0), just past the open end of the note.
  p.rotate(45);
  QPainterPath pen;
  pen.addRoundedRect(QRectF(-1.6, -6.5, 3.2, 9.0), 0.8, 0.8);
  // The body runs from -6.5 to 2.5 and the tip starts at 3.2, so the union keeps a 0.7 gap between
  // them.
  QPainterPath tip = polyline({{-1.6, 3.2}, {1.6, 3.2}, {0, 6.0}});
  tip.closeSubpath();
  fill(p, color, pen.united(tip));
  p.restore();
}

void drawReader(QPainter &p, const QColor &color) {
  QPainterPath eye;
  eye.moveTo(2, 12);
  eye.cubicTo(5, 6, 9, 5, 12, 5);
  eye.cubicTo(15, 5, 19, 6, 22, 12);
  eye.cubicTo(19, 18, 15, 19, 12, 19);
  eye.cubicTo(9, 19, 5, 18, 2, 12);
  // The eye outline is four cubic curves, with a filled pupil of radius 3.6.
  lines(p, color, {eye});
  fill(p, color, circle({12, 12}, 3.6));
}

void drawIcon(QPainter &p, NorvaneIcon icon, const QColor &color) {
  // There is no default case, so a value outside the listed ones draws nothing.
  switch (icon) {
  case NorvaneIcon::back:
    drawBack(p, color);
    return;
  case NorvaneIcon::close:
    drawClose(p, color);
    return;
  case NorvaneIcon::chevronRight:
    drawChevronRight(p, color);
    return;
  case NorvaneIcon::arrowLeftCircle:
    drawArrowLeftCircle(p, color);
    return;
  case NorvaneIcon::arrowRightCircle:
    drawArrowRightCircle(p, color);
    return;
  case NorvaneIcon::add:
    drawAdd(p, color);
    return;
  case NorvaneIcon::sort:
    drawSort(p, color);
    return;
  case NorvaneIcon::download:
    drawDownload(p, color);
    return;
  case NorvaneIcon::exportFile:
    drawExportFile(p, color);
    return;
  case NorvaneIcon::clone:
    drawClone(p, color);
    return;
  case NorvaneIcon::copy:
    drawCopy(p, color);
    return;
  case NorvaneIcon::send:
    drawSend(p, color);
    return;
  case NorvaneIcon::trash:
    drawTrash(p, color);
    return;
  case NorvaneIcon::dragHandle:
    drawDragHandle(p, color);
    return;
  case NorvaneIcon::play:
    drawPlay(p, color);
    return;
  case NorvaneIcon::replay:
    drawReplay(p, color);
    return;
  case NorvaneIcon::loop:
    drawLoop(p, color);
    return;
  case NorvaneIcon::stop:
    drawStop(p, color);
    return;
  case NorvaneIcon::camera:
    drawCamera(p, color);
    return;
  case NorvaneIcon::videoLibrary:
    drawVideoLibrary(p, color);
    return;
  case NorvaneIcon::videoCamera:
    drawVideoCamera(p, color);
    return;
  case NorvaneIcon::swap:
    drawSwap(p, color);
    return;
  case NorvaneIcon::note:
    drawNote(p, color);
    return;
  case NorvaneIcon::microphone:
    drawMicrophone(p, color);
    return;
  case NorvaneIcon::folder:
    drawFolder(p, color);
    return;
  case NorvaneIcon::folderOpen:
    drawFolderOpen(p, color);
    return;
  case NorvaneIcon::document:
    drawDocument(p, color);
    return;
  case NorvaneIcon::check:
    drawCheck(p, color);
    return;
  case NorvaneIcon::checkCircle:
    drawCheckCircle(p, color);
    return;
  case NorvaneIcon::wifi:
    drawWifi(p, color);
    return;
  case NorvaneIcon::link:
    drawLink(p, color);
    return;
  case NorvaneIcon::qr:
    drawQr(p, color);
    return;
  case NorvaneIcon::info:
    drawInfo(p, color);
    return;
  case NorvaneIcon::help:
    drawHelp(p, color);
    return;
  case NorvaneIcon::book:
    drawBook(p, color);
    return;
  case NorvaneIcon::image:
    drawImage(p, color);
    return;
  case NorvaneIcon::settings:
    drawSettings(p, color);
    return;
  case NorvaneIcon::creator:
    drawCreator(p, color);
    return;
  case NorvaneIcon::reader:
    drawReader(p, color);
    return;
  case NorvaneIcon::addPhoto:
    drawAddPhoto(p, color);
    return;
  }
}

} // namespace

namespace NorvaneIcons {

QList<NorvaneIcon> all() {
  QList<NorvaneIcon> icons;
  // The loop steps through the integer values from back to addPhoto. It yields every icon only
  // while the enum runs without gaps in that order.
  for (int i = int(NorvaneIcon::back); i <= int(NorvaneIcon::addPhoto); ++i)
    icons.append(NorvaneIcon(i));
  return icons;
}

QString name(NorvaneIcon icon) {
  static const char *const names[] = {"back",
                                      "close",
                                      "chevronRight",
                                      "arrowLeftCircle",
                                      "arrowRightCircle",
                                      "add",
                                      "sort",
                                      "download",
                                      "exportFile",
                                      "clone",
                                      "copy",
                                      "send",
                                      "trash",
                                      "dragHandle",
                                      "play",
                                      "replay",
                                      "loop",
                                      "stop",
                                      "camera",
                                      "videoLibrary",
                                      "videoCamera",
                                      "swap",
                                      "note",
                                      "microphone",
                                      "folder",
                                      "folderOpen",
                                      "document",
                                      "check",
                                      "checkCircle",
                                      "wifi",
                                      "link",
                                      "qr",
                                      "info",
                                      "help",
                                      "book",
                                      "image",
                                      "settings",
                                      "creator",
                                      "reader",
                                      "addPhoto"};
  // This checks only the count. Each name must also stay at the index of its enum value, because
  // name() indexes the array by the integer value.
  static_assert(std::size(names) == int(NorvaneIcon::addPhoto) + 1, "one name per icon");
  return QString::fromLatin1(names[int(icon)]);
}

void paint(QPainter &painter, NorvaneIcon icon, const QRectF &box, const QColor &color) {
  // For a 48 by 32 box, side is 32. The square is centred, so it starts 8 in from the left, and
  // the grid is scaled by 32/24.
  const qreal side = qMin(box.width(), box.height());
  // An empty or negative box draws nothing and leaves the painter untouched.
  if (side <= 0)
    return;
  // save and restore give the caller back its transform, pen, brush and render hints.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  painter.scale(side / 24.0, side / 24.0);
  drawIcon(painter, icon, color);
  painter.restore();
}

QPixmap pixmap(NorvaneIcon icon, const QColor &color, int size, qreal devicePixelRatio) {
  // Size 16 at ratio 2 gives a 32 by 32 pixmap. Rounding never goes below 1 pixel.
  const int pixels = qMax(1, qRound(size * devicePixelRatio));
  QPixmap pixmap(pixels, pixels);
  // With the ratio set, paint draws in logical units: the box is size, not pixels.
  pixmap.setDevicePixelRatio(devicePixelRatio);
  // A new QPixmap has undefined content, so it is cleared to transparent before drawing.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  paint(p, icon, QRectF(0, 0, size, size), color);
  // The painter is ended before the pixmap is returned.
  p.end();
  return pixmap;
}

QIcon icon(NorvaneIcon icon, const QColor &color, int size) {
  QIcon result;
  // A 1x and a 2x pixmap of the same logical size are added, so QIcon can pick the sharper one on
  // high-density screens.
  for (const qreal ratio : {1.0, 2.0})
    result.addPixmap(pixmap(icon, color, size, ratio));
  return result;
}

} // namespace NorvaneIcons
