/*
 * Pixel routines with no shared state. outputSize picks the transcoder's target size, and
 * sourceBytesNeeded checks a 32-bit frame buffer whose stride may be negative. copyFrameRows and
 * scaleFrameNearest turn such a buffer into packed top-down rows, and scaling hands the equal-size
 * case to the plain copy. samplePlane works on one 8-bit plane and combines a quarter-turn
 * rotation with nearest-neighbour scaling through source column and row tables built once per
 * call. Each writer checks its pointers and both buffer sizes before it writes, so a false result
 * leaves dst untouched.
 */
#include "host/media/media_frames.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace media {

FrameSize outputSize(uint32_t sourceWidth, uint32_t sourceHeight) {
  // A zero side becomes 2 so the result is never empty.
  uint32_t w = sourceWidth == 0 ? 2 : sourceWidth;
  uint32_t h = sourceHeight == 0 ? 2 : sourceHeight;
  const double m = static_cast<double>(w > h ? w : h);
  // Both sides are scaled by the same factor and truncated, e.g. 3840x2160 gives m = 3840, so w =
  // 1920 and h = 1080.
  if (m > 1920.0) {
    w = static_cast<uint32_t>(1920.0 / m * w);
    h = static_cast<uint32_t>(1920.0 / m * h);
  }
  // Clearing the low bit rounds down to even, e.g. 1081 becomes 1080; a side of 1 would become 0,
  // which the clamps below raise to 2.
  w &= ~1u;
  h &= ~1u;
  if (w < 2)
    w = 2;
  if (h < 2)
    h = 2;
  return {w, h};
}

size_t sourceBytesNeeded(int64_t stride, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0)
    return 0;
  const uint64_t rowBytes = uint64_t(width) * 4;
  // The magnitude of a negative stride is taken as -(stride + 1) + 1 so that INT64_MIN is never
  // negated directly, e.g. stride -8 gives 7 + 1 = 8.
  const uint64_t pitch = stride < 0 ? uint64_t(-(stride + 1)) + 1 : uint64_t(stride);
  // Capping the pitch at 32 bits keeps pitch * (height - 1) inside 64 bits, because height is also
  // 32-bit.
  if (pitch < rowBytes || pitch > std::numeric_limits<uint32_t>::max())
    return 0;
  // The last row only needs its pixels, not a whole pitch.
  const uint64_t need = pitch * (height - 1) + rowBytes;
  // Guards only where size_t is narrower than 64 bits. Example: width 10, stride 48, height 3
  // gives rowBytes 40 and need 48 * 2 + 40 = 136.
  if (need > std::numeric_limits<size_t>::max())
    return 0;
  return static_cast<size_t>(need);
}

namespace {
// Start of source row r (0 is the top row) given the buffer start.
inline const uint8_t *sourceRow(const uint8_t *src, int64_t stride, uint32_t height, uint32_t r) {
  // A negative stride keeps its rows bottom-up, so row r sits (height - 1 - r) pitches from the
  // start, e.g. height 3 puts row 0 at 2 * pitch.
  if (stride >= 0)
    return src + uint64_t(r) * uint64_t(stride);
  const uint64_t pitch = uint64_t(-stride);
  return src + uint64_t(height - 1 - r) * pitch;
}

// Destination frames are packed 4-byte pixels with no row padding.
bool fits(uint64_t w, uint64_t h, size_t size) {
  return w * h * 4 <= size;
}
} // namespace

bool copyFrameRows(const uint8_t *src, size_t srcSize, int64_t stride, uint32_t width, uint32_t height,
                   uint8_t *dst, size_t dstSize) {
  const size_t need = sourceBytesNeeded(stride, width, height);
  // A zero need also covers a zero width or height and a stride too small for the width, so none
  // of these ever copies.
  if (!src || !dst || need == 0 || srcSize < need || !fits(width, height, dstSize))
    return false;
  const size_t rowBytes = size_t(width) * 4;
  // Only rowBytes of each source row are copied, so the source padding is dropped and output rows
  // always run top-down whatever the sign of the stride.
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(dst + size_t(y) * rowBytes, sourceRow(src, stride, height, y), rowBytes);
  return true;
}

bool scaleFrameNearest(const uint8_t *src, size_t srcSize, int64_t stride, uint32_t srcWidth,
                       uint32_t srcHeight, uint8_t *dst, size_t dstSize, uint32_t outWidth,
                       uint32_t outHeight) {
  const size_t need = sourceBytesNeeded(stride, srcWidth, srcHeight);
  if (!src || !dst || need == 0 || srcSize < need || outWidth == 0 || outHeight == 0 ||
      !fits(outWidth, outHeight, dstSize))
    return false;
  // Same size needs no sampling, so the faster row copy takes over.
  if (outWidth == srcWidth && outHeight == srcHeight)
    return copyFrameRows(src, srcSize, stride, srcWidth, srcHeight, dst, dstSize);
  // Source column of every output column, worked out once per frame.
  std::vector<uint32_t> columns(outWidth);
  // The source column is floor(x * srcWidth / outWidth) in 64 bits, e.g. 4 to 2 columns picks 0
  // and 2, and 2 to 4 columns picks 0, 0, 1, 1.
  for (uint32_t x = 0; x < outWidth; ++x)
    columns[x] = static_cast<uint32_t>(uint64_t(x) * srcWidth / outWidth);
  const size_t outRow = size_t(outWidth) * 4;
  for (uint32_t y = 0; y < outHeight; ++y) {
    // The rows follow the same floor mapping as the columns; each output row reads one whole
    // source row.
    const auto r = static_cast<uint32_t>(uint64_t(y) * srcHeight / outHeight);
    const uint8_t *in = sourceRow(src, stride, srcHeight, r);
    uint8_t *out = dst + size_t(y) * outRow;
    for (uint32_t x = 0; x < outWidth; ++x)
      std::memcpy(out + size_t(x) * 4, in + size_t(columns[x]) * 4, 4);
  }
  return true;
}

bool samplePlane(const Plane &src, int turns, uint8_t *dst, int64_t dstPitch, uint32_t outWidth,
                 uint32_t outHeight) {
  // Any turn count is folded into 0..3, e.g. -1 gives ((-1 % 4) + 4) % 4 = 3 and 5 gives 1.
  turns = ((turns % 4) + 4) % 4;
  if (!src.data || !dst || src.width == 0 || src.height == 0 || outWidth == 0 || outHeight == 0 ||
      src.pitch < int64_t(src.width) || dstPitch < int64_t(outWidth))
    return false;
  const bool sideways = turns % 2 == 1;
  // An odd turn swaps the sides, so the tables map into the picture as shown and not as stored.
  const uint64_t shownW = sideways ? src.height : src.width;
  const uint64_t shownH = sideways ? src.width : src.height;
  // Source column and row of the turned picture for every output column and row.
  std::vector<uint32_t> cols(outWidth), rows(outHeight);
  for (uint32_t x = 0; x < outWidth; ++x)
    cols[x] = static_cast<uint32_t>(uint64_t(x) * shownW / outWidth);
  for (uint32_t y = 0; y < outHeight; ++y)
    rows[y] = static_cast<uint32_t>(uint64_t(y) * shownH / outHeight);
  const auto at = [&](uint32_t x, uint32_t y) { return src.data[int64_t(y) * src.pitch + x]; };
  // Without a turn the rows stay contiguous; when the widths match, the column table is the
  // identity (x * W / W = x), so memcpy replaces it.
  if (turns == 0) {
    const bool sameWidth = shownW == outWidth;
    for (uint32_t y = 0; y < outHeight; ++y) {
      const uint8_t *in = src.data + int64_t(rows[y]) * src.pitch;
      uint8_t *out = dst + int64_t(y) * dstPitch;
      if (sameWidth) {
        std::memcpy(out, in, outWidth);
        continue;
      }
      for (uint32_t x = 0; x < outWidth; ++x)
        out[x] = in[cols[x]];
    }
    return true;
  }
  // Turned pictures read across the source's rows: tiles keep both sides in cache.
  const uint32_t w = src.width, h = src.height;
  // 64x64 output tiles bound the source rows touched at once, because a turned read walks down
  // source columns.
  constexpr uint32_t tile = 64;
  for (uint32_t ty = 0; ty < outHeight; ty += tile)
    for (uint32_t tx = 0; tx < outWidth; tx += tile) {
      const uint32_t yEnd = std::min(outHeight, ty + tile), xEnd = std::min(outWidth, tx + tile);
      for (uint32_t y = ty; y < yEnd; ++y) {
        uint8_t *out = dst + int64_t(y) * dstPitch;
        const uint32_t sy = rows[y];
        for (uint32_t x = tx; x < xEnd; ++x) {
          const uint32_t sx = cols[x];
          // Shown (sx, sy) in the stored picture, for a clockwise turn.
          switch (turns) {
          // For one clockwise turn, shown (sx, sy) is stored (sy, h - 1 - sx): with w = 4 and h =
          // 2, shown (0, 0) is stored (0, 1), the bottom-left corner.
          case 1:
            out[x] = at(sy, h - 1 - sx);
            break;
          // Half a turn reverses both axes.
          case 2:
            out[x] = at(w - 1 - sx, h - 1 - sy);
            break;
          // For three turns, shown (0, 0) is stored (w - 1, 0), the top-right corner.
          default:
            out[x] = at(w - 1 - sy, sx);
            break;
          }
        }
      }
    }
  return true;
}

} // namespace media
