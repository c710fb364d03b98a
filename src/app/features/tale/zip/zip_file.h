#pragma once
// Reading side of our ZIP layer: a read-only file with random access, and the decoding
// of its central directory. Everything read from the file is checked against the file
// before it is used: a file comes from anyone.

#include <QByteArray>
#include <QList>
#include <QString>
#include <stdexcept>

namespace TaleZip {

// The file is not a ZIP archive of the shape we read, or an entry does not check out.
// Callers turn it into the user's message; the text only helps debugging.
class ZipFormatError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

inline constexpr quint32 kLocalHeaderSignature = 0x04034b50;
inline constexpr quint32 kCentralHeaderSignature = 0x02014b50;
inline constexpr quint32 kEndSignature = 0x06054b50;
inline constexpr quint32 kZip64EndSignature = 0x06064b50;
inline constexpr quint32 kZip64LocatorSignature = 0x07064b50;
inline constexpr int kLocalHeaderSize = 30;
inline constexpr int kCentralHeaderSize = 46;
inline constexpr int kEndSize = 22;
inline constexpr int kZip64EndSize = 56;
inline constexpr int kZip64LocatorSize = 20;
inline constexpr int kMaxCommentSize = 65535;
// From these values on, the real value lives in the ZIP64 records.
inline constexpr quint64 kZip64Size = 0xFFFFFFFFu;
inline constexpr quint64 kZip64Count = 0xFFFFu;
// A directory larger than this is refused (about 300,000 entries).
inline constexpr quint64 kMaxDirectoryBytes = 16 * 1024 * 1024;
// No entry is larger than this (far beyond any file); sizes stay positive as qint64.
inline constexpr quint64 kMaxEntrySize = quint64(1) << 62;
// Chunk of every streamed copy out of an archive.
inline constexpr qint64 kCopyChunk = 64 * 1024;

inline quint16 u16(const char *p) {
  const auto *b = reinterpret_cast<const unsigned char *>(p);
  return quint16(b[0] | (b[1] << 8));
}
inline quint32 u32(const char *p) {
  const auto *b = reinterpret_cast<const unsigned char *>(p);
  return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}
inline quint64 u64(const char *p) {
  return quint64(u32(p)) | (quint64(u32(p + 4)) << 32);
}

// A regular file opened read-only; reads at absolute positions (no shared position).
class ZipFile {
public:
  // Throws FileSystemException when the file cannot be opened or is not a regular file.
  explicit ZipFile(const QString &path);
  ~ZipFile();
  ZipFile(const ZipFile &) = delete;
  ZipFile &operator=(const ZipFile &) = delete;

  const QString &path() const { return _path; }
  quint64 size() const { return _size; }
  // Reads up to len bytes at offset; fewer only at the end of the file. Throws
  // FileSystemException on a read error.
  qint64 readAt(quint64 offset, char *data, qint64 len) const;
  // Exactly len bytes at offset, or ZipFormatError when the file is shorter.
  QByteArray readExactly(quint64 offset, qint64 len) const;
  // The open descriptor (-1 once closed), for copies made in the kernel.
  int fd() const { return _fd; }
  void close();

private:
  QString _path;
  int _fd = -1;
  quint64 _size = 0;
};

struct ZipEntry {
  QByteArray rawName; // as stored
  QString name;       // rawName decoded as UTF-8, malformed sequences replaced
  quint16 versionMadeBy = 0;
  quint16 flags = 0;
  quint16 method = 0;
  quint16 modTime = 0; // DOS time and date
  quint16 modDate = 0;
  quint32 crc32 = 0;
  quint64 compressedSize = 0;
  quint64 size = 0;
  quint64 localHeaderOffset = 0;
  quint32 externalAttributes = 0;

  bool isFolder() const { return name.endsWith(u'/') || name.endsWith(u'\\'); }
  bool isEncrypted() const { return flags & 1; }
};

// Decodes the central directory. Every entry's sizes and local header offset lie inside
// the file, a stored entry's two sizes agree. Throws ZipFormatError (or
// FileSystemException for a failing read). Later entries of the same name follow earlier
// ones in the list.
QList<ZipEntry> readZipDirectory(const ZipFile &file);

// Absolute position of the entry's data, from its local header; checks that the header
// and the data lie inside the file. Throws ZipFormatError.
quint64 zipDataOffset(const ZipFile &file, const ZipEntry &entry);

// An entry's local header as read once: where its data starts, and its first bytes (the
// fixed part, the name and up to 20 bytes of extra field: as much as our own writer puts
// there), so a copier can compare it with the header it would write without reading it
// again.
struct ZipLocalHeader {
  quint64 dataOffset = 0;
  QByteArray bytes; // the whole header when it is no longer than what was read
};
ZipLocalHeader readZipLocalHeader(const ZipFile &file, const ZipEntry &entry);

} // namespace TaleZip
