#include "features/reader/ui/stage_media_qt.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include <chrono>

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
  QPointer<QtStageVideoPlayer> self(this);
  _player.setSource(QUrl::fromLocalFile(_file));
  const QDeadlineTimer deadline(kOpenTimeoutMs);
  while (self && !_failed && !openedStatus(_player.mediaStatus()) &&
         _player.mediaStatus() != QMediaPlayer::InvalidMedia && !deadline.hasExpired()) {
    auto changedStatus = qCoro(&_player, &QMediaPlayer::mediaStatusChanged, std::chrono::milliseconds(200));
    co_await std::move(changedStatus);
  }
  if (!self)
    co_return false;
  co_return !_failed && openedStatus(_player.mediaStatus());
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
