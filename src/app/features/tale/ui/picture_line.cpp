/*
 * Sizes and paints the half-transparent band that carries a page's words over its picture. One
 * font (size 16, weight 600) is used both to measure the words and to draw them, so the drawn
 * words fit the measured band. PictureLineView keeps the text, media size and top flag, and builds
 * a PictureLine from them with its own size as the stage.
 */
#include "features/tale/ui/picture_line.h"

#include "shared/theme/ui/norvane_theme_style.h"

#include <QPainter>
#include <QTextDocument>
#include <QTextOption>

namespace {
QFont lineFont() {
  NorvaneTextStyle style;
  style.family = NorvaneTheme::fontFamily();
  style.size = 16;
  style.weight = 600;
  return NorvaneStyle::font(style);
}

QRectF textBounds(const QString &text, double width) {
  QFontMetricsF metrics(lineFont());
  // The width is kept at 1 or more and the height is effectively unbounded, so only word wrapping
  // decides the returned height.
  return metrics.boundingRect(QRectF(0, 0, qMax(1.0, width), 1e6), Qt::AlignHCenter | Qt::TextWordWrap, text);
}
} // namespace

namespace PictureLineDrawing {

QRectF band(const PictureLine &line) {
  if (!line.draws())
    return {};
  const QRectF picture = PictureLine::_pictureRect(line.stageSize, line.mediaSize);
  const QString text = line.text.trimmed();
  const double height = textBounds(text, picture.width() - 2 * kPadX).height() + 2 * kPadY;
  return line.bandRect(height);
}

void paint(QPainter &p, const PictureLine &line, const NorvaneTheme &theme) {
  const QRectF rect = band(line);
  if (rect.isEmpty())
    return;
  // Saved and restored because the stage passes in its own painter, whose font, pen and state must
  // come back unchanged.
  p.save();
  QColor veil = theme.colorScheme.surface;
  veil.setAlphaF(0.5f);
  p.fillRect(rect, veil);
  p.setFont(lineFont());
  p.setPen(theme.colorScheme.onSurface);
  p.drawText(rect.adjusted(kPadX, kPadY, -kPadX, -kPadY), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap,
             line.text.trimmed());
  p.restore();
}

} // namespace PictureLineDrawing

PictureLineView::PictureLineView(QWidget *parent) : QWidget(parent) {
  // Taps pass through to the stage underneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void PictureLineView::setLine(QString text, std::optional<QSizeF> mediaSize, bool atTop) {
  _text = std::move(text);
  _mediaSize = mediaSize;
  _atTop = atTop;
  update();
}

PictureLine PictureLineView::line() const { return PictureLine{_text, QSizeF(size()), _mediaSize, _atTop}; }

void PictureLineView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  PictureLineDrawing::paint(p, line(), NorvaneStyle::themeOf(this));
}
