/*
 * Plays media for the stage on Qt Multimedia. QtVideo sends its player's sound to its own
 * QAudioOutput and its frames to a QVideoSink. The player's and sink's signals all lead to the
 * changed and frame notices set by setNotices. The latest frame is kept and turned into a QImage
 * only when frame() is asked after a new one. QtAudio plays a byte array through an in-memory
 * buffer.
 */
#include "media_kit/video_qt.h"

#include <QUrl>

namespace {

// These statuses mean the media has loaded. NoMedia, LoadingMedia and InvalidMedia fall to false.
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

QtVideo::QtVideo() {
  _player.setAudioOutput(&_output);
  _player.setVideoSink(&_sink);
  const auto changed = [this] { _changed(); };
  QObject::connect(&_player, &QMediaPlayer::mediaStatusChanged, &_player, changed);
  QObject::connect(&_player, &QMediaPlayer::playbackStateChanged, &_player, changed);
  QObject::connect(&_player, &QMediaPlayer::durationChanged, &_player, changed);
  QObject::connect(&_player, &QMediaPlayer::positionChanged, &_player, changed);
  // Once set, _failed stays set, so opening() reports failed from then on.
  QObject::connect(&_player, &QMediaPlayer::errorOccurred, &_player, [this] {
    _failed = true;
    _changed();
  });
  // Only a change of frame size counts as a change. Every frame marks the image stale and fires
  // the frame notice.
  QObject::connect(&_sink, &QVideoSink::videoFrameChanged, &_sink, [this](const QVideoFrame &frame) {
    const bool sizeChanged = frame.size() != _frame.size();
    _frame = frame;
    _imageStale = true;
    if (sizeChanged)
      _changed();
    if (_onFrame)
      _onFrame();
  });
}

QtVideo::~QtVideo() {
  // The notices are cleared first, so anything emitted by stop() or by detaching the sink calls
  // back into nothing.
  _onChanged = {};
  _onFrame = {};
  _player.stop();
  _player.setVideoSink(nullptr);
}

void QtVideo::_changed() const {
  if (_onChanged)
    _onChanged();
}

void QtVideo::setNotices(std::function<void()> changed, std::function<void()> frame) {
  _onChanged = std::move(changed);
  _onFrame = std::move(frame);
}

void QtVideo::open(const QString &file) {
  _player.setSource(QUrl::fromLocalFile(file));
}

mediakit::Video::Opening QtVideo::opening() const {
  const QMediaPlayer::MediaStatus status = _player.mediaStatus();
  if (_failed || status == QMediaPlayer::InvalidMedia)
    return Opening::failed;
  return openedStatus(status) ? Opening::opened : Opening::pending;
}
bool QtVideo::isPlaying() const {
  return _player.playbackState() == QMediaPlayer::PlayingState;
}
qint64 QtVideo::duration() const {
  return _player.duration();
}
qint64 QtVideo::position() const {
  return _player.position();
}
QSize QtVideo::size() const {
  const QSize s = _sink.videoSize();
  return s.isValid() ? s : _frame.size();
}
bool QtVideo::reachedEnd() const {
  return _player.mediaStatus() == QMediaPlayer::EndOfMedia;
}
void QtVideo::play() {
  _player.play();
}
void QtVideo::pause() {
  _player.pause();
}
void QtVideo::seek(qint64 ms) {
  _player.setPosition(ms);
}
void QtVideo::setVolume(double volume) {
  _output.setVolume(float(volume));
}
void QtVideo::setLooping(bool looping) {
  _player.setLoops(looping ? QMediaPlayer::Infinite : 1);
}
void QtVideo::stop() {
  _player.stop();
}

QImage QtVideo::frame() const {
  if (!_frame.isValid())
    return {};
  // Converts at most once per frame: three paints of one frame convert once.
  if (_imageStale) {
    _image = _frame.toImage();
    _imageStale = false;
  }
  return _image;
}

QtAudio::QtAudio() {
  _player.setAudioOutput(&_output);
}

void QtAudio::play(const QByteArray &bytes) {
  // The player is stopped and detached before the buffer's data is replaced, so it never reads a
  // buffer that is being reset.
  _player.stop();
  _player.setSourceDevice(nullptr);
  _buffer.close();
  _buffer.setData(bytes);
  _buffer.open(QIODevice::ReadOnly);
  _player.setSourceDevice(&_buffer);
  _player.play();
}

void QtAudio::stop() {
  _player.stop();
}
void QtAudio::setLooping(bool looping) {
  _player.setLoops(looping ? QMediaPlayer::Infinite : 1);
}
void QtAudio::dispose() {
  _player.stop();
  _player.setSourceDevice(nullptr);
}
