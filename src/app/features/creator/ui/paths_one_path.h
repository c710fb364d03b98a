#pragma once
// The one path of the paths screen: a row per step, each page's title, words and buttons,
// the picked one filled. A path can run through thousands of pages, so only the rows in
// view and about a screen around them are made; the others stand at heights judged from
// their words and buttons, corrected as rows are made.

#include "features/tale/tale_paths.h"
#include "shared/theme/norvane_theme.h"

#include <QHash>
#include <QList>
#include <QScrollArea>
#include <functional>

class PathsOnePath : public QScrollArea {
  Q_OBJECT
public:
  struct Looks {
    NorvaneTextStyle title, words, ends;
  };
  // `pick` follows that button (the page's id, the button's index).
  PathsOnePath(QList<TalePathStep> path, Looks looks, std::function<void(const QString &, int)> pick,
               QWidget *parent = nullptr);

  // The step's row, made and placed if it was not; null outside the path or while hidden.
  QWidget *showStep(qsizetype index);
  // The step whose row holds that widget, or -1.
  qsizetype stepOf(const QWidget *widget) const;
  // The rows made now, in the order of the path.
  QList<QWidget *> madeRows() const;
  // The keyboard on to the path's next (or previous) button after `from`, or onto its first
  // (last) one when `from` is outside the path. False when there is none that way.
  bool moveFocus(const QWidget *from, bool next, Qt::FocusReason reason);

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  QWidget *_makeRow(qsizetype i);
  // Every step's shape and height as judged at the current width.
  void _judgeAll();
  bool _measure(qsizetype i);
  void _layOut();
  void _place();
  void _focusButton(qsizetype step, int button, Qt::FocusReason reason);

  QList<TalePathStep> _steps;
  Looks _looks;
  std::function<void(const QString &, int)> _pick;
  QWidget *_area = nullptr;
  QList<QWidget *> _rows;          // made rows, null for the others
  QList<int> _heights;             // measured for made rows, judged for others
  QList<int> _tops;                // in the area, below its top margin
  QList<int> _shapes;              // rows of one shape are judged as tall as one of them measured
  QList<int> _guesses;             // heights judged from the words alone
  QList<int> _titleChars;          // each title's length
  QList<QList<int>> _buttonWidths; // each button's width, judged from its words
  QHash<int, int> _measured;       // shape -> height, at the current width
  int _width = -1;
  qsizetype _wanted = -1;
  bool _placing = false;
};
