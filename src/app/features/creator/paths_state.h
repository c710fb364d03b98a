#pragma once
// What the paths screen decides without widgets: the author's picks and modes, which page a
// tapped flowchart box opens, where a page leads as the page summary tells it, and where
// the header stands.

#include "features/tale/tale.h"
#include "features/tale/tale_paths.h"

#include <QHash>
#include <QSizeF>
#include <optional>

struct PathsScreenState {
  QHash<QString, int> picks{}; // page id -> index of the button the one path follows
  bool flowchart = false;      // "Flowchart" chosen; otherwise "One path"
  bool vertical = false;       // "Vertical" chosen for the flowchart; otherwise "Horizontal"

  // Follow that button on that page from now on.
  void pick(const QString &pageId, int index);
  // The first selector. Entering the flowchart from the one path sets the orientation from
  // how the window is held (upright: vertical) before switching.
  void chooseFlowchart(bool flowchart, bool portrait);
  // The analysis of the tale with the picks; made afresh for every build.
  TalePathReport report(const Tale &tale) const;
};

// The page a tapped box opens: the box numbers pages by position. None outside the tale.
std::optional<qsizetype> summaryPageIndex(const Tale &tale, int number);

// The call name of the first page with that id, or "a missing page".
QString pathsPageName(const Tale &tale, const QString &id);
// The sentences that say where the page leads, one per button.
QString pathsPageWhere(const Tale &tale, const TaleScene &page);

// A window wider than high puts the header in a column on the left, 0.38 of the width
// between 220 and 300; otherwise the header stands above the main area.
bool pathsHeaderBeside(QSizeF window);
double pathsHeaderWidth(double windowWidth);
