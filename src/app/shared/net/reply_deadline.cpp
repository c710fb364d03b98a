#include "shared/net/reply_deadline.h"

#include <QNetworkReply>
#include <algorithm>
#include <limits>

ReplyDeadline::ReplyDeadline(QNetworkReply *reply, std::function<void()> onPassed) {
  _timer.setSingleShot(true);
  QObject::connect(&_timer, &QTimer::timeout, reply, [this, reply, onPassed = std::move(onPassed)] {
    _passed = true;
    if (onPassed)
      onPassed();
    reply->abort();
  });
}

void ReplyDeadline::start(std::chrono::milliseconds after) {
  // A timer counts in int milliseconds; longer waits are as good as none.
  _timer.start(int(std::clamp<qint64>(after.count(), 0, std::numeric_limits<int>::max())));
}

void ReplyDeadline::stop() {
  _timer.stop();
}

ReplyPace::ReplyPace(QNetworkReply *reply, std::chrono::milliseconds window, qint64 minBytes,
                     std::function<void()> onTooSlow)
    : _minBytes(minBytes) {
  _timer.setInterval(window);
  QObject::connect(&_timer, &QTimer::timeout, reply, [this, reply, onTooSlow = std::move(onTooSlow)] {
    if (_inWindow >= _minBytes) {
      _inWindow = 0;
      return;
    }
    _timer.stop();
    if (onTooSlow)
      onTooSlow();
    reply->abort();
  });
}

void ReplyPace::start() {
  _inWindow = 0;
  if (_minBytes > 0 && _timer.interval() > 0)
    _timer.start();
}

void ReplyPace::stop() {
  _timer.stop();
}

std::chrono::milliseconds DownloadTimeBound::forLength(std::optional<qint64> length) const {
  if (!length || *length < 0 || floorBytesPerSecond <= 0)
    return withoutLength;
  // The length at the floor pace, rounded up; lengths too large to count are as good as
  // no bound (the size cap turns them away first).
  constexpr qint64 most = std::numeric_limits<qint64>::max() / 4000;
  const qint64 ms = *length >= most ? most : (*length * 1000 + floorBytesPerSecond - 1) / floorBytesPerSecond;
  return base + std::chrono::milliseconds(ms);
}
