#pragma once
// Start-up and hand-off lines on standard output, written only when the environment
// variable NORVANE_TRACE is "1" (used by the start-up benchmark and the process tests).

#include <QString>

bool hostTracing();
// Milliseconds since the host's entry began.
qint64 hostClockMs();
void startHostClock();
void hostTrace(const QString &line);
