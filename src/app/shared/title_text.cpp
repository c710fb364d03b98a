#include "shared/title_text.h"

OneLineHead oneLineHead(const QString &text, qsizetype maxUnits) {
  OneLineHead head;
  qsizetype keep = qMin(text.size(), qMax<qsizetype>(0, maxUnits));
  // A cut between the halves of a pair would leave a lone surrogate that draws as a box.
  if (keep > 0 && keep < text.size() && text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate())
    --keep;
  head.truncated = keep < text.size();
  head.text = text.left(keep);
  for (QChar &c : head.text) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029 || u == 0x85)
      c = QLatin1Char(' ');
  }
  return head;
}
