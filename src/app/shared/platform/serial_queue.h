#pragma once
// Runs asynchronous jobs one at a time, in call order. Used wherever work on a shared
// resource must not overlap (an open tale file, the play chain, the still chain).

#include <QObject>
#include <QCoroSignal>
#include <QCoroTask>
#include <type_traits>
#include <utility>

class SerialQueue : public QObject {
  Q_OBJECT
public:
  explicit SerialQueue(QObject *parent = nullptr) : QObject(parent) {}

  // fn returns a QCoro::Task<T>; the result is that task's result. A job that throws
  // still lets the next one start.
  template <typename Fn> auto run(Fn fn) -> std::invoke_result_t<Fn> {
    const quint64 ticket = _issued++;
    while (_serving != ticket)
      co_await qCoro(this, &SerialQueue::advanced);
    Advance advance{this};
    if constexpr (std::is_void_v<typename std::invoke_result_t<Fn>::value_type>) {
      co_await fn();
    } else {
      co_return co_await fn();
    }
  }

  // Jobs waiting or running.
  quint64 pending() const { return _issued - _serving; }

Q_SIGNALS:
  void advanced();

private:
  struct Advance {
    SerialQueue *queue;
    ~Advance() {
      ++queue->_serving;
      Q_EMIT queue->advanced();
    }
  };
  quint64 _issued = 0;
  quint64 _serving = 0;
};
