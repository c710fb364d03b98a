#pragma once
// What the visit overview shows of a tale: the reached pages still in the tale, in the
// order they were first reached, and under each the buttons not yet taken there.

#include "features/reader/reader_progress.h"
#include "features/tale/tale.h"

#include <QCoroTask>
#include <QList>
#include <optional>

// The tale's start when that is one of its pages, else the first page; none without pages.
std::optional<QString> readerStartPage(const Tale &tale);

// The page with that id; none when there is none.
std::optional<TaleScene> readerScene(const Tale &tale, const QString &pageId);

// 1-based place of the page in the tale; 0 when it is not there.
int readerPageNumber(const Tale &tale, const QString &pageId);

struct VisitReconcile {
  QList<ReaderVisit> kept{};
  bool rewrite = false; // the kept list must replace the stored one
  bool operator==(const VisitReconcile &) const = default;
};

// Drops the visits of pages that are gone. When none is left in a tale with pages, the
// start page alone is kept.
VisitReconcile reconcileVisits(const Tale &tale, const QList<ReaderVisit> &loaded);

// The buttons the page offers (its back-to button, or its choices) whose key the visit
// has not taken, in the page's order.
QList<TaleChoice> untakenButtons(const TaleScene &scene, const ReaderVisit &visit);

// "Video", "Image" or "Words".
QString visitKindWord(const TaleScene &scene);

// The overview's load once the tale is read: seeds, loads and tidies the stored progress
// and answers the visits to show.
QCoro::Task<QList<ReaderVisit>> loadTaleVisits(Tale tale);
