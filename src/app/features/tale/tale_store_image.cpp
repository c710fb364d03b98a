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

// Writes the frame through Qt's image writer into a byte array; a negative quality keeps the
// writer's default. The buffer's scope ends before the bytes are checked, and a failed open, a
// failed write or an empty result all answer none.
std::optional<QByteArray> encodeFrame(const QImage &frame, const char *format, int quality) {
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

// maxSide is passed on as the target width, so the height follows the aspect ratio: a 1000x2000
// picture with maxSide 200 comes out 200x400. PNG keeps any transparency; any exception answers
// none.
std::optional<QByteArray> shrinkImageBytes(const QByteArray &bytes, int maxSide) {
  try {
    const std::optional<UprightFrame> decoded = decodeUprightAt(bytes, maxSide);
    if (!decoded)
      return std::nullopt;
    return encodeFrame(decoded->frame, "png", -1);
  } catch (...) {
    return std::nullopt;
  }
}

// The same scaling as shrinkImageBytes, but encoded as JPEG at quality 85, with transparent pixels
// first painted over white.
std::optional<QByteArray> jpegImageBytes(const QByteArray &bytes, int maxSide) {
  try {
    std::optional<UprightFrame> decoded = decodeUprightAt(bytes, maxSide);
    if (!decoded)
      return std::nullopt;
    std::optional<QImage> frame = std::move(decoded->frame);
    if (frame->hasAlphaChannel()) {
      // JPEG keeps no transparency; what was see-through shows the card's light ground.
      QImage flat(frame->size(), QImage::Format_RGB32);
      flat.fill(Qt::white);
      QPainter painter(&flat);
      painter.drawImage(0, 0, *frame);
      painter.end();
      frame = std::move(flat);
    }
    return encodeFrame(*frame, "jpeg", 85);
  } catch (...) {
    return std::nullopt;
  }
}

// The orientation callback is asked only when the decoder reports no transformation of its own, so
// a turn is never applied twice. Values outside 1 to 8 fall back to 1.
std::optional<UprightFrame> decodeUprightAt(const QByteArray &bytes, int width,
                                            const std::function<int()> &orientationIfUnturned) {
  if (bytes.size() < 8 || width <= 0)
    return std::nullopt;
  try {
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
    const QImageIOHandler::Transformations byDecoder = reader.transformation();
    int orientation = 1;
    if (byDecoder == QImageIOHandler::TransformationNone && orientationIfUnturned)
      orientation = orientationIfUnturned();
    if (orientation < 1 || orientation > 8)
      orientation = 1;
    // Orientations 5 to 8 include a quarter turn, so width and height swap.
    const bool turned = byDecoder.testFlag(QImageIOHandler::TransformationRotate90) || orientation >= 5;
    const QSize upright = turned ? stored.transposed() : stored;
    // Worked example: stored 4000x3000 with orientation 6 and width 300 gives upright 3000x4000,
    // height round(4000*300/3000) = 400. The reader is then asked for 400x300, and the turn yields
    // 300x400.
    const qint64 height =
        std::max<qint64>(1, std::llround(double(upright.height()) * width / upright.width()));
    // Checked in 64 bits before the cast to int.
    if (qint64(width) * height > kImagePixelBudget || height > INT_MAX)
      return std::nullopt;
    const QSize target(width, int(height));
    // The scaled size applies before the picture is turned upright.
    reader.setScaledSize(turned ? target.transposed() : target);
    QImage frame = reader.read();
    if (frame.isNull())
      return std::nullopt;
    if (orientation != 1)
      frame = turnedUpright(frame, orientation);
    if (frame.isNull())
      return std::nullopt;
    // The second member is the full-size upright size, not the scaled one.
    return UprightFrame{std::move(frame), upright};
  } catch (...) {
    return std::nullopt;
  }
}

// Maps orientation values 2 to 8 to mirrors and quarter turns; 1 and any other value return the
// image unchanged.
QImage turnedUpright(const QImage &stored, int orientation) {
  switch (orientation) {
  case 2:
    return stored.mirrored(true, false);
  case 3:
    return stored.mirrored(true, true);
  case 4:
    return stored.mirrored(false, true);
  case 5: // transposed: a quarter turn clockwise, then mirrored
    return stored.transformed(QTransform().rotate(90)).mirrored(true, false);
  case 6:
    return stored.transformed(QTransform().rotate(90));
  case 7: // transverse: a quarter turn clockwise, then flipped
    return stored.transformed(QTransform().rotate(90)).mirrored(false, true);
  case 8:
    // A three-quarter turn clockwise, which is a quarter turn counterclockwise.
    return stored.transformed(QTransform().rotate(270));
  default:
    return stored;
  }
}
