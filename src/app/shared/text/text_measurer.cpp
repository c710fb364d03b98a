/*
 * Turns a text style into a QFont at a fractional size and measures or lays out text through
 * QTextLayout. lineSize and wrappedSize share the one layOut loop and differ only in wrap width
 * and line cap. layOutWrapped builds a positioned, centred layout that drawWrapped paints. Every
 * path goes through measuringFont, so measuring and drawing use the same font.
 */
#include "shared/text/text_measurer.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

// Pixel sizes are whole numbers in QFont, but fitting steps by half a pixel: the size goes
// in as points at the screen's logical resolution, which is how painters on it draw.
double pointsPerPixel() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  // With no screen, or one reporting a non-positive resolution, 96 dpi is assumed: 72 / 96 gives
  // 0.75 points per pixel, so a 14.5 px style asks for 10.875 pt.
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  return 72.0 / (dpi > 0 ? dpi : 96.0);
}

QFont measuringFont(const NorvaneTextStyle &style, double scaler) {
  QFont f(style.family.isEmpty() ? NorvaneTheme::fontFamily() : style.family);
  // The size is floored at half a pixel so that a zero or negative style size still yields a
  // usable font; the weight is clamped to 1..1000.
  f.setPointSizeF(std::max(0.5, style.size * scaler) * pointsPerPixel());
  f.setWeight(QFont::Weight(std::clamp(style.weight, 1, 1000)));
  f.setItalic(style.italic);
  return f;
}

constexpr double kUnwrappedWidth = 1e7;

// Lines are placed at the style's line height, as the painters draw them.
QSizeF layOut(const QString &text, const NorvaneTextStyle &style, double scaler, double maxWidth,
              int maxLines) {
  if (text.isEmpty())
    return {0, 0};
  QTextLayout layout(text, measuringFont(style, scaler));
  QTextOption option;
  option.setWrapMode(maxWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  option.setTextDirection(Qt::LeftToRight);
  layout.setTextOption(option);
  const double lineHeight = style.size * scaler * style.height;
  double width = 0;
  int lines = 0;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid())
      break;
    // A line is only laid out once it has a width: an unwrapped one gets room to spare.
    line.setLineWidth(maxWidth > 0 ? maxWidth : kUnwrappedWidth);
    width = std::max(width, line.naturalTextWidth());
    ++lines;
    // A maxLines of 0 or less lays out every line; lineSize passes 1, so only the first line
    // counts.
    if (maxLines > 0 && lines >= maxLines)
      break;
  }
  layout.endLayout();
  // Height counts lines at the style's line height, not the font's: 3 lines of a 16 px style with
  // height 1.5 give 3 × 24 = 72.
  return {width, lines * lineHeight};
}

} // namespace

QSizeF FontTextMeasurer::lineSize(const QString &text, const NorvaneTextStyle &style, double scaler) const {
  return layOut(text, style, scaler, 0, 1);
}

QSizeF FontTextMeasurer::wrappedSize(const QString &text, const NorvaneTextStyle &style, double maxWidth,
                                     int maxLines, double scaler) const {
  // The width is floored at 1 so that a zero or negative maxWidth still wraps instead of falling
  // into layOut's unwrapped branch.
  return layOut(text, style, scaler, std::max(maxWidth, 1.0), maxLines);
}

const FontTextMeasurer &FontTextMeasurer::instance() {
  static const FontTextMeasurer measurer;
  return measurer;
}

QFont FontTextMeasurer::font(const NorvaneTextStyle &style, double scaler) {
  return measuringFont(style, scaler);
}

std::shared_ptr<QTextLayout> FontTextMeasurer::layOutWrapped(const QString &text,
                                                             const NorvaneTextStyle &style, const QRectF &box,
                                                             double scaler) {
  auto layout = std::make_shared<QTextLayout>(text, measuringFont(style, scaler));
  // An empty text or a box with no width gets a layout with no lines, so drawing it paints
  // nothing.
  if (text.isEmpty() || box.width() <= 0)
    return layout;
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(Qt::LeftToRight);
  // Every line starts at box.left with the full box width, so this alignment centres each line
  // within the box.
  option.setAlignment(Qt::AlignHCenter);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  const double lineHeight = style.size * scaler * style.height;
  QList<QTextLine> lines;
  layout->beginLayout();
  for (;;) {
    QTextLine line = layout->createLine();
    if (!line.isValid())
      break;
    line.setLineWidth(box.width());
    lines.append(line);
  }
  layout->endLayout();
  const double total = lines.size() * lineHeight;
  // The block is centred vertically: a box 100 high at top 0 with 3 lines of 20 starts at y 20. A
  // block taller than the box starts above its top.
  double y = box.top() + (box.height() - total) / 2;
  for (QTextLine &line : lines) {
    // The glyphs sit in the middle of their line-height slot.
    line.setPosition(QPointF(box.left(), y + (lineHeight - line.height()) / 2));
    y += lineHeight;
  }
  return layout;
}

void FontTextMeasurer::drawWrapped(QPainter &painter, const QString &text, const NorvaneTextStyle &style,
                                   const QRectF &box, double scaler) {
  // Line positions are already in the box's coordinates, so the layout is drawn at the origin.
  layOutWrapped(text, style, box, scaler)->draw(&painter, QPointF(0, 0));
}
