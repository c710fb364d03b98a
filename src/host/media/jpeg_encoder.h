#pragma once
// JPEG encoding of a still frame.

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace media {

// pixels: width x height x 4 bytes (blue, green, red, fourth byte), rows top-down, no
// padding. False when the buffer is too small or the encoder fails.
bool encodeJpeg(const uint8_t *pixels, size_t size, uint32_t width, uint32_t height, QByteArray &bytes);

} // namespace media
