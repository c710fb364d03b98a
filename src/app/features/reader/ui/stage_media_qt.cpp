/*
 * Adapts the media kit's video and audio objects to the stage's player interfaces. Each player
 * method forwards to its kit object, and when none was given it does nothing or returns false,
 * zero or an empty value. The video player keeps its file held in the library's file holds for as
 * long as it lives and turns the kit's notices into the changed and frameReady signals. initialize
 * opens the file and waits until the opening is decided or the deadline passes. The services make
 * a new player per call, asking mediakit::load for the kit each time.
 */
#include "features/reader/ui/stage_media_qt.h"

#include "shared/platform/file_holds.h"

#include <QCoroFuture>
#include <QPainter>
#include <QPromise>
#include <QTimer>

QtStageVideoPlayer::QtStageVideoPlayer(QString file, std::shared_ptr<FileHolds> holds,
                                       std::unique_ptr<mediakit::Video> video)
    : _file(std::move(file)), _hold(holdUntilDropped(std::move(holds), _file)), _video(std::move(video)) {
  if (_video)
    _video->setNotices([this] { emit changed(); }, [this] { emit frameReady(); });
}

QtStageVideoPlayer::~QtStageVideoPlayer() {
  _video.reset(); // before the hold goes
}

QCoro::Task<bool> QtStageVideoPlayer::initialize() {
  if (!_video)
    co_return false;
  // Settled by the first opening that decides, or the deadline. (A signal wait with a
  // timeout is avoided: its timer can be touched after the wait has ended.)
  auto promise = std::make_shared<QPromise<bool>>();
  QFuture<bool> opened = promise->future();
  promise->start();
  auto *watch = new QObject(this); // its connections end with the wait
  // Only the first call that finds the opening decided, or the deadline, finishes the promise;
  // later calls return at once. At the deadline, a still-pending opening counts as false. Deleting
  // watch drops both the changed connection and the timer.
  const auto settle = [this, promise, watch](bool deadline) {
    if (promise->future().isFinished())
      return;
    const mediakit::Video::Opening opening = _video->opening();
    if (!deadline && opening == mediakit::Video::Opening::pending)
      return;
    promise->addResult(opening == mediakit::Video::Opening::opened);
    promise->finish();
    watch->deleteLater();
  };
  connect(this, &StageVideoPlayer::changed, watch, [settle] { settle(false); });
  QTimer::singleShot(kOpenTimeoutMs, watch, [settle] { settle(true); });
  _video->open(_file);
  // The check runs once right after open, in case the opening was already decided and no changed
  // notice will follow.
  settle(false);
  const bool result = co_await std::move(opened);
  co_return result;
}

bool QtStageVideoPlayer::isInitialized() const {
  return _video && _video->opening() == mediakit::Video::Opening::opened;
}
bool QtStageVideoPlayer::isPlaying() const {
  return _video && _video->isPlaying();
}
qint64 QtStageVideoPlayer::duration() const {
  return _video ? _video->duration() : 0;
}
qint64 QtStageVideoPlayer::position() const {
  return _video ? _video->position() : 0;
}
QSize QtStageVideoPlayer::size() const {
  return _video ? _video->size() : QSize();
}
bool QtStageVideoPlayer::reachedEnd() const {
  return _video && _video->reachedEnd();
}
void QtStageVideoPlayer::play() {
  if (_video)
    _video->play();
}
void QtStageVideoPlayer::pause() {
  if (_video)
    _video->pause();
}
void QtStageVideoPlayer::seek(qint64 ms) {
  if (_video)
    _video->seek(ms);
}
void QtStageVideoPlayer::setVolume(double volume) {
  if (_video)
    _video->setVolume(volume);
}
void QtStageVideoPlayer::setLooping(bool looping) {
  if (_video)
    _video->setLooping(looping);
}
void QtStageVideoPlayer::dispose() {
  if (_video)
    _video->stop();
}

bool QtStageVideoPlayer::paintFrame(QPainter &painter, const QRectF &target) const {
  // Returns false when no frame is available, so the caller knows nothing was painted.
  const QImage image = _video ? _video->frame() : QImage();
  if (image.isNull())
    return false;
  painter.drawImage(target, image);
  return true;
}

QtStageAudioPlayer::QtStageAudioPlayer(std::unique_ptr<mediakit::Audio> audio) : _audio(std::move(audio)) {}

void QtStageAudioPlayer::play(const QByteArray &bytes) {
  if (_audio)
    _audio->play(bytes);
}
void QtStageAudioPlayer::stop() {
  if (_audio)
    _audio->stop();
}
void QtStageAudioPlayer::setLooping(bool looping) {
  if (_audio)
    _audio->setLooping(looping);
}
void QtStageAudioPlayer::dispose() {
  if (_audio)
    _audio->dispose();
}

StageVideoPtr QtStageMediaServices::makeVideo(const QString &file) {
  mediakit::Kit *kit = mediakit::load();
  // Without a kit the player gets no video, so its initialize returns false and it plays nothing.
  return StageVideoPtr(new QtStageVideoPlayer(file, holds(), kit ? kit->makeVideo() : nullptr));
}

StageAudioPtr QtStageMediaServices::makeAudio() {
  mediakit::Kit *kit = mediakit::load();
  return StageAudioPtr(new QtStageAudioPlayer(kit ? kit->makeAudio() : nullptr));
}
