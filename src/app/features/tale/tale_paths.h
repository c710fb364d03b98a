#pragma once
// Reading the page graph of a tale: ways through it, endings, notes for the author, the one
// path the author's picks follow, and the reader's Back target.

#include "features/tale/tale.h"

#include <QHash>

struct TalePathStep {
  QString id{};
  int number = 0;                       // 1-based page number
  QString text{};                       // trimmed words; empty on a loop-closing step
  QString label{};                      // trimmed label or empty; empty on a loop-closing step
  std::optional<QStringList> choices{}; // button texts of a page that offers buttons
  int chosen = 0;
  bool ends = false;
  std::optional<int> loopsTo{}; // only on the loop-closing step

  bool operator==(const TalePathStep &) const = default;
};

struct TalePathReport {
  int pathCount = 0;      // 0 when manyPaths comes from a loop
  bool manyPaths = false; // a loop can reach an ending, the count reached 10000, or the
                          // walk ran out of its visit budget
  int endingCount = 0;
  QStringList notes{};
  QList<TalePathStep> path{};

  // "Many paths" / "1 path" / "N paths", then ", ", then "1 ending" / "N endings".
  QString summary() const;

  bool operator==(const TalePathReport &) const = default;
};

// The most pages the path count visits before it gives up and reports "Many paths".
inline constexpr qint64 talePathVisitBudget = 200000;

// picks: page id -> index of the button the author follows there (missing means 0).
TalePathReport readTalePaths(const Tale &tale, const QHash<QString, int> &picks = {});

// The page a Back step returns to, given the ids visited before the current page.
std::optional<QString> readerBackTarget(const QStringList &history, const QString &sceneId, const Tale &tale);

// The other pages that lead to the page (next, choices, or a back-to target alone).
QList<TaleScene> pagesThatPointAt(const Tale &tale, const QString &sceneId);
