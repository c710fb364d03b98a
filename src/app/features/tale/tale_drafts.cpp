// Drafts and pending media: what the editor has set since a tale's last save.

#include "features/tale/tale_drafts.h"

#include "features/tale/tale_file.h"
#include "features/tale/tale_store.h"
#include "features/tale/tale_store_internal.h"
#include "features/tale/zip/tale_worker.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/file_system.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace tale_store_internal;
using TaleZip::runTaleWorker;

namespace {

// Writes bytes to path (created or emptied) and flushes them to disk.
void writeFlushed(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw FileSystemException(file.errorString(), path);
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    const QString why = file.errorString();
    throw FileSystemException(why, path);
  }
  file.close();
  FileSystem::syncFile(path);
}

} // namespace

TaleDrafts::TaleDrafts(QString folder, FileHolds &holds) : _folder(std::move(folder)), _holds(holds) {}

void TaleDrafts::beginEditing(const QString &taleId) {
  ++_editing[taleId];
}

void TaleDrafts::endEditing(const QString &taleId) {
  auto it = _editing.find(taleId);
  if (it != _editing.end() && --it.value() <= 0)
    _editing.erase(it);
}

bool TaleDrafts::isBeingEdited(const QString &taleId) const {
  return _editing.value(taleId) > 0;
}

QString TaleDrafts::wordsFile(const QString &taleId) const {
  return _folder + QStringLiteral("/") + taleId + QStringLiteral(".words.json");
}

QString TaleDrafts::pendingDir(const QString &taleId) const {
  return _folder + QStringLiteral("/") + taleId + QStringLiteral(".pending");
}

QString TaleDrafts::safeAsset(const QString &assetPath) {
  QString path = assetPath;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // The reader's own rule: a path the tale file may hold is a path the store serves.
  if (!isSafeAssetPath(path))
    throw TaleFileException(missingFileMessage(assetPath));
  return path;
}

QString TaleDrafts::pendingFile(const QString &taleId, const QString &assetPath) const {
  const QString safe = safeAsset(assetPath);
  requireSafeId(taleId);
  return pendingDir(taleId) + QStringLiteral("/") + safe;
}

QMap<QString, QString> TaleDrafts::pendingMap(const QString &taleId) const {
  QMap<QString, QString> map;
  if (!isSafeTaleId(taleId))
    return map;
  const QString dir = pendingDir(taleId);
  const QFileInfo dirInfo(dir);
  if (!dirInfo.exists() || !dirInfo.isDir() || dirInfo.isSymLink())
    return map;
  // Links are neither followed into nor packed: only files the creator wrote count.
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString full = it.next();
    QString relative = full.mid(dir.size() + 1);
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (isSafeAssetPath(relative))
      map.insert(relative, full);
  }
  return map;
}

std::optional<Tale> TaleDrafts::readWords(const QString &taleId) const {
  const QString path = wordsFile(taleId);
  if (!fileExists(path))
    return std::nullopt;
  const QByteArray bytes = readWholeFile(path);
  // The description reader's rules (strict UTF-8, bounded nesting, linear time); only the
  // message for text that is not an object names the draft.
  try {
    return readTaleDescription(bytes);
  } catch (const TaleFileException &e) {
    if (e.message() == QLatin1String("tale.json must be an object."))
      throw TaleFileException(QStringLiteral("The words file is not a tale."));
    throw;
  }
}

Tale TaleDrafts::withoutMissingMedia(const Tale &draft, const QSet<QString> &present) {
  QList<TaleScene> scenes;
  scenes.reserve(draft.scenes.size());
  for (const TaleScene &scene : draft.scenes) {
    SceneChanges changes;
    changes.clearImage = scene.image && !present.contains(*scene.image);
    changes.clearVideo = scene.video && !present.contains(*scene.video);
    changes.clearAudio = scene.audio && !present.contains(*scene.audio);
    scenes.append(changes.clearImage || changes.clearVideo || changes.clearAudio ? scene.copyWith(changes)
                                                                                 : scene);
  }
  Tale tale = draft;
  tale.scenes = scenes;
  return tale;
}

Tale TaleDrafts::saveWords(const Tale &tale) {
  Tale normal = normalizeTale(tale);
  requireSafeId(normal.id);
  const std::string json = normal.toJson().dump();
  ensureFolder(_folder);
  const QString file = wordsFile(normal.id);
  FileHold hold(file, _holds); // and with it the partial file beside it
  FileSystem::writeReplacing(file, QByteArray::fromStdString(json), FileSystem::PublishOptions{true, true});
  return normal;
}

void TaleDrafts::writePending(const QString &taleId, const QString &assetPath, const QByteArray &bytes) {
  const QString path = pendingFile(taleId, assetPath);
  ensureFolder(QFileInfo(path).absolutePath());
  writeFlushed(path, bytes);
}

QCoro::Task<> TaleDrafts::writePreparedPending(QString taleId, QString assetPath, QString preparedFile) {
  const QString path = pendingFile(taleId, assetPath);
  // Only our own prepared files move: a path handed in from elsewhere must not carry a
  // user's file (or a link to one) into the library.
  const QFileInfo source(preparedFile);
  struct stat st {};
  const bool ours = QDir::cleanPath(source.absolutePath()) ==
                        QDir::cleanPath(QFileInfo(AppFolders::privateTemp()).absoluteFilePath()) &&
                    source.fileName().startsWith(QLatin1String(TaleStore::kPreparedPrefix)) &&
                    ::lstat(QFile::encodeName(preparedFile).constData(), &st) == 0 && S_ISREG(st.st_mode);
  if (!ours)
    throw TaleFileException(missingFileMessage(assetPath));
  const QString dir = QFileInfo(path).absolutePath();
  ensureFolder(dir);
  FileHold hold(path, _holds);                      // and a partial copy beside it
  FileHold holdPending(pendingDir(taleId), _holds); // a sweep meanwhile keeps the folder
  // Flushing and renaming (or copying a long video) take longer than a frame.
  auto moving = runTaleWorker([preparedFile, path, dir] {
    struct stat from {};
    struct stat to {};
    const bool sameDisk = ::stat(QFile::encodeName(preparedFile).constData(), &from) == 0 &&
                          ::stat(QFile::encodeName(dir).constData(), &to) == 0 && from.st_dev == to.st_dev;
    if (sameDisk) {
      FileSystem::commitReplacing(preparedFile, path);
    } else {
      FileSystem::copyFile(preparedFile, path);
      removeFile(preparedFile);
    }
  });
  co_await std::move(moving);
}

void TaleDrafts::deletePending(const QString &taleId, const QString &assetPath) {
  removeFile(pendingFile(taleId, assetPath));
}
