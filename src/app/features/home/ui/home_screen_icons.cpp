#include "features/home/ui/home_screen_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>
#include <functional>

namespace {

// Draws on a 24-unit square, at twice the pixel size for sharp edges on dense screens.
QIcon drawn(int size, const std::function<void(QPainter &)> &paint) {
  QIcon icon;
  for (const qreal ratio : {1.0, 2.0}) {
    QPixmap pixmap(qRound(size * ratio), qRound(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    paint(p);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QPen strokePen(const QColor &color, qreal width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

} // namespace

namespace HomeIcons {

QIcon creator(const QColor &color, int size) {
  return drawn(size, [color](QPainter &p) {
    p.setPen(strokePen(color, 1.8));
    p.setBrush(Qt::NoBrush);
    // The note, its lower right corner left open for the pen.
    QPainterPath note;
    note.moveTo(13, 21);
    note.lineTo(5, 21);
    note.quadTo(3, 21, 3, 19);
    note.lineTo(3, 5);
    note.quadTo(3, 3, 5, 3);
    note.lineTo(17, 3);
    note.quadTo(19, 3, 19, 5);
    note.lineTo(19, 10);
    p.drawPath(note);
    p.drawLine(QPointF(7, 8), QPointF(15, 8));
    p.drawLine(QPointF(7, 12), QPointF(15, 12));
    p.drawLine(QPointF(7, 16), QPointF(11, 16));
    // The pen, lying from upper right to lower left.
    p.save();
    p.translate(18.2, 16.8);
    p.rotate(45);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(-1.6, -6.5, 3.2, 9.0), 0.8, 0.8);
    QPainterPath tip;
    tip.moveTo(-1.6, 3.2);
    tip.lineTo(1.6, 3.2);
    tip.lineTo(0, 6.0);
    tip.closeSubpath();
    p.drawPath(tip);
    p.restore();
  });
}

QIcon reader(const QColor &color, int size) {
  return drawn(size, [color](QPainter &p) {
    p.setPen(strokePen(color, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath eye;
    eye.moveTo(2, 12);
    eye.cubicTo(5, 6, 9, 5, 12, 5);
    eye.cubicTo(15, 5, 19, 6, 22, 12);
    eye.cubicTo(19, 18, 15, 19, 12, 19);
    eye.cubicTo(9, 19, 5, 18, 2, 12);
    p.drawPath(eye);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(12, 12), 3.6, 3.6);
  });
}

QIcon info(const QColor &color, int size) {
  return drawn(size, [color](QPainter &p) {
    p.setPen(strokePen(color, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    p.setPen(strokePen(color, 2.2));
    p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(12, 7.6), 1.4, 1.4);
  });
}

QIcon settings(const QColor &color, int size) {
  return drawn(size, [color](QPainter &p) {
    QPainterPath gear;
    const int teeth = 8;
    for (int i = 0; i < teeth; ++i) {
      QTransform t;
      t.translate(12, 12);
      t.rotate(i * 360.0 / teeth);
      QPainterPath tooth;
      tooth.addRoundedRect(QRectF(-2.2, -10.5, 4.4, 5), 1, 1);
      gear = gear.united(t.map(tooth));
    }
    QPainterPath ring;
    ring.addEllipse(QPointF(12, 12), 7.2, 7.2);
    gear = gear.united(ring);
    QPainterPath hole;
    hole.addEllipse(QPointF(12, 12), 3.2, 3.2);
    gear = gear.subtracted(hole);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(gear);
  });
}

} // namespace HomeIcons
