#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>

#include "shared/theme/norvane_theme.h"

// Text measurement behind one small interface: the page stage and the flowchart lay out
// with it, and their layouts are tested with a predictable fake instead of real fonts.
// Sizes are logical pixels; `scaler` multiplies the style's size (1.0 on the desktop).
class QPainter;
class QTextLayout;

class TextMeasurer {
public:
  virtual ~TextMeasurer() = default;

  // Natural size of the text on one line, left to right, no width limit.
  virtual QSizeF lineSize(const QString &text, const NorvaneTextStyle &style, double scaler = 1.0) const = 0;

  // Size of the text wrapped at `maxWidth` (breaking inside a word only when a word is
  // wider than the line). `maxLines` > 0 keeps only that many lines. The width is that of
  // the widest line laid out, the height the lines' total at the style's line height.
  virtual QSizeF wrappedSize(const QString &text, const NorvaneTextStyle &style, double maxWidth,
                             int maxLines = 0, double scaler = 1.0) const = 0;
};

// Measures with the app font through QTextLayout, with fractional sizes. Needs a
// QGuiApplication.
class FontTextMeasurer final : public TextMeasurer {
public:
  QSizeF lineSize(const QString &text, const NorvaneTextStyle &style, double scaler = 1.0) const override;
  QSizeF wrappedSize(const QString &text, const NorvaneTextStyle &style, double maxWidth, int maxLines = 0,
                     double scaler = 1.0) const override;

  // The process-wide instance the screens share.
  static const FontTextMeasurer &instance();

  // The font a style measures with: painters that draw what was measured use it too.
  static QFont font(const NorvaneTextStyle &style, double scaler = 1.0);
  // Lays the text out in a box as measured: wrapped at the box width (a word wider than the
  // line breaks inside itself), lines at the style's line height, each line centred, the
  // block centred vertically. Draws with the painter's pen.
  static void drawWrapped(QPainter &painter, const QString &text, const NorvaneTextStyle &style,
                          const QRectF &box, double scaler = 1.0);
  // The same layout, kept by painters that draw it again and again (draw it at 0, 0).
  static std::shared_ptr<QTextLayout> layOutWrapped(const QString &text, const NorvaneTextStyle &style,
                                                    const QRectF &box, double scaler = 1.0);
};
