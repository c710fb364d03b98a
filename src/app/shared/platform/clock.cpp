/*
 * Keeps one process-wide clock in a static slot under a mutex. instance fills an empty slot with
 * the system clock, so after install(nullptr) the next call brings it back.
 */
#include "shared/platform/clock.h"

#include <mutex>

namespace {
class SystemClock : public Clock {
public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
};

std::mutex clockMutex;
std::shared_ptr<Clock> &clockSlot() {
  static std::shared_ptr<Clock> clock;
  return clock;
}
} // namespace

const Clock &Clock::instance() {
  std::lock_guard lock(clockMutex);
  auto &slot = clockSlot();
  if (!slot)
    slot = std::make_shared<SystemClock>();
  return *slot;
}

void Clock::install(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(clockMutex);
  clockSlot() = std::move(clock);
}
