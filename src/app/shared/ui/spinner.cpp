#include "shared/ui/spinner.h"

#include "shared/theme/ui/norvane_theme_style.h"

#include <QEvent>
#include <QPainter>

Spinner::Spinner(QWidget *parent, int side) : QWidget(parent) {
  setFixedSize(side, side);
  setAccessibleName(QStringLiteral("Busy"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _timer.setInterval(16);
  connect(&_timer, &QTimer::timeout, this, [this] {
    _angle = (_angle + 6) % 360;
    update();
  });
}

void Spinner::setColor(const QColor &color) {
  _color = color;
  update();
}

void Spinner::showEvent(QShowEvent *event) {
  // The theme is looked up once per showing, not on every turn.
  _themeColor = NorvaneStyle::themeOf(this).colorScheme.primary;
  _timer.start();
  QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event) {
  _timer.stop();
  QWidget::hideEvent(event);
}

void Spinner::changeEvent(QEvent *event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange)
    _themeColor = NorvaneStyle::themeOf(this).colorScheme.primary;
  QWidget::changeEvent(event);
}

void Spinner::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor color = _color.isValid() ? _color : _themeColor;
  const qreal side = qMin(width(), height());
  const qreal pen = qMax(2.0, side / 10.0);
  const QRectF ring = QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side)
                          .adjusted(pen / 2 + 1, pen / 2 + 1, -pen / 2 - 1, -pen / 2 - 1);
  // A faint track under the arc, so the spinner reads as one even on a busy background.
  QColor track = color;
  track.setAlphaF(color.alphaF() * 0.18f);
  p.setPen(QPen(track, pen));
  p.drawEllipse(ring);
  // The arc breathes between a quarter and three quarters as it turns.
  const int phase = (_angle * 2) % 360;
  const int span = 90 + (phase < 180 ? phase : 360 - phase);
  p.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(ring, -_angle * 16, span * 16);
}
