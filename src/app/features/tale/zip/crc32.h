#pragma once
// CRC-32 of ZIP entries (the zlib polynomial). Media entries are hundreds of MiB, so on
// x86-64 processors with carry-less multiplication the bulk is folded 64 bytes at a
// time; the rest, and other processors, use zlib.

#include <QtGlobal>

namespace TaleZip {

// crc of the bytes so far (0 to start), continued over data.
quint32 crc32Update(quint32 crc, const char *data, qint64 length);

} // namespace TaleZip
