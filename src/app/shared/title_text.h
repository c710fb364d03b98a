#pragma once
// Title bars and other one-line labels show texts that come from tale files, which can be
// megabytes long or hold line breaks. oneLineHead keeps only what a line can ever show,
// so eliding and shaping stay cheap whatever the text's length.

#include <QString>

// The text on one line: every line break, tab or other control character becomes a space.
// At most maxUnits UTF-16 units are kept (never half a surrogate pair); truncated tells
// whether anything was cut.
struct OneLineHead {
  QString text;
  bool truncated = false;
};
OneLineHead oneLineHead(const QString &text, qsizetype maxUnits);
