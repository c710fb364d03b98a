#include "features/reader/fit_message_text.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinSize = 12;

NorvaneTextStyle atSize(NorvaneTextStyle style, double size) {
  style.size = size;
  return style;
}

} // namespace

bool _looksLikeFewGlyphs(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty())
    return false;
  if (std::any_of(t.begin(), t.end(), [](QChar c) { return c.isSpace(); }))
    return false;
  return t.toUcs4().size() < 9;
}

bool _allWordsFitWidth(const TextMeasurer &measurer, const NorvaneTextStyle &style, const QString &text,
                       double scaler, double W) {
  static const QRegularExpression space(QStringLiteral("\\s+"));
  const QStringList words = text.split(space, Qt::SkipEmptyParts);
  for (const QString &w : words) {
    const QString word = w.trimmed();
    if (word.isEmpty())
      continue;
    if (measurer.lineSize(word, style, scaler > 0 ? scaler : 1.0).width() > 0.98 * W)
      return false;
  }
  return true;
}

namespace {

// The page's distinct words by their width at a reference size, widest first. Widths grow
// with the font size almost in proportion, so at any size only the words that could still
// be too wide are measured again; the search then measures a few words per step, not all.
class WordWidths {
public:
  WordWidths(const TextMeasurer &measurer, const NorvaneTextStyle &style, const QString &text, double scaler)
      : _measurer(measurer), _style(style), _scaler(scaler > 0 ? scaler : 1.0) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QSet<QString> seen;
    const NorvaneTextStyle ref = atSize(_style, kReference);
    for (const QString &w : text.split(space, Qt::SkipEmptyParts)) {
      const QString word = w.trimmed();
      if (word.isEmpty() || seen.contains(word))
        continue;
      seen.insert(word);
      _words.append({word, _measurer.lineSize(word, ref, _scaler).width()});
    }
    std::sort(_words.begin(), _words.end(), [](const Word &a, const Word &b) { return a.width > b.width; });
  }

  // Same answer as _allWordsFitWidth at this size.
  bool allFit(double size, double W) const {
    const double limit = 0.98 * W;
    const NorvaneTextStyle sized = atSize(_style, size);
    for (const Word &w : _words) {
      // Words this much narrower than the limit fit whatever the rounding at this size.
      if (w.width * size / kReference * kSlack < limit)
        return true;
      if (_measurer.lineSize(w.text, sized, _scaler).width() > limit)
        return false;
    }
    return true;
  }

private:
  static constexpr double kReference = 100;
  static constexpr double kSlack = 1.25;
  struct Word {
    QString text;
    double width;
  };
  const TextMeasurer &_measurer;
  NorvaneTextStyle _style;
  double _scaler;
  QList<Word> _words;
};

bool fitsAt(const TextMeasurer &measurer, bool few, const NorvaneTextStyle &style, const QString &text,
            double scaler, double size, double H, double W, const WordWidths &words) {
  const NorvaneTextStyle sized = atSize(style, size);
  // The laid-out width is that of the widest line, so a short word can pass the 95 % test.
  const QSizeF laid = measurer.wrappedSize(text, sized, W, 0, scaler);
  if (laid.width() > W + 1 || laid.height() > H + 0.5)
    return false;
  // A short word must fit whole as well: wrapping would otherwise split it across lines.
  if (few && laid.width() > 0.95 * W)
    return false;
  return words.allFit(size, W);
}

} // namespace

bool _fits(const TextMeasurer &measurer, bool few, const NorvaneTextStyle &style, const QString &text,
           double scaler, double size, double H, double W) {
  return fitsAt(measurer, few, style, text, scaler, size, H, W, WordWidths(measurer, style, text, scaler));
}

double _largestFittingFontSize(const TextMeasurer &measurer, const NorvaneTextStyle &style,
                               const QString &text, double scaler, double H, double W) {
  const double lh = style.height > 0 ? style.height : 1.15;
  if (H < lh * kMinSize)
    return kMinSize;
  const double cap = H / lh;
  double hi = std::max(cap, 13.0);
  const bool few = _looksLikeFewGlyphs(text);
  if (few) {
    hi = std::min(hi, W * 0.85);
    hi = std::min(hi, 0.88 * H);
  }
  const WordWidths words(measurer, style, text, scaler);
  const auto fits = [&](double size) {
    return fitsAt(measurer, few, style, text, scaler, size, H, W, words);
  };
  if (!fits(kMinSize))
    return kMinSize;
  double lo = kMinSize;
  for (int i = 0; i < 28; ++i) {
    const double mid = (lo + hi) / 2;
    if (fits(mid))
      lo = mid;
    else
      hi = mid;
  }
  for (int i = 0; i < 12; ++i) {
    if (fits(lo))
      break;
    lo = std::max(lo * 0.97, kMinSize);
  }
  lo = few ? std::max(lo * 0.85, kMinSize) : std::max(lo * 0.96, kMinSize);
  return lo <= cap ? lo : std::max(cap, kMinSize);
}

FitMessageText::Fitted FitMessageText::fit(const TextMeasurer &measurer, const QRectF &box,
                                           double scaler) const {
  Fitted out;
  if (text.isEmpty() || !(box.width() > 0) || !(box.height() > 0) || !std::isfinite(box.width()) ||
      !std::isfinite(box.height()))
    return out;
  const double factor = std::clamp(heightFactor, 0.5, 1.0);
  NorvaneTextStyle s = style;
  if (!(s.height > 0))
    s.height = 1.15;
  out.fontSize = std::max(
      _largestFittingFontSize(measurer, s, text, scaler, box.height() * factor, box.width()), minFontSize);
  const QSizeF laid = measurer.wrappedSize(text, atSize(s, out.fontSize), box.width(), 0, scaler);
  const double h = laid.height();
  out.textRect = QRectF(box.left(), box.top() + (box.height() - h) / 2, box.width(), h);
  return out;
}
