/*
 * Fits a page's picture into the stage, keeping its shape and centring it, and places the band
 * with the page's words along that picture's top or bottom edge. The draws method decides whether
 * any band is drawn at all.
 */
#include "features/tale/picture_line.h"

#include <algorithm>

bool PictureLine::draws() const {
  return !text.trimmed().isEmpty() && stageSize.width() > 0 && stageSize.height() > 0;
}

QRectF PictureLine::_pictureRect(const QSizeF &stage, const std::optional<QSizeF> &media) {
  if (!media || !(media->width() > 0) || !(media->height() > 0))
    return QRectF(QPointF(0, 0), stage);
  // The smaller ratio makes the picture fit both ways: a 1600×900 picture on an 800×800 stage gets
  // min(0.5, 0.89) = 0.5, so it is 800×450 at top 175.
  const double scale = std::min(stage.width() / media->width(), stage.height() / media->height());
  const double width = media->width() * scale, height = media->height() * scale;
  const double left = (stage.width() - width) / 2, top = (stage.height() - height) / 2;
  return QRectF(left, top, width, height);
}

QRectF PictureLine::bandRect(double bandHeight) const {
  const QRectF picture = _pictureRect(stageSize, mediaSize);
  const double top = atTop ? picture.top() : picture.bottom() - bandHeight;
  return QRectF(picture.left(), top, picture.width(), bandHeight);
}
