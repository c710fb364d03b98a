#include "shared/text/display_text.h"

QString displayText(const QString &text, qsizetype maxChars) {
  if (maxChars < 1)
    maxChars = 1;
  if (text.size() <= maxChars)
    return text;
  // Room for the ellipsis.
  qsizetype cut = maxChars - 1;
  // Back off to the start of a whole character: never after a high surrogate, never
  // before a mark that belongs to the character before it.
  while (cut > 0 && (text.at(cut).isLowSurrogate() || text.at(cut).isMark()))
    --cut;
  return text.left(cut) + QChar(0x2026);
}
