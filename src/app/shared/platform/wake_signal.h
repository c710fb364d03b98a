#pragma once
// A plain signal to co_await on. QTimer::timeout carries a private tag argument that the
// coroutine signal awaiter cannot pass on cleanly, so waits end on this signal instead.

#include <QObject>

class WakeSignal : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  void wake() { emit woken(); }

signals:
  void woken();
};
