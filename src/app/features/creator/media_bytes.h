/*
 * Reads and writes unsigned integers of 2, 4 and 8 bytes in either byte order over raw media
 * bytes, with fits() as the guard readers pass first.
 */
#pragma once
// Bounds-checked number reading and writing for the media cleaners. Positions are 64-bit
// so that offsets read from a file cannot wrap around when added up.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace media_clean {

// Compares length with the room left instead of adding position and length, so huge offsets from a
// file cannot overflow; a zero length at the very end fits.
inline bool fits(QByteArrayView bytes, qint64 position, qint64 length) {
  return position >= 0 && length >= 0 && position <= qint64(bytes.size()) &&
         length <= qint64(bytes.size()) - position;
}

inline quint8 byteAt(QByteArrayView bytes, qint64 position) {
  return quint8(bytes[qsizetype(position)]);
}

// Callers check fits() first.
inline quint32 u16(QByteArrayView b, qint64 p, bool little) {
  // Example: bytes 12 34 read little-endian give 0x3412 and big-endian 0x1234.
  const quint32 x = byteAt(b, p), y = byteAt(b, p + 1);
  return little ? (x | y << 8) : (x << 8 | y);
}
inline quint32 u32(QByteArrayView b, qint64 p, bool little) {
  // Built from two u16 reads whose order follows the byte order, so bytes 01 02 03 04 give
  // 0x01020304 big-endian and 0x04030201 little-endian.
  const quint32 lo = u16(b, little ? p : p + 2, little), hi = u16(b, little ? p + 2 : p, little);
  return hi << 16 | lo;
}
inline quint64 u64be(QByteArrayView b, qint64 p) {
  return quint64(u32(b, p, false)) << 32 | u32(b, p + 4, false);
}

// The put functions append and grow the array; the set functions overwrite bytes already present
// at p.
inline void put16be(QByteArray &out, quint32 v) {
  out.append(char(v >> 8 & 0xFF)).append(char(v & 0xFF));
}
inline void put32be(QByteArray &out, quint32 v) {
  put16be(out, v >> 16);
  put16be(out, v & 0xFFFF);
}
inline void put16le(QByteArray &out, quint32 v) {
  out.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF));
}
inline void put32le(QByteArray &out, quint32 v) {
  put16le(out, v & 0xFFFF);
  put16le(out, v >> 16);
}
inline void set32be(QByteArray &out, qint64 p, quint32 v) {
  for (int i = 0; i < 4; ++i)
    out[qsizetype(p + i)] = char(v >> (24 - 8 * i) & 0xFF);
}
inline void set64be(QByteArray &out, qint64 p, quint64 v) {
  set32be(out, p, quint32(v >> 32));
  set32be(out, p + 4, quint32(v & 0xFFFFFFFFu));
}

} // namespace media_clean
