/*
 * Keeps the paths screen's picks and mode flags, and answers the plain questions its view asks:
 * which page a tapped box opens, the text naming where a page leads, and where the header sits.
 * The report is rebuilt from the tale and the current picks on every call.
 */
#include "features/creator/paths_state.h"

#include <algorithm>

void PathsScreenState::pick(const QString &pageId, int index) {
  picks.insert(pageId, index);
}

void PathsScreenState::chooseFlowchart(bool chosen, bool portrait) {
  // The orientation is set only when switching into the flowchart; choosing it again while already
  // there keeps the author's orientation.
  if (chosen && !flowchart)
    vertical = portrait;
  flowchart = chosen;
}

TalePathReport PathsScreenState::report(const Tale &tale) const {
  return readTalePaths(tale, picks);
}

std::optional<qsizetype> summaryPageIndex(const Tale &tale, int number) {
  // Box numbers are 1-based: in a three-page tale, 1 gives index 0 and 3 gives 2, while 0 or 4
  // give none.
  if (number < 1 || number > tale.scenes.size())
    return std::nullopt;
  return number - 1;
}

QString pathsPageName(const Tale &tale, const QString &id) {
  for (qsizetype i = 0; i < tale.scenes.size(); ++i)
    if (tale.scenes[i].id == id)
      return pageCallName(tale.scenes[i], int(i + 1));
  return QStringLiteral("a missing page");
}

QString pathsPageWhere(const Tale &tale, const TaleScene &page) {
  const auto words = [](const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("\u2026") : trimmed;
  };
  // A set, non-empty back-to link outranks the choices and the next page, so the summary names
  // only that link.
  if (page.backToNext && !page.backToNext->isEmpty())
    return words(page.backToText.value_or(QString())) + QStringLiteral(" goes to ") +
           pathsPageName(tale, *page.backToNext) + QLatin1Char('.');
  const QList<TaleChoice> offered = page.offeredChoices();
  if (offered.isEmpty())
    return page.next ? QStringLiteral("Continues to ") + pathsPageName(tale, *page.next) + QLatin1Char('.')
                     : QStringLiteral("This page ends.");
  QStringList lines;
  for (const TaleChoice &choice : offered)
    lines << words(choice.text) + QStringLiteral(" goes to ") + pathsPageName(tale, choice.next) +
                 QLatin1Char('.');
  return lines.join(QLatin1Char('\n'));
}

bool pathsHeaderBeside(QSizeF window) {
  return window.width() > window.height();
}

double pathsHeaderWidth(double windowWidth) {
  // For example, a width of 500 gives 190, raised to 220, and a width of 1000 gives 380, cut to
  // 300.
  return std::clamp(windowWidth * 0.38, 220.0, 300.0);
}
