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
