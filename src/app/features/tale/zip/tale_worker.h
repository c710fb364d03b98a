#pragma once
// Runs tale-file work on a background worker. The worker hands back its value, or the
// message of a TaleFileException (thrown again here as a new TaleFileException), or any
// other error unchanged (file-system errors stay FileSystemException).

#include "features/tale/tale.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>

namespace TaleZip {

template <typename T> struct WorkerOutcome {
  std::optional<T> value;
  std::optional<QString> message;
  std::exception_ptr error;
};

// fn runs on a worker of pool (none: Qt's shared pool); it must own copies of everything it
// uses.
//
// g++ 12 frees the captures of a lambda made inside a co_await expression twice, so every
// lambda handed to these is named first (tests/app/shared/test_coroutine_rule.cpp).
template <typename Fn>
auto runTaleWorker(Fn fn, QThreadPool *pool = nullptr) -> QCoro::Task<std::invoke_result_t<Fn>> {
  using T = std::invoke_result_t<Fn>;
  if constexpr (std::is_void_v<T>) {
    auto job = [fn = std::move(fn)]() mutable {
      WorkerOutcome<bool> out;
      try {
        fn();
        out.value = true;
      } catch (const TaleFileException &e) {
        out.message = e.message();
      } catch (...) {
        out.error = std::current_exception();
      }
      return out;
    };
    QFuture<WorkerOutcome<bool>> future =
        QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), std::move(job));
    const WorkerOutcome<bool> outcome = co_await future;
    if (outcome.message)
      throw TaleFileException(*outcome.message);
    if (outcome.error)
      std::rethrow_exception(outcome.error);
  } else {
    auto job = [fn = std::move(fn)]() mutable {
      WorkerOutcome<T> out;
      try {
        out.value = fn();
      } catch (const TaleFileException &e) {
        out.message = e.message();
      } catch (...) {
        out.error = std::current_exception();
      }
      return out;
    };
    QFuture<WorkerOutcome<T>> future =
        QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), std::move(job));
    WorkerOutcome<T> outcome = co_await future;
    if (outcome.message)
      throw TaleFileException(*outcome.message);
    if (outcome.error)
      std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
  }
}

} // namespace TaleZip
