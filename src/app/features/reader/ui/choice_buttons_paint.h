#pragma once
// Draws choice buttons as the stage lays them out.

#include "features/reader/choice_buttons.h"

class QPainter;

namespace ChoiceButtonsPaint {
// A filled button exactly rect's size: one centred line in style at fontSize, cut with an
// ellipsis when too long; highlighted: bold words and a 5-wide border.
void button(QPainter &painter, const QRectF &rect, const QString &label, double fontSize,
            const QColor &background, const QColor &foreground, const NorvaneTextStyle &style,
            bool highlighted, const QColor &highlightColor);
} // namespace ChoiceButtonsPaint
