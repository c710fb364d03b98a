#pragma once
// A small full-screen page that takes one photo or records one video with the camera: the
// camera's picture, and one button that takes the photo or starts and stops the recording.
// It answers the new file's path on its page stack (a file in the private temporary
// folder, the caller's from then on), or nothing when the user goes back.

#include <QCameraDevice>
#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

class QCamera;
class QImageCapture;
class QLabel;
class QMediaCaptureSession;
class QMediaRecorder;
class QPushButton;
class QVideoFrame;
class QVideoSink;
class TitleBar;

class CameraCapturePage : public QWidget {
  Q_OBJECT
public:
  enum class Mode { photo, video };

  // device: the camera to use; a null device shows that there is none.
  CameraCapturePage(Mode mode, QCameraDevice device, QWidget *parent = nullptr);
  ~CameraCapturePage() override;

  QPushButton *shutter() const { return _shutter; }
  QString statusText() const;

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  void _shoot();
  QCoro::Task<> _takePhoto();
  QCoro::Task<> _toggleRecording();
  void _answer(const QString &file);
  void _fail(const QString &sentence);
  void _dropFile();

  Mode _mode;
  QCameraDevice _device;
  QMediaCaptureSession *_session = nullptr;
  QCamera *_camera = nullptr;
  QImageCapture *_imageCapture = nullptr;
  QMediaRecorder *_recorder = nullptr;
  QVideoSink *_sink = nullptr;
  QWidget *_view = nullptr;
  QLabel *_status = nullptr;
  QPushButton *_shutter = nullptr;
  QString _file;
  bool _busy = false;
  bool _recording = false;
};

// Pushes the capture page over `from` and waits for the file it answers.
QCoro::Task<std::optional<QString>> captureWithCamera(QWidget *from, CameraCapturePage::Mode mode);
