#pragma once
// The stage's players on Qt Multimedia: a video player whose frames the stage paints
// (QVideoSink), and an audio player that plays bytes from memory.

#include "shared/media_kit/media_kit.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

class QtVideo final : public mediakit::Video {
public:
  QtVideo();
  ~QtVideo() override;
  void setNotices(std::function<void()> changed, std::function<void()> frame) override;
  void open(const QString &file) override;
  Opening opening() const override;
  bool isPlaying() const override;
  qint64 duration() const override;
  qint64 position() const override;
  QSize size() const override;
  bool reachedEnd() const override;
  void play() override;
  void pause() override;
  void seek(qint64 ms) override;
  void setVolume(double volume) override;
  void setLooping(bool looping) override;
  void stop() override;
  QImage frame() const override;

private:
  void _changed() const;

  QMediaPlayer _player;
  QAudioOutput _output;
  QVideoSink _sink;
  QVideoFrame _frame;
  mutable QImage _image; // the frame converted once, on its first paint
  mutable bool _imageStale = true;
  bool _failed = false;
  std::function<void()> _onChanged;
  std::function<void()> _onFrame;
};

class QtAudio final : public mediakit::Audio {
public:
  QtAudio();
  void play(const QByteArray &bytes) override;
  void stop() override;
  void setLooping(bool looping) override;
  void dispose() override;

private:
  // The buffer is declared first so it is destroyed after the player that reads it.
  QBuffer _buffer;
  QMediaPlayer _player;
  QAudioOutput _output;
};
