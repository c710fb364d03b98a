#pragma once
// Contrast as readers need it: the WCAG ratio between a text's (or an icon's) colour and
// what is actually drawn behind it in the window, measured on a grab of the window.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <cmath>

namespace Contrast {

inline double channel(double c) {
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline double luminance(const QColor &c) {
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double ratio(const QColor &a, const QColor &b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A colour with alpha as it shows over an opaque background.
inline QColor over(const QColor &top, const QColor &below) {
  const double a = top.alphaF();
  return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)),
                          float(top.greenF() * a + below.greenF() * (1 - a)),
                          float(top.blueF() * a + below.blueF() * (1 - a)));
}

// The colour most of the area shows: what lies behind a text, whose strokes cover far less
// than its box.
inline QColor behind(const QImage &image, const QRect &area) {
  QHash<QRgb, int> counts;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); y += 1)
    for (int x = inside.left(); x <= inside.right(); x += 1)
      ++counts[image.pixel(x, y) | 0xff000000u];
  QRgb best = 0xff000000u;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      best = it.key();
    }
  return QColor::fromRgb(best);
}

} // namespace Contrast
