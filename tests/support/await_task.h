#pragma once
// Runs a task to its end in a nested event loop and hands back its value or rethrows its
// error. QCoro::waitFor of this QCoro version never returns when the task fails after its
// first wait, so the error is caught inside. Bounded: a task that does not end in 30 s
// (two minutes in a sanitizer build, which runs several times slower) throws.

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kAwaitTaskMs = 120000;
#else
inline constexpr int kAwaitTaskMs = 30000;
#endif

template <typename T> T awaitTask(QCoro::Task<T> task) {
  using Slot = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
  Slot result{};
  std::exception_ptr error;
  bool done = false;
  auto runner = [&]() -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>)
        co_await std::move(task);
      else
        result = co_await std::move(task);
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  };
  QCoro::Task<> running = runner();
  QDeadlineTimer deadline(kAwaitTaskMs);
  while (!done && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  if (!done)
    throw std::runtime_error("task did not end");
  if (error)
    std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>)
    return std::move(*result);
}
