/*
 * Resolves the app's folders. Each call reads its test override under one mutex and otherwise asks
 * QStandardPaths or the engine. The private temporary folder goes through
 * engine::ensurePrivateFolder on every call, which throws when that yields no path.
 */
#include "shared/platform/app_folders.h"

#include "engine/app_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>
#include <stdexcept>

namespace {
std::mutex foldersMutex;
QString documentsOverride, downloadsOverride, tempOverride;

QString makePrivate(const QString &dir) {
  const QString made = engine::ensurePrivateFolder(dir);
  if (made.isEmpty())
    throw std::runtime_error("The app's temporary folder cannot be used.");
  return made;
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
    // Only the override is read under the lock; the folder work below runs without it.
    dir = tempOverride;
  }
  if (dir.isEmpty())
    dir = engine::privateTempFolderPath();
  return makePrivate(dir);
}

bool isPlainFileName(const QString &name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return false;
  // The limit counts UTF-8 bytes, not characters: 128 copies of 'é', two bytes each, make 256 and
  // fail.
  if (name.toUtf8().size() > 255)
    return false;
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    // NUL, every other code below 0x20, and 0x7f are all control characters.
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
