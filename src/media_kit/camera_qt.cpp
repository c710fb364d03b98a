/*
 * Wraps one Qt Multimedia capture session around a camera device, set up in the constructor for
 * either still photos or video recording. Every Qt object is owned by _owner and is destroyed with
 * it. The callbacks set through setNotices are reached through connections whose context is
 * _owner. Each preview frame from the video sink is converted to a QImage for the frame callback.
 * With a null device every pointer stays null, so the actions do nothing and the queries report no
 * camera, not ready, stopped and failed.
 */
#include "media_kit/camera_qt.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

QtCamera::QtCamera(QCameraDevice device, bool video) {
  if (device.isNull())
    return;
  _owner = std::make_unique<QObject>();
  _session = new QMediaCaptureSession(_owner.get());
  _camera = new QCamera(device, _owner.get());
  _session->setCamera(_camera);
  _sink = new QVideoSink(_owner.get());
  _session->setVideoSink(_sink);
  QObject::connect(_sink, &QVideoSink::videoFrameChanged, _owner.get(), [this](const QVideoFrame &frame) {
    // The callback is checked on every frame, so setNotices may come after construction.
    if (_onFrame)
      _onFrame(frame.toImage());
  });
  QObject::connect(_camera, &QCamera::errorOccurred, _owner.get(),
                   [this](QCamera::Error error, const QString &) {
                     // The failure callback receives no details; it fires on every error that is
                     // not NoError.
                     if (error != QCamera::NoError && _onFailed)
                       _onFailed();
                   });
  // In photo mode there is no recorder, so the recording calls do nothing and recordingFailed
  // reports true.
  if (!video) {
    _imageCapture = new QImageCapture(_owner.get());
    _imageCapture->setFileFormat(QImageCapture::JPEG);
    _session->setImageCapture(_imageCapture);
    return;
  }
  // Sound is recorded only when a default microphone exists; otherwise the video is silent. The
  // input is owned by the session, which is itself under _owner.
  if (!QMediaDevices::defaultAudioInput().isNull())
    _session->setAudioInput(new QAudioInput(_session));
  _recorder = new QMediaRecorder(_owner.get());
  QMediaFormat format(QMediaFormat::MPEG4);
  format.setVideoCodec(QMediaFormat::VideoCodec::H264);
  format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
  _recorder->setMediaFormat(format);
  _recorder->setQuality(QMediaRecorder::HighQuality);
  _session->setRecorder(_recorder);
}

QtCamera::~QtCamera() {
  // The callbacks are cleared first, so frames or errors emitted while stopping never reach them.
  _onFrame = {};
  _onFailed = {};
  if (_recorder && _recorder->recorderState() != QMediaRecorder::StoppedState)
    _recorder->stop();
  if (_camera)
    _camera->stop();
}

bool QtCamera::present() const {
  return _camera != nullptr;
}

void QtCamera::setNotices(std::function<void(const QImage &)> frame, std::function<void()> failed) {
  _onFrame = std::move(frame);
  _onFailed = std::move(failed);
}

void QtCamera::start() {
  if (_camera)
    _camera->start();
}

void QtCamera::stop() {
  if (_camera)
    _camera->stop();
}

bool QtCamera::readyForPhoto() const {
  return _imageCapture && _imageCapture->isReadyForCapture();
}

void QtCamera::takePhoto(const QString &file, std::function<void(const QString &)> saved) {
  if (!_imageCapture)
    return;
  // The single-shot connection fires on the next imageSaved and is then removed; the capture id is
  // ignored.
  QObject::connect(
      _imageCapture, &QImageCapture::imageSaved, _owner.get(),
      [saved = std::move(saved)](int, const QString &fileName) { saved(fileName); },
      Qt::SingleShotConnection);
  _imageCapture->captureToFile(file);
}

void QtCamera::startRecording(const QString &file) {
  if (!_recorder)
    return;
  _recorder->setOutputLocation(QUrl::fromLocalFile(file));
  _recorder->record();
}

void QtCamera::stopRecording() {
  if (_recorder)
    _recorder->stop();
}

bool QtCamera::recordingStopped() const {
  return !_recorder || _recorder->recorderState() == QMediaRecorder::StoppedState;
}

bool QtCamera::recordingFailed() const {
  // Having no recorder counts as a failure.
  return !_recorder || _recorder->error() != QMediaRecorder::NoError;
}

QString QtCamera::recordedFile() const {
  // Reports the location the recorder actually used, which can differ from the one passed to
  // startRecording.
  return _recorder ? _recorder->actualLocation().toLocalFile() : QString();
}
