/*
 * Paints a fixed square of one colour with rounded corners and a one-pixel border. The size given
 * to the constructor sets both the fixed geometry and the size hint, and nothing here changes
 * colours or size afterwards.
 */
#include "shared/theme/ui/theme_swatch.h"

#include <QPainter>

ThemeSwatch::ThemeSwatch(QColor color, QColor borderColor, int size, QWidget *parent)
    : QWidget(parent), _color(std::move(color)), _borderColor(std::move(borderColor)), _size(size) {
  setFixedSize(_size, _size);
  setAttribute(Qt::WA_TranslucentBackground);
}

QSize ThemeSwatch::sizeHint() const {
  return {_size, _size};
}

void ThemeSwatch::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by half the pen so the 1-pixel border lies inside the square.
  const QRectF box = QRectF(0, 0, _size, _size).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(_borderColor, 1));
  painter.setBrush(_color);
  // The corner radius is 6 on both axes. With the default size 28 the box runs from 0.5 to 27.5.
  painter.drawRoundedRect(box, 6, 6);
}
