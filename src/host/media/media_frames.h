#pragma once
// Pixel helpers shared by the still and the transcoder. Frames are 32-bit pixels (blue,
// green, red, fourth byte in memory order). A source stride is signed: a negative stride
// means the rows are stored bottom-up, so row 0 is the last row in memory.

#include <cstddef>
#include <cstdint>

namespace media {

struct FrameSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const FrameSize &) const = default;
};

// The transcoder's output size: the longer side at most 1920, both sides even, at least 2.
FrameSize outputSize(uint32_t sourceWidth, uint32_t sourceHeight);

// Bytes a source frame must hold for width x height pixels at this stride; 0 when the
// stride is too small for the width or the numbers overflow.
size_t sourceBytesNeeded(int64_t stride, uint32_t width, uint32_t height);

// Copies a source frame into dst (width x height x 4 bytes, rows top-down, no padding).
// Fails without writing when either buffer is too small for the frame.
bool copyFrameRows(const uint8_t *src, size_t srcSize, int64_t stride, uint32_t width, uint32_t height,
                   uint8_t *dst, size_t dstSize);

// Nearest-neighbour scaling of a source frame into dst (outWidth x outHeight x 4 bytes,
// rows top-down, no padding). Fails without writing when either buffer is too small.
bool scaleFrameNearest(const uint8_t *src, size_t srcSize, int64_t stride, uint32_t srcWidth,
                       uint32_t srcHeight, uint8_t *dst, size_t dstSize, uint32_t outWidth,
                       uint32_t outHeight);

// One plane of 8-bit samples (a luma or chroma plane of a 4:2:0 picture), read through a
// clockwise turn of `turns` quarter turns and scaled nearest-neighbour: output sample
// (x, y) is the turned source's sample (floor(x * W / outWidth), floor(y * H / outHeight)),
// where W x H is the source as turned. Fails without writing when a pitch is too small.
struct Plane {
  const uint8_t *data = nullptr;
  int64_t pitch = 0; // bytes from one row to the next, at least the width
  uint32_t width = 0;
  uint32_t height = 0;
};
bool samplePlane(const Plane &src, int turns, uint8_t *dst, int64_t dstPitch, uint32_t outWidth,
                 uint32_t outHeight);

} // namespace media
