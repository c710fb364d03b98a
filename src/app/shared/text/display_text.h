#pragma once
// Texts that come from tale files (titles, names) can be any length. Laying out megabytes
// of text in a word-wrapped label takes minutes, so screens show a bounded prefix; the
// stored tale keeps the whole text.

#include <QString>

// Longest text shown for a title or a name, in characters.
constexpr qsizetype kDisplayTitleChars = 300;
// Longest text shown for a sentence or a paragraph, in characters.
constexpr qsizetype kDisplayParagraphChars = 4000;

// The text cut to at most maxChars characters with "…" at the end when it was longer.
// The cut never splits a surrogate pair or leaves a combining mark without its base.
QString displayText(const QString &text, qsizetype maxChars = kDisplayTitleChars);
