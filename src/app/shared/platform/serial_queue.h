#pragma once
// Runs asynchronous jobs one at a time, in call order. Used wherever work on a shared
// resource must not overlap (an open tale file, the play chain, the still chain).

#include <QCoroTask>
#include <QObject>
#include <coroutine>
#include <deque>
#include <type_traits>

class SerialQueue : public QObject {
  Q_OBJECT
public:
  explicit SerialQueue(QObject *parent = nullptr) : QObject(parent) {}

  // fn returns a QCoro::Task<T>; the result is that task's result. A job that throws
  // still lets the next one start.
  template <typename Fn> auto run(Fn fn) -> std::invoke_result_t<Fn> {
    co_await Turn{this};
    Release release{this};
    auto job = fn();
    if constexpr (std::is_void_v<typename std::invoke_result_t<Fn>::value_type>) {
      co_await job;
    } else {
      co_return co_await job;
    }
  }

  // Jobs waiting or running.
  std::size_t pending() const { return _waiters.size() + (_busy ? 1 : 0); }

private:
  // Takes the queue when it is free; otherwise waits in line. The finishing job hands
  // the queue straight to the next waiter, so nobody can slip in between.
  struct Turn {
    SerialQueue *queue;
    bool await_ready() noexcept {
      if (queue->_busy)
        return false;
      queue->_busy = true;
      return true;
    }
    void await_suspend(std::coroutine_handle<> waiter) { queue->_waiters.push_back(waiter); }
    void await_resume() noexcept {}
  };
  struct Release {
    SerialQueue *queue;
    ~Release() { queue->_handOn(); }
  };

  void _handOn() {
    if (_waiters.empty()) {
      _busy = false;
      return;
    }
    const std::coroutine_handle<> next = _waiters.front();
    _waiters.pop_front();
    // Resume from the event loop, never from inside the finishing job's frame.
    QMetaObject::invokeMethod(
        this, [next] { next.resume(); }, Qt::QueuedConnection);
  }

  bool _busy = false;
  std::deque<std::coroutine_handle<>> _waiters;
};
