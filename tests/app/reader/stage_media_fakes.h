/*
 * Stands in for the stage's video and audio players and its media services, so tests can drive
 * playback by hand and move time with a counter. FakeServices builds each FakeVideo and FakeAudio
 * with its own log, so one list shows the order of every init, play, seek, volume and dispose
 * call. Timers queued through after() never fire by themselves; advance() runs the ones that are
 * due, in time order, and skips any whose context object is gone. A video can hold its
 * initialize() until the test calls releaseInit(), so holdInit must be set before initialize runs.
 */
#pragma once
// Players and services for the stage's media rules, driven by hand and by a fake clock.

#include "features/reader/stage_media.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QPointer>
#include <QStringList>
#include <algorithm>

// No Q_OBJECT: the fakes add no signals of their own, so they need no moc.
class FakeVideo final : public StageVideoPlayer {
public:
  FakeVideo(QString file, QStringList &log) : file(std::move(file)), _log(log) {}

  // Logs first, then waits for the gate buffer's aboutToClose if holdInit is set. The result is
  // the opens flag, which is also copied into initialized so that isInitialized() reports a failed
  // open as false.
  QCoro::Task<bool> initialize() override {
    _log << QStringLiteral("init ") + file;
    if (holdInit) {
      // Released when the test closes the gate (a plain public signal to wait on).
      _gate = new QBuffer(this);
      _gate->open(QIODevice::ReadOnly);
      auto released = qCoro(_gate.data(), &QIODevice::aboutToClose);
      co_await std::move(released);
    }
    initialized = opens;
    co_return opens;
  }
  bool isInitialized() const override { return initialized; }
  bool isPlaying() const override { return playing; }
  qint64 duration() const override { return durationMs; }
  qint64 position() const override { return positionMs; }
  QSize size() const override { return videoSize; }
  // A video with no duration never counts as ended. With the default 2000 ms, either seek(2000) or
  // finish() makes this true.
  bool reachedEnd() const override { return durationMs > 0 && positionMs >= durationMs; }
  void play() override {
    playing = true;
    _log << QStringLiteral("play ") + file;
  }
  void pause() override {
    playing = false;
    _log << QStringLiteral("pause ") + file;
  }
  void seek(qint64 ms) override {
    positionMs = ms;
    _log << QStringLiteral("seek %1 ").arg(ms) + file;
  }
  void setVolume(double v) override {
    volume = v;
    _log << QStringLiteral("volume %1 ").arg(v) + file;
  }
  void setLooping(bool l) override {
    looping = l;
    _log << QStringLiteral("loop %1 ").arg(l) + file;
  }
  void dispose() override { _log << QStringLiteral("dispose ") + file; }

  // The player moved on while playing.
  void playedTo(qint64 ms) {
    // Unlike play(), this writes nothing to the log, so the log shows only what the stage does in
    // answer to changed().
    playing = true;
    positionMs = ms;
    emit changed();
  }
  // The player reached the end by itself.
  void finish() {
    playing = false;
    // The position lands exactly on durationMs, so reachedEnd() turns true whenever the duration
    // is positive.
    positionMs = durationMs;
    emit changed();
  }
  // Call this only while a held initialize() is suspended, because the gate is created inside
  // initialize().
  void releaseInit() { _gate->close(); }

  QString file;
  bool holdInit = false;
  bool opens = true;
  bool initialized = false;
  bool playing = false;
  bool looping = false;
  double volume = -1;
  qint64 durationMs = 2000;
  qint64 positionMs = 0;
  QSize videoSize{320, 240};

private:
  QStringList &_log;
  QPointer<QBuffer> _gate;
};

class FakeAudio final : public StageAudioPlayer {
public:
  explicit FakeAudio(QStringList &log) : _log(log) {}
  void play(const QByteArray &bytes) override {
    // Logs the bytes as Latin-1 text, so tests can pass readable byte strings and find them in the
    // log.
    _log << QStringLiteral("audio play ") + QString::fromLatin1(bytes);
  }
  void stop() override { _log << QStringLiteral("audio stop"); }
  void setLooping(bool l) override {
    looping = l;
    _log << QStringLiteral("audio loop %1").arg(l);
  }
  void dispose() override { _log << QStringLiteral("audio dispose"); }
  bool looping = false;

private:
  QStringList &_log;
};

class FakeServices : public StageMediaServices {
public:
  StageVideoPtr makeVideo(const QString &file) override {
    auto *v = new FakeVideo(file, log);
    // The hold applies only to the next video made and is cleared right after, while videosOpen
    // applies to every later video.
    v->holdInit = holdNextInit;
    v->opens = videosOpen;
    holdNextInit = false;
    // Entries are QPointers, so an entry reads null once its video has been deleted.
    videos.append(v);
    return StageVideoPtr(v);
  }
  StageAudioPtr makeAudio() override { return StageAudioPtr(new FakeAudio(log)); }
  void after(int ms, QObject *context, std::function<void()> fn) override {
    // Stored with an absolute due time and a guarded context; nothing runs until advance() reaches
    // that time.
    timers.append({now + ms, QPointer<QObject>(context), std::move(fn)});
  }
  QCoro::Task<std::optional<QString>> writeVideoFile(QString path, QByteArray bytes) override {
    log << QStringLiteral("write ") + path;
    // Never fails, and builds the returned path from the bytes so tests can see which bytes went
    // where.
    co_return QStringLiteral("tmp:") + QString::fromLatin1(bytes);
  }
  std::optional<QSize> pictureSize(const QByteArray &bytes) override {
    // Only the exact bytes "broken" count as unreadable; any other input measures 800 by 600.
    if (bytes == "broken")
      return std::nullopt;
    return QSize(800, 600);
  }

  // Runs every timer due within ms from now, in time order.
  void advance(qint64 ms) {
    // Picks the earliest timer again on each round instead of sorting once, because a callback may
    // queue new timers inside the same window. For example, with now at 0, advance(100) runs a
    // timer at 50 that calls after(30), and then also runs the new timer at 80.
    const qint64 until = now + ms;
    for (;;) {
      auto next = std::min_element(timers.begin(), timers.end(),
                                   [](const Timer &a, const Timer &b) { return a.due < b.due; });
      if (next == timers.end() || next->due > until)
        break;
      // The timer is moved out and erased before it runs, so a callback that changes timers cannot
      // disturb the entry being run.
      Timer t = std::move(*next);
      timers.erase(next);
      // The clock moves to the timer's due time first, so any after() called inside the callback
      // counts from that moment.
      now = t.due;
      if (t.context)
        t.fn();
    }
    // The clock ends at the window's end even when no timer was due.
    now = until;
  }

  struct Timer {
    qint64 due;
    QPointer<QObject> context;
    std::function<void()> fn;
  };
  QStringList log;
  QList<QPointer<FakeVideo>> videos;
  QList<Timer> timers;
  qint64 now = 0;
  bool holdNextInit = false;
  bool videosOpen = true;
};
