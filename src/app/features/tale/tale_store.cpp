// The tale library: folder layout, drafts and pending media, save, import, copy, delete,
// send preparation, the examples and the sweep of leftovers.

#include "features/tale/tale_store.h"

#include "features/tale/open_tale_file.h"
#include "features/tale/tale_file.h"
#include "features/tale/tale_store_internal.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/file_system.h"
#include "shared/platform/serial_queue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtDebug>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace tale_store_internal;

namespace {

const QString kMarkerName = QStringLiteral("examples.seeded");
const QByteArray kMarkerValue = QByteArrayLiteral("2");

struct BundledExample {
  QString id;
  QString asset;
};

const QList<BundledExample> &bundledExamples() {
  static const QList<BundledExample> examples{
      {QStringLiteral("pick-our-dinner"), QStringLiteral("assets/examples/pick-our-dinner.nvq")},
      {QStringLiteral("raverez-ir-ura-vuzav"), QStringLiteral("assets/examples/ver-evuroze-ve-vav-aruro.nvq")},
  };
  return examples;
}

// Process-wide registries; the store lives on the UI thread, but a worker may ask.
struct Registry {
  QHash<QString, int> editing;
  QHash<QString, int> held;
  TaleStore::ExampleSource exampleSource;
  TaleStore::RenameHook renameHook;
};

Registry &registry() {
  static Registry r;
  return r;
}

QString heldKey(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

QString osError() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool renameFile(const QString &from, const QString &to) {
  if (registry().renameHook)
    return registry().renameHook(from, to);
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void removeFile(const QString &path) {
  if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
    throw FileSystemException(osError(), path);
}

bool fileExists(const QString &path) {
  QFileInfo info(path);
  return info.exists() && info.isFile();
}

void ensureFolder(const QString &folder) {
  if (!QDir().mkpath(folder))
    throw FileSystemException(QStringLiteral("Could not create the folder"), folder);
}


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

// Copies a file without holding it in memory; a hard link when the folders share a disk
// (the copy is only ever read, and the caller may delete the source afterwards).
void copyFileTo(const QString &source, const QString &target) {
  removeFile(target);
  if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
    return;
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    throw FileSystemException(in.errorString(), source);
  QFile out(target);
  if (!out.open(QIODevice::NewOnly | QIODevice::WriteOnly))
    throw FileSystemException(out.errorString(), target);
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 n = in.read(buffer.data(), buffer.size());
    if (n < 0)
      throw FileSystemException(in.errorString(), source);
    if (n == 0)
      break;
    if (out.write(buffer.constData(), n) != n)
      throw FileSystemException(out.errorString(), target);
  }
  if (!out.flush())
    throw FileSystemException(out.errorString(), target);
}

void requireSafeId(const QString &taleId) {
  if (!isSafeTaleId(taleId))
    throw TaleFileException(QStringLiteral("This is not a tale file."));
}

Tale retitled(const Tale &source, const QString &id, const QString &title) {
  Tale tale;
  tale.id = id;
  tale.title = title;
  tale.start = source.start;
  tale.themeId = source.themeId;
  tale.scenes = source.scenes;
  return normalizeTale(tale);
}

} // namespace

namespace tale_store_internal {

bool isHeld(const QString &path) {
  const QString key = heldKey(path);
  const auto &held = registry().held;
  if (held.value(key) > 0)
    return true;
  // Writers put their own partial file beside a held name (held + "." + more).
  for (auto it = held.cbegin(); it != held.cend(); ++it)
    if (key.startsWith(it.key() + QLatin1Char('.')))
      return true;
  return false;
}

HeldFile::HeldFile(QString path) : _path(std::move(path)) { TaleStore::holdFile(_path); }
HeldFile::~HeldFile() { TaleStore::releaseFile(_path); }

QString missingFileMessage(const QString &assetPath) {
  return QStringLiteral("Missing file for ") + assetPath + QStringLiteral(".");
}

QByteArray readWholeFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw FileSystemException(file.errorString(), path);
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw FileSystemException(file.errorString(), path);
  return bytes;
}

} // namespace tale_store_internal

// ---- Library change counter ----

void TaleLibraryChanges::raise() {
  ++_value;
  Q_EMIT changed(_value);
}

TaleLibraryChanges &taleLibraryChanges() {
  static TaleLibraryChanges changes;
  return changes;
}

void taleLibraryChanged() { taleLibraryChanges().raise(); }

// ---- Construction and process-wide settings ----

TaleStore::TaleStore(QString folderPath)
    : folder(std::move(folderPath)), _playQueue(std::make_unique<SerialQueue>()),
      _stillQueue(std::make_unique<SerialQueue>()) {}

TaleStore::~TaleStore() {
  // A held play file closes itself when its last reference goes.
}

std::shared_ptr<TaleStore> TaleStore::over(const QString &folderPath) {
  return std::shared_ptr<TaleStore>(new TaleStore(folderPath));
}

QCoro::Task<std::shared_ptr<TaleStore>> TaleStore::documents() {
  const QString tales = QDir(AppFolders::documents()).filePath(QStringLiteral("tales"));
  ensureFolder(tales);
  auto store = over(tales);
  auto seeding = store->seedBundledExamples();
  co_await std::move(seeding);
  co_return store;
}

void TaleStore::setExampleSource(ExampleSource source) { registry().exampleSource = std::move(source); }

void TaleStore::beginEditing(const QString &taleId) { ++registry().editing[taleId]; }

void TaleStore::endEditing(const QString &taleId) {
  auto &editing = registry().editing;
  auto it = editing.find(taleId);
  if (it != editing.end() && --it.value() <= 0)
    editing.erase(it);
}

bool TaleStore::isBeingEdited(const QString &taleId) { return registry().editing.value(taleId) > 0; }

void TaleStore::holdFile(const QString &path) { ++registry().held[heldKey(path)]; }

void TaleStore::releaseFile(const QString &path) {
  auto &held = registry().held;
  auto it = held.find(heldKey(path));
  if (it != held.end() && --it.value() <= 0)
    held.erase(it);
}

void TaleStore::setRenameHookForTests(RenameHook hook) { registry().renameHook = std::move(hook); }

// ---- Names in the folder ----

QString TaleStore::_file(const QString &taleId) const { return folder + QStringLiteral("/") + taleId + QStringLiteral(".nvq"); }
QString TaleStore::_wordsFile(const QString &taleId) const {
  return folder + QStringLiteral("/") + taleId + QStringLiteral(".words.json");
}
QString TaleStore::_pendingDir(const QString &taleId) const {
  return folder + QStringLiteral("/") + taleId + QStringLiteral(".pending");
}
QString TaleStore::_thumbDir(const QString &taleId) const {
  return folder + QStringLiteral("/") + taleId + QStringLiteral(".thumbs");
}

void TaleStore::_deleteDir(const QString &dir) {
  if (!FileSystem::removeTree(dir))
    throw FileSystemException(QStringLiteral("Could not delete the folder"), dir);
}

QString TaleStore::_safeAsset(const QString &assetPath) {
  QString path = assetPath;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QStringLiteral("..")) ||
      !isSafeAssetPath(path))
    throw TaleFileException(missingFileMessage(assetPath));
  return path;
}

QString TaleStore::_pendingFile(const QString &taleId, const QString &assetPath) const {
  const QString safe = _safeAsset(assetPath);
  requireSafeId(taleId);
  return _pendingDir(taleId) + QStringLiteral("/") + safe;
}

QMap<QString, QString> TaleStore::_pendingMap(const QString &taleId) const {
  QMap<QString, QString> map;
  if (!isSafeTaleId(taleId))
    return map;
  const QString dir = _pendingDir(taleId);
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

// ---- Replacing files ----

void TaleStore::_replace(const QString &file, const QByteArray &bytes) const {
  const QString temporary = file + QStringLiteral(".tmp");
  HeldFile hold(temporary);
  try {
    writeFlushed(temporary, bytes);
  } catch (...) {
    QFile::remove(temporary);
    throw;
  }
  _moveIntoPlace(temporary, file);
}

void TaleStore::_moveIntoPlace(const QString &temporary, const QString &target) {
  try {
    FileSystem::syncFile(temporary);
    if (!QFileInfo::exists(target)) {
      if (!renameFile(temporary, target))
        throw FileSystemException(osError(), target);
      return;
    }
    if (renameFile(temporary, target))
      return;
    // Some file systems refuse to rename over a file: move the old one aside first.
    const QString backup = target + QStringLiteral(".bak");
    HeldFile hold(backup);
    removeFile(backup);
    if (!renameFile(target, backup))
      throw FileSystemException(osError(), target);
    if (!renameFile(temporary, target)) {
      const QString why = osError();
      if (!QFileInfo::exists(target) && QFileInfo::exists(backup))
        renameFile(backup, target);
      throw FileSystemException(why, target);
    }
    QFile::remove(backup);
  } catch (...) {
    QFile::remove(temporary);
    throw;
  }
}

// ---- Reading tales ----

std::optional<Tale> TaleStore::_readWords(const QString &taleId) const {
  const QString path = _wordsFile(taleId);
  if (!fileExists(path))
    return std::nullopt;
  const QByteArray bytes = readWholeFile(path);
  // nlohmann checks UTF-8 strictly and throws its own parse error.
  const auto json = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
  if (!json.is_object())
    throw TaleFileException(QStringLiteral("The words file is not a tale."));
  return Tale::fromJson(json);
}

Tale TaleStore::_withoutMissingMedia(const Tale &draft, const QSet<QString> &present) {
  QList<TaleScene> scenes;
  scenes.reserve(draft.scenes.size());
  for (const TaleScene &scene : draft.scenes) {
    SceneChanges changes;
    changes.clearImage = scene.image && !present.contains(*scene.image);
    changes.clearVideo = scene.video && !present.contains(*scene.video);
    changes.clearAudio = scene.audio && !present.contains(*scene.audio);
    scenes.append(changes.clearImage || changes.clearVideo || changes.clearAudio ? scene.copyWith(changes) : scene);
  }
  Tale tale = draft;
  tale.scenes = scenes;
  return tale;
}

TaleStore::ReadTale TaleStore::_readTale(const QString &file) const {
  TaleZipIndex index = readTaleIndex(file);
  const QString taleId = index.tale.id;
  // The id names files beside this one; a file that carries an unfit id is not ours.
  requireSafeId(taleId);
  const QMap<QString, QString> pending = _pendingMap(taleId);
  std::optional<Tale> draft = _readWords(taleId);
  ReadTale read;
  if (draft) {
    QSet<QString> present = index.names;
    for (auto it = pending.keyBegin(); it != pending.keyEnd(); ++it)
      present.insert(*it);
    read.tale = _withoutMissingMedia(*draft, present);
  } else {
    read.tale = index.tale;
  }
  read.known.sizes = std::move(index.sizes);
  read.modified = QFileInfo(file).lastModified();
  read.known.ms = read.modified.toMSecsSinceEpoch();
  return read;
}

QCoro::Task<std::optional<SavedTale>> TaleStore::_readSaved(const QString &file) {
  auto keep = shared_from_this();
  if (!fileExists(file))
    co_return std::nullopt;
  ReadTale read = _readTale(file);
  SavedTale saved;
  saved.tale = read.tale;
  saved.modified = read.modified;
  auto cover = _coverOf(read.tale, &read.known);
  saved.cover = co_await std::move(cover);
  co_return saved;
}

QCoro::Task<QList<SavedTale>> TaleStore::list() {
  auto keep = shared_from_this();
  QList<SavedTale> tales;
  const QDir dir(folder);
  if (!dir.exists())
    co_return tales;
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
  for (const QString &name : names) {
    if (!name.toLower().endsWith(QStringLiteral(".nvq")))
      continue;
    // One damaged tale or draft must not hide the rest of the library.
    try {
      auto reading = _readSaved(folder + QStringLiteral("/") + name);
      if (auto saved = co_await std::move(reading))
        tales.append(std::move(*saved));
    } catch (const TaleFileException &e) {
      qWarning().noquote() << "Skipping tale" << name << ":" << e.message();
    } catch (const std::exception &e) {
      qWarning().noquote() << "Skipping tale" << name << ":" << e.what();
    }
  }
  co_return tales;
}

QCoro::Task<SavedTale> TaleStore::load(QString taleId) {
  auto keep = shared_from_this();
  if (!isSafeTaleId(taleId) || !fileExists(_file(taleId)))
    throw TaleFileException(QStringLiteral("That tale is not on this device."));
  auto reading = _readSaved(_file(taleId));
  auto saved = co_await std::move(reading);
  if (!saved)
    throw TaleFileException(QStringLiteral("That tale is not on this device."));
  co_return std::move(*saved);
}

// ---- Drafts and pending media ----

QCoro::Task<> TaleStore::saveWords(Tale tale) {
  auto keep = shared_from_this();
  const Tale normal = normalizeTale(tale);
  requireSafeId(normal.id);
  const std::string json = normal.toJson().dump();
  ensureFolder(folder);
  _replace(_wordsFile(normal.id), QByteArray::fromStdString(json));
  co_return;
}

QCoro::Task<> TaleStore::writePending(QString taleId, QString assetPath, QByteArray bytes) {
  auto keep = shared_from_this();
  const QString path = _pendingFile(taleId, assetPath);
  ensureFolder(QFileInfo(path).absolutePath());
  writeFlushed(path, bytes);
  co_return;
}

QCoro::Task<> TaleStore::deletePending(QString taleId, QString assetPath) {
  auto keep = shared_from_this();
  const QString path = _pendingFile(taleId, assetPath);
  removeFile(path);
  co_return;
}

QCoro::Task<QStringList> TaleStore::pendingPaths(QString taleId) {
  auto keep = shared_from_this();
  co_return _pendingMap(taleId).keys();
}

QSet<QString> TaleStore::scenePaths(const Tale &tale) {
  QSet<QString> paths;
  for (const TaleScene &scene : tale.scenes)
    for (const QString &path : sceneAssetPaths(scene))
      paths.insert(path);
  return paths;
}

// ---- Save, import, copy, delete, send ----

QCoro::Task<> TaleStore::save(Tale tale) {
  auto keep = shared_from_this();
  const Tale normal = normalizeTale(tale);
  requireSafeId(normal.id);
  const QSet<QString> referenced = scenePaths(normal);
  const QMap<QString, QString> pending = _pendingMap(normal.id);
  ensureFolder(folder);
  const QString target = _file(normal.id);
  const QString temporary = target + QStringLiteral(".tmp");
  std::optional<QString> old;
  if (fileExists(target))
    old = target;
  QHash<QString, QString> diskFiles;
  for (auto it = pending.cbegin(); it != pending.cend(); ++it)
    if (referenced.contains(it.key()))
      diskFiles.insert(it.key(), it.value());
  {
    HeldFile hold(temporary);
    HeldFile holdPending(_pendingDir(normal.id)); // its files are being packed
    // Errors are carried out of the handler and thrown again outside it: a rethrow
    // inside a coroutine's handler loses the task's completion with this compiler.
    auto job = _rewriteIntoPlace(temporary, target, diskFiles, old, normal.toJson());
    co_await std::move(job);
  }
  // The new file holds everything now; only then do the draft and pending media go.
  removeFile(_wordsFile(normal.id));
  _deleteDir(_pendingDir(normal.id));
  _deleteDir(_thumbDir(normal.id));
  auto sweep = sweepLeftovers();
  co_await std::move(sweep);
}

QStringList TaleStore::_titles() const {
  QStringList titles;
  const QDir dir(folder);
  const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted);
  for (const QFileInfo &entry : entries) {
    if (!entry.fileName().toLower().endsWith(QStringLiteral(".nvq")))
      continue;
    try {
      titles.append(_readTale(entry.filePath()).tale.title);
    } catch (const std::exception &e) {
      qWarning().noquote() << "Skipping tale" << entry.fileName() << ":" << e.what();
    }
  }
  return titles;
}

QCoro::Task<SavedTale> TaleStore::importFile(QString file, QString newId) {
  auto keep = shared_from_this();
  requireSafeId(newId);
  ensureFolder(folder);
  const QString copy = folder + QStringLiteral("/") + newId + QStringLiteral(".import.tmp");
  const QString target = _file(newId);
  const QString temporary = target + QStringLiteral(".tmp");
  HeldFile holdCopy(copy);
  HeldFile holdTemporary(temporary);
  std::exception_ptr failure;
  SavedTale result;
  try {
    copyFileTo(file, copy);
    const TaleZipIndex index = readTaleIndex(copy);
    QString title = index.tale.title;
    if (_titles().contains(title))
      title = importTaleName(title);
    const Tale tale = retitled(index.tale, newId, title);
    {
      // Built in its own statement: no temporary lives across the suspension.
      auto job = rewriteTaleOffThread(temporary, {}, copy, tale.toJson());
      co_await std::move(job);
    }
    _moveIntoPlace(temporary, target);
    QFile::remove(copy);
    auto sweep = sweepLeftovers();
    co_await std::move(sweep);
    auto loading = load(newId);
    result = co_await std::move(loading);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    QFile::remove(temporary);
  QFile::remove(copy);
  if (failure)
    std::rethrow_exception(failure);
  co_return result;
}

QCoro::Task<> TaleStore::cloneTale(Tale tale, QString newId, QString newTitle) {
  auto keep = shared_from_this();
  requireSafeId(newId);
  const Tale copy = retitled(tale, newId, newTitle);
  const QSet<QString> referenced = scenePaths(copy);
  const QMap<QString, QString> pending = _pendingMap(tale.id);
  QHash<QString, QString> diskFiles;
  for (auto it = pending.cbegin(); it != pending.cend(); ++it)
    if (referenced.contains(it.key()))
      diskFiles.insert(it.key(), it.value());
  std::optional<QString> old;
  if (isSafeTaleId(tale.id) && fileExists(_file(tale.id)))
    old = _file(tale.id);
  ensureFolder(folder);
  const QString target = _file(newId);
  const QString temporary = target + QStringLiteral(".tmp");
  HeldFile hold(temporary);
  std::optional<HeldFile> holdPending;
  if (isSafeTaleId(tale.id))
    holdPending.emplace(_pendingDir(tale.id));
  auto job = _rewriteIntoPlace(temporary, target, diskFiles, old, copy.toJson());
  co_await std::move(job);
}

QCoro::Task<> TaleStore::_rewriteIntoPlace(QString temporary, QString target, QHash<QString, QString> diskFiles,
                                           std::optional<QString> old, nlohmann::ordered_json taleJson) {
  // Errors are carried out of the handler and thrown again outside it: a rethrow
  // inside a coroutine's handler loses the task's completion with this compiler.
  std::exception_ptr failure;
  try {
    // Built in its own statement: no temporary lives across the suspension.
    auto job = rewriteTaleOffThread(temporary, diskFiles, old, taleJson);
    co_await std::move(job);
    _moveIntoPlace(temporary, target);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    QFile::remove(temporary);
    std::rethrow_exception(failure);
  }
}

QCoro::Task<> TaleStore::deleteTale(QString taleId) {
  auto keep = shared_from_this();
  if (!isSafeTaleId(taleId))
    co_return;
  removeFile(_file(taleId));
  removeFile(_wordsFile(taleId));
  _deleteDir(_pendingDir(taleId));
  _deleteDir(_thumbDir(taleId));
}

QCoro::Task<PreparedTaleFile> TaleStore::prepareShareFile(QString taleId) {
  auto keep = shared_from_this();
  if (!isSafeTaleId(taleId) || !fileExists(_file(taleId)))
    throw TaleFileException(QStringLiteral("That tale is not on this device."));
  const QString file = _file(taleId);
  const QMap<QString, QString> pending = _pendingMap(taleId);
  if (!fileExists(_wordsFile(taleId)) && pending.isEmpty())
    co_return PreparedTaleFile{file, false};
  const Tale tale = _readTale(file).tale;
  QHash<QString, QString> diskFiles;
  for (auto it = pending.cbegin(); it != pending.cend(); ++it)
    diskFiles.insert(it.key(), it.value());
  const QString shareFile = file + QStringLiteral(".share.tmp");
  // Kept from the sweep until the sender is done with it (releaseFile).
  holdFile(shareFile);
  HeldFile holdPending(_pendingDir(taleId));
  std::exception_ptr failure;
  try {
    auto job = rewriteTaleOffThread(shareFile, diskFiles, file, tale.toJson());
    co_await std::move(job);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    releaseFile(shareFile);
    std::rethrow_exception(failure);
  }
  co_return PreparedTaleFile{shareFile, true};
}

// ---- Sweep ----

QCoro::Task<> TaleStore::sweepLeftovers() {
  auto keep = shared_from_this();
  const QDir dir(folder);
  if (dir.exists()) {
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
      const QString name = entry.fileName();
      const QString lower = name.toLower();
      const QString path = dir.filePath(name);
      const bool isFolder = entry.isDir() && !entry.isSymLink();
      if (!isFolder) {
        if (!(lower.endsWith(QStringLiteral(".tmp")) || lower.endsWith(QStringLiteral(".bak")) ||
              lower.endsWith(QStringLiteral(".nvq.in"))))
          continue;
        if (isHeld(path))
          continue;
        if (lower.endsWith(QStringLiteral(".bak"))) {
          // A backup whose target is gone is the only complete copy: put it back.
          const QString target = path.left(path.size() - 4);
          if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink()) {
            if (renameFile(path, target))
              continue;
          }
        }
        removeFile(path);
        continue;
      }
      if (name.endsWith(QStringLiteral(".thumbs"))) {
        _deleteDir(path);
      } else if (name.endsWith(QStringLiteral(".pending"))) {
        const QString taleId = name.left(name.size() - int(qstrlen(".pending")));
        if (!QFileInfo::exists(dir.filePath(taleId + QStringLiteral(".words.json"))) && !isBeingEdited(taleId) &&
            !isHeld(path))
          _deleteDir(path);
      }
    }
  }
  try {
    const QDir temp(AppFolders::privateTemp());
    const QStringList names = temp.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &name : names) {
      if (!name.startsWith(QStringLiteral("nvq_")))
        continue;
      const QString path = temp.filePath(name);
      if (!isHeld(path))
        QFile::remove(path);
    }
  } catch (const std::exception &e) {
    qWarning().noquote() << "Temporary files were not swept:" << e.what();
  }
  co_return;
}

// ---- Example tales ----

std::optional<QByteArray> TaleStore::_loadBundledExamples(const QString &asset) {
  if (registry().exampleSource)
    return registry().exampleSource(asset);
  QFile file(QStringLiteral(":/") + asset);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  return file.readAll();
}

QCoro::Task<> TaleStore::seedBundledExamples() {
  auto keep = shared_from_this();
  const QString marker = folder + QStringLiteral("/") + kMarkerName;
  QByteArray current;
  if (fileExists(marker))
    current = readWholeFile(marker).trimmed();
  if (current == kMarkerValue)
    co_return;
  ensureFolder(folder);
  bool complete = true;
  for (const BundledExample &example : bundledExamples()) {
    const QString target = _file(example.id);
    const bool write = current.isEmpty() ? !QFileInfo::exists(target) : (example.id == QStringLiteral("raverez-ir-ura-vuzav") && fileExists(target));
    if (!write)
      continue;
    const std::optional<QByteArray> bytes = _loadBundledExamples(example.asset);
    if (!bytes) {
      // A build without its examples: try again on the next start.
      qWarning().noquote() << "The example tale" << example.asset << "is not in this build.";
      complete = false;
      continue;
    }
    _replace(target, *bytes);
  }
  if (complete)
    _replace(marker, kMarkerValue + '\n');
}
