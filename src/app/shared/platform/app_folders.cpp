#include "shared/platform/app_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace {
std::mutex foldersMutex;
QString documentsOverride, downloadsOverride, tempOverride;

QString makePrivate(const QString &dir) {
  const QByteArray native = QFile::encodeName(dir);
  QDir().mkpath(QFileInfo(dir).absolutePath());
  ::mkdir(native.constData(), 0700);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    throw std::runtime_error("The app's temporary folder cannot be used.");
  if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
    throw std::runtime_error("The app's temporary folder cannot be made private.");
  return dir;
}
} // namespace

namespace AppFolders {

QString documents() {
  std::lock_guard lock(foldersMutex);
  if (!documentsOverride.isEmpty())
    return documentsOverride;
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString downloads() {
  std::lock_guard lock(foldersMutex);
  if (!downloadsOverride.isEmpty())
    return downloadsOverride;
  return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QString privateTemp() {
  QString dir;
  {
    std::lock_guard lock(foldersMutex);
    dir = tempOverride;
  }
  if (dir.isEmpty())
    dir = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
              .filePath(QStringLiteral("norvane-varev/tmp"));
  return makePrivate(dir);
}

bool isPlainFileName(const QString &name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return false;
  if (name.toUtf8().size() > 255)
    return false;
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7f || u == '/' || u == '\\')
      return false;
  }
  return true;
}

void overrideDocuments(const QString &path) {
  std::lock_guard lock(foldersMutex);
  documentsOverride = path;
}
void overrideDownloads(const QString &path) {
  std::lock_guard lock(foldersMutex);
  downloadsOverride = path;
}
void overridePrivateTemp(const QString &path) {
  std::lock_guard lock(foldersMutex);
  tempOverride = path;
}

} // namespace AppFolders
