#pragma once
// A deadline on one network reply: when it passes, the reply is aborted. Starting it again
// pushes it back (an inactivity deadline restarts whenever bytes move); stopping it
// disarms it once it no longer applies. It sits beside the reply it watches, in the same
// frame, and its timer is tied to the reply, so it never fires on a reply that is gone.

#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkReply;

class ReplyDeadline {
public:
  // onPassed runs just before the abort, so the owner can note why the reply ended.
  explicit ReplyDeadline(QNetworkReply *reply, std::function<void()> onPassed = {});
  ReplyDeadline(const ReplyDeadline &) = delete;
  ReplyDeadline &operator=(const ReplyDeadline &) = delete;

  void start(std::chrono::milliseconds after);
  void stop();
  // The deadline passed and aborted the reply.
  bool passed() const { return _passed; }

private:
  QTimer _timer;
  bool _passed = false;
};

// A least pace for a reply's body: fewer than minBytes in any window (the first one
// counted from start) aborts the reply. A sender that drips a byte now and then never lets
// an inactivity deadline pass; this one ends it all the same.
class ReplyPace {
public:
  ReplyPace(QNetworkReply *reply, std::chrono::milliseconds window, qint64 minBytes,
            std::function<void()> onTooSlow = {});
  ReplyPace(const ReplyPace &) = delete;
  ReplyPace &operator=(const ReplyPace &) = delete;

  void start();
  void add(qint64 bytes) { _inWindow += bytes; }
  void stop();

private:
  QTimer _timer;
  qint64 _minBytes;
  qint64 _inWindow = 0;
};

// The longest a whole download may take, whatever the sender does: a base for the answer
// and a slow start, plus the announced length at a floor pace that any real network
// beats; a fixed bound when no length is announced. A sender that keeps every other
// deadline (a chunk now and then, just over the least pace) still cannot hold a receiver
// past it.
struct DownloadTimeBound {
  std::chrono::milliseconds base{120000};
  qint64 floorBytesPerSecond = 16 * 1024;
  std::chrono::milliseconds withoutLength{3600000};

  std::chrono::milliseconds forLength(std::optional<qint64> length) const;
};
