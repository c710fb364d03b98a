#pragma once
// The players, recorder and camera over Qt Multimedia live in their own module
// (data/libnorvane_media_kit.so), loaded the first time one is needed: Qt Multimedia and
// the sound server's libraries would otherwise weigh on every start. What crosses between
// the app and that module is these plain interfaces (no signals: the module keeps no copy
// of our meta-objects), Qt's value types and callbacks, all on the GUI thread.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class SoundRecorder;

namespace mediakit {

// One local video file's player. Times are milliseconds.
class Video {
public:
  enum class Opening { pending, opened, failed };
  virtual ~Video() = default;
  // changed: the opening, playing, duration, position or picture size changed; frame: a new
  // frame can be drawn. Neither is called once the player is gone.
  virtual void setNotices(std::function<void()> changed, std::function<void()> frame) = 0;
  virtual void open(const QString &file) = 0;
  virtual Opening opening() const = 0;
  virtual bool isPlaying() const = 0;
  virtual qint64 duration() const = 0;
  virtual qint64 position() const = 0;
  virtual QSize size() const = 0;
  virtual bool reachedEnd() const = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seek(qint64 ms) = 0;
  virtual void setVolume(double volume) = 0;
  virtual void setLooping(bool looping) = 0;
  virtual void stop() = 0;
  // The latest frame as a picture (converted once per frame); null before the first.
  virtual QImage frame() const = 0;
};

// Plays audio bytes from memory.
class Audio {
public:
  virtual ~Audio() = default;
  virtual void play(const QByteArray &bytes) = 0;
  virtual void stop() = 0;
  virtual void setLooping(bool looping) = 0;
  virtual void dispose() = 0;
};

// The default camera, for one photo or one video.
class Camera {
public:
  virtual ~Camera() = default;
  // False when there is no camera at all.
  virtual bool present() const = 0;
  // frame: the camera's latest picture; failed: the camera stopped working. Neither is
  // called once the camera is gone.
  virtual void setNotices(std::function<void(const QImage &)> frame, std::function<void()> failed) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  // Photo mode.
  virtual bool readyForPhoto() const = 0;
  // saved: the file the photo was written to, at most once.
  virtual void takePhoto(const QString &file, std::function<void(const QString &)> saved) = 0;
  // Video mode.
  virtual void startRecording(const QString &file) = 0;
  virtual void stopRecording() = 0;
  virtual bool recordingStopped() const = 0;
  virtual bool recordingFailed() const = 0;
  // Where the recording went (the recorder may have changed the name); empty when unknown.
  virtual QString recordedFile() const = 0;
};

// What the module makes.
class Kit {
public:
  virtual ~Kit() = default;
  virtual std::unique_ptr<Video> makeVideo() = 0;
  virtual std::unique_ptr<Audio> makeAudio() = 0;
  // The default audio input, recording AAC in an MPEG-4 audio file.
  virtual std::unique_ptr<SoundRecorder> makeRecorder() = 0;
  // The default camera; video mode records sound too when there is a microphone.
  virtual std::unique_ptr<Camera> makeCamera(bool video) = 0;
};

// <program folder>/data/libnorvane_media_kit.so
QString defaultModulePath();

// The kit of the module at path, loaded on the first call for that path and kept for
// the life of the program; none when the module cannot be loaded (said once as a warning).
Kit *load(const QString &modulePath = defaultModulePath());

} // namespace mediakit
