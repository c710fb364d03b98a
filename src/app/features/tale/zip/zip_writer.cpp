/*
 * Writes a ZIP archive to fd front to back. addDeflated takes bytes held in memory, addStoredFile
 * copies a disk file and patches its CRC afterwards, and addCopy carries an entry of another
 * archive over with its compressed data. Each appends a Written record to _entries, from which
 * finish writes the central directory and the end records, so finish comes after the last entry.
 * All output passes through write and flush: small pieces gather in _pending, and copied source
 * bytes wait as a run (_runSource, _runStart, _runEnd). _offset counts every byte meant for the
 * output, including those still waiting, and gives each entry its header offset.
 */
#include "features/tale/zip/zip_writer.h"

#include "features/tale/tale.h"
#include "features/tale/zip/crc32.h"
#include "features/tale/zip/zip_entry_data.h"
#include "shared/platform/file_system.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace TaleZip {

namespace {
constexpr quint16 kVersion = 20;      // deflate, folders
constexpr quint16 kVersionZip64 = 45; // what a ZIP64 record needs
constexpr quint16 kUtf8Flag = 0x0800;
// Permission bits rw-r--r--, later shifted into the high 16 bits of the external attributes, where
// Unix modes go.
constexpr quint32 kNewEntryMode = 0644;
// Media are copied with a larger buffer than the readers' chunks: fewer system calls.
constexpr qint64 kWriteChunk = 1024 * 1024;
// Headers and small entries gather up to this much before one write.
constexpr qint64 kGatherBytes = 256 * 1024;

QString osError() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

// Little-endian, the order in which u16, u32 and u64 read the values back.
void put16(QByteArray &b, quint16 v) {
  b.append(char(v & 0xFF));
  b.append(char(v >> 8));
}
void put32(QByteArray &b, quint32 v) {
  put16(b, quint16(v & 0xFFFF));
  put16(b, quint16(v >> 16));
}
void put64(QByteArray &b, quint64 v) {
  put32(b, quint32(v & 0xFFFFFFFFu));
  put32(b, quint32(v >> 32));
}

// The fastest level: the description is small beside the media, and every inflater reads it.
QByteArray deflateRaw(const QByteArray &bytes) {
  z_stream zs{};
  // Negative window bits give raw deflate, which method 8 stores and streamDeflated inflates with
  // -MAX_WBITS.
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  // deflateBound sizes the output so that one Z_FINISH call can end the stream; any other result
  // throws after deflateEnd has freed the state.
  QByteArray out(qsizetype(deflateBound(&zs, uLong(bytes.size()))), Qt::Uninitialized);
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
  zs.avail_in = uInt(bytes.size());
  zs.next_out = reinterpret_cast<Bytef *>(out.data());
  zs.avail_out = uInt(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  const qsizetype written = qsizetype(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END)
    throw std::runtime_error("deflate did not finish");
  out.truncate(written);
  return out;
}

// Keeps only the permission bits of a carried entry's Unix mode: a file we send never
// asks for a link, a device or set-id bits.
quint32 carriedAttributes(const ZipEntry &entry) {
  // The high byte of version-made-by names the host; 3 is Unix, the value finish writes. Example:
  // mode 0100755 gives 0755, returned as 0755 << 16; a non-Unix entry, or one without permission
  // bits, gets 0644.
  const bool unix = (entry.versionMadeBy >> 8) == 3;
  const quint32 mode = unix ? (entry.externalAttributes >> 16) & 0777 : 0;
  return (mode ? mode : kNewEntryMode) << 16;
}
} // namespace

quint16 dosTime(const QDateTime &when) {
  const int year = when.date().year();
  if (year < 1980)
    return 0;
  // The latest time DOS can hold, 23:59:58 (the seconds field stores seconds / 2).
  if (year > 2107)
    return quint16((23 << 11) | (59 << 5) | 29);
  const QTime t = when.time();
  // Example: 13:45:30 gives (13 << 11) | (45 << 5) | 15 = 28079; odd seconds round down.
  return quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
}

quint16 dosDate(const QDateTime &when) {
  const QDate d = when.date();
  // The earliest DOS date: year field 0, month 1, day 1.
  if (d.year() < 1980)
    return quint16((0 << 9) | (1 << 5) | 1);
  if (d.year() > 2107)
    return quint16((127 << 9) | (12 << 5) | 31);
  // The year is 7 bits counted from 1980, so 127 is the largest.
  return quint16(((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
}

ZipWriter::ZipWriter(int fd, QString path, Limits limits)
    : _fd(fd), _path(std::move(path)), _limits(limits) {}

QByteArray ZipWriter::checkedName(const QString &name) {
  if (name == kTaleJsonName) {
    // Readers take the last "tale.json" as the description: there is only ever one.
    if (_hasDescription)
      throw ZipFormatError("a second tale.json");
    _hasDescription = true;
  } else if (!isSafeAssetPath(name)) {
    throw ZipFormatError("unsafe entry name");
  }
  const QByteArray utf8 = name.toUtf8();
  // The name length goes into a 16-bit header field.
  if (utf8.size() > 0xFFFF)
    throw ZipFormatError("entry name too long");
  return utf8;
}

// One kWriteChunk buffer, allocated on first use and shared by addStoredFile and the fallback of
// sendRange.
char *ZipWriter::buffer() {
  if (!_buffer)
    _buffer.reset(new char[kWriteChunk]);
  return _buffer.get();
}

void ZipWriter::write(const char *data, qint64 length) {
  // Sends any waiting run first, so the bytes reach the file in the order _offset counted them.
  sendRun();
  // Example: with 200 KiB pending, a 100 KiB piece does not fit; the 200 KiB are written and the
  // 100 KiB piece waits, while a 1 MiB chunk is written straight away.
  if (_pending.size() + length <= kGatherBytes) {
    _pending.append(data, length);
  } else {
    flush();
    if (length < kGatherBytes)
      _pending.append(data, length);
    else
      writeAll(_fd, data, length, _path);
  }
  // Advances even when the bytes only wait in _pending.
  _offset += quint64(length);
}

void ZipWriter::flush() {
  sendRun();
  if (_pending.isEmpty())
    return;
  writeAll(_fd, _pending.constData(), _pending.size(), _path);
  _pending.clear();
}

void ZipWriter::sendRun() {
  if (!_runSource)
    return;
  // The run is cleared before it is sent; it spans _runStart to _runEnd of the source.
  const ZipFile *source = _runSource;
  _runSource = nullptr;
  sendRange(*source, _runStart, _runEnd - _runStart);
}

void ZipWriter::sendRange(const ZipFile &source, quint64 offset, quint64 length) {
  quint64 remaining = length;
  off_t from = off_t(offset);
  // In the kernel first: no pass through user space, and a shared extent where the disk
  // offers one. Any refusal falls back to reading and writing the rest.
  while (remaining > 0) {
    // A null output offset makes the kernel write at fd's own position, where writeAll's writes
    // left it; from advances with each copy, so the fallback resumes exactly where the kernel
    // stopped.
    const ssize_t n = ::copy_file_range(source.fd(), &from, _fd, nullptr, size_t(remaining), 0);
    if (n > 0) {
      remaining -= quint64(n);
      continue;
    }
    // The source ended before length bytes were copied.
    if (n == 0)
      throw ZipFormatError("entry data cut short");
    if (errno == EINTR)
      continue;
    // These errors mean the kernel will not copy between these descriptors, so the rest is read
    // and written instead.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)
      break;
    throw FileSystemException(osError(), _path);
  }
  char *const chunk = buffer();
  quint64 at = quint64(from);
  while (remaining > 0) {
    const qint64 got = source.readAt(at, chunk, qint64(qMin<quint64>(remaining, quint64(kWriteChunk))));
    if (got <= 0)
      throw ZipFormatError("entry data cut short");
    writeAll(_fd, chunk, got, _path);
    at += quint64(got);
    remaining -= quint64(got);
  }
}

QByteArray ZipWriter::localHeader(const Written &e) const {
  // The header does not hold the entry's offset, so a carried entry's header can match its source
  // byte for byte.
  const bool zip64 = needsZip64(e.size) || needsZip64(e.compressedSize);
  QByteArray h;
  h.reserve(kLocalHeaderSize + e.name.size() + 20);
  put32(h, kLocalHeaderSignature);
  put16(h, zip64 ? kVersionZip64 : kVersion);
  put16(h, kUtf8Flag);
  put16(h, e.method);
  put16(h, e.time);
  put16(h, e.date);
  put32(h, e.crc);
  put32(h, zip64 ? 0xFFFFFFFFu : quint32(e.compressedSize));
  put32(h, zip64 ? 0xFFFFFFFFu : quint32(e.size));
  put16(h, quint16(e.name.size()));
  // 20 = a 4-byte block id and length plus two 8-byte sizes, which is also how much
  // readZipLocalHeader reads after the name.
  put16(h, zip64 ? 20 : 0);
  h.append(e.name);
  if (zip64) {
    // In a local header the ZIP64 block holds both sizes.
    put16(h, 0x0001);
    put16(h, 16);
    put64(h, e.size);
    put64(h, e.compressedSize);
  }
  return h;
}

void ZipWriter::writeLocalHeader(const Written &e) {
  // Appended before the write, so _entries.last() is this entry.
  _entries.append(e);
  write(localHeader(e));
}

void ZipWriter::addDeflated(const QString &name, const QByteArray &bytes, const QDateTime &modified) {
  const QByteArray data = deflateRaw(bytes);
  // The CRC covers the uncompressed bytes; the offset is _offset before the header goes out.
  Written e{checkedName(name),
            8,
            dosTime(modified),
            dosDate(modified),
            crc32Update(quint32(crc32(0, nullptr, 0)), bytes.constData(), bytes.size()),
            quint64(data.size()),
            quint64(bytes.size()),
            _offset,
            kNewEntryMode << 16};
  writeLocalHeader(e);
  write(data);
}

void ZipWriter::addStoredFile(const QString &name, const QString &diskPath, const QDateTime &modified) {
  const QByteArray utf8 = checkedName(name);
  // O_NONBLOCK keeps a FIFO from blocking the open; the S_ISREG check refuses it.
  const int in = ::open(QFile::encodeName(diskPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0)
    throw FileSystemException(osError(), diskPath);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closeIn{in};
  struct stat st {};
  if (::fstat(in, &st) != 0)
    throw FileSystemException(osError(), diskPath);
  if (!S_ISREG(st.st_mode))
    throw FileSystemException(QStringLiteral("Not a regular file"), diskPath);
  // The size is taken once; a file that shrinks during the copy throws below, and bytes added
  // after the fstat are not copied.
  const quint64 size = quint64(st.st_size);

  // The CRC is known only after the copy: the header is written with 0 and patched,
  // which keeps the file free of data descriptors and reads the media once.
  const quint64 headerOffset = _offset;
  // Method 0 (stored) with CRC 0 as the placeholder that is patched below.
  writeLocalHeader(Written{utf8, 0, dosTime(modified), dosDate(modified), 0, size, size, headerOffset,
                           kNewEntryMode << 16});
  char *const chunk = buffer();
  quint32 crc = quint32(crc32(0, nullptr, 0));
  quint64 remaining = size;
  while (remaining > 0) {
    const ssize_t n = ::read(in, chunk, size_t(qMin<quint64>(remaining, quint64(kWriteChunk))));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw FileSystemException(osError(), diskPath);
    }
    if (n == 0)
      throw FileSystemException(QStringLiteral("The file became shorter while it was copied"), diskPath);
    crc = crc32Update(crc, chunk, n);
    write(chunk, n);
    remaining -= quint64(n);
  }
  QByteArray crcBytes;
  put32(crcBytes, crc);
  // The header may still wait in _pending; flushing first puts it in the file, so that a later
  // write cannot cover the patch.
  flush();
  // Offset 14 = signature 4 + version 2 + flags 2 + method 2 + time 2 + date 2; pwrite leaves fd's
  // position at the end of the file.
  if (::pwrite(_fd, crcBytes.constData(), 4, off_t(headerOffset + 14)) != 4)
    throw FileSystemException(osError(), _path);
  // The central directory takes its CRC from _entries.
  _entries.last().crc = crc;
}

void ZipWriter::addCopy(const QString &name, const ZipFile &source, const ZipEntry &entry,
                        quint64 dataOffset) {
  ZipLocalHeader local = readZipLocalHeader(source, entry);
  // When the caller's offset disagrees with the header just read, the header bytes are dropped, so
  // the header is written anew rather than copied.
  if (local.dataOffset != dataOffset)
    local = ZipLocalHeader{dataOffset, {}};
  addCopy(name, source, entry, local);
}

void ZipWriter::addCopy(const QString &name, const ZipFile &source, const ZipEntry &entry,
                        const ZipLocalHeader &local) {
  const quint64 dataOffset = local.dataOffset;
  if (entry.isEncrypted())
    throw ZipFormatError("encrypted entry");
  // A stored entry is marked stored; anything else keeps its method and compressed data.
  const Written e{checkedName(name),    entry.method, entry.modTime, entry.modDate,           entry.crc32,
                  entry.compressedSize, entry.size,   _offset,       carriedAttributes(entry)};
  const QByteArray header = localHeader(e);
  _entries.append(e);
  // Where the source holds this very header right before the data (a file we wrote), the
  // header goes with the data, and entries that follow each other there go out as one
  // range: a repack copies the media in a few large copies.
  const quint64 headerAt = entry.localHeaderOffset;
  // Holds only when the source header is exactly the one this writer would produce and the data
  // follows it directly; empty bytes never match.
  const bool sameHeader = headerAt + quint64(header.size()) == dataOffset && local.bytes == header;
  if (sameHeader) {
    // A run grows only when it comes from the same source and this header starts where the run
    // ended. Example: a run ending at 5000 and a header at 5000 extend the run; otherwise flush
    // sends the old run and the pending bytes first.
    if (_runSource != &source || _runEnd != headerAt) {
      flush();
      _runSource = &source;
      _runStart = headerAt;
    }
    _runEnd = dataOffset + entry.compressedSize;
    // Nothing is written yet; sendRun sends the run on the next write or flush.
    _offset += quint64(header.size()) + entry.compressedSize;
    return;
  }
  write(header);
  // sendRange writes straight to fd, so the header and earlier bytes must already be out.
  flush();
  sendRange(source, dataOffset, entry.compressedSize);
  _offset += entry.compressedSize;
}

void ZipWriter::finish() {
  const quint64 directoryOffset = _offset;
  bool anyZip64 = false;
  for (const Written &e : _entries) {
    const bool bigSize = needsZip64(e.size);
    const bool bigCompressed = needsZip64(e.compressedSize);
    const bool bigOffset = needsZip64(e.offset);
    const bool zip64 = bigSize || bigCompressed || bigOffset;
    anyZip64 = anyZip64 || zip64;
    QByteArray extra;
    if (zip64) {
      // Only the fields set to 0xFFFFFFFF get a value, in the order size, compressed size, offset,
      // which is the order applyZip64Extra reads them.
      QByteArray values;
      if (bigSize)
        put64(values, e.size);
      if (bigCompressed)
        put64(values, e.compressedSize);
      if (bigOffset)
        put64(values, e.offset);
      put16(extra, 0x0001);
      put16(extra, quint16(values.size()));
      extra.append(values);
    }
    QByteArray h;
    h.reserve(kCentralHeaderSize + e.name.size() + extra.size());
    put32(h, kCentralHeaderSignature);
    put16(h, quint16((3 << 8) | (zip64 ? kVersionZip64 : kVersion))); // made by: Unix
    put16(h, zip64 ? kVersionZip64 : kVersion);
    put16(h, kUtf8Flag);
    put16(h, e.method);
    put16(h, e.time);
    put16(h, e.date);
    put32(h, e.crc);
    put32(h, bigCompressed ? 0xFFFFFFFFu : quint32(e.compressedSize));
    put32(h, bigSize ? 0xFFFFFFFFu : quint32(e.size));
    put16(h, quint16(e.name.size()));
    put16(h, quint16(extra.size()));
    put16(h, 0); // comment
    put16(h, 0); // disk
    put16(h, 0); // internal attributes
    put32(h, e.externalAttributes);
    put32(h, bigOffset ? 0xFFFFFFFFu : quint32(e.offset));
    h.append(e.name);
    h.append(extra);
    write(h);
  }
  // Correct because every directory byte went through write, which advances _offset.
  const quint64 directorySize = _offset - directoryOffset;
  const quint64 count = quint64(_entries.size());
  const bool bigCount = count >= _limits.zip64CountFrom;
  const bool bigDirectorySize = needsZip64(directorySize);
  const bool bigDirectoryOffset = needsZip64(directoryOffset);
  QByteArray end;
  if (anyZip64 || bigCount || bigDirectorySize || bigDirectoryOffset) {
    const quint64 recordOffset = _offset;
    put32(end, kZip64EndSignature);
    // 44 = the record's 56 bytes minus the 4-byte signature and the 8-byte size field.
    put64(end, kZip64EndSize - 12);
    put16(end, quint16((3 << 8) | kVersionZip64));
    put16(end, kVersionZip64);
    put32(end, 0); // this disk
    put32(end, 0); // directory's disk
    put64(end, count);
    put64(end, count);
    put64(end, directorySize);
    put64(end, directoryOffset);
    // The locator directly follows the record, where readEndRecords looks for it 20 bytes before
    // the end record.
    put32(end, kZip64LocatorSignature);
    put32(end, 0);
    put64(end, recordOffset);
    put32(end, 1); // disks
  }
  const quint16 count16 = bigCount ? 0xFFFF : quint16(count);
  put32(end, kEndSignature);
  put16(end, 0);
  put16(end, 0);
  put16(end, count16);
  put16(end, count16);
  put32(end, bigDirectorySize ? 0xFFFFFFFFu : quint32(directorySize));
  put32(end, bigDirectoryOffset ? 0xFFFFFFFFu : quint32(directoryOffset));
  put16(end, 0); // no comment
  write(end);
  // Sends the pending bytes and any last run.
  flush();
}

} // namespace TaleZip
