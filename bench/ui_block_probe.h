#pragma once
// The longest stretch the UI thread went without turning its event loop: a heartbeat timer
// ticks every millisecond, and the widest gap between two ticks (or between the start and
// the first tick, or the last tick and the stop) is how long the window was frozen.

#include <QElapsedTimer>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

class UiBlockProbe {
public:
  UiBlockProbe() {
    _ticker.setTimerType(Qt::PreciseTimer);
    _ticker.setInterval(1);
    QObject::connect(&_ticker, &QTimer::timeout, [this] { _beat(); });
  }
  void start() {
    _longest = 0;
    _longestEnd = 0;
    _longestCpu = 0;
    _cpuAt = _threadCpuMs();
    _since.start();
    _gap.start();
    _ticker.start();
  }
  // The longest block, in milliseconds, since start().
  // When the longest block ended, in milliseconds after start().
  double longestEndedAt() const { return _longestEnd; }
  // The most UI-thread CPU time spent within one gap, in milliseconds: on a loaded machine
  // a gap also holds the time the thread waited for a core, which this leaves out.
  double longestBusy() const { return _longestCpu; }
  double stop() {
    _beat();
    _ticker.stop();
    return _longest;
  }

private:
  static double _threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  }
  void _beat() {
    const double cpu = _threadCpuMs();
    _longestCpu = std::max(_longestCpu, cpu - _cpuAt);
    _cpuAt = cpu;
    const double gap = _gap.nsecsElapsed() / 1e6;
    if (gap > _longest) {
      _longest = gap;
      _longestEnd = _since.nsecsElapsed() / 1e6;
    }
    _gap.restart();
  }
  QTimer _ticker;
  QElapsedTimer _gap, _since;
  double _longest = 0, _longestEnd = 0, _longestCpu = 0, _cpuAt = 0;
};

// Figures over rounds, printed as min / median / max.
struct RoundFigures {
  QList<double> values;
  void add(double v) { values << v; }
  double median() const {
    QList<double> v = values;
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  double min() const { return values.isEmpty() ? 0 : *std::min_element(values.cbegin(), values.cend()); }
  double max() const { return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend()); }
  void print(const char *name, const char *unit) const {
    std::printf("%-52s min / median / max %7.1f / %7.1f / %7.1f %s over %lld rounds\n", name, min(), median(),
                max(), unit, static_cast<long long>(values.size()));
  }
};
