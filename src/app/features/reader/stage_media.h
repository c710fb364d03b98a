#pragma once
// The page stage's media: opening the page's video, picture size and audio, playing and
// pausing, noticing a video's end and holding its last frame, replay, and what restarts
// when the owner hands the stage new fields. Works over small player interfaces so the
// rules run in tests with fakes and a fake clock; ui/stage_media_qt has the real players.

#include "features/tale/tale.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

class FileHolds;
class QPainter;
class QRectF;

// A video player for one local file. Times are milliseconds.
class StageVideoPlayer : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  // Opens the file; false when it cannot be opened. Bounded in time.
  virtual QCoro::Task<bool> initialize() = 0;
  virtual bool isInitialized() const = 0;
  virtual bool isPlaying() const = 0;
  virtual qint64 duration() const = 0;
  virtual qint64 position() const = 0;
  virtual QSize size() const = 0;
  // The player reported the end of the media (the position may stop short of the duration).
  virtual bool reachedEnd() const = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seek(qint64 ms) = 0;
  virtual void setVolume(double volume) = 0;
  virtual void setLooping(bool looping) = 0;
  // Stops everything; the player is deleted right after.
  virtual void dispose() {}
  // Draws the current frame into target; false when there is none yet.
  virtual bool paintFrame(QPainter &painter, const QRectF &target) const;

signals:
  void changed();    // initialised, playing, duration, position or size changed
  void frameReady(); // a new frame can be drawn
};

// Plays audio bytes from memory.
class StageAudioPlayer : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  virtual void play(const QByteArray &bytes) = 0; // from the start
  virtual void stop() = 0;
  virtual void setLooping(bool looping) = 0; // "loop", else "release" (plays once)
  virtual void dispose() {}
};

// Deletes a player on the next turn of the event loop: it may be dropped from inside one
// of its own notices.
struct StagePlayerDeleter {
  template <typename T> void operator()(T *p) const {
    if (!p)
      return;
    p->dispose();
    QObject::disconnect(p, nullptr, nullptr, nullptr);
    p->deleteLater();
  }
};
using StageVideoPtr = std::unique_ptr<StageVideoPlayer, StagePlayerDeleter>;
using StageAudioPtr = std::unique_ptr<StageAudioPlayer, StagePlayerDeleter>;

// What the media side needs from the platform. The defaults here are real (timers, the
// private temporary folder, header-only picture sizes); the players come from a subclass.
class StageMediaServices {
public:
  // holds: the library's, which its sweep consults; the video files written and played
  // are held there while in use. Null holds nothing (no library at hand).
  explicit StageMediaServices(std::shared_ptr<FileHolds> holds = {});
  virtual ~StageMediaServices() = default;
  virtual StageVideoPtr makeVideo(const QString &file) = 0;
  virtual StageAudioPtr makeAudio() = 0;
  // Calls fn after ms unless context is gone by then.
  virtual void after(int ms, QObject *context, std::function<void()> fn);
  // A file holding the video bytes: "nvq_" + a hash of the bytes + the video extension of
  // path, in the private temporary folder, written whole then renamed. None on failure.
  virtual QCoro::Task<std::optional<QString>> writeVideoFile(QString path, QByteArray bytes);
  // The picture's size from its header, none when unreadable or over the pixel budget.
  virtual std::optional<QSize> pictureSize(const QByteArray &bytes);
  const std::shared_ptr<FileHolds> &holds() const { return _holds; }

private:
  std::shared_ptr<FileHolds> _holds;
};

// Name of the temporary file for a page's video bytes (no folder).
QString stageVideoFileName(const QString &assetPath, const QByteArray &bytes);

// The stage fields the media side reads.
struct StageMediaFields {
  TaleScene scene;
  QHash<QString, QByteArray> media; // the page's media bytes by asset path
  std::optional<QString> videoFile; // a file that already holds the page's video
  bool autoplay = true;
  bool preview = false;
};

class StageMedia : public QObject {
  Q_OBJECT
public:
  explicit StageMedia(StageMediaServices &services, QObject *parent = nullptr);
  ~StageMedia() override;

  // The stage is first shown: opens the media of these fields.
  void show(StageMediaFields fields);
  // New fields from the owner. Opens the media again only when the page or its media
  // changed; true when the page id changed (the stage clears its highlight).
  bool update(StageMediaFields fields);

  // Replay button; middle tap in a preview; Space key.
  QCoro::Task<> replay();
  QCoro::Task<> togglePlay();
  QCoro::Task<> space();
  // Started without waiting (errors are logged).
  void startReplay();
  void startTogglePlay();
  void startSpace();

  const StageMediaFields &fields() const { return _fields; }
  StageVideoPlayer *video() const { return _video.get(); }
  StageAudioPlayer *audio() const { return _audio.get(); }
  std::optional<QSize> pictureSize() const { return _pictureSize; }
  std::optional<QSize> videoSize() const { return _videoSize; }
  std::optional<qint64> lastGood() const { return _lastGood; }
  int holdGeneration() const { return _holdGeneration; }
  int openGeneration() const { return _openGeneration; }
  bool ended() const { return _ended; }
  const std::optional<TaleScene> &shownScene() const { return _shownScene; }
  // The video player is there and open.
  bool videoReady() const { return _video && _video->isInitialized(); }
  // The video's size (once known), else the picture's.
  std::optional<QSize> mediaSize() const;
  // A play icon marks a paused preview video.
  bool showsPausedMark() const;

signals:
  void rebuild();

private:
  QCoro::Task<> _openMedia();
  QCoro::Task<std::optional<QString>> _fileFor(QString path);
  void _onVideoChange(StageVideoPlayer *controller, int g);
  void _onVideoEnd(StageVideoPlayer *controller, int g);
  void _holdLastFrame(StageVideoPlayer *controller, int g, qint64 hold);
  bool _atEnd() const;
  double _volume() const;
  void _startOpen();

  StageMediaServices &_services;
  StageMediaFields _fields;
  bool _shown = false;
  StageVideoPtr _video;
  StageAudioPtr _audio;
  std::optional<QSize> _pictureSize;
  std::optional<QSize> _videoSize;
  std::optional<qint64> _lastGood;
  int _holdGeneration = 0;
  int _openGeneration = 0;
  bool _ended = false;
  std::optional<TaleScene> _shownScene;
};
