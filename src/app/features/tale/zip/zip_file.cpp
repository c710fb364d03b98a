#include "features/tale/zip/zip_file.h"

#include "shared/platform/file_system.h"

#include <QFile>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace TaleZip {

namespace {
QString osError(int err) {
  return QString::fromLocal8Bit(std::strerror(err));
}

[[noreturn]] void fail(const char *why) {
  throw ZipFormatError(why);
}

// a + b <= limit, without overflow.
bool fits(quint64 a, quint64 b, quint64 limit) {
  return a <= limit && b <= limit - a;
}

struct EndRecords {
  quint64 directoryOffset = 0;
  quint64 directorySize = 0;
  quint64 endStart = 0; // where the end records begin; the directory lies before it
};

// The last "PK\5\6" in the tail whose record fits in it.
std::optional<qint64> findEnd(const QByteArray &tail) {
  for (qint64 i = tail.size() - kEndSize; i >= 0; --i) {
    if (u32(tail.constData() + i) == kEndSignature)
      return i;
  }
  return std::nullopt;
}

EndRecords readEndRecords(const ZipFile &file) {
  const quint64 length = file.size();
  if (length < quint64(kEndSize))
    fail("shorter than an end record");
  // A small tail first: nearly every file has no comment. The search runs from the end
  // in both tails, so the larger one finds the same record when the small one finds any.
  QByteArray tail;
  quint64 tailStart = 0;
  std::optional<qint64> found;
  for (const qint64 wanted : {qint64(kEndSize + 512), qint64(kEndSize + kMaxCommentSize)}) {
    const qint64 tailLength = qint64(qMin<quint64>(length, quint64(wanted)));
    tailStart = length - quint64(tailLength);
    tail = QByteArray(tailLength, Qt::Uninitialized);
    if (file.readAt(tailStart, tail.data(), tailLength) != tailLength)
      throw FileSystemException(QStringLiteral("The file ended early"), file.path());
    found = findEnd(tail);
    if (found || quint64(tailLength) == length)
      break;
  }
  if (!found)
    fail("no end record");
  const char *end = tail.constData() + *found;
  const quint64 endPosition = tailStart + quint64(*found);

  EndRecords records;
  records.directoryOffset = u32(end + 16);
  records.directorySize = u32(end + 12);
  records.endStart = endPosition;
  // The ZIP64 records hold the values whose 32-bit fields are at their maximum. An entry
  // count of exactly 0xFFFF without them is accepted: some writers use ZIP64 records only
  // above it, and the count is not needed to walk the directory.
  const bool bigOffset = records.directoryOffset == kZip64Size;
  const bool bigSize = records.directorySize == kZip64Size;
  const bool hasLocator =
      endPosition >= quint64(kZip64LocatorSize) &&
      u32(file.readExactly(endPosition - kZip64LocatorSize, kZip64LocatorSize).constData()) ==
          kZip64LocatorSignature;
  if (hasLocator) {
    const QByteArray locator = file.readExactly(endPosition - kZip64LocatorSize, kZip64LocatorSize);
    const quint64 recordPosition = u64(locator.constData() + 8);
    if (!fits(recordPosition, kZip64EndSize, endPosition - kZip64LocatorSize))
      fail("ZIP64 end record outside the file");
    const QByteArray record = file.readExactly(recordPosition, kZip64EndSize);
    if (u32(record.constData()) != kZip64EndSignature)
      fail("no ZIP64 end record");
    if (bigSize)
      records.directorySize = u64(record.constData() + 40);
    if (bigOffset)
      records.directoryOffset = u64(record.constData() + 48);
    records.endStart = recordPosition;
  } else if (bigOffset || bigSize) {
    fail("no ZIP64 locator");
  }
  if (!fits(records.directoryOffset, records.directorySize, records.endStart))
    fail("directory outside the file");
  if (records.directorySize > kMaxDirectoryBytes)
    fail("directory too large");
  return records;
}

// The values of the first ZIP64 extra block (id 0001), each only where the 32-bit field
// of the header said so.
void applyZip64Extra(const char *extra, qint64 extraLength, ZipEntry &entry) {
  const bool wantSize = entry.size == kZip64Size;
  const bool wantCompressed = entry.compressedSize == kZip64Size;
  const bool wantOffset = entry.localHeaderOffset == kZip64Size;
  qint64 at = 0;
  while (at + 4 <= extraLength) {
    const quint16 id = u16(extra + at);
    const qint64 dataLength = u16(extra + at + 2);
    const qint64 data = at + 4;
    if (data + dataLength > extraLength)
      fail("extra block runs past the extra field");
    if (id == 0x0001) {
      qint64 read = 0;
      const auto take = [&](bool wanted, quint64 &value) {
        if (!wanted)
          return;
        if (read + 8 > dataLength)
          fail("ZIP64 block too short");
        value = u64(extra + data + read);
        read += 8;
      };
      take(wantSize, entry.size);
      take(wantCompressed, entry.compressedSize);
      take(wantOffset, entry.localHeaderOffset);
      return;
    }
    at = data + dataLength;
  }
  fail("no ZIP64 extra block");
}
} // namespace

ZipFile::ZipFile(const QString &path) : _path(path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  _fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (_fd < 0)
    throw FileSystemException(osError(errno), path);
  struct stat st {};
  if (::fstat(_fd, &st) != 0) {
    const int err = errno;
    close();
    throw FileSystemException(osError(err), path);
  }
  if (!S_ISREG(st.st_mode)) {
    close();
    throw FileSystemException(QStringLiteral("Not a regular file"), path);
  }
  _size = quint64(st.st_size);
}

ZipFile::~ZipFile() {
  close();
}

void ZipFile::close() {
  if (_fd >= 0)
    ::close(_fd);
  _fd = -1;
}

qint64 ZipFile::readAt(quint64 offset, char *data, qint64 len) const {
  if (_fd < 0)
    throw FileSystemException(QStringLiteral("The file is closed"), _path);
  qint64 done = 0;
  while (done < len) {
    const ssize_t n = ::pread(_fd, data + done, size_t(len - done), off_t(offset + quint64(done)));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw FileSystemException(osError(errno), _path);
    }
    if (n == 0)
      break;
    done += n;
  }
  return done;
}

QByteArray ZipFile::readExactly(quint64 offset, qint64 len) const {
  if (len < 0 || !fits(offset, quint64(len), _size))
    fail("read outside the file");
  QByteArray bytes(len, Qt::Uninitialized);
  if (readAt(offset, bytes.data(), len) != len)
    fail("the file ended early");
  return bytes;
}

QList<ZipEntry> readZipDirectory(const ZipFile &file) {
  const EndRecords end = readEndRecords(file);
  const QByteArray directory = file.readExactly(end.directoryOffset, qint64(end.directorySize));
  const char *d = directory.constData();
  const qint64 length = directory.size();

  QList<ZipEntry> entries;
  qint64 at = 0;
  while (at + 4 <= length && u32(d + at) == kCentralHeaderSignature) {
    if (at + kCentralHeaderSize > length)
      fail("directory entry cut short");
    const char *h = d + at;
    ZipEntry entry;
    entry.versionMadeBy = u16(h + 4);
    entry.flags = u16(h + 8);
    entry.method = u16(h + 10);
    entry.modTime = u16(h + 12);
    entry.modDate = u16(h + 14);
    entry.crc32 = u32(h + 16);
    entry.compressedSize = u32(h + 20);
    entry.size = u32(h + 24);
    const qint64 nameLength = u16(h + 28);
    const qint64 extraLength = u16(h + 30);
    const qint64 commentLength = u16(h + 32);
    entry.externalAttributes = u32(h + 38);
    entry.localHeaderOffset = u32(h + 42);
    const qint64 next = at + kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (next > length)
      fail("directory entry cut short");
    entry.rawName = QByteArray(h + kCentralHeaderSize, nameLength);
    entry.name = QString::fromUtf8(entry.rawName);
    if (entry.size == kZip64Size || entry.compressedSize == kZip64Size ||
        entry.localHeaderOffset == kZip64Size)
      applyZip64Extra(h + kCentralHeaderSize + nameLength, extraLength, entry);

    // The local header and the data must lie inside the file (checked fully when the
    // data offset is read); a stored entry has nothing to inflate, so its sizes agree.
    if (!fits(entry.localHeaderOffset, quint64(kLocalHeaderSize), file.size()) ||
        !fits(entry.localHeaderOffset + kLocalHeaderSize, entry.compressedSize, file.size()))
      fail("entry outside the file");
    if (entry.method == 0 && entry.compressedSize != entry.size)
      fail("stored entry with two sizes");
    // Deflate cannot expand data by more than about 1032:1; a larger claim is a lie, and
    // no size may pass for negative where callers hold it signed.
    if (entry.method == 8 && entry.size / 1032 > entry.compressedSize + 1)
      fail("impossible inflated size");
    if (entry.size > kMaxEntrySize)
      fail("impossible size");
    entries.append(std::move(entry));
    at = next;
  }
  return entries;
}

quint64 zipDataOffset(const ZipFile &file, const ZipEntry &entry) {
  const QByteArray header = file.readExactly(entry.localHeaderOffset, kLocalHeaderSize);
  if (u32(header.constData()) != kLocalHeaderSignature)
    fail("no local header");
  const quint64 dataOffset = entry.localHeaderOffset + kLocalHeaderSize + u16(header.constData() + 26) +
                             u16(header.constData() + 28);
  if (!fits(dataOffset, entry.compressedSize, file.size()))
    fail("entry data outside the file");
  return dataOffset;
}

ZipLocalHeader readZipLocalHeader(const ZipFile &file, const ZipEntry &entry) {
  // One read: the fixed part, the name as the directory gives it, and a ZIP64 block.
  const quint64 want = quint64(kLocalHeaderSize) + quint64(entry.rawName.size()) + 20;
  if (!fits(entry.localHeaderOffset, quint64(kLocalHeaderSize), file.size()))
    fail("no local header");
  const quint64 available = std::min<quint64>(want, file.size() - entry.localHeaderOffset);
  QByteArray head = file.readExactly(entry.localHeaderOffset, qint64(available));
  if (u32(head.constData()) != kLocalHeaderSignature)
    fail("no local header");
  const quint64 headerSize =
      quint64(kLocalHeaderSize) + u16(head.constData() + 26) + u16(head.constData() + 28);
  const quint64 dataOffset = entry.localHeaderOffset + headerSize;
  if (!fits(dataOffset, entry.compressedSize, file.size()))
    fail("entry data outside the file");
  ZipLocalHeader local;
  local.dataOffset = dataOffset;
  if (headerSize <= quint64(head.size())) {
    head.truncate(qsizetype(headerSize));
    local.bytes = std::move(head);
  }
  return local;
}

} // namespace TaleZip
