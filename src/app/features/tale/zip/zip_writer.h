#pragma once
// Writing side of our ZIP layer. Every entry is a local header with the CRC-32 and both
// sizes, followed directly by its data (no data descriptor); names are UTF-8 (flag bit
// 11). ZIP64 records are added only where a value reaches the 32-bit (or, for the entry
// count, 16-bit) maximum, which is where readers look for them.

#include "features/tale/zip/zip_file.h"

#include <QDateTime>
#include <QList>
#include <memory>

namespace TaleZip {

class ZipWriter {
public:
  // Where ZIP64 values start; tests lower them to exercise the ZIP64 records on small files.
  struct Limits {
    quint64 zip64From = kZip64Size;
    quint64 zip64CountFrom = kZip64Count;
  };

  // Writes to fd, an empty file open for writing; path names it in errors.
  ZipWriter(int fd, QString path, Limits limits);
  ZipWriter(int fd, QString path) : ZipWriter(fd, std::move(path), Limits{}) {}

  // Entry names must be safe relative paths (isSafeAssetPath) or the description's name
  // "tale.json", once; any other name is refused with ZipFormatError, so no file we write
  // can point outside a folder or carry two descriptions.
  // An entry from bytes in memory, deflated.
  void addDeflated(const QString &name, const QByteArray &bytes, const QDateTime &modified);
  // An entry streamed from a file on disk, stored.
  void addStoredFile(const QString &name, const QString &diskPath, const QDateTime &modified);
  // An entry of another archive, copied as it is there: its compressed data, method, CRC,
  // sizes and time unchanged.
  void addCopy(const QString &name, const ZipFile &source, const ZipEntry &entry, quint64 dataOffset);
  // The same with its local header as read once (readZipLocalHeader): not read again.
  void addCopy(const QString &name, const ZipFile &source, const ZipEntry &entry,
               const ZipLocalHeader &local);
  // Writes the central directory and the end records.
  void finish();

private:
  struct Written {
    QByteArray name;
    quint16 method;
    quint16 time;
    quint16 date;
    quint32 crc;
    quint64 compressedSize;
    quint64 size;
    quint64 offset;
    quint32 externalAttributes;
  };

  QByteArray checkedName(const QString &name);
  bool needsZip64(quint64 value) const { return value >= _limits.zip64From; }
  QByteArray localHeader(const Written &e) const;
  // Writes a local header for e (at the current position) and remembers e.
  void writeLocalHeader(const Written &e);
  // Headers and small data gather in a buffer and go out in large writes; flush() sends
  // them before the file's own position or contents are used directly.
  void write(const char *data, qint64 length);
  void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
  void flush();
  // Sends length bytes of source at offset to the file, in the kernel where it can.
  void sendRange(const ZipFile &source, quint64 offset, quint64 length);
  void sendRun();
  char *buffer(); // the copy buffer, made once per archive

  int _fd;
  QString _path;
  Limits _limits;
  quint64 _offset = 0;
  QList<Written> _entries;
  bool _hasDescription = false;
  std::unique_ptr<char[]> _buffer;
  QByteArray _pending; // written bytes not yet sent to _fd
  // Carried entries that lie one after another in their source, each with the very local
  // header written here, go out as one range of the source; _pending is empty meanwhile.
  const ZipFile *_runSource = nullptr;
  quint64 _runStart = 0;
  quint64 _runEnd = 0;
};

// DOS time and date of a local time (clamped to 1980..2107).
quint16 dosTime(const QDateTime &when);
quint16 dosDate(const QDateTime &when);

} // namespace TaleZip
