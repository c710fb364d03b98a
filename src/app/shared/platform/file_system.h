#pragma once
// File-system helpers shared by every unit that writes files. Errors are thrown as
// FileSystemException and are never turned into user messages here.
//
// Every file that replaces or publishes another goes through AtomicFile: one unique
// sibling, one flush, one rename, one flush of the folder. Layers above must not wrap it
// in a temporary file of their own.

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

class FileSystemException : public std::runtime_error {
public:
  FileSystemException(const QString &message, const QString &path)
      : std::runtime_error((message + QStringLiteral(": ") + path).toStdString()), _message(message),
        _path(path) {}
  QString message() const { return _message; }
  QString path() const { return _path; }

private:
  QString _message;
  QString _path;
};

namespace FileSystem {

// How an AtomicFile reaches its target.
struct PublishOptions {
  // Flush the file and then its folder, so that a power cut cannot lose the rename or
  // leave a short file under the final name. Caches that are only made again may skip it.
  bool durable = true;
  // When renaming over the target fails, move the target aside to target + ".bak", rename,
  // and delete the backup (put back if the second rename fails too).
  bool backupFallback = false;
};

// A new file that did not exist before (O_EXCL), named prefix + a random part + suffix in
// folder, and kept open for writing: the descriptor that made the file is the one written
// through. (Opening it again with truncation would make some file systems write all of it
// back when it is closed.) Closing does not delete the file; its maker does.
class UniqueFile {
public:
  UniqueFile(const QString &folder, const QString &prefix, const QString &suffix);
  UniqueFile() = default;
  ~UniqueFile();
  UniqueFile(UniqueFile &&other) noexcept;
  UniqueFile &operator=(UniqueFile &&other) noexcept;
  UniqueFile(const UniqueFile &) = delete;
  UniqueFile &operator=(const UniqueFile &) = delete;

  int fd() const { return _fd; }
  const QString &path() const { return _path; }
  bool isOpen() const { return _fd >= 0; }
  void write(const char *data, qint64 length);
  void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
  // Closes the descriptor; a failing close (a write that did not reach the disk) throws.
  void close();

private:
  QString _path;
  int _fd = -1;
};

// A new file written beside its target under a unique name ("<name>.<random>.tmp") and
// renamed over the target by commit(). Until then the target is untouched; a file that
// was not committed is deleted with the object.
class AtomicFile {
public:
  explicit AtomicFile(QString target, PublishOptions options = {});
  ~AtomicFile();
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  int fd() const { return _file.fd(); }
  // The temporary file being written.
  const QString &path() const { return _file.path(); }
  const QString &target() const { return _target; }
  void write(const char *data, qint64 length);
  void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
  // Closes, flushes and renames over the target.
  void commit();
  // Same, but never over an existing file: false (and the file kept for another try) when
  // target already exists. Gives up the backup fallback.
  bool commitAsNew(const QString &target);

private:
  void _finishWriting();
  void _syncFolderOf(const QString &target) const;

  QString _target;
  UniqueFile _file;
  PublishOptions _options;
  bool _written = false;
  bool _committed = false;
};

// Replaces target with bytes through an AtomicFile.
void writeReplacing(const QString &target, const QByteArray &bytes, PublishOptions options = {});
// Publishes a file that is already whole (a prepared video, say) under target: flushed,
// renamed over it, the folder flushed (per options.durable). Nothing is copied.
void commitReplacing(const QString &finishedFile, const QString &target, PublishOptions options = {});
// Copies source to target through an AtomicFile, in chunks (never whole in memory).
void copyFile(const QString &source, const QString &target, PublishOptions options = {});
// Copies what is left of the open source descriptor into fd (in-kernel where possible).
void copyDescriptor(int sourceFd, const QString &source, int fd, const QString &target);
// Copies source into a new UniqueFile of folder (not forced to disk: for private copies
// that never outlive their use) and returns its path; nothing stays on failure.
QString copyToUniqueFile(const QString &source, const QString &folder, const QString &prefix,
                         const QString &suffix);
// Flushes a file's data to disk (fsync).
void syncFile(const QString &path);
// Flushes a folder's entries to disk, so that renames into it survive a power cut.
void syncFolder(const QString &folder);
// Renames from to to (through the test hook when one is set); false with errno on failure.
bool renamePath(const QString &from, const QString &to);
// Test hook: replaces every rename made by these helpers (from, to) -> success. Empty
// restores the real rename.
using RenameHook = std::function<bool(const QString &from, const QString &to)>;
void setRenameHookForTests(RenameHook hook);

// Deletes a file or a folder tree without following symbolic links (a link is removed,
// never what it points at). Missing paths are fine. Returns false when something stayed.
bool removeTree(const QString &path);
// Creates a new empty file that did not exist before (O_EXCL) in folder, named
// prefix + a random part + suffix, and returns its path. Only for names handed to
// something that writes them itself (a recorder); a writer of ours takes a UniqueFile.
QString createUniqueFile(const QString &folder, const QString &prefix, const QString &suffix);
} // namespace FileSystem
