#pragma once
// The default camera on Qt Multimedia, for one photo (JPEG) or one video (H.264 and AAC
// in MPEG-4, with sound when there is a microphone).

#include "shared/media_kit/media_kit.h"

#include <QCameraDevice>
#include <QPointer>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;
class QMediaRecorder;
class QObject;
class QVideoSink;

class QtCamera final : public mediakit::Camera {
public:
  // device: a null device is no camera.
  QtCamera(QCameraDevice device, bool video);
  ~QtCamera() override;

  bool present() const override;
  void setNotices(std::function<void(const QImage &)> frame, std::function<void()> failed) override;
  void start() override;
  void stop() override;
  bool readyForPhoto() const override;
  void takePhoto(const QString &file, std::function<void(const QString &)> saved) override;
  void startRecording(const QString &file) override;
  void stopRecording() override;
  bool recordingStopped() const override;
  bool recordingFailed() const override;
  QString recordedFile() const override;

private:
  // Owns the Qt objects and is the context of their connections.
  std::unique_ptr<QObject> _owner;
  QMediaCaptureSession *_session = nullptr;
  QCamera *_camera = nullptr;
  QImageCapture *_imageCapture = nullptr;
  QPointer<QMediaRecorder> _recorder;
  QVideoSink *_sink = nullptr;
  std::function<void(const QImage &)> _onFrame;
  std::function<void()> _onFailed;
};
