#include "features/creator/ui/tale_page_rows.h"

#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/icon_button.h"
#include "shared/ui/rows_in_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

// The gap between two page rows.
constexpr int kRowGap = 8;
// A row's height before any row was measured.
constexpr int kRowGuess = 124;

} // namespace

TalePageRows::TalePageRows(QScrollArea *scroll, PageImageLoad thumb, PageImageLoad still, QWidget *parent)
    : QWidget(parent), _scroll(scroll), _thumb(std::move(thumb)), _still(std::move(still)) {
  setFixedHeight(0);
  connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _placeRows(); });
  _scroll->viewport()->installEventFilter(this);

  _dropLine = new QWidget(this);
  _dropLine->setObjectName(QStringLiteral("PageDropLine"));
  _dropLine->setAttribute(Qt::WA_TransparentForMouseEvents);
  _dropLine->setAutoFillBackground(true);
  _dropLine->hide();
}

void TalePageRows::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  _placeRows();
}

void TalePageRows::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  _placeRows();
}

bool TalePageRows::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _scroll->viewport() && event->type() == QEvent::Resize)
    _placeRows();
  return QWidget::eventFilter(watched, event);
}

void TalePageRows::setDropLineColor(const QColor &color) {
  QPalette dropColour = _dropLine->palette();
  dropColour.setColor(QPalette::Window, color);
  _dropLine->setPalette(dropColour);
}

void TalePageRows::forgetLook() {
  _rowsShown = false; // the rows take the new colours (and its fonts their heights)
  _shapeHeights.clear();
  _wordsWidth = 0;
}

QList<TalePageTile *> TalePageRows::tiles() const {
  return madeRows(_rows);
}

TalePageTile *TalePageRows::showRow(int index) {
  if (index < 0 || index >= _rows.size())
    return nullptr;
  _wantedRow = index;
  _placeRows();
  TalePageTile *row = _rows[index];
  if (!row)
    return nullptr;
  // The list's new height reaches the scroll bar on a later turn: it is given now, so the
  // row can be scrolled to.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  _scroll->ensureWidgetVisible(row, 0, 24);
  return _rows[index];
}

void TalePageRows::showPages(const QString &taleId, const QList<TaleScene> &pages, int thumbRefresh) {
  // Pages still held in the very list the rows were made from have not changed; others are
  // compared page by page, not written out.
  const bool samePages = _shownPages.constData() == pages.constData() ? _shownPages.size() == pages.size()
                                                                      : _shownPages == pages;
  const bool same = _rowsShown && samePages && _shownTaleId == taleId && _shownRefresh == thumbRefresh;
  _shownPages = pages;
  if (same)
    return;
  _rowsShown = true;
  _shownTaleId = taleId;
  _shownRefresh = thumbRefresh;

  // Where the keyboard was, to put it back on the same page's control (or, the page gone,
  // on the row now in its place). It leaves the rows first: a shown row that goes while it
  // has the keyboard would hand it on by itself.
  QWidget *focused = window()->focusWidget();
  int focusedPart = 0;
  const int focusedRow = focused && isVisible() ? rowIndexOf(focused, &focusedPart) : -1;
  QString refocusPage;
  if (focusedRow >= 0) {
    refocusPage = _rows[focusedRow]->pageId();
    focused->clearFocus();
  }

  for (TalePageTile *&row : _rows)
    if (row) {
      row->hide();
      row->deleteLater();
      row = nullptr;
    }
  const int count = int(pages.size());
  _rows = QList<TalePageTile *>(count, nullptr);
  _rowHeights = QList<int>(count, 0);
  _wantedRow = -1;
  _dragRow = -1;
  _computeShapes();
  _layOutRows();
  _placeRows();

  if (focusedRow >= 0) {
    const qsizetype at = indexOfPage(pages, refocusPage);
    const int index = at >= 0 ? int(at) : focusedRow;
    const int part = at >= 0 ? focusedPart : 0;
    if (count > 0)
      focusRow(std::min(index, count - 1), part, Qt::OtherFocusReason);
    else
      Q_EMIT focusLeftRows();
  }
}

void TalePageRows::_computeShapes() {
  const int count = int(_shownPages.size());
  _rowShapes = QList<int>(count, 0);
  if (_wordsWidth <= 0)
    return;
  const NorvaneTheme theme = NorvaneStyle::themeOf(this);
  // Judged by length: a tale has a row per page, and measuring each text would hold the
  // window. A row measures itself once made; rows judged alike then take its height.
  const qint64 wordsChar = QFontMetrics(NorvaneStyle::font(theme.textTheme.bodyMedium)).averageCharWidth();
  const qint64 labelChar = QFontMetrics(NorvaneStyle::font(theme.textTheme.bodySmall)).averageCharWidth();
  const int marksPerLine = std::max(1, (_wordsWidth + 6) / 22);
  for (int i = 0; i < count; ++i) {
    const TaleScene &page = _shownPages[i];
    const int labelLines =
        judgedLines(page.label.value_or(QString()).trimmed().size() * labelChar, _wordsWidth, 9);
    const qsizetype marks = pageMarks(page).size();
    const int marksLines = int((marks + marksPerLine - 1) / marksPerLine);
    const int wordsLines = judgedLines(pageRowWords(page).size() * wordsChar, _wordsWidth, 2);
    _rowShapes[i] = 1 + labelLines * 1000 + std::min(marksLines, 9) * 100 + wordsLines * 10 +
                    (pageWayOn(page).isEmpty() ? 0 : 1);
  }
}

void TalePageRows::_layOutRows() {
  const int fallback = _shapeHeights.isEmpty() ? kRowGuess : *_shapeHeights.cbegin();
  for (int i = 0; i < _rows.size(); ++i)
    if (!_rows[i])
      _rowHeights[i] = _shapeHeights.value(_rowShapes.value(i), fallback);
  const int count = int(_rowHeights.size());
  _rowTops = QList<int>(count, 0);
  int y = 0;
  for (int i = 0; i < count; ++i) {
    _rowTops[i] = y;
    y += _rowHeights[i] + kRowGap;
  }
  const int total = count ? y - kRowGap : 0;
  if (height() != total)
    setFixedHeight(total);
}

int TalePageRows::rowIndexOf(const QWidget *widget, int *part) const {
  const QWidget *row = widget;
  while (row && row->parentWidget() != this)
    row = row->parentWidget();
  const auto *tile = qobject_cast<const TalePageTile *>(row);
  if (!tile || _rows.value(tile->index()) != tile)
    return -1;
  if (part)
    *part = widget == tile->handle()         ? 1
            : widget == tile->copyButton()   ? 2
            : widget == tile->deleteButton() ? 3
                                             : 0;
  return tile->index();
}

TalePageTile *TalePageRows::_makeRow(int i) {
  const int count = int(_rows.size());
  const TaleScene &page = _shownPages[i];
  TalePageTile::Actions actions;
  const QString id = page.id;
  actions.edit = [this, id] { Q_EMIT editRequested(id); };
  actions.copy = [this, i] { Q_EMIT copyRequested(i); };
  actions.remove = [this, id] { Q_EMIT removeRequested(id); };
  actions.move = [this, i, count](int to) {
    if (to >= 0 && to < count)
      Q_EMIT moveRequested(i, to);
  };
  actions.dragMoved = [this, i](QPoint at) { _dragMoved(i, at); };
  actions.dragDropped = [this, i](QPoint at) { _dragDropped(i, at); };
  auto *row =
      new TalePageTile(i, count, _shownTaleId, page, _shownRefresh, _thumb, _still, std::move(actions), this);
  row->ensurePolished();
  stackBeforeLaterRows(row, _rows, i);
  _rows[i] = row;
  if (_wordsWidth <= 0) {
    // The first row made tells how wide the words of every row are laid out.
    _takeWordsWidth(row);
    _computeShapes();
  }
  return row;
}

bool TalePageRows::_measureRow(int i) {
  return measureRow(_rows[i], _rowsWidth, _rowShapes.value(i), _shapeHeights, _rowHeights[i]);
}

void TalePageRows::_placeRows() {
  if (_placing || _rows.isEmpty() || !isVisible())
    return;
  const QScopedValueRollback placing(_placing, true);
  const int count = int(_rows.size());
  bool moved = false;
  if (width() != _rowsWidth) {
    // Rows are as tall as their words are at this width: all are measured again.
    _rowsWidth = width();
    _shapeHeights.clear();
    _wordsWidth = 0;
    for (TalePageTile *row : _rows)
      if (row && _wordsWidth <= 0)
        _takeWordsWidth(row);
    _computeShapes();
    for (int i = 0; i < count; ++i)
      if (_rows[i])
        _measureRow(i);
    _layOutRows();
    moved = true;
  }
  QWidget *view = _scroll->viewport();
  QWidget *focused = window()->focusWidget();
  RowsInViewSteps steps;
  steps.viewTop = [this, view] { return -mapTo(view, QPoint(0, 0)).y(); };
  steps.screen = [view] { return view->height(); };
  // The rows in view and a screen either side, ready for a scroll.
  steps.room = [](int screen) { return screen; };
  steps.kept = [this, focused] { return QList<int>{focused ? rowIndexOf(focused) : -1, _dragRow}; };
  steps.wanted = _wantedRow;
  steps.makeAndMeasure = [this](int i) {
    _makeRow(i);
    return _measureRow(i);
  };
  steps.layOut = [this] { _layOutRows(); };
  steps.bar = [this] { return _scroll->verticalScrollBar(); };
  const RowsSettled settled = settleRowsInView(_rowTops, _rows, steps);
  if (settled.madeOrDropped || settled.moved || moved)
    placeMadeRows(_rows, _rowTops, _rowHeights, QPoint(0, 0), _rowsWidth);
}

void TalePageRows::_takeWordsWidth(TalePageTile *row) {
  row->resize(_rowsWidth, std::max(1, row->heightForWidth(_rowsWidth)));
  if (row->layout())
    row->layout()->activate();
  _wordsWidth = row->wordsWidth();
}

void TalePageRows::focusRow(int index, int part, Qt::FocusReason reason) {
  TalePageTile *row = showRow(index);
  if (!row)
    return;
  const QList<QWidget *> parts{row, row->handle(), row->copyButton(), row->deleteButton()};
  QWidget *target = parts.value(part, row);
  target->setFocus(reason);
  _scroll->ensureWidgetVisible(target, 0, 24);
  Q_EMIT focusPlaced(target);
}

bool TalePageRows::focusStep(const QWidget *from, bool next, Qt::FocusReason reason) {
  // Rows out of view are not made: the way through them is known here, not from the
  // window's chain of controls.
  int part = 0;
  const int row = rowIndexOf(from, &part);
  if (row < 0)
    return false;
  if (next && part < 3)
    focusRow(row, part + 1, reason);
  else if (next && row + 1 < count())
    focusRow(row + 1, 0, reason);
  else if (!next && part > 0)
    focusRow(row, part - 1, reason);
  else if (!next && row > 0)
    focusRow(row - 1, 3, reason);
  else
    return false;
  return true;
}

bool TalePageRows::handleFocused(int index) const {
  return _rows.value(index) && _rows[index]->handle()->hasFocus();
}

int TalePageRows::_dropIndex(int from, QPoint globalPos) const {
  // The place the page ends at in the reordered list: the number of other rows whose
  // middle lies above the pointer.
  const int y = mapFromGlobal(globalPos).y();
  int to = 0;
  for (int i = 0; i < _rowTops.size(); ++i)
    if (i != from && _rowTops[i] + _rowHeights[i] / 2 < y)
      ++to;
  return to;
}

void TalePageRows::_dragMoved(int from, QPoint globalPos) {
  const int count = int(_rowTops.size());
  if (from < 0 || from >= count)
    return;
  // The dragged row stays made while the list scrolls away from it.
  _dragRow = from;
  // Keep the pointer in view: scroll when it nears the list's top or bottom edge.
  const QPoint inView = _scroll->viewport()->mapFromGlobal(globalPos);
  if (inView.y() < 32)
    _scroll->verticalScrollBar()->setValue(_scroll->verticalScrollBar()->value() - 16);
  else if (inView.y() > _scroll->viewport()->height() - 32)
    _scroll->verticalScrollBar()->setValue(_scroll->verticalScrollBar()->value() + 16);
  // The line shows between which rows the page lands.
  const int to = _dropIndex(from, globalPos);
  int y = 0;
  if (count == 1) {
    y = _rowTops[from];
  } else if (to < count - 1) {
    const int other = to < from ? to : to + 1;
    y = _rowTops[other] - 5;
  } else {
    const int lastOther = from == count - 1 ? count - 2 : count - 1;
    y = _rowTops[lastOther] + _rowHeights[lastOther] + 2;
  }
  _dropLine->setGeometry(0, std::max(0, y), width(), 3);
  _dropLine->show();
  _dropLine->raise();
}

void TalePageRows::_dragDropped(int from, QPoint globalPos) {
  _dropLine->hide();
  _dragRow = -1;
  const int to = _dropIndex(from, globalPos);
  if (to != from)
    Q_EMIT moveRequested(from, to);
}
