// The tale library: folder layout, listing and reading tales, save, import, copy, delete
// and send preparation. Drafts, media and upkeep are the collaborators' own files.

#include "features/tale/tale_store.h"
#include "features/tale/tale_errors.h"
#include "features/tale/zip/tale_file_errors.h"

#include "features/tale/tale_drafts.h"
#include "features/tale/tale_file.h"
#include "features/tale/tale_media_cache.h"
#include "features/tale/tale_store_internal.h"
#include "features/tale/tale_store_sweep.h"
#include "features/tale/tale_store_titles.h"
#include "features/tale/zip/tale_worker.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/detached_task.h"
#include "shared/platform/file_holds.h"
#include "shared/platform/file_system.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <algorithm>
#include <functional>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace tale_store_internal;
using TaleZip::runTaleWorker;

namespace {

QString osError() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

// The import's own copy of its source: a hard link when the folders share a disk (the
// copy is only ever read, and the caller may delete the source afterwards), else a copy
// that is not forced to disk, since it never outlives the import.
void copyForImport(const QString &source, const QString &target) {
  removeFile(target);
  if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
    return;
  FileSystem::copyFile(source, target, FileSystem::PublishOptions{false, false});
}

// The tale under a new id and title, normalised.
Tale retitled(const Tale &source, const QString &id, const QString &title) {
  Tale tale;
  tale.id = id;
  tale.title = title;
  tale.start = source.start;
  tale.themeId = source.themeId;
  tale.scenes = source.scenes;
  return normalizeTale(tale);
}

// The tale made a NormalTale on a worker: the reading rules take time in its size.
QCoro::Task<NormalTale> normalOffThread(Tale tale) {
  auto making = runTaleWorker([tale = std::move(tale)] { return normalTale(tale); });
  co_return co_await std::move(making);
}

// Refuses a normalised tale whose stored description would pass the cap, as the writer
// would, but page by page: a small file of many short pages grows several times when
// stored indented, and the whole description in memory at once costs hundreds of MiB
// before the writer can refuse it. The sum is a lower bound of the written size (each
// page as it is written, its lines indented two levels deeper), so nothing the writer
// accepts is refused here.
void refusePastDescriptionCap(const Tale &normalized) {
  qint64 bytes = 0;
  for (const TaleScene &scene : normalized.scenes) {
    const std::string text = scene.toJson().dump(2);
    bytes += qint64(text.size()) + 4 * (qint64(std::count(text.cbegin(), text.cend(), '\n')) + 1);
    if (bytes > kMaxTaleJsonBytes)
      throw TaleFileException(QString::fromUtf8(TaleZip::kNotATaleFile));
  }
}

// A tale file with its draft applied, and what was read of the file; no cover.
struct ReadTale {
  Tale tale;
  KnownTaleFile known;
  QDateTime modified;
};

// names: the folder's file and folder names when the caller has just listed it, to learn
// which drafts and pending folders exist without asking the disk again; known: the
// file's status when the caller has just taken it.
ReadTale readTale(const TaleDrafts &drafts, const QString &file, const QSet<QString> *names = nullptr,
                  const struct stat *known = nullptr) {
  // The time comes from the file itself, in UTC: no second look-up, no time-zone rules.
  struct stat st {};
  if (known)
    st = *known;
  else if (::stat(QFile::encodeName(file).constData(), &st) != 0)
    throw FileSystemException(osError(), file);
  TaleZipIndex index = readTaleIndex(file);
  const QString taleId = index.tale.id;
  // The id names files beside this one; a file that carries an unfit id is not ours.
  requireSafeId(taleId);
  const bool mayHavePending = !names || names->contains(taleId + QStringLiteral(".pending"));
  const bool mayHaveWords = !names || names->contains(taleId + QStringLiteral(".words.json"));
  const QMap<QString, QString> pending =
      mayHavePending ? drafts.pendingMap(taleId) : QMap<QString, QString>();
  std::optional<Tale> draft = mayHaveWords ? drafts.readWords(taleId) : std::nullopt;
  ReadTale read;
  if (draft) {
    QSet<QString> present = index.names;
    for (auto it = pending.keyBegin(); it != pending.keyEnd(); ++it)
      present.insert(*it);
    read.tale = TaleDrafts::withoutMissingMedia(*draft, present);
  } else {
    read.tale = index.tale;
  }
  read.known.sizes = std::move(index.sizes);
  read.known.ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  read.known.mayHavePending = !pending.isEmpty();
  read.known.mayHaveCache = !names || names->contains(taleId + QStringLiteral(".thumbs"));
  read.modified = QDateTime::fromMSecsSinceEpoch(read.known.ms, Qt::UTC);
  return read;
}

} // namespace

namespace tale_store_internal {

QString taleFilePath(const QString &folder, const QString &taleId) {
  return folder + QStringLiteral("/") + taleId + QStringLiteral(".nvq");
}

QString thumbDirPath(const QString &folder, const QString &taleId) {
  return folder + QStringLiteral("/") + taleId + QStringLiteral(".thumbs");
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

void requireSafeId(const QString &taleId) {
  if (!isSafeTaleId(taleId))
    throw TaleFileException(QString::fromUtf8(TaleZip::kNotATaleFile));
}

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

// ---- Construction, settings and registries ----

TaleStore::TaleStore(QString folderPath, Sources sources)
    : folder(std::move(folderPath)), _holds(std::make_shared<FileHolds>()),
      _drafts(std::make_unique<TaleDrafts>(folder, *_holds)),
      _sweep(std::make_unique<TaleSweep>(
          folder, _holds, [this](const QString &taleId) { return isBeingEdited(taleId); },
          std::move(sources.examples))),
      _media(std::make_unique<TaleMediaCache>(folder, *_drafts, *_holds, std::move(sources.videoStills))),
      _knownTitles(std::make_unique<TaleTitles>(folder, [this](const QString &path) {
        const ReadTale read = readTale(*_drafts, path);
        return TaleTitles::Read{read.tale.id, read.tale.title};
      })) {}

TaleStore::~TaleStore() = default;

std::shared_ptr<TaleStore> TaleStore::over(const QString &folderPath, Sources sources) {
  return std::shared_ptr<TaleStore>(new TaleStore(folderPath, std::move(sources)));
}

QCoro::Task<std::shared_ptr<TaleStore>> TaleStore::documents(Sources sources) {
  const QString tales = QDir(AppFolders::documents()).filePath(QStringLiteral("tales"));
  ensureFolder(tales);
  auto store = over(tales, std::move(sources));
  auto seeding = store->seedBundledExamples();
  co_await std::move(seeding);
  co_return store;
}

QString TaleStore::assetHash(const QString &assetPath) {
  return TaleMediaCache::assetHash(assetPath);
}

void TaleStore::beginEditing(const QString &taleId) {
  _drafts->beginEditing(taleId);
}

void TaleStore::endEditing(const QString &taleId) {
  _drafts->endEditing(taleId);
}

bool TaleStore::isBeingEdited(const QString &taleId) const {
  return _drafts->isBeingEdited(taleId);
}

void TaleStore::holdFile(const QString &path) {
  _holds->hold(path);
}

void TaleStore::releaseFile(const QString &path) {
  _holds->release(path);
}

bool TaleStore::isHeld(const QString &path) const {
  return _holds->isHeld(path);
}

void TaleStore::discardPrepared(const PreparedTaleFile &prepared) {
  if (!prepared.temporary)
    return;
  QFile::remove(prepared.file);
  releaseFile(prepared.file);
}

// ---- Names in the folder ----

QString TaleStore::_file(const QString &taleId) const {
  return taleFilePath(folder, taleId);
}
QString TaleStore::_thumbDir(const QString &taleId) const {
  return thumbDirPath(folder, taleId);
}

void TaleStore::_deleteDir(const QString &dir) {
  if (!FileSystem::removeTree(dir))
    throw FileSystemException(QStringLiteral("Could not delete the folder"), dir);
}

// ---- Reading tales ----

QCoro::Task<std::optional<SavedTale>> TaleStore::_readSaved(QString file) {
  auto keep = shared_from_this();
  if (!fileExists(file))
    co_return std::nullopt;
  // Parsed on a worker: a large description must not hold up the screen.
  auto reading = runTaleWorker([this, file] { return readTale(*_drafts, file); });
  ReadTale read = co_await std::move(reading);
  SavedTale saved;
  saved.tale = read.tale;
  saved.modified = read.modified;
  auto cover = _media->coverOf(read.tale, &read.known);
  saved.cover = co_await std::move(cover);
  co_return saved;
}

QCoro::Task<QList<SavedTale>> TaleStore::list() {
  auto keep = shared_from_this();
  auto listing = _list(true);
  co_return co_await std::move(listing);
}

QCoro::Task<QList<SavedTale>> TaleStore::listTitles() {
  auto keep = shared_from_this();
  auto listing = _list(false);
  co_return co_await std::move(listing);
}

QCoro::Task<std::optional<QByteArray>> TaleStore::coverFor(Tale tale) {
  auto keep = shared_from_this();
  auto making = _media->coverOf(std::move(tale));
  co_return co_await std::move(making);
}

QCoro::Task<QList<SavedTale>> TaleStore::_list(bool makeCovers) {
  QList<SavedTale> tales;
  struct Listed {
    std::optional<ReadTale> read;
    QString skipped; // why the tale is left out
    TaleTitles::Listed title;
    std::optional<QByteArray> cover; // the cached cover, when the worker found it
  };
  const QDir dir(folder);
  if (!dir.exists())
    co_return tales;
  // What the listing reads also stands for the titles an import checks.
  const quint64 titlesStamp = _knownTitles->beginListing();
  // One listing of the folder tells which drafts, pending media and caches exist.
  const QStringList all =
      dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
  auto names = std::make_shared<const QSet<QString>>(all.cbegin(), all.cend());
  QStringList taleNames;
  for (const QString &name : all)
    if (name.toLower().endsWith(QStringLiteral(".nvq")))
      taleNames.append(name);
  // The descriptions are read on several workers at once; the covers follow.
  std::function<Listed(const QString &)> readOne = [this, names](const QString &name) {
    Listed one;
    const QString path = folder + QStringLiteral("/") + name;
    // One damaged tale or draft must not hide the rest of the library.
    one.title.name = name;
    try {
      // Looked up without following a link first: the titles kept treat links apart.
      struct stat st {};
      const QByteArray native = QFile::encodeName(path);
      if (::lstat(native.constData(), &st) != 0) {
        one.skipped = QStringLiteral("not a file");
        return one;
      }
      one.title.linkStat = st;
      if ((S_ISLNK(st.st_mode) && ::stat(native.constData(), &st) != 0) || !S_ISREG(st.st_mode)) {
        one.skipped = QStringLiteral("not a file");
        return one;
      }
      one.read = readTale(*_drafts, path, names.get(), &st);
      one.cover = _media->cachedCover(one.read->tale, one.read->known);
      one.title.read = TaleTitles::Read{one.read->tale.id, one.read->tale.title};
    } catch (const TaleFileException &e) {
      one.read.reset();
      one.title.failedForGood = true;
      one.skipped = e.message();
    } catch (const std::exception &e) {
      one.read.reset();
      one.skipped = QString::fromUtf8(e.what());
    }
    return one;
  };
  QList<Listed> listed;
  // Awaiting a future without results would ask it for a first result that is not there.
  if (!taleNames.isEmpty()) {
    QFuture<Listed> reading = QtConcurrent::mapped(taleNames, readOne);
    co_await reading;
    listed = reading.results();
  }
  // Remembered on a worker while the covers are gathered: the screen waits for neither.
  QList<TaleTitles::Listed> titles;
  titles.reserve(listed.size());
  for (const Listed &one : std::as_const(listed))
    if (one.title.linkStat.st_mode != 0)
      titles.append(one.title);
  auto remembering = runTaleWorker([keep = shared_from_this(), titlesStamp, titles = std::move(titles)] {
    keep->_knownTitles->remember(titlesStamp, titles);
  });
  // The covers still to make start together: their decoding runs on several workers.
  std::vector<std::optional<QCoro::Task<std::optional<QByteArray>>>> covers(size_t(listed.size()));
  for (qsizetype i = 0; i < listed.size(); ++i)
    if (makeCovers && listed[i].read && !listed[i].cover)
      covers[size_t(i)].emplace(_media->coverOf(listed[i].read->tale, &listed[i].read->known));
  for (qsizetype i = 0; i < listed.size(); ++i) {
    Listed &one = listed[i];
    if (!one.read) {
      qWarning().noquote() << "Skipping tale" << one.title.name << ":" << one.skipped;
      continue;
    }
    std::exception_ptr failure;
    SavedTale saved;
    saved.tale = one.read->tale;
    saved.modified = one.read->modified;
    if (covers[size_t(i)]) {
      try {
        saved.cover = co_await std::move(*covers[size_t(i)]);
      } catch (...) {
        failure = std::current_exception();
      }
    } else {
      saved.cover = std::move(one.cover);
    }
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception &e) {
        qWarning().noquote() << "Skipping tale" << one.title.name << ":" << e.what();
      }
      continue;
    }
    tales.append(std::move(saved));
  }
  co_await std::move(remembering);
  co_return tales;
}

QCoro::Task<SavedTale> TaleStore::load(QString taleId) {
  auto keep = shared_from_this();
  if (!isSafeTaleId(taleId) || !fileExists(_file(taleId)))
    throw TaleFileException(QString::fromUtf8(kTaleNotOnDevice));
  auto reading = _readSaved(_file(taleId));
  auto saved = co_await std::move(reading);
  if (!saved)
    throw TaleFileException(QString::fromUtf8(kTaleNotOnDevice));
  co_return std::move(*saved);
}

// ---- Drafts and pending media ----

QCoro::Task<Tale> TaleStore::saveWords(Tale tale) {
  auto keep = shared_from_this();
  co_return _drafts->saveWords(tale);
}

QCoro::Task<> TaleStore::writePending(QString taleId, QString assetPath, QByteArray bytes) {
  auto keep = shared_from_this();
  _drafts->writePending(taleId, assetPath, bytes);
  co_return;
}

QCoro::Task<> TaleStore::writePreparedPending(QString taleId, QString assetPath, QString preparedFile) {
  auto keep = shared_from_this();
  auto moving =
      _drafts->writePreparedPending(std::move(taleId), std::move(assetPath), std::move(preparedFile));
  co_await std::move(moving);
}

QCoro::Task<> TaleStore::deletePending(QString taleId, QString assetPath) {
  auto keep = shared_from_this();
  _drafts->deletePending(taleId, assetPath);
  co_return;
}

QCoro::Task<QStringList> TaleStore::pendingPaths(QString taleId) {
  auto keep = shared_from_this();
  co_return _drafts->pendingMap(taleId).keys();
}

QSet<QString> TaleStore::scenePaths(const Tale &tale) {
  QSet<QString> paths;
  for (const TaleScene &scene : tale.scenes)
    for (const QString &path : sceneAssetPaths(scene))
      paths.insert(path);
  return paths;
}

// ---- Save, import, copy, delete, send ----

QCoro::Task<Tale> TaleStore::save(Tale tale) {
  auto keep = shared_from_this();
  requireSafeId(tale.id);
  // From the first moment: a sweep while the tale is checked must not take its media.
  FileHold holdPending(_drafts->pendingDir(tale.id), *_holds);
  auto normalising = normalOffThread(std::move(tale));
  const NormalTale normal = co_await std::move(normalising);
  const QString taleId = normal->id;
  const QSet<QString> referenced = scenePaths(normal.tale());
  const QMap<QString, QString> pending = _drafts->pendingMap(taleId);
  ensureFolder(folder);
  const QString target = _file(taleId);
  std::optional<QString> old;
  if (fileExists(target))
    old = target;
  QHash<QString, QString> diskFiles;
  for (auto it = pending.cbegin(); it != pending.cend(); ++it)
    if (referenced.contains(it.key()))
      diskFiles.insert(it.key(), it.value());
  auto job = _rewriteIntoPlace(target, diskFiles, old, normal);
  co_await std::move(job);
  // The new file holds everything now; only then do the draft and pending media go. The
  // folders are moved out of the way at once and emptied on a worker: the user waits
  // neither for their files to be deleted nor for any other tale's.
  removeFile(_drafts->wordsFile(taleId));
  _sweep->discardFolder(_drafts->pendingDir(taleId));
  _sweep->discardFolder(_thumbDir(taleId));
  // The tale is saved: the sweep lists the whole library folder, and its failure is no
  // failure of this save.
  _sweepLater();
  Tale stored = normal.tale(); // co_return moves from what it is given
  co_return stored;
}

void TaleStore::_sweepLater() {
  if (_sweepQueued)
    return;
  _sweepQueued = true;
  const auto afterATurn = [](std::weak_ptr<TaleStore> weak) -> QCoro::Task<> {
    auto turn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(turn);
    if (const std::shared_ptr<TaleStore> store = weak.lock()) {
      store->_sweepQueued = false;
      store->_sweep->sweep();
    }
  };
  startDetached(afterATurn(weak_from_this()), "sweeping the library");
}

QCoro::Task<QStringList> TaleStore::_titles() {
  auto keep = shared_from_this();
  auto reading = runTaleWorker([this] { return _knownTitles->titles(); });
  co_return co_await std::move(reading);
}

QCoro::Task<SavedTale> TaleStore::_loadNewOrRemove(QString taleId) {
  // Nothing stays in the library that does not read back: a tale file that `list` would
  // skip could never be seen, opened or deleted.
  std::exception_ptr failure;
  SavedTale result;
  try {
    auto sweep = sweepLeftovers();
    co_await std::move(sweep);
    auto loading = load(taleId);
    result = co_await std::move(loading);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    QFile::remove(_file(taleId));
    FileSystem::removeTree(_thumbDir(taleId));
    std::rethrow_exception(failure);
  }
  co_return result;
}

QCoro::Task<SavedTale> TaleStore::importFile(QString file, QString newId) {
  auto keep = shared_from_this();
  requireSafeId(newId);
  ensureFolder(folder);
  const QString copy = folder + QStringLiteral("/") + newId + QStringLiteral(".import.tmp");
  const QString target = _file(newId);
  // The source too: a private copy of a handed-over file must outlive the sweeps run here.
  FileHold holdSource(file, *_holds);
  FileHold holdCopy(copy, *_holds);
  FileHold holdTarget(target, *_holds);
  std::exception_ptr failure;
  SavedTale result;
  try {
    {
      // Copied and read on a worker: neither a large file nor its description blocks the UI.
      auto reading = runTaleWorker([file, copy] {
        copyForImport(file, copy);
        return readTaleIndex(copy, StoredSizeCheck::RefusePastCap).tale;
      });
      // The library's titles are gathered meanwhile, on another worker.
      auto titling = _titles();
      Tale imported = co_await std::move(reading);
      const QStringList titles = co_await std::move(titling);
      QString title = imported.title;
      if (titles.contains(title))
        title = importTaleName(title);
      // Normalised, converted and written on a worker: a tale of many pages costs the
      // screen nothing. The tale passes the reading rules once more there.
      auto job = runTaleWorker([imported = std::move(imported), newId, title, target, copy]() mutable {
        Tale tale = retitled(imported, newId, title);
        imported = Tale();
        // Before the whole description is held as JSON for the reading rules.
        refusePastDescriptionCap(tale);
        const NormalTale normal = normalTale(tale);
        tale = Tale();
        rewriteTaleFile(target, {}, copy, normal);
      });
      co_await std::move(job);
    } // the imported description is let go before the new file is read back
    QFile::remove(copy);
    auto loading = _loadNewOrRemove(newId);
    result = co_await std::move(loading);
  } catch (...) {
    failure = std::current_exception();
  }
  QFile::remove(copy);
  if (failure)
    std::rethrow_exception(failure);
  co_return result;
}

QCoro::Task<> TaleStore::cloneTale(Tale tale, QString newId, QString newTitle) {
  auto keep = shared_from_this();
  requireSafeId(newId);
  // The source's pending media are packed into the copy: the sweep keeps them meanwhile.
  std::optional<FileHold> holdPending;
  if (isSafeTaleId(tale.id))
    holdPending.emplace(_drafts->pendingDir(tale.id), *_holds);
  auto normalising = normalOffThread(retitled(tale, newId, newTitle));
  const NormalTale copy = co_await std::move(normalising);
  const QSet<QString> referenced = scenePaths(copy.tale());
  const QMap<QString, QString> pending = _drafts->pendingMap(tale.id);
  QHash<QString, QString> diskFiles;
  for (auto it = pending.cbegin(); it != pending.cend(); ++it)
    if (referenced.contains(it.key()))
      diskFiles.insert(it.key(), it.value());
  std::optional<QString> old;
  if (isSafeTaleId(tale.id) && fileExists(_file(tale.id)))
    old = _file(tale.id);
  ensureFolder(folder);
  auto job = _rewriteIntoPlace(_file(newId), diskFiles, old, copy);
  co_await std::move(job);
  holdPending.reset();
  auto checking = runTaleWorker([target = _file(newId)] { (void)readTaleIndex(target); });
  std::exception_ptr failure;
  try {
    co_await std::move(checking);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    QFile::remove(_file(newId));
    std::rethrow_exception(failure);
  }
}

QCoro::Task<> TaleStore::_rewriteIntoPlace(QString target, QHash<QString, QString> diskFiles,
                                           std::optional<QString> old, NormalTale tale) {
  // The writer publishes the file itself (one partial file beside target, one flush, one
  // rename); holding target keeps the sweep off that partial file.
  FileHold hold(target, *_holds);
  auto job = runTaleWorker([target, diskFiles, old, tale] { rewriteTaleFile(target, diskFiles, old, tale); });
  co_await std::move(job);
}

QCoro::Task<> TaleStore::deleteTale(QString taleId) {
  auto keep = shared_from_this();
  if (!isSafeTaleId(taleId))
    co_return;
  removeFile(_file(taleId));
  removeFile(_drafts->wordsFile(taleId));
  _deleteDir(_drafts->pendingDir(taleId));
  _deleteDir(_thumbDir(taleId));
}

QCoro::Task<PreparedTaleFile> TaleStore::prepareShareFile(QString taleId) {
  auto keep = shared_from_this();
  if (!isSafeTaleId(taleId) || !fileExists(_file(taleId)))
    throw TaleFileException(QString::fromUtf8(kTaleNotOnDevice));
  const QString file = _file(taleId);
  const QMap<QString, QString> pending = _drafts->pendingMap(taleId);
  if (!fileExists(_drafts->wordsFile(taleId)) && pending.isEmpty())
    co_return PreparedTaleFile{file, false};
  auto reading = runTaleWorker([this, file] { return readTale(*_drafts, file).tale; });
  const Tale tale = co_await std::move(reading);
  QHash<QString, QString> diskFiles;
  for (auto it = pending.cbegin(); it != pending.cend(); ++it)
    diskFiles.insert(it.key(), it.value());
  // A name of its own for every preparation: a share being served and an export made
  // meanwhile never touch each other's file. Held from the sweep until discardPrepared.
  // Written through the descriptor that made it: a private copy, never renamed.
  auto out = std::make_shared<FileSystem::UniqueFile>(folder, taleId + QStringLiteral(".nvq.share-"),
                                                      QStringLiteral(".tmp"));
  const QString shareFile = out->path();
  holdFile(shareFile);
  FileHold holdPending(_drafts->pendingDir(taleId), *_holds);
  std::exception_ptr failure;
  try {
    auto job = runTaleWorker(
        [out, diskFiles, file, tale] { writeTaleFileInto(*out, diskFiles, file, normalTale(tale)); });
    co_await std::move(job);
  } catch (...) {
    failure = std::current_exception();
  }
  out.reset();
  if (failure) {
    QFile::remove(shareFile);
    releaseFile(shareFile);
    std::rethrow_exception(failure);
  }
  co_return PreparedTaleFile{shareFile, true};
}

// ---- Sweep and examples ----

QCoro::Task<> TaleStore::sweepLeftovers() {
  auto keep = shared_from_this();
  _sweep->sweep();
  co_return;
}

QCoro::Task<> TaleStore::seedBundledExamples() {
  auto keep = shared_from_this();
  // A tale file written over has a new time, so its thumbnails would not be used again.
  for (const QString &taleId : _sweep->seedExamples())
    _sweep->discardFolder(_thumbDir(taleId));
  co_return;
}

// ---- Media, play file and thumbnails ----

std::optional<QString> TaleStore::playId() const {
  return _media->playId();
}

QCoro::Task<std::optional<QByteArray>> TaleStore::readAsset(QString taleId, QString assetPath,
                                                            std::optional<qint64> maxBytes) {
  auto keep = shared_from_this();
  auto reading = _media->readAsset(std::move(taleId), std::move(assetPath), maxBytes);
  co_return co_await std::move(reading);
}

QCoro::Task<QMap<QString, QByteArray>> TaleStore::readSceneMedia(QString taleId, TaleScene scene,
                                                                 bool skipVideo) {
  auto keep = shared_from_this();
  auto reading = _media->readSceneMedia(std::move(taleId), std::move(scene), skipVideo);
  co_return co_await std::move(reading);
}

QCoro::Task<> TaleStore::openForPlay(QString taleId) {
  auto keep = shared_from_this();
  auto opening = _media->openForPlay(std::move(taleId));
  co_await std::move(opening);
}

QCoro::Task<> TaleStore::closePlay() {
  auto keep = shared_from_this();
  auto closing = _media->closePlay();
  co_await std::move(closing);
}

QCoro::Task<std::optional<QString>> TaleStore::videoFile(QString taleId, TaleScene scene) {
  auto keep = shared_from_this();
  auto finding = _media->videoFile(std::move(taleId), std::move(scene));
  co_return co_await std::move(finding);
}

QCoro::Task<std::optional<QByteArray>> TaleStore::thumbFor(QString taleId, TaleScene scene) {
  auto keep = shared_from_this();
  auto making = _media->thumbFor(std::move(taleId), std::move(scene), nullptr);
  co_return co_await std::move(making);
}

QCoro::Task<std::optional<QByteArray>> TaleStore::videoStill(QString taleId, TaleScene scene) {
  auto keep = shared_from_this();
  auto making = _media->videoStill(std::move(taleId), std::move(scene));
  co_return co_await std::move(making);
}
