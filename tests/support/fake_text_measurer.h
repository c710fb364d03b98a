#pragma once

#include "shared/text/text_measurer.h"

#include <algorithm>
#include <cmath>

// Every character is half the font size wide; lines are the style's line height. Words
// wrap greedily at spaces; a word wider than the line breaks by characters.
class FakeTextMeasurer final : public TextMeasurer {
public:
  QSizeF lineSize(const QString &text, const NorvaneTextStyle &style, double scaler = 1.0) const override {
    if (text.isEmpty())
      return {0, 0};
    const double size = style.size * scaler;
    return {text.size() * size * 0.5, size * style.height};
  }

  QSizeF wrappedSize(const QString &text, const NorvaneTextStyle &style, double maxWidth, int maxLines = 0,
                     double scaler = 1.0) const override {
    if (text.isEmpty())
      return {0, 0};
    const double size = style.size * scaler;
    const double glyph = size * 0.5;
    const int perLine = std::max(1, int(std::floor(maxWidth / glyph + 1e-9)));
    int lines = 0;
    int used = 0; // characters on the current line
    double widest = 0;
    const auto endLine = [&] {
      widest = std::max(widest, used * glyph);
      ++lines;
      used = 0;
    };
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      int len = int(word.size());
      if (used > 0 && used + 1 + len > perLine)
        endLine();
      else if (used > 0)
        ++used;
      while (len > perLine) {
        used = perLine;
        endLine();
        len -= perLine;
      }
      used += len;
    }
    if (used > 0)
      endLine();
    if (maxLines > 0)
      lines = std::min(lines, maxLines);
    return {widest, lines * size * style.height};
  }
};
