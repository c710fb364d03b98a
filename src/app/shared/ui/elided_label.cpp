#include "shared/ui/elided_label.h"

#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/title_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QtMath>
#include <QPainter>

namespace {
// No line is wider than this many UTF-16 units can fill: even 2 px a character covers a
// 4K screen.
constexpr qsizetype headUnits = 2048;
// Screen readers get a name of reasonable length, not the megabyte.
constexpr qsizetype accessibleUnits = 512;
} // namespace

ElidedLabel::ElidedLabel(QWidget *parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text) {
  _text = text;
  const OneLineHead head = oneLineHead(text, headUnits);
  _head = head.truncated ? head.text + QChar(0x2026) : head.text;
  setAccessibleName(oneLineHead(text, accessibleUnits).text);
  _measure();
}

void ElidedLabel::setColor(const QColor &color) {
  _color = color;
  update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  _alignment = alignment;
  update();
}

void ElidedLabel::_measure() {
  // Rounded up: a width cut down to whole pixels is too narrow for the text and elides it.
  _naturalWidth = qCeil(QFontMetricsF(font()).horizontalAdvance(_head));
  _elidedFor = -1;
  updateGeometry();
  update();
}

QString ElidedLabel::shownText() const {
  if (_elidedFor != width()) {
    auto *self = const_cast<ElidedLabel *>(this);
    self->_elided = fontMetrics().elidedText(_head, Qt::ElideRight, width());
    self->_elidedFor = width();
  }
  return _elided;
}

QSize ElidedLabel::sizeHint() const {
  return {_naturalWidth, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  return {0, fontMetrics().height()};
}

void ElidedLabel::changeEvent(QEvent *event) {
  if (event->type() == QEvent::FontChange)
    _measure();
  QWidget::changeEvent(event);
}

void ElidedLabel::resizeEvent(QResizeEvent *event) {
  _elidedFor = -1;
  QWidget::resizeEvent(event);
}

void ElidedLabel::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setPen(_color.isValid() ? _color : NorvaneStyle::themeOf(this).colorScheme.onSurface);
  p.setFont(font());
  p.drawText(rect(), int(_alignment) | Qt::TextSingleLine, shownText());
}
