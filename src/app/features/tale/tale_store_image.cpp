// The image scaler behind thumbnails, stills and photo preparation.

#include "features/tale/tale_image.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The first frame decoded at a width of maxSide, upright; none as shrinkImageBytes says.
std::optional<QImage> scaledFrame(const QByteArray &bytes, int maxSide) {
  if (bytes.size() < 8 || maxSide <= 0)
    return std::nullopt;
  QBuffer input;
  input.setData(bytes);
  if (!input.open(QIODevice::ReadOnly))
    return std::nullopt;
  QImageReader reader(&input);
  // Pixels come out upright, so callers may mark the result's orientation as normal.
  reader.setAutoTransform(true);
  const QSize stored = reader.size();
  if (!stored.isValid() || stored.width() <= 0 || stored.height() <= 0)
    return std::nullopt;
  // A small file can claim a huge picture: refuse before anything is allocated.
  if (qint64(stored.width()) * stored.height() > kImagePixelBudget)
    return std::nullopt;
  const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
  const QSize upright = turned ? stored.transposed() : stored;
  const qint64 height =
      std::max<qint64>(1, std::llround(double(upright.height()) * maxSide / upright.width()));
  if (qint64(maxSide) * height > kImagePixelBudget || height > INT_MAX)
    return std::nullopt;
  const QSize target(maxSide, int(height));
  // The scaled size applies before the orientation is turned upright.
  reader.setScaledSize(turned ? target.transposed() : target);
  QImage frame = reader.read();
  if (frame.isNull())
    return std::nullopt;
  return frame;
}

std::optional<QByteArray> encoded(const QImage &frame, const char *format, int quality) {
  QByteArray out;
  {
    QBuffer output(&out);
    if (!output.open(QIODevice::WriteOnly))
      return std::nullopt;
    QImageWriter writer(&output, format);
    if (quality >= 0)
      writer.setQuality(quality);
    if (!writer.write(frame))
      return std::nullopt;
  }
  if (out.isEmpty())
    return std::nullopt;
  return out;
}

} // namespace

std::optional<QByteArray> shrinkImageBytes(const QByteArray &bytes, int maxSide) {
  try {
    const std::optional<QImage> frame = scaledFrame(bytes, maxSide);
    if (!frame)
      return std::nullopt;
    return encoded(*frame, "png", -1);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<QByteArray> jpegImageBytes(const QByteArray &bytes, int maxSide) {
  try {
    std::optional<QImage> frame = scaledFrame(bytes, maxSide);
    if (!frame)
      return std::nullopt;
    if (frame->hasAlphaChannel()) {
      // JPEG keeps no transparency; what was see-through shows the card's light ground.
      QImage flat(frame->size(), QImage::Format_RGB32);
      flat.fill(Qt::white);
      QPainter painter(&flat);
      painter.drawImage(0, 0, *frame);
      painter.end();
      frame = std::move(flat);
    }
    return encoded(*frame, "jpeg", 85);
  } catch (...) {
    return std::nullopt;
  }
}
