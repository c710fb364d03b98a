#include "features/reader/ui/choice_buttons_paint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace ChoiceButtonsPaint {

void button(QPainter &painter, const QRectF &rect, const QString &label, double fontSize,
            const QColor &background, const QColor &foreground, const NorvaneTextStyle &style,
            bool highlighted, const QColor &highlightColor) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const double radius = rect.height() / 2; // the filled button's stadium shape
  painter.setPen(Qt::NoPen);
  painter.setBrush(background);
  painter.drawRoundedRect(rect, radius, radius);
  if (highlighted) {
    const double b = ChoiceButtons::kHighlightBorder;
    painter.setPen(QPen(highlightColor, b));
    painter.setBrush(Qt::NoBrush);
    const QRectF inner = rect.adjusted(b / 2, b / 2, -b / 2, -b / 2);
    painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
  }
  NorvaneTextStyle s = style;
  s.size = fontSize;
  if (highlighted)
    s.weight = ChoiceButtons::kHighlightWeight;
  const QFont font = FontTextMeasurer::font(s);
  painter.setFont(font);
  painter.setPen(foreground);
  const QRectF textRect = rect.adjusted(ChoiceButtons::kPadX, 0, -ChoiceButtons::kPadX, 0);
  // The size was fitted with the layout's measurer; a hair's difference in how the font
  // metrics round must not cut a label that was found to fit.
  const QFontMetricsF metrics(font);
  const QString shown = metrics.horizontalAdvance(label) <= textRect.width() + 1
                            ? label
                            : metrics.elidedText(label, Qt::ElideRight, textRect.width());
  painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
  painter.restore();
}

} // namespace ChoiceButtonsPaint
