/*
 * Derives the program's per-user folders from Qt's standard locations and makes a folder private:
 * created with mode 0700, then accepted only if lstat shows a real directory, not a link, owned by
 * this user.
 */
#include "engine/app_data.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace engine {

QString localAppDataFolder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir(base).filePath(QStringLiteral("Norvane Varev"));
}

QString handOffFilePath() {
  return QDir(localAppDataFolder()).filePath(QStringLiteral("open-path.txt"));
}

QString privateRuntimeFolder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (base.isEmpty())
    base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  return ensurePrivateFolder(QDir(base).filePath(QStringLiteral("norvane-varev")));
}

QString privateTempFolderPath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
      .filePath(QStringLiteral("norvane-varev/tmp"));
}

QString ensurePrivateFolder(const QString &dir) {
  const QByteArray native = QFile::encodeName(dir);
  // mkpath makes only the parents; mkdir makes the folder itself with mode 0700, and its failure
  // on an existing folder is ignored because lstat then checks whatever is there.
  QDir().mkpath(QFileInfo(dir).absolutePath());
  ::mkdir(native.constData(), 0700);
  struct stat st {};
  // Refuse a folder that is a link, belongs to someone else or that others may enter.
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return {};
  // For example, an existing folder of mode 0755 has group and other bits 0055, so it is set to
  // 0700; a failed chmod gives an empty answer.
  if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
    return {};
  return dir;
}

} // namespace engine
