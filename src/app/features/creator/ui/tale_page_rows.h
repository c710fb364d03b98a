#pragma once
// The tale editor's page list: a row per page, made only for the rows in view and about a
// screen around them, placed by hand inside the editor's scroll area. It knows the way of
// the keyboard through its rows (which are not all made), moves a row by dragging its
// handle, and tells the editor what the user asked of a page; the editor does the asking
// and the work.

#include "features/creator/ui/tale_page_tile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

class QScrollArea;

class TalePageRows : public QWidget {
  Q_OBJECT
public:
  // scroll: the area the list stands in; its view and scroll bar tell which rows to make.
  TalePageRows(QScrollArea *scroll, PageImageLoad thumb, PageImageLoad still, QWidget *parent = nullptr);

  // Shows these pages of the tale. The rows are built again only when what they show
  // changed, so the keyboard stays put; when they are, the keyboard returns to the same
  // page's control (or, the page gone, to the row now in its place).
  void showPages(const QString &taleId, const QList<TaleScene> &pages, int thumbRefresh);
  // The look changed: the rows are built again at the next showPages, and measured again.
  void forgetLook();
  void setDropLineColor(const QColor &color);

  int count() const { return int(_rows.size()); }
  // True while rows are being made and placed: the keyboard is not walked then.
  bool placing() const { return _placing; }
  // The rows made now, in page order.
  QList<TalePageTile *> tiles() const;
  // The row of the page at that place, made if it was not and scrolled into view; none
  // past the list's end.
  TalePageTile *showRow(int index);
  // The row a control stands in (-1 for none) and which part of it it is: 0 the row, 1 its
  // handle, 2 its copy button, 3 its delete button.
  int rowIndexOf(const QWidget *widget, int *part = nullptr) const;
  // Puts the keyboard on that part of the row, made and scrolled into view.
  void focusRow(int index, int part, Qt::FocusReason reason);
  // Moves the keyboard from a control of a row to the next one in reading order (the
  // previous one going back); false when the way leads out of the rows.
  bool focusStep(const QWidget *from, bool next, Qt::FocusReason reason);
  // Whether the keyboard is on the handle of the row at that place.
  bool handleFocused(int index) const;

Q_SIGNALS:
  void editRequested(QString pageId);
  void copyRequested(int index);
  void removeRequested(QString pageId);
  void moveRequested(int from, int to);
  // The keyboard was put on a row's control, now scrolled into view.
  void focusPlaced(QWidget *target);
  // The rows were rebuilt while one had the keyboard, and no row is left to take it.
  void focusLeftRows();

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Makes the rows in view and a screen above and below, drops the others and places them.
  void _placeRows();
  TalePageTile *_makeRow(int index);
  bool _measureRow(int index); // true when its height changed
  // Lays the row out at the rows' width and reads how wide its words are there.
  void _takeWordsWidth(TalePageTile *row);
  // Judges from each page's texts what its row's height depends on (lines of label, marks
  // and words; a way on): rows judged alike are as tall as the one of them measured.
  void _computeShapes();
  // Rows not made take their shape's measured height; tops follow the heights.
  void _layOutRows();
  void _dragMoved(int from, QPoint globalPos);
  void _dragDropped(int from, QPoint globalPos);
  int _dropIndex(int from, QPoint globalPos) const;

  QScrollArea *_scroll = nullptr;
  PageImageLoad _thumb;
  PageImageLoad _still;
  QWidget *_dropLine = nullptr;
  bool _rowsShown = false;      // whether the rows show _shownPages in the look in force
  QList<TaleScene> _shownPages; // the pages the rows show (shared, not copied)
  QString _shownTaleId;
  int _shownRefresh = -1;
  QList<TalePageTile *> _rows; // one place per page; null while its row is not made
  QList<int> _rowHeights;      // measured for made rows, judged by their shape for others
  QList<int> _rowTops;
  QList<int> _rowShapes;
  QHash<int, int> _shapeHeights; // a measured row's height, by its shape, at _rowsWidth
  int _rowsWidth = -1;
  int _wordsWidth = 0;
  int _wantedRow = -1; // kept made while asked for, as the focused and the dragged rows are
  int _dragRow = -1;
  bool _placing = false;
};
