/*
 * Gets a video's first frame as JPEG bytes: the reader decodes the first video stream to 32-bit
 * frames, the first read that yields a sample supplies the frame, its rows are repacked without
 * stride padding, and the buffer is JPEG-encoded.
 */
#include "host/media/video_still.h"

#include "host/media/jpeg_encoder.h"
#include "host/media/media_frames.h"
#include "host/media/media_source_reader.h"

#include <vector>

namespace media {

namespace {
constexpr int kMaxReads = 60;
}

bool extractVideoStill(const QString &path, QByteArray &bytes) {
  bytes.clear();
  auto reader = MediaSourceReader::open(path);
  if (!reader)
    return false;
  VideoType type;
  if (!reader->nativeVideoType(type) || type.width == 0 || type.height == 0)
    return false;
  if (!reader->setVideoOutputRgb32())
    return false;
  const int64_t stride = reader->defaultStride();

  ReadResult read;
  for (int reads = 0;; ++reads) {
    // The read cap keeps files that keep yielding nothing from looping forever.
    if (reads == kMaxReads)
      return false;
    read = reader->readSample(MediaSourceReader::FirstVideoStream);
    if (!read.ok)
      return false;
    if (read.hasSample)
      break;
    if (read.endOfStream)
      return false;
  }

  // Four bytes per pixel with no padding, so 640x480 needs 1,228,800 bytes.
  std::vector<uint8_t> pixels(size_t(type.width) * type.height * 4, 0);
  if (!copyFrameRows(read.sample.data, read.sample.size, stride, type.width, type.height, pixels.data(),
                     pixels.size()))
    return false;
  return encodeJpeg(pixels.data(), pixels.size(), type.width, type.height, bytes);
}

} // namespace media
