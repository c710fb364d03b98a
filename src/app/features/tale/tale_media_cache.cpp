// The media side of the store: reading a page's media wherever they live, the tale file
// held open for play, files for players, and the cached thumbnails, covers and stills.

#include "features/tale/tale_media_cache.h"
#include "features/tale/zip/tale_file_errors.h"

#include "features/tale/tale_drafts.h"
#include "features/tale/tale_image.h"
#include "features/tale/tale_store.h"

#include "features/tale/open_tale_file.h"
#include "features/tale/tale_file.h"
#include "features/tale/tale_store_internal.h"
#include "features/tale/zip/tale_worker.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/file_system.h"
#include "shared/platform/serial_queue.h"
#include "shared/platform/windows_media.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace tale_store_internal;
using TaleZip::runTaleWorker;

namespace {

// The host's first-frame service.
QCoro::Task<std::optional<QByteArray>> hostVideoStill(const QString &path) {
  // The default still source, used when the constructor is given an empty VideoStillSource.
  return WindowsMedia::videoStill(path);
}

bool nonEmptyFile(const QString &path) {
  const QFileInfo info(path);
  // An empty file at the target does not count, so a zero-byte leftover is extracted again rather
  // than handed to a player.
  return info.isFile() && info.size() > 0;
}

qint64 msOf(const QString &path) {
  // Part of the cache and temporary names, so writing the tale file again yields new names and the
  // old derived files are no longer used.
  return QFileInfo(path).lastModified().toMSecsSinceEpoch();
}

// The extension of an asset path's last component, from its last "." on.
QString assetExtension(const QString &assetPath) {
  const QString last = assetPath.section(QLatin1Char('/'), -1);
  const int dot = last.lastIndexOf(QLatin1Char('.'));
  // "pics/a.tar.gz" gives ".gz", "pics/photo" gives an empty string, and the dot is kept.
  return dot < 0 ? QString() : last.mid(dot);
}

// Decoding runs on a worker so a large picture never stalls the screen.
QCoro::Task<std::optional<QByteArray>> shrinkOffThread(QByteArray bytes, int maxSide) {
  // Runs on Qt's global thread pool, not on _workers.
  QFuture<std::optional<QByteArray>> future =
      QtConcurrent::run([bytes = std::move(bytes), maxSide] { return jpegImageBytes(bytes, maxSide); });
  co_return co_await future;
}

} // namespace

QString TaleMediaCache::assetHash(const QString &assetPath) {
  // FNV-1a over the UTF-8 text: the same number on every run.
  quint64 hash = 14695981039346656037ULL;
  for (const char c : assetPath.toUtf8()) {
    // Cast to an unsigned byte so UTF-8 bytes of 0x80 and above are mixed in as 128 to 255, never
    // as negative values.
    hash ^= quint8(c);
    hash *= 1099511628211ULL;
  }
  return QString::number(hash);
}

QString tale_store_internal::thumbCacheName(const QString &safePath, qint64 size, qint64 ms) {
  // The size and time in the name mean that a picture of a different size, or a rewritten tale
  // file, produces a new cache entry instead of showing the old thumbnail.
  return TaleMediaCache::assetHash(safePath) + QStringLiteral("-") + QString::number(size) +
         QStringLiteral("-") + QString::number(ms) + QStringLiteral(".jpg");
}

// One in-flight extraction per target path. Later callers await its future and receive the same
// stored error.
struct TaleMediaCache::Extraction {
  QPromise<void> promise;
  QFuture<void> future;
  std::exception_ptr error;
};

TaleMediaCache::TaleMediaCache(QString folder, const TaleDrafts &drafts, FileHolds &holds,
                               VideoStillSource stills)
    : _folder(std::move(folder)), _drafts(drafts), _holds(holds),
      _stills(stills ? std::move(stills) : &hostVideoStill), _playQueue(std::make_unique<SerialQueue>()),
      _stillQueue(std::make_unique<SerialQueue>()), _workers(std::make_unique<QThreadPool>()) {
  // Half the cores: the window and Qt's own painting keep the others while a list makes
  // hundreds of covers.
  _workers->setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
}

// A held play file closes itself when its last reference goes.
TaleMediaCache::~TaleMediaCache() = default;

QString TaleMediaCache::_file(const QString &taleId) const {
  return taleFilePath(_folder, taleId);
}

QString TaleMediaCache::_thumbDir(const QString &taleId) const {
  return thumbDirPath(_folder, taleId);
}

template <typename Fn> auto TaleMediaCache::_play(Fn fn) -> std::invoke_result_t<Fn> {
  // All work on the held play file goes through one serial queue, so opening, closing, reads and
  // extractions through it never overlap.
  return _playQueue->run(std::move(fn));
}

// ---- Play file ----

QCoro::Task<> TaleMediaCache::_closePlayNow() {
  // The members are cleared before the close is awaited. Work queued after this sees no play file
  // even while the old one is still closing.
  std::shared_ptr<OpenTaleFile> file = std::move(_playFile);
  _playFile.reset();
  _playId.reset();
  if (file) {
    auto closing = file->close();
    co_await std::move(closing);
  }
}

QCoro::Task<> TaleMediaCache::openForPlay(QString taleId) {
  auto queued = _play([this, taleId]() -> QCoro::Task<> { return _openForPlayNow(taleId); });
  co_await std::move(queued);
}

QCoro::Task<> TaleMediaCache::_openForPlayNow(QString taleId) {
  // Asking again for the tale already held does nothing.
  if (_playFile && _playId == taleId)
    co_return;
  auto closing = _closePlayNow();
  co_await std::move(closing);
  // For an unsafe id or a tale with no file, nothing is opened, and the previous play file has
  // already been closed.
  if (!isSafeTaleId(taleId) || !QFileInfo(_file(taleId)).isFile())
    co_return;
  auto opening = OpenTaleFile::open(_file(taleId));
  _playFile = co_await std::move(opening);
  // Set only after the open succeeded. If open throws, both _playFile and _playId stay reset.
  _playId = taleId;
}

QCoro::Task<> TaleMediaCache::closePlay() {
  auto queued = _play([this]() -> QCoro::Task<> { return _closePlayNow(); });
  co_await std::move(queued);
}

// ---- Reading media ----

QCoro::Task<std::optional<QByteArray>> TaleMediaCache::readAsset(QString taleId, QString assetPath,
                                                                 std::optional<qint64> maxBytes) {
  // pendingFile throws for an unsafe id or asset path before anything is read, so every later
  // branch sees safe names.
  const QString pending = _drafts.pendingFile(taleId, assetPath);
  const QFileInfo info(pending);
  if (info.isFile()) {
    // A pending copy takes precedence over the saved entry. Being over the limit gives none, just
    // as readTaleAsset does for an entry.
    if (maxBytes && info.size() > *maxBytes)
      co_return std::nullopt;
    // Up to kMaxSceneMediumBytes: read on a worker.
    auto reading = runTaleWorker([pending] { return std::optional<QByteArray>(readWholeFile(pending)); });
    co_return co_await std::move(reading);
  }
  // The name is normalised to "/" so the held file and the archive are asked for the same name the
  // writer stored.
  const QString safe = TaleDrafts::safeAsset(assetPath);
  auto queued = _play([this, taleId, safe, maxBytes]() { return _readAssetNow(taleId, safe, maxBytes); });
  co_return co_await std::move(queued);
}

QCoro::Task<std::optional<QByteArray>> TaleMediaCache::_readAssetNow(QString taleId, QString safe,
                                                                     std::optional<qint64> maxBytes) {
  // This runs inside the play queue, so _playFile cannot be closed between this check and the
  // read.
  if (_playFile && _playId == taleId) {
    auto reading = _playFile->read(safe, maxBytes);
    co_return co_await std::move(reading);
  }
  const QString file = _file(taleId);
  if (!QFileInfo(file).isFile())
    co_return std::nullopt;
  // The archive's directory and the entry are read on a worker.
  auto reading = runTaleWorker([file, safe, maxBytes] { return readTaleAsset(file, safe, maxBytes); });
  co_return co_await std::move(reading);
}

QCoro::Task<QMap<QString, QByteArray>> TaleMediaCache::readSceneMedia(QString taleId, TaleScene scene,
                                                                      bool skipVideo) {
  const TaleScene page = scene;
  QMap<QString, QByteArray> media;
  for (const QString &path : sceneAssetPaths(page)) {
    if (skipVideo && page.video && *page.video == path)
      continue;
    // Capped: a hostile file cannot make this read gigabytes into memory.
    const bool video = page.video && *page.video == path;
    auto reading =
        readAsset(taleId, path, video ? TaleStore::kMaxSceneVideoBytes : TaleStore::kMaxSceneMediumBytes);
    std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes)
      throw TaleFileException(missingFileMessage(path));
    media.insert(path, std::move(*bytes));
  }
  co_return media;
}

// ---- Files for players ----

QCoro::Task<> TaleMediaCache::_extractOnce(QString taleId, QString assetPath, QString target,
                                           bool throughHeldFile) {
  auto &map = _extractions;
  // A second request for the same target waits for the running extraction instead of writing the
  // same file twice, then rethrows its error if it failed.
  if (auto it = map.find(target); it != map.end()) {
    std::shared_ptr<Extraction> running = it.value();
    co_await running->future;
    if (running->error)
      std::rethrow_exception(running->error);
    co_return;
  }
  auto job = std::make_shared<Extraction>();
  job->future = job->promise.future();
  // The job is started and registered before the first suspension, so a caller arriving
  // concurrently finds it in the map.
  job->promise.start();
  map.insert(target, job);
  // The extractor writes beside target and renames when whole: nobody sees a partial
  // file, and holding target keeps the sweep off that partial file.
  {
    FileHold hold(target, _holds);
    try {
      const QString file = _file(taleId);
      // Routed through the play queue so the held file can be used if it is still open for this
      // tale when the job runs.
      if (throughHeldFile) {
        auto queued = _play([this, taleId, assetPath, target, file]() -> QCoro::Task<> {
          return _extractNow(taleId, assetPath, target, file);
        });
        co_await std::move(queued);
      } else {
        // Built in its own statement: no temporary lives across the suspension.
        auto work = extractTaleAssetOffThread(file, assetPath, target);
        co_await std::move(work);
      }
    } catch (...) {
      // The error is stored rather than thrown, so the map entry is removed and waiters are
      // released before it propagates.
      job->error = std::current_exception();
    }
  }
  // Removed before the promise finishes, so any later call starts a fresh extraction, for example
  // a retry after a failure.
  map.remove(target);
  job->promise.finish();
  if (job->error)
    std::rethrow_exception(job->error);
}

QCoro::Task<> TaleMediaCache::_extractNow(QString taleId, QString assetPath, QString target, QString file) {
  // Checked again inside the play queue, because the held file may have been closed or replaced
  // since the caller looked.
  if (_playFile && _playId == taleId) {
    auto extracting = _playFile->extract(assetPath, target);
    co_await std::move(extracting);
  } else {
    // Built in its own statement: no temporary lives across the suspension.
    auto work = extractTaleAssetOffThread(file, assetPath, target);
    co_await std::move(work);
  }
}

QString TaleMediaCache::_temporaryName(const QString &taleId, const QString &assetPath, qint64 ms,
                                       const QString &extension) const {
  if (!isSafeTaleId(taleId))
    throw TaleFileException(QString::fromUtf8(TaleZip::kNotATaleFile));
  QString name = QStringLiteral("nvq_") + taleId + QStringLiteral("_") + assetHash(assetPath) +
                 QStringLiteral("_") + QString::number(ms) + extension;
  // If the extension makes the name unacceptable, the name is built again without any extension.
  if (!AppFolders::isPlainFileName(name))
    name = QStringLiteral("nvq_") + taleId + QStringLiteral("_") + assetHash(assetPath) +
           QStringLiteral("_") + QString::number(ms);
  return QDir(AppFolders::privateTemp()).filePath(name);
}

QCoro::Task<std::optional<QString>> TaleMediaCache::videoFile(QString taleId, TaleScene scene) {
  if (!scene.video)
    co_return std::nullopt;
  const QString video = *scene.video;
  const QString pending = _drafts.pendingFile(taleId, video);
  // A pending video is returned in place and never copied.
  if (QFileInfo(pending).isFile())
    co_return pending;
  const QString file = _file(taleId);
  if (!QFileInfo(file).isFile())
    co_return std::nullopt;
  const QString safe = TaleDrafts::safeAsset(video);
  // Always ".mp4", whatever the asset's own extension; _assetFile keeps the asset's extension
  // instead.
  const QString target = _temporaryName(taleId, safe, msOf(file), QStringLiteral(".mp4"));
  // A non-empty file already at the target is reused. The tale file's time in its name means it
  // came from this same tale file.
  if (!nonEmptyFile(target)) {
    // This is decided at call time; _extractNow checks again once on the play queue.
    const bool held = _playFile && _playId == taleId;
    auto extracting = _extractOnce(taleId, safe, target, held);
    co_await std::move(extracting);
  }
  co_return target;
}

QCoro::Task<std::optional<QString>> TaleMediaCache::_assetFile(QString taleId, QString assetPath) {
  const QString pending = _drafts.pendingFile(taleId, assetPath);
  if (QFileInfo(pending).isFile())
    co_return pending;
  const QString file = _file(taleId);
  if (!QFileInfo(file).isFile())
    co_return std::nullopt;
  const QString safe = TaleDrafts::safeAsset(assetPath);
  const QString target = _temporaryName(taleId, safe, msOf(file), assetExtension(safe));
  if (!nonEmptyFile(target)) {
    auto extracting = _extractOnce(taleId, safe, target, false);
    co_await std::move(extracting);
  }
  co_return target;
}

std::optional<qint64> TaleMediaCache::_assetLength(const QString &taleId, const QString &assetPath,
                                                   const KnownTaleFile *known) const {
  const QFileInfo pending(_drafts.pendingFile(taleId, assetPath));
  // The pending size comes first, since that file is the one a reader would be given.
  if (pending.isFile())
    return pending.size();
  const QString safe = TaleDrafts::safeAsset(assetPath);
  // With a known index, a name that is not in it gives none without opening the tale file.
  if (known) {
    if (auto it = known->sizes.find(safe); it != known->sizes.end())
      return it.value();
    return std::nullopt;
  }
  const QString file = _file(taleId);
  if (!QFileInfo(file).isFile())
    return std::nullopt;
  // Without a known index, the whole description is read and parsed on the calling thread.
  const TaleZipIndex index = readTaleIndex(file);
  if (auto it = index.sizes.find(safe); it != index.sizes.end())
    return it.value();
  return std::nullopt;
}

// ---- Caches ----

std::optional<QByteArray> TaleMediaCache::_readCache(const QString &taleId, const QString &name) const {
  QFile file(_thumbDir(taleId) + QStringLiteral("/") + name);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  QByteArray bytes = file.readAll();
  // An empty cache file counts as missing, so it is made again.
  if (bytes.isEmpty() || file.error() != QFileDevice::NoError)
    return std::nullopt;
  return bytes;
}

void TaleMediaCache::_writeCache(const QString &taleId, const QString &name, const QByteArray &bytes) const {
  // A cache that cannot be written only costs a decode next time.
  try {
    const QString dir = _thumbDir(taleId);
    if (!QDir().mkpath(dir))
      throw FileSystemException(QStringLiteral("Could not create the folder"), dir);
    // Renamed only when whole. Not forced to disk: a cache replaces nothing, and one
    // lost in a crash is only made again.
    FileSystem::writeReplacing(dir + QStringLiteral("/") + name, bytes,
                               FileSystem::PublishOptions{false, false});
  } catch (const std::exception &e) {
    // Only logged. The caller still returns the bytes it made.
    qWarning().noquote() << "Could not cache" << name << ":" << e.what();
  }
}

bool TaleMediaCache::_looksLikeImage(const QByteArray &bytes) {
  if (bytes.size() < 8)
    return false;
  const auto b0 = quint8(bytes[0]), b1 = quint8(bytes[1]);
  // Only JPEG (FF D8) and PNG (89 50) openings pass, so other formats get no thumbnail here.
  return (b0 == 0xFF && b1 == 0xD8) || (b0 == 0x89 && b1 == 0x50);
}

std::optional<QByteArray> TaleMediaCache::_jpegOrShrink(const QByteArray &bytes) {
  // The JPEG encoder first; the PNG scaler only when it gives nothing.
  if (std::optional<QByteArray> jpeg = jpegImageBytes(bytes))
    return jpeg;
  return shrinkImageBytes(bytes);
}

std::optional<QByteArray> TaleMediaCache::cachedCover(const Tale &tale, const KnownTaleFile &known) const {
  // The first step of coverOf for the common case (a picture on the first page with
  // media, no pending copy): its cache file, read here on the list's worker.
  if (!known.mayHaveCache || known.mayHavePending)
    return std::nullopt;
  for (const TaleScene &scene : tale.scenes) {
    // A video before the first picture means the cover would be a still, which this shortcut does
    // not read.
    if (scene.video)
      return std::nullopt;
    if (!scene.image)
      continue;
    QString safe = *scene.image;
    safe.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const auto size = known.sizes.constFind(safe);
    // The same checks thumbFor applies, and the name uses the index size and known.ms, so it
    // matches the name thumbFor wrote for the tale file's picture.
    if (!isSafeAssetPath(safe) || size == known.sizes.cend() || *size < 8 || *size > kThumbSourceLimit)
      return std::nullopt;
    // Only the first picture page is tried. A cache miss gives none, leaving the full search to
    // coverOf.
    return _readCache(tale.id, thumbCacheName(safe, *size, known.ms));
  }
  return std::nullopt;
}

// ---- Thumbnails, covers and stills ----

QCoro::Task<std::optional<QByteArray>> TaleMediaCache::thumbFor(QString taleId, TaleScene scene,
                                                                const KnownTaleFile *known) {
  if (!scene.image || scene.video)
    co_return std::nullopt;
  const QString image = *scene.image;
  const QString pending = _drafts.pendingFile(taleId, image);
  std::optional<qint64> size;
  qint64 ms = 0;
  // When known says no pending file can exist, the pending file is not checked on disk at all.
  if ((!known || known->mayHavePending) && QFileInfo(pending).isFile()) {
    size = QFileInfo(pending).size();
    ms = msOf(pending);
  } else if (known) {
    if (auto it = known->sizes.find(TaleDrafts::safeAsset(image)); it != known->sizes.end())
      size = it.value();
    ms = known->ms;
  } else {
    const QString file = _file(taleId);
    if (!QFileInfo(file).isFile())
      co_return std::nullopt;
    // The sizes come with the description, which is parsed on a worker.
    const QString safe = TaleDrafts::safeAsset(image);
    auto indexing = readTaleIndexOffThread(file);
    const TaleZipIndex index = co_await std::move(indexing);
    if (auto it = index.sizes.find(safe); it != index.sizes.end())
      size = it.value();
    ms = msOf(file);
  }
  // Below 8 bytes no image is accepted. A picture over kThumbSourceLimit is left to coverOf's
  // _smallCoverPhoto.
  if (!size || *size < 8 || *size > kThumbSourceLimit)
    co_return std::nullopt;
  const QString cacheName = thumbCacheName(TaleDrafts::safeAsset(image), *size, ms);
  // When known says no cache exists, the read is skipped and the thumbnail is made directly.
  if (!known || known->mayHaveCache) {
    if (auto cached = _readCache(taleId, cacheName))
      co_return cached;
  }
  std::optional<QByteArray> thumb;
  if (_playFile && _playId == taleId) {
    // The held play file serves reads in order on its own chain.
    auto reading = readAsset(taleId, image, kThumbSourceLimit);
    std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes || !_looksLikeImage(*bytes))
      co_return std::nullopt;
    QFuture<std::optional<QByteArray>> shrinking =
        QtConcurrent::run([source = std::move(*bytes)] { return _jpegOrShrink(source); });
    thumb = co_await shrinking;
  } else {
    // Read and scaled in one trip to a worker; a list starts many of these at once.
    const QString pendingPath = QFileInfo(pending).isFile() ? pending : QString();
    const QString file = _file(taleId);
    const QString safe = TaleDrafts::safeAsset(image);
    // The cache file is written there too (this store outlives the task: its callers
    // keep it alive).
    auto make = [this, taleId, cacheName, pendingPath, file, safe]() -> std::optional<QByteArray> {
      std::optional<QByteArray> bytes;
      if (!pendingPath.isEmpty()) {
        // A pending file over the limit yields no bytes, and therefore no thumbnail from this
        // branch.
        if (QFileInfo(pendingPath).size() <= kThumbSourceLimit)
          bytes = readWholeFile(pendingPath);
      } else if (QFileInfo(file).isFile()) {
        bytes = readTaleAsset(file, safe, kThumbSourceLimit);
      }
      if (!bytes || !_looksLikeImage(*bytes))
        return std::nullopt;
      std::optional<QByteArray> made = _jpegOrShrink(*bytes);
      if (made)
        _writeCache(taleId, cacheName, *made);
      return made;
    };
    // _workers limits parallel decoding to half the cores.
    auto making = runTaleWorker(std::move(make), _workers.get());
    co_return co_await std::move(making);
  }
  if (!thumb)
    co_return std::nullopt;
  // Reached only from the held-play-file branch.
  _writeCache(taleId, cacheName, *thumb);
  co_return thumb;
}

QCoro::Task<std::optional<QByteArray>> TaleMediaCache::coverOf(Tale tale, const KnownTaleFile *known) {
  const Tale copy = tale;
  // Pages are tried in order until one yields a picture: a video's still, an image's thumbnail,
  // or, for an image over kThumbSourceLimit, a cover decoded from a file.
  for (const TaleScene &scene : copy.scenes) {
    if (scene.video) {
      // Goes through the still queue, so requests to the still source run one at a time.
      auto queued =
          _stillQueue->run([this, taleId = copy.id, scene]() { return _videoStillNow(taleId, scene); });
      std::optional<QByteArray> still = co_await std::move(queued);
      if (still)
        co_return still;
      continue;
    }
    if (!scene.image)
      continue;
    auto making = thumbFor(copy.id, scene, known);
    if (auto thumb = co_await std::move(making))
      co_return thumb;
    const std::optional<qint64> length = _assetLength(copy.id, *scene.image, known);
    // A picture within the limit that gave no thumbnail, for example one that is neither JPEG nor
    // PNG, is not tried again through a file.
    if (!length || *length <= kThumbSourceLimit)
      continue;
    auto shrinking = _smallCoverPhoto(copy.id, scene);
    if (auto cover = co_await std::move(shrinking))
      co_return cover;
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> TaleMediaCache::_smallCoverPhoto(QString taleId, TaleScene scene) {
  if (!scene.image)
    co_return std::nullopt;
  const QString image = *scene.image;
  auto extracting = _assetFile(taleId, image);
  const std::optional<QString> file = co_await std::move(extracting);
  if (!file)
    co_return std::nullopt;
  const QFileInfo info(*file);
  if (!info.isFile() || info.size() < 8)
    co_return std::nullopt;
  // The time of the picture's source (its pending file, else the tale file) is in the name
  // too: caches outlive sweeps, and a picture replaced by one of the same length must not
  // show the old cover.
  const QString pending = _drafts.pendingFile(taleId, image);
  const qint64 sourceMs = QFileInfo(pending).isFile() ? msOf(pending) : msOf(_file(taleId));
  const QString cacheName = QStringLiteral("cover-") + assetHash(TaleDrafts::safeAsset(image)) +
                            QStringLiteral("-") + QString::number(info.size()) + QStringLiteral("-") +
                            QString::number(sourceMs) + QStringLiteral(".jpg");
  if (auto cached = _readCache(taleId, cacheName))
    co_return cached;
  const QString path = *file;
  // Held while decoding so the sweep leaves the extracted temporary file in place.
  FileHold hold(path, _holds);
  // Decoded from the file on a worker; the pixel budget keeps a huge picture out.
  QFuture<std::optional<QByteArray>> decoding =
      QtConcurrent::run(_workers.get(), [path]() -> std::optional<QByteArray> {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
          return std::nullopt;
        return _jpegOrShrink(in.readAll());
      });
  std::optional<QByteArray> cover = co_await decoding;
  if (!cover)
    co_return std::nullopt;
  _writeCache(taleId, cacheName, *cover);
  co_return cover;
}

QCoro::Task<std::optional<QByteArray>> TaleMediaCache::videoStill(QString taleId, TaleScene scene) {
  auto queued = _stillQueue->run([this, taleId, scene]() { return _videoStillNow(taleId, scene); });
  co_return co_await std::move(queued);
}

QCoro::Task<std::optional<QByteArray>> TaleMediaCache::_videoStillNow(QString taleId, TaleScene scene) {
  if (!scene.video)
    co_return std::nullopt;
  const QString video = *scene.video;
  auto finding = videoFile(taleId, scene);
  const std::optional<QString> file = co_await std::move(finding);
  if (!file || !nonEmptyFile(*file))
    co_return std::nullopt;
  const QFileInfo info(*file);
  const QString cacheName = QStringLiteral("v-") + assetHash(TaleDrafts::safeAsset(video)) +
                            QStringLiteral("-") + QString::number(info.size()) + QStringLiteral("-") +
                            QString::number(info.lastModified().toMSecsSinceEpoch()) + QStringLiteral(".jpg");
  if (auto cached = _readCache(taleId, cacheName))
    co_return cached;
  std::optional<QByteArray> jpeg;
  if (_stills) {
    FileHold hold(*file, _holds);
    try {
      auto asking = _stills(*file);
      jpeg = co_await std::move(asking);
    } catch (const std::exception &e) {
      qWarning().noquote() << "No still for" << video << ":" << e.what();
      // A source that throws is logged and treated as giving no still; the cover search moves on
      // to later pages.
      jpeg.reset();
    }
  }
  if (!jpeg || jpeg->isEmpty())
    co_return std::nullopt;
  auto shrinking = shrinkOffThread(*jpeg, 128);
  std::optional<QByteArray> still = co_await std::move(shrinking);
  // If shrinking fails, the still source's bytes are cached and returned unchanged.
  const QByteArray result = still ? *still : *jpeg;
  _writeCache(taleId, cacheName, result);
  co_return result;
}
