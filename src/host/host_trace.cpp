/*
 * Keeps one process-wide clock for start-up timings and prints trace lines; the environment is
 * read once, on the first hostTracing call.
 */
#include "host/host_trace.h"

#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
QElapsedTimer &hostClock() {
  static QElapsedTimer clock;
  return clock;
}
} // namespace

bool hostTracing() {
  static const bool on = [] {
    const char *value = std::getenv("NORVANE_TRACE");
    return value && std::strcmp(value, "1") == 0;
  }();
  return on;
}

void startHostClock() {
  hostClock().start();
}

qint64 hostClockMs() {
  // Before startHostClock the timer is invalid, so the answer is 0.
  return hostClock().isValid() ? hostClock().elapsed() : 0;
}

void hostTrace(const QString &line) {
  if (!hostTracing())
    return;
  std::fprintf(stdout, "norvane: %s\n", line.toUtf8().constData());
  std::fflush(stdout);
}
