#pragma once
// The stage's icons, drawn with the stage's painter in one place so they can be swapped
// for a shared icon set. Each draws inside its square box.

#include <QColor>
#include <QRectF>

class QPainter;

namespace ReaderStageIcons {
// A soft dark halo under light icons so they read on any picture.
inline const QColor kShadow = QColor::fromRgba(0x99000000);
inline const QColor kLight = QColor::fromRgba(0xFFF3E6D0);

void close(QPainter &painter, const QRectF &box, const QColor &color);
// A circle with an arrow pointing left or right, with its shadow (blur about shadowBlur).
void circledArrow(QPainter &painter, const QRectF &box, bool left, const QColor &color, double shadowBlur);
void replay(QPainter &painter, const QRectF &box, const QColor &color);
// A filled circle with a play triangle cut out of it, with its shadow.
void playCircle(QPainter &painter, const QRectF &box, const QColor &color, double shadowBlur);
} // namespace ReaderStageIcons
