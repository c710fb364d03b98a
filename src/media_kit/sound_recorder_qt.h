#pragma once
// The page editor's sound recorder on Qt Multimedia: the default audio input recorded as
// AAC in an MPEG-4 audio file. Without any input there is no microphone to record from.

#include "features/creator/page_media.h"

#include <QPointer>
#include <memory>

class QAudioInput;
class QMediaCaptureSession;
class QMediaRecorder;

class QtSoundRecorder final : public SoundRecorder {
public:
  QtSoundRecorder();
  ~QtSoundRecorder() override;

  bool hasMicrophone() override;
  bool permitted() override;
  QCoro::Task<> start(QString file) override;
  QCoro::Task<std::optional<QString>> stop() override;
  void release() override;

private:
  // The Qt objects live apart from this one and are deleted later, so a wait that is
  // still polling them when the editor goes never touches a deleted object.
  QPointer<QMediaCaptureSession> _session;
  QPointer<QAudioInput> _input;
  QPointer<QMediaRecorder> _recorder;
  // False once this recorder is gone: a start or stop still waiting then touches nothing.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
