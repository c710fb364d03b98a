#pragma once
// The local clock, replaceable in tests.

#include <QDateTime>
#include <memory>

class Clock {
public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0; // local time

  static const Clock &instance();
  // Installs a clock (tests); null goes back to the system clock.
  static void install(std::shared_ptr<Clock> clock);
};

class FixedClock : public Clock {
public:
  explicit FixedClock(QDateTime at) : _at(std::move(at)) {}
  QDateTime now() const override { return _at; }
  void set(QDateTime at) { _at = std::move(at); }

private:
  QDateTime _at;
};
