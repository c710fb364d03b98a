#pragma once
// A text's lines at any width, wrapped at its spaces as a word-wrapped label wraps them,
// worked out from its words' advances measured once. A layout asks a long text's height at
// one width after another; each answer is then a few sums, not a text layout. For the app's
// own sentences: it breaks only at spaces and line breaks, not after hyphens or between the
// characters of scripts written without spaces, as a label would.

#include <QFontMetrics>
#include <QHash>
#include <QList>
#include <QString>

class WrappedWords {
public:
  struct Line {
    qsizetype start = 0;
    qsizetype length = 0;
  };

  // known: the advances of words already measured in this font, shared between texts so a
  // word that recurs is shaped once.
  WrappedWords(const QString &text, const QFontMetricsF &metrics, QHash<QString, qreal> &known);

  int lineCount(int width) const;
  // Each line's place in the text: a line ends at each line break, and before a word that
  // would pass the width. A word wider than the width stands on a line of its own; the
  // spaces where a line ends belong to no line.
  QList<Line> lines(int width) const;

private:
  struct Word {
    qsizetype start = 0;
    qsizetype length = 0;
    qreal advance = 0;
    qreal spaceAfter = 0;  // the spaces that follow it, before the next word on its line
    bool lineEnds = false; // a line break follows it
  };
  template <typename LineDone> void _wrap(int width, LineDone &&done) const;

  QList<Word> _words;
};
