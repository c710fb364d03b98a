/*
 * Holds the messenger that every channel call goes through, and turns the messenger's callback
 * reply into an awaitable answer. call hands the messenger a callback that owns a shared
 * PendingAnswer, then awaits that answer's future. The two media requests sit on top of call and
 * turn any failure, wrong value type or empty value into none.
 */
#include "shared/platform/windows_media.h"
#include "engine/channel_names.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <memory>

namespace {
// QPointer drops to null when the messenger object is destroyed, so a call made after that answers
// none rather than using a dangling pointer.
QPointer<engine::Messenger> channelMessenger;
} // namespace

void MediaChannel::setMessenger(engine::Messenger *messenger) {
  channelMessenger = messenger;
}

engine::Messenger *MediaChannel::messenger() {
  return channelMessenger.data();
}

namespace {
// The answer of one call. When the reply is dropped without an answer (the messenger
// went away first) the waiting side still wakes, with no answer.
struct PendingAnswer {
  QPromise<std::optional<engine::MethodResult>> promise;
  bool answered = false;

  PendingAnswer() { promise.start(); }
  ~PendingAnswer() {
    if (!answered)
      answer(std::nullopt);
  }
  void answer(std::optional<engine::MethodResult> result) {
    answered = true;
    promise.addResult(std::move(result));
    promise.finish();
  }
};
} // namespace

QCoro::Task<std::optional<engine::MethodResult>> MediaChannel::call(QString method, QVariant arguments) {
  engine::Messenger *messenger = channelMessenger.data();
  if (!messenger)
    co_return std::nullopt;
  auto pending = std::make_shared<PendingAnswer>();
  QFuture<std::optional<engine::MethodResult>> future = pending->promise.future();
  messenger->invokeMethod(QString(engine::channels::windowsMedia), method, arguments,
                          [pending](const engine::MethodResult &result) {
                            // Keeps a second reply from adding a result to a promise that has
                            // already finished.
                            if (!pending->answered)
                              pending->answer(result);
                          });
  pending.reset(); // from now on only the reply holds it
  co_return co_await future;
}

QCoro::Task<std::optional<QByteArray>> WindowsMedia::videoStill(QString path) {
  const auto result = co_await MediaChannel::call(QString(engine::channels::videoStill), path);
  // An error answer, a missing value or any type but bytes all end as none, as does an empty byte
  // array below.
  if (!result || !result->isSuccess() || result->value.typeId() != QMetaType::QByteArray)
    co_return std::nullopt;
  QByteArray bytes = result->value.toByteArray();
  if (bytes.isEmpty())
    co_return std::nullopt;
  co_return bytes;
}

QCoro::Task<std::optional<QString>> WindowsMedia::prepareVideo(QString path) {
  const auto result = co_await MediaChannel::call(QString(engine::channels::prepareVideo), path);
  if (!result || !result->isSuccess() || result->value.typeId() != QMetaType::QString)
    co_return std::nullopt;
  QString output = result->value.toString();
  if (output.isEmpty())
    co_return std::nullopt;
  co_return output;
}
