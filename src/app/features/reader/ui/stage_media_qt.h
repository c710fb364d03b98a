#pragma once
// The stage's players over Qt Multimedia: a video player that hands its frames to the
// stage's painter (QVideoSink), and an audio player that plays bytes from memory.

#include "features/reader/stage_media.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QImage>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

// No Q_OBJECT: the players add no signals or slots to their interfaces.
class QtStageVideoPlayer final : public StageVideoPlayer {
public:
  // The file stays held from the temporary-file sweep while this player lives.
  QtStageVideoPlayer(QString file, StageMediaServices &services);
  ~QtStageVideoPlayer() override;

  QCoro::Task<bool> initialize() override;
  bool isInitialized() const override;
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
  void dispose() override;
  bool paintFrame(QPainter &painter, const QRectF &target) const override;

  // How long an opening may take before the video counts as unopenable.
  static constexpr int kOpenTimeoutMs = 15000;

private:
  QString _file;
  StageMediaServices &_services;
  QMediaPlayer _player;
  QAudioOutput _output;
  QVideoSink _sink;
  QVideoFrame _frame;
  mutable QImage _image; // the frame converted once, on its first paint
  mutable bool _imageStale = true;
  bool _failed = false;
};

class QtStageAudioPlayer final : public StageAudioPlayer {
public:
  QtStageAudioPlayer();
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

class QtStageMediaServices : public StageMediaServices {
public:
  StageVideoPtr makeVideo(const QString &file) override;
  StageAudioPtr makeAudio() override;
  // The process-wide instance the stages share.
  static QtStageMediaServices &instance();
};
