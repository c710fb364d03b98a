/*
 * Writes files so that they appear whole or not at all. UniqueFile creates a fresh name with
 * O_EXCL. AtomicFile writes into such a file beside its target, then renames it over the target,
 * or with commitAsNew onto a name that must not exist yet; durable options add fsync of the file
 * and its folder. removeTree deletes without following links, and a test hook can take over
 * renames. Failures throw FileSystemException with the strerror text and the path.
 */
#include "shared/platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
QString osError() {
  // Reads errno when called, so it must come before any call that can change errno.
  return QString::fromLocal8Bit(std::strerror(errno));
}

FileSystem::RenameHook &renameHook() {
  static FileSystem::RenameHook hook;
  return hook;
}

bool removeTreeAt(int parentFd, const char *name) {
  struct stat st {};
  // An entry already gone counts as removed. With AT_SYMLINK_NOFOLLOW a link is itself the entry,
  // so its target is never touched.
  if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  if (!S_ISDIR(st.st_mode))
    return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
  // O_NOFOLLOW makes this open fail, rather than walk in, if the directory was replaced by a link
  // after the stat.
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  DIR *dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (dirent *entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
      continue;
    // The recursion runs first, so one failed child does not stop the others from being removed.
    ok = removeTreeAt(fd, entry->d_name) && ok;
  }
  ::closedir(dir);
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && ok;
}

void removeQuietly(const QString &path) {
  ::unlink(QFile::encodeName(path).constData());
}

bool exists(const QString &path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Renames from to to unless to exists; false with errno EEXIST when it does.
bool renameNoReplace(const QString &from, const QString &to) {
  if (renameHook()) {
    if (exists(to)) {
      errno = EEXIST;
      return false;
    }
    return renameHook()(from, to);
  }
  const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
    return true;
  // EINVAL or ENOSYS mean the flag or the call is unsupported; any other error, EEXIST included,
  // is final.
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // File systems without the flag: a hard link fails on an existing name as well.
  if (::link(a.constData(), b.constData()) != 0)
    return false;
  ::unlink(a.constData());
  // Once the link exists, the file has its new name, so the result is true whatever the unlink
  // returns.
  return true;
}

// The temporary name beside target: the target's name first, so that whoever holds the
// target also recognises its partial file; shortened where a long name would not fit.
QString siblingPrefix(const QFileInfo &target) {
  const QString name = target.fileName();
  // This keeps the temporary name to at most 218 bytes: 200, the dot, up to 13 base-36 digits of a
  // 64-bit number, and '.tmp'.
  if (QFile::encodeName(name).size() <= 200)
    return name + QLatin1Char('.');
  return QStringLiteral(".partial-");
}
} // namespace

namespace FileSystem {

void setRenameHookForTests(RenameHook hook) {
  renameHook() = std::move(hook);
}

bool renamePath(const QString &from, const QString &to) {
  if (renameHook())
    return renameHook()(from, to);
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void syncFile(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw FileSystemException(osError(), path);
  const int rc = ::fsync(fd);
  // errno is saved across close, which may overwrite it, so osError reports the fsync failure.
  const int err = errno;
  ::close(fd);
  if (rc != 0) {
    errno = err;
    throw FileSystemException(osError(), path);
  }
}

void syncFolder(const QString &folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    throw FileSystemException(osError(), folder);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  // Some file systems cannot flush a folder at all; that is no failure of the write.
  if (rc != 0 && err != EINVAL && err != ENOTSUP) {
    errno = err;
    throw FileSystemException(osError(), folder);
  }
}

UniqueFile::UniqueFile(const QString &folder, const QString &prefix, const QString &suffix) {
  // Only EEXIST leads to another try; after 100 clashes in a row it gives up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString name = prefix + QString::number(QRandomGenerator::system()->generate64(), 36) + suffix;
    const QString path = QDir(folder).filePath(name);
    // O_EXCL fails on any existing name, links included, so the file is always new; mode 0600
    // keeps it to the owner.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      _path = path;
      _fd = fd;
      return;
    }
    if (errno != EEXIST)
      throw FileSystemException(osError(), path);
  }
  throw FileSystemException(QStringLiteral("No free temporary name"), folder);
}

UniqueFile::~UniqueFile() {
  if (_fd >= 0)
    ::close(_fd);
}

UniqueFile::UniqueFile(UniqueFile &&other) noexcept
    : _path(std::exchange(other._path, QString())), _fd(std::exchange(other._fd, -1)) {}

UniqueFile &UniqueFile::operator=(UniqueFile &&other) noexcept {
  if (this != &other) {
    if (_fd >= 0)
      ::close(_fd);
    _path = std::exchange(other._path, QString());
    _fd = std::exchange(other._fd, -1);
  }
  return *this;
}

void UniqueFile::write(const char *data, qint64 length) {
  while (length > 0) {
    // Each call writes at most 1 GiB. A short write only moves data on, so writing 3 GiB takes at
    // least three calls.
    const ssize_t n = ::write(_fd, data, size_t(std::min<qint64>(length, qint64(1) << 30)));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw FileSystemException(osError(), _path);
    }
    data += n;
    length -= n;
  }
}

void UniqueFile::close() {
  if (_fd < 0)
    return;
  // The descriptor is cleared before close, so a failed close is never retried; EINTR is not
  // counted as a failure.
  const int rc = ::close(std::exchange(_fd, -1));
  if (rc != 0 && errno != EINTR)
    throw FileSystemException(osError(), _path);
}

AtomicFile::AtomicFile(QString target, PublishOptions options)
    : _target(std::move(target)), _options(options) {
  const QFileInfo info(_target);
  // The temporary lies in the target's folder, so the later rename stays on one file system.
  _file = UniqueFile(info.absolutePath(), siblingPrefix(info), QStringLiteral(".tmp"));
}

AtomicFile::~AtomicFile() {
  const QString temp = _file.path();
  _file = UniqueFile();
  // After a commit, the temporary carries the target's name and must stay.
  if (!_committed && !temp.isEmpty())
    removeQuietly(temp);
}

void AtomicFile::write(const char *data, qint64 length) {
  _file.write(data, length);
}

void AtomicFile::_finishWriting() {
  // A commit retried after a failed rename does not flush or close again.
  if (_written)
    return;
  if (_options.durable && ::fsync(_file.fd()) != 0)
    throw FileSystemException(osError(), _file.path());
  _file.close();
  _written = true;
}

void AtomicFile::_syncFolderOf(const QString &target) const {
  if (_options.durable)
    syncFolder(QFileInfo(target).absolutePath());
}

void AtomicFile::commit() {
  _finishWriting();
  if (!renamePath(_file.path(), _target)) {
    // The reason is taken at once, since exists below can change errno.
    const QString why = osError();
    if (!_options.backupFallback || !exists(_target))
      throw FileSystemException(why, _target);
    // Some file systems refuse to rename over a file: move the old one aside first.
    const QString backup = _target + QStringLiteral(".bak");
    // A leftover backup is removed first, so moving the target onto its name cannot meet an
    // existing file.
    if (::unlink(QFile::encodeName(backup).constData()) != 0 && errno != ENOENT)
      throw FileSystemException(osError(), backup);
    if (!renamePath(_target, backup))
      throw FileSystemException(osError(), _target);
    if (!renamePath(_file.path(), _target)) {
      const QString again = osError();
      // Puts the old file back when the new one could not take its name.
      if (!exists(_target) && exists(backup))
        renamePath(backup, _target);
      throw FileSystemException(again, _target);
    }
    _committed = true;
    removeQuietly(backup);
    _syncFolderOf(_target);
    return;
  }
  _committed = true;
  _syncFolderOf(_target);
}

bool AtomicFile::commitAsNew(const QString &target) {
  _finishWriting();
  if (!renameNoReplace(_file.path(), target)) {
    // EEXIST is the one expected refusal: the result is false, and the uncommitted temporary stays
    // until commitAsNew is tried again or the destructor removes it.
    if (errno == EEXIST)
      return false;
    throw FileSystemException(osError(), target);
  }
  _committed = true;
  _target = target;
  _syncFolderOf(target);
  return true;
}

void writeReplacing(const QString &target, const QByteArray &bytes, PublishOptions options) {
  AtomicFile file(target, options);
  file.write(bytes);
  file.commit();
}

void commitReplacing(const QString &finishedFile, const QString &target, PublishOptions options) {
  // The data is flushed before the file gets the target's name, and the folder after, so the
  // rename persists.
  if (options.durable)
    syncFile(finishedFile);
  if (!renamePath(finishedFile, target))
    throw FileSystemException(osError(), target);
  if (options.durable)
    syncFolder(QFileInfo(target).absolutePath());
}

void copyDescriptor(int sourceFd, const QString &source, int fd, const QString &target) {
  // In the kernel first (no copy through user space, a reflink where the disk offers it).
  for (;;) {
    // Copies up to 1 GiB per call from the current offsets and moves them on; 0 means the source
    // has ended.
    const ssize_t n = ::copy_file_range(sourceFd, nullptr, fd, nullptr, size_t(1) << 30, 0);
    if (n == 0)
      return;
    if (n > 0)
      continue;
    if (errno == EINTR)
      continue;
    // These errors mean the kernel copy cannot serve these files; the loop below carries on from
    // the offsets already reached.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)
      break;
    throw FileSystemException(osError(), target);
  }
  constexpr size_t kChunk = size_t(1) << 20;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  for (;;) {
    const ssize_t n = ::read(sourceFd, buffer.get(), kChunk);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw FileSystemException(osError(), source);
    }
    if (n == 0)
      return;
    const char *data = buffer.get();
    ssize_t left = n;
    while (left > 0) {
      const ssize_t w = ::write(fd, data, size_t(left));
      if (w < 0) {
        if (errno == EINTR)
          continue;
        throw FileSystemException(osError(), target);
      }
      data += w;
      left -= w;
    }
  }
}

void copyFile(const QString &source, const QString &target, PublishOptions options) {
  const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    throw FileSystemException(osError(), source);
  // out lives inside the try, so a throw destroys it, removing its temporary, before the catch
  // closes the source.
  try {
    AtomicFile out(target, options);
    copyDescriptor(in, source, out.fd(), out.path());
    out.commit();
  } catch (...) {
    ::close(in);
    throw;
  }
  ::close(in);
}

bool removeTree(const QString &path) {
  if (path.isEmpty())
    return true;
  const QFileInfo info(path);
  const QByteArray parent = QFile::encodeName(info.absolutePath());
  const QByteArray name = QFile::encodeName(info.fileName());
  const int fd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A missing parent means there is nothing left to remove.
  if (fd < 0)
    return errno == ENOENT;
  // Only the last component is opened relative to the parent, so it is never followed as a link.
  const bool ok = removeTreeAt(fd, name.constData());
  ::close(fd);
  return ok;
}

QString createUniqueFile(const QString &folder, const QString &prefix, const QString &suffix) {
  UniqueFile file(folder, prefix, suffix);
  const QString path = file.path();
  file.close();
  return path;
}

QString copyToUniqueFile(const QString &source, const QString &folder, const QString &prefix,
                         const QString &suffix) {
  const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    throw FileSystemException(osError(), source);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closeIn{in};
  UniqueFile out(folder, prefix, suffix);
  try {
    copyDescriptor(in, source, out.fd(), out.path());
    out.close();
  } catch (...) {
    // The path is saved first because resetting out clears it; the partial copy is then removed.
    const QString path = out.path();
    out = UniqueFile();
    removeQuietly(path);
    throw;
  }
  return out.path();
}

} // namespace FileSystem
