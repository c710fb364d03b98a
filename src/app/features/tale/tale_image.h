#pragma once
// The image scaler behind thumbnails, covers, stills and photo preparation.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <functional>
#include <optional>

// Decodes image bytes at a width of maxSide pixels (height in proportion, first frame)
// and encodes the result as PNG. None for fewer than 8 bytes, maxSide <= 0, an image
// that cannot be decoded, or one whose source or target size is over the pixel budget.
std::optional<QByteArray> shrinkImageBytes(const QByteArray &bytes, int maxSide = 128);
// The same picture as a JPEG (transparent parts over white): the compression that
// thumbnails, covers and stills use, many times faster to encode than PNG.
std::optional<QByteArray> jpegImageBytes(const QByteArray &bytes, int maxSide = 128);
// A frame encoded in an image format ("png", "jpeg") at a writer quality (0-100; below 0
// the format's default); none when the writer fails or writes nothing.
std::optional<QByteArray> encodeFrame(const QImage &frame, const char *format, int quality = -1);
// Largest number of pixels decoded, for the source picture and for the result.
constexpr qint64 kImagePixelBudget = 64LL * 1024 * 1024;

// A picture decoded upright at a width, and its upright size at full scale.
struct UprightFrame {
  QImage frame;
  QSize upright;
};
// Decodes the first frame upright at a width (height in proportion); none as
// shrinkImageBytes says. The decoder turns a JPEG by its EXIF orientation itself but reads
// none from other kinds: for those, orientationIfUnturned (when given) names the EXIF
// orientation (1-8) to apply.
std::optional<UprightFrame> decodeUprightAt(const QByteArray &bytes, int width,
                                            const std::function<int()> &orientationIfUnturned = {});
// Pixels stored under an EXIF orientation (1-8), turned upright.
QImage turnedUpright(const QImage &stored, int orientation);
