#include "host/media/host_temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace media {

// Must stay identical to AppFolders::privateTemp() in the app (shared/platform/
// app_folders.cpp): the same place and the same checks. The host does not link the app's
// code, and the app reads and deletes the file the host leaves here.
QString appPrivateTempFolder() {
  const QString dir = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                          .filePath(QStringLiteral("norvane-varev/tmp"));
  const QByteArray native = QFile::encodeName(dir);
  QDir().mkpath(QFileInfo(dir).absolutePath());
  ::mkdir(native.constData(), 0700);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return {};
  if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
    return {};
  return dir;
}

} // namespace media
