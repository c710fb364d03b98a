#include "shared/notice_timing.h"

void NoticeTiming::show(const QString &text, const QDateTime &now) {
  _text = text;
  _start = now;
}

std::optional<std::chrono::milliseconds> NoticeTiming::remainingAt(const QDateTime &now) const {
  if (!_text)
    return std::nullopt;
  const qint64 elapsed = _start.msecsTo(now);
  // A clock set back before the start ends the notice: a brief notice may go early, but
  // must never stay up for as long as the clock jumped.
  const qint64 left = _length.count() - elapsed;
  if (elapsed < 0 || left <= 0)
    return std::nullopt;
  return std::chrono::milliseconds(left);
}

std::optional<QString> NoticeTiming::shownAt(const QDateTime &now) const {
  if (!remainingAt(now))
    return std::nullopt;
  return _text;
}
