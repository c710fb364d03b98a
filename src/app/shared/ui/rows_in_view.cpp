#include "shared/ui/rows_in_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <utility>

int judgedLines(qint64 advance, int width, int most) {
  if (advance <= 0)
    return 0;
  if (width <= 0)
    return 1;
  return int(std::clamp<qint64>((advance + width - 1) / width, 1, most));
}

bool measureRow(const QWidget *row, int width, int shape, QHash<int, int> &heightOfShape, int &height) {
  int measured = row->heightForWidth(width);
  if (measured <= 0)
    measured = row->sizeHint().height();
  heightOfShape.insert(shape, measured);
  return std::exchange(height, measured) != measured;
}

int rowAtY(const QList<int> &tops, int y) {
  if (tops.isEmpty())
    return -1;
  const auto after = std::upper_bound(tops.cbegin(), tops.cend(), y);
  return std::clamp(int(after - tops.cbegin()) - 1, 0, int(tops.size()) - 1);
}

RowsSettled settleRowsInView(const QList<int> &tops, const RowsInViewSteps &steps) {
  RowsSettled settled;
  const int count = int(tops.size());
  if (count == 0)
    return settled;
  // Rows measured taller or shorter than judged move the rows after them, and so the rows
  // in view: a few rounds settle it.
  for (int round = 0; round < 4; ++round) {
    const int viewTop = steps.viewTop();
    const int screen = std::max(1, steps.screen());
    const int room = steps.room(screen);
    const int first = rowAtY(tops, viewTop - room);
    const int last = rowAtY(tops, viewTop + screen + room);
    const QList<int> kept = steps.kept();
    // The row at the top of the view stays where it is seen while rows above it turn out
    // taller or shorter than judged.
    const int anchor = rowAtY(tops, viewTop);
    const int anchorTop = tops[anchor];
    for (int i = 0; i < count; ++i) {
      if ((i >= first && i <= last) || i == steps.wanted || !steps.isMade(i) || kept.contains(i))
        continue;
      steps.drop(i);
      settled.madeOrDropped = true;
    }
    bool resized = false;
    for (int i = first; i <= last; ++i)
      if (!steps.isMade(i)) {
        resized = steps.makeAndMeasure(i) || resized;
        settled.madeOrDropped = true;
      }
    if (steps.wanted >= 0 && steps.wanted < count && !steps.isMade(steps.wanted)) {
      resized = steps.makeAndMeasure(steps.wanted) || resized;
      settled.madeOrDropped = true;
    }
    if (!resized)
      break;
    steps.layOut();
    settled.moved = true;
    const int shift = tops[anchor] - anchorTop;
    if (shift != 0 && viewTop > 0) {
      QScrollBar *bar = steps.bar();
      if (bar->value() + shift > bar->maximum())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // the list's new height
      bar->setValue(bar->value() + shift);
    }
  }
  return settled;
}
