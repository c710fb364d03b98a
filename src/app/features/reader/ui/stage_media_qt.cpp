#include "features/reader/ui/stage_media_qt.h"

#include <QCoroFuture>
#include <QPainter>
#include <QPromise>
#include <QTimer>
#include <QUrl>

namespace {

bool openedStatus(QMediaPlayer::MediaStatus s) {
  switch (s) {
  case QMediaPlayer::LoadedMedia:
  case QMediaPlayer::StalledMedia:
  case QMediaPlayer::BufferingMedia:
  case QMediaPlayer::BufferedMedia:
  case QMediaPlayer::EndOfMedia:
    return true;
  default:
    return false;
  }
}

bool settled(const std::shared_ptr<QPromise<bool>> &promise) {
  return promise->future().isFinished();
}

} // namespace

QtStageVideoPlayer::QtStageVideoPlayer(QString file, StageMediaServices &services)
    : _file(std::move(file)), _services(services) {
  _services.holdFile(_file);
  _player.setAudioOutput(&_output);
  _player.setVideoSink(&_sink);
  connect(&_player, &QMediaPlayer::mediaStatusChanged, this, &StageVideoPlayer::changed);
  connect(&_player, &QMediaPlayer::playbackStateChanged, this, &StageVideoPlayer::changed);
  connect(&_player, &QMediaPlayer::durationChanged, this, &StageVideoPlayer::changed);
  connect(&_player, &QMediaPlayer::positionChanged, this, &StageVideoPlayer::changed);
  connect(&_player, &QMediaPlayer::errorOccurred, this, [this] { _failed = true; });
  connect(&_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
    const bool sizeChanged = frame.size() != _frame.size();
    _frame = frame;
    _imageStale = true;
    if (sizeChanged)
      emit changed();
    emit frameReady();
  });
}

QtStageVideoPlayer::~QtStageVideoPlayer() {
  _player.stop();
  _player.setVideoSink(nullptr);
  _services.releaseFile(_file);
}

QCoro::Task<bool> QtStageVideoPlayer::initialize() {
  // Settled by the first status that decides, an error, or the deadline. (A signal wait with
  // a timeout is avoided: its timer can be touched after the wait has ended.)
  auto promise = std::make_shared<QPromise<bool>>();
  QFuture<bool> opened = promise->future();
  promise->start();
  auto *watch = new QObject(this); // its connections end with the wait
  const auto settle = [this, promise, watch](bool deadline) {
    if (settled(promise))
      return;
    const QMediaPlayer::MediaStatus status = _player.mediaStatus();
    const bool open = !_failed && openedStatus(status);
    if (!deadline && !open && !_failed && status != QMediaPlayer::InvalidMedia)
      return;
    promise->addResult(open);
    promise->finish();
    watch->deleteLater();
  };
  connect(&_player, &QMediaPlayer::mediaStatusChanged, watch, [settle] { settle(false); });
  connect(&_player, &QMediaPlayer::errorOccurred, watch, [settle] { settle(false); });
  QTimer::singleShot(kOpenTimeoutMs, watch, [settle] { settle(true); });
  _player.setSource(QUrl::fromLocalFile(_file));
  settle(false);
  const bool result = co_await std::move(opened);
  co_return result;
}

bool QtStageVideoPlayer::isInitialized() const {
  return !_failed && openedStatus(_player.mediaStatus());
}
bool QtStageVideoPlayer::isPlaying() const {
  return _player.playbackState() == QMediaPlayer::PlayingState;
}
qint64 QtStageVideoPlayer::duration() const {
  return _player.duration();
}
qint64 QtStageVideoPlayer::position() const {
  return _player.position();
}
QSize QtStageVideoPlayer::size() const {
  const QSize s = _sink.videoSize();
  return s.isValid() ? s : _frame.size();
}
bool QtStageVideoPlayer::reachedEnd() const {
  return _player.mediaStatus() == QMediaPlayer::EndOfMedia;
}
void QtStageVideoPlayer::play() {
  _player.play();
}
void QtStageVideoPlayer::pause() {
  _player.pause();
}
void QtStageVideoPlayer::seek(qint64 ms) {
  _player.setPosition(ms);
}
void QtStageVideoPlayer::setVolume(double volume) {
  _output.setVolume(float(volume));
}
void QtStageVideoPlayer::setLooping(bool looping) {
  _player.setLoops(looping ? QMediaPlayer::Infinite : 1);
}
void QtStageVideoPlayer::dispose() {
  _player.stop();
}

bool QtStageVideoPlayer::paintFrame(QPainter &painter, const QRectF &target) const {
  if (!_frame.isValid())
    return false;
  if (_imageStale) {
    _image = _frame.toImage();
    _imageStale = false;
  }
  if (_image.isNull())
    return false;
  painter.drawImage(target, _image);
  return true;
}

QtStageAudioPlayer::QtStageAudioPlayer() {
  _player.setAudioOutput(&_output);
}

void QtStageAudioPlayer::play(const QByteArray &bytes) {
  _player.stop();
  _player.setSourceDevice(nullptr);
  _buffer.close();
  _buffer.setData(bytes);
  _buffer.open(QIODevice::ReadOnly);
  _player.setSourceDevice(&_buffer);
  _player.play();
}

void QtStageAudioPlayer::stop() {
  _player.stop();
}
void QtStageAudioPlayer::setLooping(bool looping) {
  _player.setLoops(looping ? QMediaPlayer::Infinite : 1);
}
void QtStageAudioPlayer::dispose() {
  _player.stop();
  _player.setSourceDevice(nullptr);
}

StageVideoPtr QtStageMediaServices::makeVideo(const QString &file) {
  return StageVideoPtr(new QtStageVideoPlayer(file, *this));
}

StageAudioPtr QtStageMediaServices::makeAudio() {
  return StageAudioPtr(new QtStageAudioPlayer());
}

QtStageMediaServices &QtStageMediaServices::instance() {
  static QtStageMediaServices services;
  return services;
}
