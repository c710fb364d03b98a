#include "shared/platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString osError() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool removeTreeAt(int parentFd, const char *name) {
  struct stat st {};
  if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  if (!S_ISDIR(st.st_mode))
    return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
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
    ok = removeTreeAt(fd, entry->d_name) && ok;
  }
  ::closedir(dir);
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && ok;
}
} // namespace

namespace FileSystem {

void syncFile(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw FileSystemException(osError(), path);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) {
    errno = err;
    throw FileSystemException(osError(), path);
  }
}

void commitReplacing(const QString &finishedFile, const QString &target) {
  syncFile(finishedFile);
  if (::rename(QFile::encodeName(finishedFile).constData(), QFile::encodeName(target).constData()) != 0)
    throw FileSystemException(osError(), target);
}

void writeReplacing(const QString &target, const QByteArray &bytes) {
  const QString tmp = target + QStringLiteral(".tmp");
  QFile file(tmp);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw FileSystemException(file.errorString(), tmp);
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    const QString why = file.errorString();
    file.close();
    QFile::remove(tmp);
    throw FileSystemException(why, tmp);
  }
  file.close();
  try {
    commitReplacing(tmp, target);
  } catch (...) {
    QFile::remove(tmp);
    throw;
  }
}

bool removeTree(const QString &path) {
  if (path.isEmpty())
    return true;
  const QFileInfo info(path);
  const QByteArray parent = QFile::encodeName(info.absolutePath());
  const QByteArray name = QFile::encodeName(info.fileName());
  const int fd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT;
  const bool ok = removeTreeAt(fd, name.constData());
  ::close(fd);
  return ok;
}

QString createUniqueFile(const QString &folder, const QString &prefix, const QString &suffix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString name =
        prefix + QString::number(QRandomGenerator::system()->generate64(), 36) + suffix;
    const QString path = QDir(folder).filePath(name);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST)
      throw FileSystemException(osError(), path);
  }
  throw FileSystemException(QStringLiteral("No free temporary name"), folder);
}

} // namespace FileSystem
