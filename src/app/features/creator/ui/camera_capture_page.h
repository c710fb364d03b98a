#pragma once
// A small full-screen page that takes one photo or records one video with the camera: the
// camera's picture, and one button that takes the photo or starts and stops the recording.
// It answers the new file's path on its page stack (a file in the private temporary
// folder, the caller's from then on), or nothing when the user goes back.

#include "shared/media_kit/media_kit.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

class CameraCapturePage : public QWidget {
  Q_OBJECT
public:
  enum class Mode { photo, video };

  // camera: the camera to use (made for this mode); one that is not present shows that there
  // is none, and none at all that the camera cannot be used.
  CameraCapturePage(Mode mode, std::unique_ptr<mediakit::Camera> camera, QWidget *parent = nullptr);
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
  std::unique_ptr<mediakit::Camera> _camera; // none or not present: no camera to use
  QWidget *_view = nullptr;
  QLabel *_status = nullptr;
  QPushButton *_shutter = nullptr;
  QString _file;
  bool _busy = false;
  bool _recording = false;
};

// Pushes the capture page over `from`, with the default camera of the media kit module,
// and waits for the file it answers.
QCoro::Task<std::optional<QString>> captureWithCamera(QWidget *from, CameraCapturePage::Mode mode);
