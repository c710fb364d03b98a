#pragma once
// Runs a task to its end in a nested event loop and hands back its value or rethrows its
// error (QCoro::waitFor of this QCoro version never returns when the task fails after
// its first wait). Bounded: a task that does not end in 30 s fails the test.

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <exception>
#include <optional>
#include <stdexcept>

template <typename T> T awaitTask(QCoro::Task<T> task) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  auto runner = [&]() -> QCoro::Task<> {
    try {
      result = co_await std::move(task);
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  };
  runner();
  QDeadlineTimer deadline(30000);
  while (!done && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  if (!done)
    throw std::runtime_error("task did not end");
  if (error)
    std::rethrow_exception(error);
  return std::move(*result);
}
