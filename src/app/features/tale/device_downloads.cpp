/*
 * Finds tale files that can be imported and copies a chosen one into the app's private temporary
 * folder. listImportTales builds the folder list and has _desktopImportTales scan it on a worker.
 * copyDownload checks the source, names the target through cacheTaleFile and copies on a worker.
 * It then rethrows the worker's exception to the caller as it was.
 */
#include "features/tale/device_downloads.h"

#include "features/tale/export_folder.h"
#include "features/tale/tale_errors.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/file_system.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent>
#include <algorithm>

namespace {
const QString kAppFolder = QStringLiteral("Norvane Varev");

QString join(const QString &folder, const QString &name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString cachePath(const QString &name) {
  // Only a name that AppFolders accepts as plain is joined; any other name fails with the
  // user-facing read message.
  if (!AppFolders::isPlainFileName(name))
    throw FileSystemException(QString::fromUtf8(kCouldNotReadTale), name);
  return join(AppFolders::privateTemp(), name);
}

// Runs on a worker: the copy, written whole before it replaces an older one.
void copyInto(const QString &source, const QString &target) {
  try {
    FileSystem::copyFile(source, target);
  } catch (const FileSystemException &e) {
    // The source's own failures read as the user's words; the copy's stay as they are.
    if (e.path() == source)
      throw FileSystemException(QString::fromUtf8(kCouldNotReadTale), source);
    throw;
  }
}
} // namespace

QList<DownloadTale> _desktopImportTales(const QStringList &folders) {
  QList<DownloadTale> found;
  QSet<QString> taken;
  for (const QString &folder : folders) {
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
      continue;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
      const QString name = entry.fileName();
      if (!name.toLower().endsWith(QLatin1String(".nvq")))
        continue;
      const QString path = join(folder, name);
      // The same file reached through a second folder is listed once.
      const QString key = QFileInfo(path).absoluteFilePath().toLower();
      if (taken.contains(key))
        continue;
      taken.insert(key);
      found.append({path, name, folder});
    }
  }
  // The sort is stable, so equal lower-cased names keep folder order.
  std::stable_sort(found.begin(), found.end(), [](const DownloadTale &a, const DownloadTale &b) {
    return QString::compare(a.name.toLower(), b.name.toLower(), Qt::CaseSensitive) < 0;
  });
  return found;
}

QCoro::Task<QList<DownloadTale>> listImportTales() {
  QStringList folders;
  if (const std::optional<QString> chosen = co_await ExportFolder::uri())
    folders << *chosen;
  const QString downloads = AppFolders::downloads();
  if (!downloads.isEmpty())
    folders << join(downloads, kAppFolder) << downloads;
  // The capturing lambda is made outside the co_await: g++ 12 frees the captures of a
  // lambda made inside a co_await expression twice.
  QFuture<QList<DownloadTale>> listing =
      QtConcurrent::run([folders] { return _desktopImportTales(folders); });
  QList<DownloadTale> found = co_await listing;
  co_return found;
}

QCoro::Task<std::optional<QString>> pickNvqFile() {
  const std::optional<QString> start = co_await ExportFolder::uri();
  // The picker opens in the export folder when one is set, else in the downloads folder.
  const QString from = start.value_or(AppFolders::downloads());
  const QString extension = QStringLiteral("nvq");
  const std::optional<QString> picked = co_await FilePickers::instance().pickFile(from, extension);
  // Only a non-empty name ending ".nvq", in any case, is answered; anything else gives none.
  if (!picked || picked->isEmpty() || !picked->toLower().endsWith(QLatin1String(".nvq")))
    co_return std::nullopt;
  co_return picked;
}

QCoro::Task<QString> cacheTaleFile(QString name) {
  co_return cachePath(name);
}

QCoro::Task<QString> copyDownload(QString path) {
  const QFileInfo info(path);
  if (!info.isFile())
    throw FileSystemException(QString::fromUtf8(kCouldNotReadTale), path);
  const QString name = info.fileName();
  const QString target = co_await cacheTaleFile(name);
  // The worker returns its exception as an exception_ptr, so the caller gets the
  // FileSystemException itself rather than QtConcurrent's wrapper.
  QFuture<std::exception_ptr> job = QtConcurrent::run([path, target]() -> std::exception_ptr {
    try {
      copyInto(path, target);
      return nullptr;
    } catch (...) {
      return std::current_exception();
    }
  });
  const std::exception_ptr error = co_await job;
  if (error)
    std::rethrow_exception(error);
  co_return target;
}
