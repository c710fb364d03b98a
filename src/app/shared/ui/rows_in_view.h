#pragma once
// Long lists that make widgets only for the rows in view plus some room around them. Rows
// are placed by judged heights until made and measured; this keeps the rows in view made
// and the row at the top of the view still while judged heights are corrected.

#include <QHash>
#include <QList>
#include <QPoint>

#include <functional>

class QScrollBar;
class QWidget;

// About how many lines a text takes at that width, at most `most`, from its judged
// advance (its length times a character's average width): measuring every row's words
// would hold the window. None for no text.
int judgedLines(qint64 advance, int width, int most);

// Measures a made row at that width, as its layout asks for, and keeps the height for the
// rows of its shape; true when height, the row's own, held another value.
bool measureRow(const QWidget *row, int width, int shape, QHash<int, int> &heightOfShape, int &height);

// The row whose top is at or above y: the first row for y above them all, the last for y
// below them all, -1 when there are no rows. tops are in order.
int rowAtY(const QList<int> &tops, int y);

// What a list does for itself; rows are counted from 0 in the order of tops.
struct RowsInViewSteps {
  std::function<int()> viewTop;        // the view's top, in the rows' own coordinates
  std::function<int()> screen;         // the view's height, at least 1
  std::function<int(int screen)> room; // made beyond the view on either side, ready for a scroll
  std::function<QList<int>()> kept;    // rows kept while out of range (focused, dragged...)
  int wanted = -1;                     // made even while out of range
  std::function<bool(int)> isMade;     // filled in for a list of widgets, below
  std::function<void(int)> drop;
  std::function<bool(int)> makeAndMeasure; // true when its height is not the one judged
  std::function<void()> layOut;            // heights judged again and tops moved to them
  std::function<QScrollBar *()> bar;
};

struct RowsSettled {
  bool madeOrDropped = false;
  bool moved = false; // tops were laid out again
};

// Drops rows out of range, makes the missing ones in range and lays out again while
// measures differ from judged heights, shifting the scroll bar so the row at the view's top
// stays where it is seen. tops is the list's own, read again after each layOut.
RowsSettled settleRowsInView(const QList<int> &tops, const RowsInViewSteps &steps);

// For lists that keep one widget per row, null while the row is not made: a row dropped is
// hidden at once and deleted once its events are done.
template <class Row>
RowsSettled settleRowsInView(const QList<int> &tops, QList<Row *> &rows, RowsInViewSteps steps) {
  steps.isMade = [&rows](int i) { return rows[i] != nullptr; };
  steps.drop = [&rows](int i) {
    Row *&row = rows[i];
    row->hide();
    row->deleteLater();
    row = nullptr;
  };
  return settleRowsInView(tops, steps);
}

// The rows made, in the list's order.
template <class Row> QList<Row *> madeRows(const QList<Row *> &rows) {
  QList<Row *> made;
  for (Row *row : rows)
    if (row)
      made.append(row);
  return made;
}

// Assistive technology reads rows in the list's order: a row made after others still goes
// before the made rows below it.
template <class Row> void stackBeforeLaterRows(Row *row, const QList<Row *> &rows, qsizetype index) {
  for (qsizetype j = index + 1; j < rows.size(); ++j)
    if (rows[j]) {
      row->stackUnder(rows[j]);
      return;
    }
}

// Puts every made row at its top (shifted by origin) and height, at that width, and shows
// the ones not shown yet.
template <class Row>
void placeMadeRows(const QList<Row *> &rows, const QList<int> &tops, const QList<int> &heights, QPoint origin,
                   int width) {
  for (qsizetype i = 0; i < rows.size(); ++i) {
    Row *row = rows[i];
    if (!row)
      continue;
    row->setGeometry(origin.x(), origin.y() + tops[i], width, heights[i]);
    if (row->isHidden())
      row->show();
  }
}
