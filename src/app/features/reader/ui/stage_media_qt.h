#pragma once
// The stage's players over the media kit module (Qt Multimedia): a video player whose
// frames the stage paints, and an audio player that plays bytes from memory. Without the
// module no video opens and no sound plays; the page is shown without them.

#include "features/reader/stage_media.h"
#include "shared/media_kit/media_kit.h"

// No Q_OBJECT: the players add no signals or slots to their interfaces.
class QtStageVideoPlayer final : public StageVideoPlayer {
public:
  // The file stays held in holds (the library's; null holds nothing) while this player
  // lives. video: none when the module could not be loaded (the file never opens).
  QtStageVideoPlayer(QString file, std::shared_ptr<FileHolds> holds, std::unique_ptr<mediakit::Video> video);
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
  std::shared_ptr<void> _hold;
  std::unique_ptr<mediakit::Video> _video;
};

class QtStageAudioPlayer final : public StageAudioPlayer {
public:
  // audio: none when the module could not be loaded (nothing plays).
  explicit QtStageAudioPlayer(std::unique_ptr<mediakit::Audio> audio);
  void play(const QByteArray &bytes) override;
  void stop() override;
  void setLooping(bool looping) override;
  void dispose() override;

private:
  std::unique_ptr<mediakit::Audio> _audio;
};

class QtStageMediaServices : public StageMediaServices {
public:
  using StageMediaServices::StageMediaServices;
  StageVideoPtr makeVideo(const QString &file) override;
  StageAudioPtr makeAudio() override;
};
