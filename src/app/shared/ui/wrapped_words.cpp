/*
 * Splits a text at spaces and line breaks into words, then wraps them greedily at a width. The
 * constructor measures each word once through the shared known hash and records the spaces after
 * it and whether a break follows. _wrap walks those words and ends a line when the next word would
 * not fit, and at each break. lineCount and lines both use _wrap and answer at least one line.
 */
#include "shared/ui/wrapped_words.h"

#include <algorithm>

WrappedWords::WrappedWords(const QString &text, const QFontMetricsF &metrics, QHash<QString, qreal> &known) {
  const qreal space = metrics.horizontalAdvance(QLatin1Char(' '));
  // Looks the word up in known and measures it only when absent, so repeated words cost one
  // measure.
  const auto advanceOf = [&](qsizetype start, qsizetype length) {
    const QString word = text.mid(start, length);
    auto found = known.constFind(word);
    if (found == known.cend())
      found = known.insert(word, metrics.horizontalAdvance(word));
    return *found;
  };
  qsizetype i = 0;
  const qsizetype n = text.size();
  // Spaces that open a line stand on it as part of its first word.
  qsizetype wordStart = 0;
  // Runs up to i == n so the last word is recorded too.
  while (i <= n) {
    const bool end = i == n;
    const QChar c = end ? QChar() : text.at(i);
    if (!end && c != QLatin1Char(' ') && c != QLatin1Char('\n')) {
      ++i;
      continue;
    }
    // [wordStart, i) is a word (perhaps empty: an empty line, or spaces alone).
    Word word;
    word.start = wordStart;
    word.length = i - wordStart;
    word.advance = word.length > 0 ? advanceOf(word.start, word.length) : 0;
    qsizetype j = i;
    while (j < n && text.at(j) == QLatin1Char(' '))
      ++j;
    // For "a  b", word "a" has j = 3 and carries two spaces' width.
    word.spaceAfter = qreal(j - i) * space;
    word.lineEnds = j < n && text.at(j) == QLatin1Char('\n');
    _words.append(word);
    if (j >= n)
      break;
    // Past a break the next word starts after the newline.
    i = word.lineEnds ? j + 1 : j;
    wordStart = i;
    if (word.lineEnds && i == n) {
      _words.append(Word{n, 0, 0, 0, false}); // the empty line after a closing break
      break;
    }
  }
}

template <typename LineDone> void WrappedWords::_wrap(int width, LineDone &&done) const {
  qsizetype lineStart = -1;
  qsizetype lineEnd = 0;
  qreal used = 0;
  qreal pendingSpace = 0;
  for (const Word &word : _words) {
    // Spaces count only before a following word on the same line. A word wider than width still
    // stands alone on a line.
    if (lineStart >= 0 && used + pendingSpace + word.advance > width) {
      done(lineStart, lineEnd);
      lineStart = -1;
    }
    if (lineStart < 0) {
      lineStart = word.start;
      used = word.advance;
    } else {
      used += pendingSpace + word.advance;
    }
    lineEnd = word.start + word.length;
    pendingSpace = word.spaceAfter;
    if (word.lineEnds) {
      done(lineStart, lineEnd);
      lineStart = -1;
    }
  }
  if (lineStart >= 0)
    done(lineStart, lineEnd);
}

int WrappedWords::lineCount(int width) const {
  int count = 0;
  _wrap(width, [&count](qsizetype, qsizetype) { ++count; });
  return std::max(1, count);
}

QList<WrappedWords::Line> WrappedWords::lines(int width) const {
  QList<Line> out;
  _wrap(width, [&out](qsizetype start, qsizetype end) { out.append(Line{start, end - start}); });
  // An empty Line keeps one line, as lineCount does.
  if (out.isEmpty())
    out.append(Line{});
  return out;
}
