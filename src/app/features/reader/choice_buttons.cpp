/*
 * Lays out a column of choice buttons. choiceLabels trims the texts, turning empty ones into an
 * ellipsis, and measureChoiceButtons picks one shared width from the widest label and, for each
 * label, the largest font size that fits that width. ChoiceButtonGroup::layOut combines these with
 * the vertical positions: spread through spreadChoiceTops when sideways, a plain 8-apart stack
 * otherwise. choiceDistance is a separate RGB distance helper.
 */
#include "features/reader/choice_buttons.h"

#include "features/reader/arrow_place.h"

#include <algorithm>
#include <cmath>

using namespace ChoiceButtons;

QStringList choiceLabels(const QList<TaleChoice> &choices) {
  QStringList labels;
  labels.reserve(choices.size());
  for (const TaleChoice &c : choices) {
    const QString t = c.text.trimmed();
    labels.append(t.isEmpty() ? QStringLiteral("…") : t);
  }
  return labels;
}

double _textWidth(const TextMeasurer &measurer, const QString &text, const NorvaneTextStyle &style,
                  double scaler) {
  return measurer.lineSize(text, style, scaler).width();
}

ChoiceButtonMetrics measureChoiceButtons(const TextMeasurer &measurer, const NorvaneTextStyle &style,
                                         const QStringList &labels, double scaler, double limit,
                                         int highlighted) {
  // A style size of 0 or less falls back to 16.
  const double base = style.size > 0 ? style.size : 16;
  NorvaneTextStyle sized = style;
  sized.size = base;
  double widest = 0;
  // The widest label is measured at the base size in the style's weight; the highlighted label's
  // heavier weight only affects its own shrinking.
  for (const QString &label : labels)
    widest = std::max(widest, _textWidth(measurer, label, sized, scaler));
  ChoiceButtonMetrics m;
  // If limit is below kMinWidth, the limit wins.
  m.width = std::min(std::max(widest + 2 * kPadX, kMinWidth), limit);
  const double room = std::max(m.width - 2 * kPadX, 0.0);
  for (qsizetype i = 0; i < labels.size(); ++i) {
    const QString &label = labels[i];
    // Measured in the weight it is drawn in.
    NorvaneTextStyle drawn = sized;
    if (i == highlighted)
      drawn.weight = kHighlightWeight;
    double size = base;
    // Shrinks in 0.5 steps until the label fits or kSmallestSize is reached, which is then kept
    // even if still too wide; a label that fits only at 14.5 from 16 takes three steps.
    while (size > kSmallestSize) {
      drawn.size = size;
      if (_textWidth(measurer, label, drawn, scaler) <= room)
        break;
      size -= 0.5;
    }
    m.fontSizes.append(size);
  }
  return m;
}

double choiceDistance(const QColor &a, const QColor &b) {
  const double r = a.redF() - b.redF();
  const double g = a.greenF() - b.greenF();
  const double bl = a.blueF() - b.blueF();
  // The distance is Euclidean in 0 to 1 RGB, so it lies between 0 and about 1.73; alpha is
  // ignored.
  return std::sqrt(r * r + g * g + bl * bl);
}

double ChoiceButtonGroup::widthLimit() const {
  if (!sideways)
    return maxWidth;
  // Sideways, the limit is a third of maxWidth less inset, never below kMinSidewaysLimit.
  return std::max(maxWidth / 3 - inset, kMinSidewaysLimit);
}

ChoiceButtonGroup::Layout ChoiceButtonGroup::layOut(const TextMeasurer &measurer,
                                                    const NorvaneTextStyle &style, double scaler,
                                                    double areaHeight) const {
  Layout out;
  out.labels = choiceLabels(choices);
  out.metrics = measureChoiceButtons(measurer, style, out.labels, scaler, widthLimit(), highlighted);
  const int n = int(choices.size());
  out.contentHeight = choiceBlockHeight(n);
  QList<double> tops;
  // A negative areaHeight means no known height: the buttons are stacked and never scroll.
  if (sideways && areaHeight >= 0) {
    // Spread evenly when the column fits, else the same 8-apart column, scrolling.
    out.scrolls = out.contentHeight > areaHeight;
    tops = spreadChoiceTops(n, areaHeight);
    // When the column fits, the content takes the full area height, matching the spread tops.
    if (!out.scrolls)
      out.contentHeight = areaHeight;
  } else {
    out.scrolls = areaHeight >= 0 && out.contentHeight > areaHeight;
    for (int i = 0; i < n; ++i)
      tops.append(i * (kHeight + kGap));
  }
  for (double t : tops)
    out.buttons.append(QRectF(0, t, out.metrics.width, kHeight));
  return out;
}
