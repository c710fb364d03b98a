#include "shared/net/reply_deadline.h"

#include <QNetworkReply>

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
  _timer.start(after);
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
