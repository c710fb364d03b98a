#pragma once
// Choice buttons: one common width for a column, each label shrunk until it fits. The
// measuring is pure (through a TextMeasurer); ui/choice_buttons_paint draws the buttons.

#include "features/tale/tale.h"
#include "shared/text/text_measurer.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace ChoiceButtons {
constexpr double kHeight = 48;
constexpr double kGap = 8;
constexpr double kPadX = 16;         // inner space left and right of the words
constexpr double kMinWidth = 96;     // a group of short labels is still this wide
constexpr double kSmallestSize = 11; // labels shrink in steps of 0.5 down to this
constexpr double kHighlightBorder = 5;
constexpr int kHighlightWeight = 700; // the highlighted label's words are bold
constexpr double kSidewaysOpacity = 0.55;
constexpr double kMinSidewaysLimit = 48;
} // namespace ChoiceButtons

struct ChoiceButtonMetrics {
  double width = 0;        // the common button width
  QList<double> fontSizes; // one per label, in label order

  bool operator==(const ChoiceButtonMetrics &) const = default;
};

// The labels of the buttons: each choice's words trimmed, "…" for empty words.
QStringList choiceLabels(const QList<TaleChoice> &choices);

// Natural width of text on one line.
double _textWidth(const TextMeasurer &measurer, const QString &text, const NorvaneTextStyle &style,
                  double scaler);

// Common width (widest label + 32, at least 96, never above limit) and each label's size.
// The highlighted label (an index, -1 for none) is drawn bold, so its size is found in
// bold; the common width stays that of the regular labels, so the column keeps its width
// as the highlight moves.
ChoiceButtonMetrics measureChoiceButtons(const TextMeasurer &measurer, const NorvaneTextStyle &style,
                                         const QStringList &labels, double scaler, double limit,
                                         int highlighted = -1);

// Euclidean distance of the red, green and blue parts (0..1 each); alpha is ignored.
double choiceDistance(const QColor &a, const QColor &b);

// A column of choice buttons laid out in its own area (origin at the area's top left).
struct ChoiceButtonGroup {
  QList<TaleChoice> choices;
  bool sideways = false; // a landscape column beside the page
  double maxWidth = 0;   // sideways: the screen width, of which a third is the limit
  double inset = 0;      // sideways: distance kept from the screen edge
  int highlighted = -1;
  QColor highlightColor;

  // Width limit of the buttons.
  double widthLimit() const;

  struct Layout {
    ChoiceButtonMetrics metrics;
    QStringList labels;
    QList<QRectF> buttons; // in the group's own area, before scrolling
    double contentHeight = 0;
    bool scrolls = false; // the buttons are taller than the area given
  };
  // areaHeight < 0: the group is as tall as its content (a block under the page).
  Layout layOut(const TextMeasurer &measurer, const NorvaneTextStyle &style, double scaler,
                double areaHeight) const;
};
