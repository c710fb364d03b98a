/*
 * Routes calls and events between host and app by channel name. A call runs the channel's handler
 * from a queued call; its reply counts only once and reaches the caller's callback through a
 * second queued call on the messenger's thread, dropped if the messenger is gone. Events reach a
 * channel's listeners in the order they listened.
 */
#include "engine/messenger.h"

#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <memory>

namespace engine {

MethodResult MethodResult::success(QVariant value) {
  MethodResult r;
  r.kind = Kind::Success;
  r.value = std::move(value);
  return r;
}

MethodResult MethodResult::error(QString code, QString message) {
  MethodResult r;
  r.kind = Kind::Error;
  r.code = std::move(code);
  r.message = std::move(message);
  return r;
}

MethodResult MethodResult::notImplemented() {
  // A default MethodResult already has kind NotImplemented, so an empty result is that answer.
  return {};
}

Messenger::Messenger(QObject *parent) : QObject(parent) {}

void Messenger::setMethodHandler(const QString &channel, MethodHandler handler) {
  if (handler)
    _handlers.insert(channel, std::move(handler));
  else
    _handlers.remove(channel);
}

bool Messenger::hasMethodHandler(const QString &channel) const {
  return _handlers.contains(channel);
}

void Messenger::invokeMethod(const QString &channel, const QString &method, const QVariant &arguments,
                             Reply reply) {
  QPointer<Messenger> self(this);
  // Answers hop back to this thread; a second answer from a faulty handler is ignored.
  auto answered = std::make_shared<std::atomic_bool>(false);
  Reply deliver = [self, reply, answered](const MethodResult &result) {
    // exchange sets the flag and returns its old value, so only the first answer passes, even when
    // two threads answer at once.
    if (answered->exchange(true) || !reply)
      return;
    // The messenger may be destroyed before a handler answers; the answer is then dropped.
    if (!self)
      return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, reply, result] {
          if (self)
            reply(result);
        },
        Qt::QueuedConnection);
  };
  const auto it = _handlers.constFind(channel);
  if (it == _handlers.constEnd()) {
    // Even the missing-handler answer goes through deliver, so it also arrives later rather than
    // inside this call.
    deliver(MethodResult::notImplemented());
    return;
  }
  MethodHandler handler = it.value();
  // Run the handler from the event loop so a caller never re-enters itself.
  QMetaObject::invokeMethod(
      this, [handler, method, arguments, deliver] { handler(method, arguments, deliver); },
      Qt::QueuedConnection);
}

int Messenger::listen(const QString &channel, EventListener listener) {
  // Tokens count up from 1 across all channels, so cancel with an old token does not remove a
  // newer listener.
  const int token = _nextToken++;
  _listeners[channel].append({token, std::move(listener)});
  return token;
}

void Messenger::cancel(const QString &channel, int token) {
  auto it = _listeners.find(channel);
  if (it == _listeners.end())
    return;
  it->removeIf([token](const Listener &l) { return l.token == token; });
}

void Messenger::sendEvent(const QString &channel, const QVariant &event) {
  const auto listeners = _listeners.value(channel); // a listener may cancel itself
  for (const auto &l : listeners)
    l.fn(event);
}

} // namespace engine
