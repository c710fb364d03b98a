#pragma once
// A deadline on one network reply: when it passes, the reply is aborted. Starting it again
// pushes it back (an inactivity deadline restarts whenever bytes move); stopping it
// disarms it once it no longer applies. It sits beside the reply it watches, in the same
// frame, and its timer is tied to the reply, so it never fires on a reply that is gone.

#include <QTimer>
#include <chrono>
#include <functional>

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
