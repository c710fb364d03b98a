/*
 * Compresses a four-byte-per-pixel BGRX frame to JPEG with libjpeg-turbo at quality 90 and 4:2:0
 * subsampling, copying the result into a QByteArray.
 */
#include "host/media/jpeg_encoder.h"

#include <turbojpeg.h>

#include <limits>

namespace media {

namespace {
// The quality and chroma subsampling a JPEG encoder uses when given no options.
constexpr int kQuality = 90;
} // namespace

bool encodeJpeg(const uint8_t *pixels, size_t size, uint32_t width, uint32_t height, QByteArray &bytes) {
  bytes.clear();
  // The 65535 limit keeps width*4 and the int casts in range; size must hold at least
  // width*height*4 bytes, e.g. 640 × 480 needs 1228800.
  if (!pixels || width == 0 || height == 0 || width > 65535 || height > 65535 ||
      size < size_t(width) * height * 4)
    return false;
  tjhandle handle = tjInitCompress();
  if (!handle)
    return false;
  unsigned char *jpeg = nullptr;
  unsigned long jpegSize = 0;
  const int ret = tjCompress2(handle, pixels, int(width), int(width) * 4, int(height), TJPF_BGRX, &jpeg, &jpegSize,
                              TJSAMP_420, kQuality, 0);
  bool ok = ret == 0 && jpeg && jpegSize > 0 && jpegSize <= unsigned(std::numeric_limits<int>::max());
  if (ok)
    bytes = QByteArray(reinterpret_cast<const char *>(jpeg), qsizetype(jpegSize));
  // The library's buffer is freed on both success and failure.
  tjFree(jpeg);
  tjDestroy(handle);
  return ok;
}

} // namespace media
