#pragma once
// When a brief notice at the bottom of a screen is shown: from its start for a fixed
// length (4 s), measured on the app's Clock so that tests can move time themselves. A
// newer notice replaces the shown one and starts the time again.

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

class NoticeTiming {
public:
  static constexpr std::chrono::milliseconds defaultLength{4000};

  explicit NoticeTiming(std::chrono::milliseconds length = defaultLength) : _length(length) {}

  std::chrono::milliseconds length() const { return _length; }
  void show(const QString &text, const QDateTime &now);
  void hide() { _text.reset(); }
  // The text shown at now, none once its time is over.
  std::optional<QString> shownAt(const QDateTime &now) const;
  // Time left at now, none when nothing is shown or the time is over (also when the clock
  // was set back to before the start).
  std::optional<std::chrono::milliseconds> remainingAt(const QDateTime &now) const;

private:
  std::chrono::milliseconds _length;
  std::optional<QString> _text;
  QDateTime _start;
};
