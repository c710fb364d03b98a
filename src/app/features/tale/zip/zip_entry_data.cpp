/*
 * Checks an entry, then reads its data in kCopyChunk pieces through ZipFile::readAt, running the
 * CRC-32 over each piece and handing it to a sink callback before comparing the result with the
 * directory's crc32. checkReadable admits only unencrypted stored (method 0) or deflated (method
 * 8) entries. readEntryBytes collects the result in memory: a stored entry comes in one
 * readExactly, and a deflated one goes through streamDeflated. extractEntryToFile sends each piece
 * through writeAll into an AtomicFile and commits it only after the stream and its checks have all
 * passed. Callers pass the data offset from zipDataOffset or readZipLocalHeader.
 */
#include "features/tale/zip/zip_entry_data.h"

#include "features/tale/zip/crc32.h"

#include "shared/platform/file_system.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <zlib.h>

namespace TaleZip {

namespace {
[[noreturn]] void fail(const char *why) {
  throw ZipFormatError(why);
}

void checkReadable(const ZipEntry &entry) {
  if (entry.isEncrypted())
    fail("encrypted entry");
  if (entry.method != 0 && entry.method != 8)
    fail("unsupported compression");
}

// Copies a stored entry chunk by chunk into sink.
template <typename Sink>
void streamStored(const ZipFile &file, const ZipEntry &entry, quint64 dataOffset, Sink &&sink) {
  std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
  // zlib's initial CRC value, so updating chunk by chunk gives the same result as one pass over
  // all the bytes.
  quint32 crc = quint32(crc32(0, nullptr, 0));
  quint64 remaining = entry.compressedSize;
  quint64 at = dataOffset;
  while (remaining > 0) {
    const qint64 want = qint64(qMin<quint64>(remaining, quint64(kCopyChunk)));
    const qint64 got = file.readAt(at, buffer.get(), want);
    // readAt returns 0 at the end of the file, and without this check the loop would never end.
    if (got <= 0)
      fail("stored data cut short");
    crc = crc32Update(crc, buffer.get(), got);
    sink(buffer.get(), got);
    at += quint64(got);
    remaining -= quint64(got);
  }
  if (crc != entry.crc32)
    fail("CRC-32 mismatch");
}

// Inflates a deflated entry chunk by chunk into sink; never produces more than the
// declared size, and requires the stream to end exactly there.
template <typename Sink>
void streamDeflated(const ZipFile &file, const ZipEntry &entry, quint64 dataOffset, Sink &&sink) {
  // Deflate cannot expand data by more than about 1032:1; a larger claim is a lie.
  if (entry.size / 1032 > entry.compressedSize + 1)
    fail("impossible inflated size");
  z_stream zs{};
  // Negative window bits select raw deflate, which has no zlib header or trailer, as ZIP method 8
  // stores it.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
    throw std::bad_alloc();
  // Runs inflateEnd on every exit, including the throws from fail and from the sink.
  struct End {
    z_stream *zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};

  std::unique_ptr<char[]> in(new char[kCopyChunk]);
  std::unique_ptr<char[]> out(new char[kCopyChunk]);
  quint64 remainingIn = entry.compressedSize;
  quint64 at = dataOffset;
  quint64 produced = 0;
  quint32 crc = quint32(crc32(0, nullptr, 0));
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // Refills only once zlib has used all of its input; input left over from the previous call
    // must be inflated first.
    if (zs.avail_in == 0 && remainingIn > 0) {
      const qint64 want = qint64(qMin<quint64>(remainingIn, quint64(kCopyChunk)));
      const qint64 got = file.readAt(at, in.get(), want);
      if (got <= 0)
        fail("deflated data cut short");
      zs.next_in = reinterpret_cast<Bytef *>(in.get());
      zs.avail_in = uInt(got);
      at += quint64(got);
      remainingIn -= quint64(got);
    }
    const uInt inBefore = zs.avail_in;
    zs.next_out = reinterpret_cast<Bytef *>(out.get());
    zs.avail_out = uInt(kCopyChunk);
    rc = inflate(&zs, Z_NO_FLUSH);
    // Z_BUF_ERROR only means this call made no progress; the stall check below decides whether
    // that is final.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      fail("damaged deflate data");
    const qint64 got = kCopyChunk - qint64(zs.avail_out);
    // produced never exceeds entry.size, so the subtraction cannot wrap. Example: with size 100
    // and produced 90, a chunk of 20 fails before the sink sees any of it.
    if (quint64(got) > entry.size - produced)
      fail("more data than declared");
    if (got > 0) {
      crc = crc32Update(crc, out.get(), got);
      sink(out.get(), got);
      produced += quint64(got);
    }
    // With no output, no input used and no stream end, the input is exhausted, because any refill
    // above would have given inflate something to consume.
    if (rc != Z_STREAM_END && got == 0 && zs.avail_in == inBefore)
      fail("deflated data cut short"); // no progress: input exhausted
  }
  // Catches a stream that ends before the declared size.
  if (produced != entry.size)
    fail("less data than declared");
  if (crc != entry.crc32)
    fail("CRC-32 mismatch");
}

template <typename Sink>
void streamEntry(const ZipFile &file, const ZipEntry &entry, quint64 dataOffset, Sink &&sink) {
  checkReadable(entry);
  if (entry.method == 0)
    streamStored(file, entry, dataOffset, sink);
  else
    streamDeflated(file, entry, dataOffset, sink);
}
} // namespace

void writeAll(int fd, const char *data, qint64 length, const QString &path) {
  // write may accept fewer bytes than asked, so the loop advances by n and retries after EINTR.
  while (length > 0) {
    const ssize_t n = ::write(fd, data, size_t(length));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw FileSystemException(QString::fromLocal8Bit(std::strerror(errno)), path);
    }
    data += n;
    length -= n;
  }
}

QByteArray readEntryBytes(const ZipFile &file, const ZipEntry &entry, quint64 dataOffset) {
  // Needed here because the stored path below does not go through streamEntry.
  checkReadable(entry);
  if (entry.method == 0) {
    // Both sizes agree and lie inside the file (checked with the directory).
    QByteArray bytes = file.readExactly(dataOffset, qint64(entry.compressedSize));
    if (crc32Update(quint32(crc32(0, nullptr, 0)), bytes.constData(), bytes.size()) != entry.crc32)
      fail("CRC-32 mismatch");
    return bytes;
  }
  QByteArray bytes;
  // Grow with what really comes out rather than trusting the declared size up front.
  bytes.reserve(qsizetype(qMin<quint64>(entry.size, entry.compressedSize * 4 + kCopyChunk)));
  streamDeflated(file, entry, dataOffset,
                 [&](const char *data, qint64 length) { bytes.append(data, length); });
  return bytes;
}

void extractEntryToFile(const ZipFile &file, const ZipEntry &entry, quint64 dataOffset,
                        const QString &outPath) {
  // Rejects the entry before the AtomicFile is constructed.
  checkReadable(entry);
  FileSystem::AtomicFile out(outPath);
  streamEntry(file, entry, dataOffset,
              [&](const char *data, qint64 length) { writeAll(out.fd(), data, length, out.path()); });
  out.commit();
}

} // namespace TaleZip
