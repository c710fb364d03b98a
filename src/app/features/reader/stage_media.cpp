/*
 * Opens, plays and parks a reader page's video and audio on the stage. show and update store the
 * page's fields and start an opening. The opening writes the video bytes to a content-named
 * temporary file, initialises a player through the services, starts the page audio and emits
 * rebuild. Two counters guard the asynchronous work. _openGeneration lets only the newest opening
 * install its player. _holdGeneration cancels pending last-frame holds on a new page, a replay or
 * a restart. When a non-looping video stops at its end, its frame is parked at the last good
 * position with delayed retries.
 */
#include "features/reader/stage_media.h"

#include "features/tale/tale_image.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/file_holds.h"
#include "shared/platform/file_system.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTimer>
#include <QtConcurrent>

#include <exception>

namespace {

// Videos of at most this length keep no last good position: they park near their end.
constexpr qint64 kShortVideoMs = 400;
// Positions within 200 ms of the end are never recorded as last good. Without a last good position
// the video parks 80 ms before its end; a 5000 ms video parks at 4920.
constexpr qint64 kEndMarginMs = 200;
constexpr qint64 kParkBeforeEndMs = 80;
// The last frame is held again after these pauses: the player may still move after its end.
constexpr int kHoldSteps[] = {0, 150, 600};

bool sameMedia(const TaleScene &a, const TaleScene &b) {
  return a.image == b.image && a.video == b.video && a.audio == b.audio && a.videoMuted == b.videoMuted;
}

// Runs a task started without waiting; its errors end up in the log, never lost.
QCoro::Task<> logged(QCoro::Task<> task, const char *what) {
  try {
    co_await std::move(task);
  } catch (const std::exception &e) {
    qWarning().noquote() << what << "failed:" << e.what();
  } catch (...) {
    qWarning().noquote() << what << "failed";
  }
}

} // namespace

bool StageVideoPlayer::paintFrame(QPainter &, const QRectF &) const {
  // The base player draws no frame and reports so.
  return false;
}

// ---- Services ----

StageMediaServices::StageMediaServices(std::shared_ptr<FileHolds> holds) : _holds(std::move(holds)) {}

void StageMediaServices::after(int ms, QObject *context, std::function<void()> fn) {
  // The context object is passed so Qt drops the call if that object is destroyed first.
  QTimer::singleShot(ms, context, std::move(fn));
}

QString stageVideoFileName(const QString &assetPath, const QByteArray &bytes) {
  // Named by content: a new video never lands on a file another player still reads, and
  // the same video opened twice shares one file.
  const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32);
  // The name is nvq_v, then the first 32 hex characters of the hash, then the extension
  // mediaExtension picks for the path.
  return QStringLiteral("nvq_v") + QString::fromLatin1(hash) +
         mediaExtension(assetPath, QStringLiteral("video"));
}

QCoro::Task<std::optional<QString>> StageMediaServices::writeVideoFile(QString path, QByteArray bytes) {
  QString folder;
  try {
    // Without a temporary folder the page opens without its video.
    folder = AppFolders::privateTemp();
  } catch (const std::exception &e) {
    qWarning().noquote() << "No temporary folder for the page video:" << e.what();
    co_return std::nullopt;
  }
  const QString target = QDir(folder).filePath(stageVideoFileName(path, bytes));
  // Held while it is written; the player holds it afterwards. The stage owning these
  // services may be gone when the write ends: only the hold is touched then.
  std::shared_ptr<void> hold = holdUntilDropped(_holds, target);
  QFuture<bool> job = QtConcurrent::run([target, bytes] {
    // Because the name comes from the content, an existing file of the same size is reused without
    // being written again.
    if (QFileInfo(target).isFile() && QFileInfo(target).size() == bytes.size())
      return true;
    try {
      // A private, remade-on-demand copy: written whole and renamed, no need to flush it.
      FileSystem::writeReplacing(target, bytes, {.durable = false});
      return true;
    } catch (const std::exception &e) {
      qWarning().noquote() << "The page video was not written:" << e.what();
      return false;
    }
  });
  const bool ok = co_await std::move(job);
  // The hold ends as soon as the write finishes, whether it succeeded or not.
  hold.reset();
  if (!ok)
    co_return std::nullopt;
  co_return target;
}

std::optional<QSize> StageMediaServices::pictureSize(const QByteArray &bytes) {
  // The header gives the size; the pixels of outside bytes are never decoded for it.
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // The reader's size is taken before auto-transform, so a 90° rotation swaps it. A 4000x3000
  // header rotated that way reports 3000x4000.
  QSize size = reader.size();
  if (!size.isValid() || size.isEmpty())
    return std::nullopt;
  if (reader.transformation() & QImageIOHandler::TransformationRotate90)
    size.transpose();
  // The area is computed in 64 bits so large sides cannot overflow int.
  if (qint64(size.width()) * size.height() > kImagePixelBudget)
    return std::nullopt;
  return size;
}

// ---- StageMedia ----

StageMedia::StageMedia(StageMediaServices &services, QObject *parent)
    : QObject(parent), _services(services) {}

StageMedia::~StageMedia() {
  _video.reset();
  _audio.reset();
}

void StageMedia::show(StageMediaFields fields) {
  _fields = std::move(fields);
  _shown = true;
  _startOpen();
}

bool StageMedia::update(StageMediaFields fields) {
  const TaleScene previous = _fields.scene;
  _fields = std::move(fields);
  const TaleScene &scene = _fields.scene;
  // A new page clears the size, the last good position and pending holds, even before show.
  const bool newPage = previous.id != scene.id;
  if (newPage) {
    _videoSize.reset();
    _lastGood.reset();
    ++_holdGeneration;
  }
  if (!_shown)
    return newPage;
  // The same page with the same media only applies a changed video loop flag to the live player,
  // without reopening.
  if (!newPage && sameMedia(previous, scene)) {
    if (previous.videoLoop != scene.videoLoop && _video)
      _video->setLooping(scene.videoLoop);
    return false;
  }
  _startOpen();
  return newPage;
}

void StageMedia::_startOpen() {
  auto open = _openMedia();
  logged(std::move(open), "Opening the page media");
}

std::optional<QSize> StageMedia::mediaSize() const {
  if (videoReady()) {
    if (_videoSize)
      return _videoSize;
    const QSize s = _video->size();
    if (s.width() > 1 && s.height() > 1)
      return s;
  }
  return _pictureSize;
}

bool StageMedia::showsPausedMark() const {
  return _fields.preview && videoReady() && !_video->isPlaying() && !_ended;
}

double StageMedia::_volume() const {
  return _fields.scene.videoMuted ? 0.0 : 1.0;
}

bool StageMedia::_atEnd() const {
  if (_ended)
    return true;
  return _video && _video->duration() >= 1 && _video->position() >= _video->duration();
}

// Each await is followed by a check for a deleted object or a newer opening, after which this
// opening stops.
QCoro::Task<> StageMedia::_openMedia() {
  QPointer<StageMedia> self(this);
  const int g = ++_openGeneration;
  const TaleScene scene = _fields.scene;
  _ended = false;
  _videoSize.reset();
  _lastGood.reset();
  ++_holdGeneration;
  if (_audio) {
    _audio->stop();
    _audio.reset();
  }

  if (!scene.video) {
    _video.reset();
    _shownScene = scene;
  } else {
    auto fileTask = _fileFor(*scene.video);
    const std::optional<QString> file = co_await std::move(fileTask);
    if (!self || _openGeneration != g)
      co_return;
    StageVideoPtr controller;
    if (file) {
      controller = _services.makeVideo(*file);
      auto init = controller->initialize();
      const bool opened = co_await std::move(init);
      if (!self || _openGeneration != g)
        co_return; // the newer opening wins; this controller goes with the frame
      if (!opened) {
        // The page shows without its video; the stage stays usable.
        qWarning().noquote() << "The page video could not be opened:" << *scene.video;
        controller.reset();
      } else {
        controller->setLooping(scene.videoLoop);
        StageVideoPlayer *c = controller.get();
        // The lambda captures the player and generation, so signals from a replaced player are
        // ignored.
        connect(c, &StageVideoPlayer::changed, this, [this, c, g] { _onVideoChange(c, g); });
        connect(c, &StageVideoPlayer::frameReady, this, &StageMedia::rebuild);
        if (_fields.autoplay) {
          c->setVolume(_volume());
          c->play();
        } else {
          c->setVolume(0);
          c->pause();
        }
      }
    }
    // The old player is released only after the new one is installed. A missing file or a failed
    // open leaves _video null.
    StageVideoPtr previous = std::move(_video);
    _video = std::move(controller);
    previous.reset();
  }

  if (!self || _openGeneration != g)
    co_return;
  const QHash<QString, QByteArray> &media = _fields.media;
  _pictureSize.reset();
  if (scene.image && media.contains(*scene.image))
    _pictureSize = _services.pictureSize(media.value(*scene.image));
  if (_fields.autoplay && scene.audio && media.contains(*scene.audio)) {
    _audio = _services.makeAudio();
    // Audio loops only on a video page that asks for it; on other pages it plays once.
    _audio->setLooping(scene.video.has_value() && scene.audioLoop);
    _audio->play(media.value(*scene.audio));
  }
  _shownScene = scene;
  emit rebuild();
}

QCoro::Task<std::optional<QString>> StageMedia::_fileFor(QString path) {
  // A prepared file is used only for the current scene's video, and only when its bytes are not in
  // media.
  if (_fields.videoFile && _fields.scene.video == path && !_fields.media.contains(path))
    co_return _fields.videoFile;
  if (!_fields.media.contains(path))
    co_return std::nullopt;
  auto write = _services.writeVideoFile(path, _fields.media.value(path));
  co_return co_await std::move(write);
}

void StageMedia::_onVideoChange(StageVideoPlayer *controller, int g) {
  if (controller != _video.get())
    return;
  if (!_videoSize) {
    const QSize s = controller->size();
    if (s.width() > 1 && s.height() > 1)
      _videoSize = s;
  }
  const qint64 duration = controller->duration();
  // The last good position is recorded only while a video longer than 400 ms plays, and never
  // within 200 ms of its end.
  if (controller->isPlaying() && duration > kShortVideoMs) {
    const qint64 p = controller->position();
    if (p > 0 && p < duration - kEndMarginMs)
      _lastGood = p;
  }
  _onVideoEnd(controller, g);
}

void StageMedia::_onVideoEnd(StageVideoPlayer *controller, int g) {
  if (_openGeneration != g || controller != _video.get() || !controller->isInitialized())
    return;
  const qint64 duration = controller->duration();
  // Unknown duration, playback still running, or looping never count as an end.
  if (duration <= 0 || controller->isPlaying() || _fields.scene.videoLoop)
    return;
  if (controller->position() < duration && !controller->reachedEnd())
    return;
  if (_audio)
    _audio->stop(); // the page audio ends with its video
  // The audio is stopped on every end report, but rebuild and the hold happen once per ending.
  if (_ended)
    return;
  _ended = true;
  emit rebuild();
  _holdLastFrame(controller, g, _lastGood.value_or(duration - kParkBeforeEndMs));
}

void StageMedia::_holdLastFrame(StageVideoPlayer *controller, int g, qint64 hold) {
  // A later replay, restart or new page changes this value, and the step then does nothing.
  const int h = _holdGeneration;
  QPointer<StageVideoPlayer> c(controller);
  QPointer<StageMedia> self(this);
  const auto step = [self, c, g, h, hold] {
    if (!self || !c || self->_openGeneration != g || self->_holdGeneration != h ||
        self->_fields.scene.videoLoop || c != self->_video.get())
      return;
    c->pause();
    c->seek(std::max<qint64>(hold, 0));
    c->pause();
  };
  // The steps run at 0, 150 and 600 ms; the first runs at once.
  for (int wait : kHoldSteps) {
    if (wait == 0)
      step();
    else
      _services.after(wait, this, step);
  }
}

QCoro::Task<> StageMedia::replay() {
  ++_holdGeneration;
  if (!_video || !_shownScene)
    co_return;
  // With autoplay or preview, replay restarts the video with sound and its audio. Otherwise it
  // only rewinds and stays paused.
  if (_fields.autoplay || _fields.preview) {
    _video->seek(0);
    _video->setVolume(_volume());
    _video->play();
    const TaleScene &shown = *_shownScene;
    if (shown.audio && _fields.media.contains(*shown.audio)) {
      if (!_audio)
        _audio = _services.makeAudio();
      _audio->setLooping(shown.audioLoop);
      _audio->stop();
      _audio->play(_fields.media.value(*shown.audio));
    }
    _ended = false;
    emit rebuild();
  } else {
    _video->seek(0);
    _video->pause();
  }
}

QCoro::Task<> StageMedia::togglePlay() {
  if (!videoReady())
    co_return;
  const bool atEnd = _atEnd();
  // At the end, pending holds are cancelled, the video rewinds and the ended flag clears before
  // play.
  if (atEnd || !_video->isPlaying()) {
    if (atEnd) {
      ++_holdGeneration;
      _video->seek(0);
      _ended = false;
      emit rebuild();
    }
    _video->setVolume(_volume());
    _video->play();
    emit rebuild();
  } else {
    _video->pause();
    emit rebuild();
  }
}

QCoro::Task<> StageMedia::space() {
  if (!videoReady())
    co_return;
  // Playing pauses. At the end, a full replay with its audio runs. Otherwise playback resumes.
  if (_video->isPlaying()) {
    _video->pause();
    emit rebuild();
  } else if (_atEnd()) {
    auto again = replay();
    co_await std::move(again);
  } else {
    _video->setVolume(_volume());
    _video->play();
    emit rebuild();
  }
}

void StageMedia::startReplay() {
  // The start variants run their coroutine without waiting, and failures go to the log.
  auto t = replay();
  logged(std::move(t), "Replay");
}
void StageMedia::startTogglePlay() {
  auto t = togglePlay();
  logged(std::move(t), "Play or pause");
}
void StageMedia::startSpace() {
  auto t = space();
  logged(std::move(t), "Space");
}
