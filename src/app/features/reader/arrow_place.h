#pragma once
// Where the stage's back and next arrows go beside a column of choice buttons. Tops are
// measured from the top of the column's area; a button is 48 high, an arrow 40.

#include <QList>

namespace ArrowPlace {
constexpr double kButtonHeight = 48;
constexpr double kButtonGap = 8;
constexpr double kArrowSize = 40;
} // namespace ArrowPlace

// Height of a column of count buttons 8 apart.
double choiceBlockHeight(int count);

// Button tops for count buttons in an area of height: spread evenly (equal space above,
// between and below) when they fit, else an 8-apart column from 0 (it scrolls).
QList<double> spreadChoiceTops(int count, double height);

// Centre of an arrow that avoids the buttons: the middle when it is clear, else the
// centre of the 40-high gap nearest the middle (the upper on a tie), else 20 beyond the
// end of the buttons nearer the middle, kept 20 inside the area.
double arrowCenterY(const QList<double> &tops, double height);

// False when the arrow that arrowCenterY places still overlaps a button.
bool arrowHasClearGap(const QList<double> &tops, double height);
