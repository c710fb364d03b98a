#pragma once
// The content of one entry of an archive: whole in memory, or streamed to a file.
// Inflation stops at the entry's declared size, and the CRC-32 and the length are
// checked against the directory; a mismatch is a ZipFormatError.

#include "features/tale/zip/zip_file.h"

namespace TaleZip {

// The uncompressed bytes of the entry (data at dataOffset, see zipDataOffset).
QByteArray readEntryBytes(const ZipFile &file, const ZipEntry &entry, quint64 dataOffset);

// Writes the uncompressed content of the entry to outPath. The content goes to a new
// temporary sibling first and is renamed over outPath once it is whole and checked, so
// a failed extraction never leaves a partial file at outPath. Stored entries are copied
// in chunks of 64 KiB; deflated entries are inflated chunk by chunk.
void extractEntryToFile(const ZipFile &file, const ZipEntry &entry, quint64 dataOffset, const QString &outPath);

// Writes all of data to fd; throws FileSystemException (naming path) on failure.
void writeAll(int fd, const char *data, qint64 length, const QString &path);

} // namespace TaleZip
