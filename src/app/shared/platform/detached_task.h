#pragma once
// Starts work that nobody waits for. QCoro keeps a dropped task running to its end, but
// an error it throws would then vanish unseen; here it is caught and logged instead.

#include <QByteArray>
#include <QCoroTask>
#include <QtGlobal>
#include <exception>
#include <utility>

namespace detached_task_detail {
template <typename T> QCoro::Task<> runToEnd(QCoro::Task<T> task, QByteArray what) {
  try {
    // The task has already started (QCoro tasks run at once); this waits for its end,
    // and rethrows what it threw.
    co_await std::move(task);
  } catch (const std::exception &e) {
    qWarning("%s failed: %s", what.constData(), e.what());
  } catch (...) {
    qWarning("%s failed", what.constData());
  }
}
} // namespace detached_task_detail

// Lets task run on without waiting for it; an error it ends with is logged as "<what>
// failed". A result is dropped. `what` is copied, so it may be any text.
template <typename T> void startDetached(QCoro::Task<T> task, const char *what) {
  // The wrapper is itself dropped: QCoro keeps it alive until the task has ended.
  auto running = detached_task_detail::runToEnd(std::move(task), QByteArray(what));
  (void)running;
}
