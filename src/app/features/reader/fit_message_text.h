#pragma once
// Shows a text at the largest font size that fits its box, never breaking a word inside
// itself when a smaller size avoids it. Pure apart from the TextMeasurer it is given.

#include "shared/text/text_measurer.h"

#include <QRectF>
#include <QString>

struct FitMessageText {
  QString text;
  NorvaneTextStyle style;
  double minFontSize = 12;
  double heightFactor = 0.86; // share of the box height the words may use (0.5..1)

  struct Fitted {
    double fontSize = 0;
    QRectF textRect; // the wrapped words, full box width, centred in the box
    bool shows() const { return fontSize > 0; }
  };
  // Nothing (a zero font size) for an empty text or a box without area.
  Fitted fit(const TextMeasurer &measurer, const QRectF &box, double scaler = 1.0) const;
};

// The font size search. H is the usable height, W the width.
double _largestFittingFontSize(const TextMeasurer &measurer, const NorvaneTextStyle &style,
                               const QString &text, double scaler, double H, double W);
bool _fits(const TextMeasurer &measurer, bool few, const NorvaneTextStyle &style, const QString &text,
           double scaler, double size, double H, double W);
bool _allWordsFitWidth(const TextMeasurer &measurer, const NorvaneTextStyle &style, const QString &text,
                       double scaler, double W);
// A single short word (no white space, under 9 code points) is shown smaller.
bool _looksLikeFewGlyphs(const QString &text);
