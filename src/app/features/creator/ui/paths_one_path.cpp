/*
 * Shows one path's steps as a list inside a scroll area that makes only the rows near the view.
 * Every step first gets a height judged from its title length, its words and its button widths at
 * the current width. A step that is not made takes the height measured for its shape, or else its
 * own guess. _place drives it all: on a width change it judges and measures again and lays out the
 * tops, then hands the shared rows-in-view helper the callbacks to make rows and lay out. Buttons
 * are named "choice:step:index", so focus can find them again after a row is made anew.
 */
#include "features/creator/ui/paths_one_path.h"

#include "features/tale/tale.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/rows_in_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Buttons in rows that wrap to the width given, `gap` apart both ways.
class WrapRow : public QLayout {
public:
  // No margins of its own: the row's layout sets the space around the buttons.
  explicit WrapRow(QWidget *parent, int gap) : QLayout(parent), _gap(gap) { setContentsMargins(0, 0, 0, 0); }
  // The layout owns the items it holds and deletes them with it; takeAt hands one back to the
  // caller, and a bad index gives null.
  ~WrapRow() override { qDeleteAll(_items); }
  void addItem(QLayoutItem *item) override { _items.append(item); }
  int count() const override { return int(_items.size()); }
  QLayoutItem *itemAt(int index) const override { return _items.value(index); }
  QLayoutItem *takeAt(int index) override {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  // Runs the same arrangement as setGeometry without placing anything, so the height it gives is
  // the height the buttons will take at that width.
  int heightForWidth(int width) const override { return _arrange(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect &rect) override {
    QLayout::setGeometry(rect);
    _arrange(rect, true);
  }
  // Only the largest single button: the real height comes from heightForWidth.
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override {
    QSize size;
    for (const QLayoutItem *item : _items)
      size = size.expandedTo(item->minimumSize());
    return size;
  }

private:
  // Puts items left to right and starts a new row when the next one would pass the right edge. It
  // answers the height used from the rect's top. Example: width 100, gap 8, widths 60, 30, 50.
  // They sit at x 0 and x 68 (68+30 = 98 fits), x becomes 106, and 106+50 is past the edge, so the
  // third wraps. The height is row one + 8 + row two.
  int _arrange(const QRect &rect, bool place) const {
    int x = rect.x(), y = rect.y(), rowHeight = 0;
    for (QLayoutItem *item : _items) {
      // Each hint is clipped to the width, so a button wider than the row fills one row instead of
      // running past it.
      const QSize hint = item->sizeHint().boundedTo(QSize(rect.width(), QWIDGETSIZE_MAX));
      // The first item of a row never wraps, so no row is ever left empty.
      if (x > rect.x() && x + hint.width() > rect.right() + 1) {
        x = rect.x();
        y += rowHeight + _gap;
        rowHeight = 0;
      }
      if (place)
        item->setGeometry(QRect(QPoint(x, y), hint));
      x += hint.width() + _gap;
      rowHeight = qMax(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y();
  }

  QList<QLayoutItem *> _items;
  int _gap;
};

// Words shown in at most two lines, the second ending in "…" when they do not fit.
class TwoLineWords : public QWidget {
public:
  TwoLineWords(QString text, const NorvaneTextStyle &style) : _text(std::move(text)), _color(style.color) {
    setFont(NorvaneStyle::font(style));
    setAccessibleName(_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  // Line spacing times 0, 1 or 2 lines, so empty words take no height.
  int heightForWidth(int width) const override {
    return int(std::ceil(QFontMetricsF(font()).lineSpacing() * double(_lines(width).size())));
  }
  // Asked without a width, the words are judged at 200 px; their smallest size is judged at 40 px.
  QSize sizeHint() const override { return {200, heightForWidth(200)}; }
  QSize minimumSizeHint() const override { return {40, heightForWidth(40)}; }
  // The lines drawn at the current width.
  QStringList lines() const { return _lines(width()); }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(_color);
    const QFontMetricsF metrics(font());
    // The first baseline sits one ascent below the top.
    double y = metrics.ascent();
    for (const QString &line : lines()) {
      painter.drawText(QPointF(0, y), line);
      y += metrics.lineSpacing();
    }
  }

private:
  // Breaks the text at words (or anywhere, for a very long word) and keeps at most two lines. When
  // text is still left after the second line, that line becomes the whole rest elided to the
  // width, so the "…" marks words that were cut.
  QStringList _lines(int width) const {
    QStringList out;
    if (width <= 0 || _text.isEmpty())
      return out;
    const QFontMetricsF metrics(font());
    QTextLayout layout(_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int i = 0; i < 2; ++i) {
      QTextLine line = layout.createLine();
      if (!line.isValid())
        break;
      // The line's start and length are known only once its width is set.
      line.setLineWidth(width);
      QString piece = _text.mid(line.textStart(), line.textLength());
      const bool more = line.textStart() + line.textLength() < _text.size();
      if (i == 1 && more)
        piece = metrics.elidedText(_text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
      out << piece.trimmed();
    }
    layout.endLayout();
    return out;
  }

  QString _text;
  QColor _color;
};

} // namespace

namespace {

// kSide is kept on both sides of every row, kTop above the first row and kBottom below the last.
constexpr int kSide = 20, kTop = 8, kBottom = 32;
// The space under each step, and between a page's words and its buttons or its end.
constexpr int kStepGap = 16, kButtonsGap = 8, kEndsGap = 4;
// A button's height and its padding beside its words, as judged before one is made.
constexpr int kButtonGuess = 40, kButtonPadding = 48;

// Loop steps are titled by their target page. Other steps build a page of only the id, the text
// and, when set, the label, so that the page editor's naming can be used with the step's number.
QString titleOf(const TalePathStep &step) {
  if (step.loopsTo)
    return QStringLiteral("Returns to page %1").arg(*step.loopsTo);
  TaleScene named;
  named.id = step.id;
  named.text = step.text;
  if (!step.label.isEmpty())
    named.label = step.label;
  return pageCallName(named, step.number);
}

// A blank choice shows "…" so its button is never empty; _judgeAll measures the same words, so its
// widths match the buttons made.
QString buttonWords(const QString &words) {
  const QString trimmed = words.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("\u2026") : trimmed;
}

} // namespace

PathsOnePath::PathsOnePath(QList<TalePathStep> path, Looks looks,
                           std::function<void(const QString &, int)> pick, QWidget *parent)
    : QScrollArea(parent), _steps(std::move(path)), _looks(std::move(looks)), _pick(std::move(pick)) {
  setObjectName(QStringLiteral("onePath"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _area = new QWidget;
  _area->setObjectName(QStringLiteral("onePathSteps"));
  // One slot per step: no row made yet, with heights and shapes filled in on the first _place.
  _rows = QList<QWidget *>(_steps.size(), nullptr);
  _heights = QList<int>(_steps.size(), 0);
  _shapes = QList<int>(_steps.size(), 0);
  setWidget(_area);
  // Until the first _place, the area holds only its margins.
  _area->setFixedHeight(kTop + kBottom);
  // Scrolling can bring steps that are not made into view, so each move of the bar places again.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _place(); });
}

// Setting _wanted makes the helper build this row even when it is out of view. While the screen is
// hidden, _place does nothing and the slot stays null.
QWidget *PathsOnePath::showStep(qsizetype index) {
  if (index < 0 || index >= _steps.size())
    return nullptr;
  _wanted = index;
  _place();
  // The area's new height reaches the scroll bar on a later turn: it is given now, so the
  // row can be scrolled to.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  return _rows[index];
}

// Climbs to the child of the area that holds the widget and reads its step number. The answer
// counts only when _rows still holds that very widget for the step; any other child of the area
// gives -1.
qsizetype PathsOnePath::stepOf(const QWidget *widget) const {
  const QWidget *row = widget;
  while (row && row->parentWidget() != _area)
    row = row->parentWidget();
  if (!row)
    return -1;
  const qsizetype index = row->property("step").toLongLong();
  return _rows.value(index) == row ? index : -1;
}

QList<QWidget *> PathsOnePath::madeRows() const {
  return ::madeRows(_rows);
}

// Inside a step, it moves along that step's buttons by their "button" index. Past either end, or
// from outside the path (step set to -1 or to count), it looks for the next step with buttons.
// Example: from button 1 of step 3, which has two buttons, going forward lands on button 0 of the
// first later step with buttons.
bool PathsOnePath::moveFocus(const QWidget *from, bool next, Qt::FocusReason reason) {
  const qsizetype count = _steps.size();
  qsizetype step = stepOf(from);
  if (step >= 0) {
    const QStringList choices = _steps[step].choices.value_or(QStringList());
    const int button = from->property("button").toInt();
    const int to = next ? button + 1 : button - 1;
    if (to >= 0 && to < choices.size()) {
      _focusButton(step, to, reason);
      return true;
    }
  } else {
    step = next ? -1 : count;
  }
  // The nearest step that way with buttons: rows out of view are not made, so the way
  // through them is known here, not from the window's chain of controls.
  for (qsizetype i = next ? step + 1 : step - 1; i >= 0 && i < count; i += next ? 1 : -1)
    if (const qsizetype buttons = _steps[i].choices ? _steps[i].choices->size() : 0; buttons > 0) {
      _focusButton(i, next ? 0 : int(buttons) - 1, reason);
      return true;
    }
  return false;
}

// showStep makes the row if it was not made; the button is then found by the name _makeRow gave
// it, and scrolled to with 24 px to spare above and below.
void PathsOnePath::_focusButton(qsizetype step, int button, Qt::FocusReason reason) {
  QWidget *row = showStep(step);
  if (!row)
    return;
  auto *target = row->findChild<QPushButton *>(QStringLiteral("choice:%1:%2").arg(step).arg(button));
  if (!target)
    return;
  target->setFocus(reason);
  ensureWidgetVisible(target, 0, 24);
}

void PathsOnePath::resizeEvent(QResizeEvent *event) {
  QScrollArea::resizeEvent(event);
  _place();
}

void PathsOnePath::showEvent(QShowEvent *event) {
  QScrollArea::showEvent(event);
  _place();
}

// A row is a title, the words when the step has a label and text and is no loop, the buttons, and
// "Ends here". The bottom margin kStepGap matches the gap _judgeAll adds to each guess.
QWidget *PathsOnePath::_makeRow(qsizetype i) {
  const TalePathStep &step = _steps[i];
  auto *row = new QWidget(_area);
  row->setProperty("step", qlonglong(i));
  auto *v = new QVBoxLayout(row);
  v->setContentsMargins(0, 0, 0, kStepGap);
  v->setSpacing(0);
  QLabel *title = NorvaneStyle::label(titleOf(step), _looks.title);
  title->setObjectName(step.loopsTo ? QStringLiteral("pathLoop") : QStringLiteral("pathTitle"));
  v->addWidget(title);
  if (!step.loopsTo && !step.label.isEmpty() && !step.text.isEmpty()) {
    auto *words = new TwoLineWords(step.text, _looks.words);
    words->setObjectName(QStringLiteral("pathWords"));
    v->addWidget(words);
  }
  if (step.choices) {
    v->addSpacing(kButtonsGap);
    auto *buttons = new QWidget;
    // The gap of 8 is the one _judgeAll uses to guess how the buttons wrap.
    auto *wrap = new WrapRow(buttons, 8);
    for (qsizetype b = 0; b < step.choices->size(); ++b) {
      const QString words = step.choices->at(b).trimmed();
      const QString shown = buttonWords(words);
      // The chosen button is filled and checked; the others are outlined and unchecked.
      QPushButton *button = b == step.chosen ? NorvaneStyle::filledButton(shown, buttons)
                                             : NorvaneStyle::outlinedButton(shown, buttons);
      button->setObjectName(QStringLiteral("choice:%1:%2").arg(i).arg(b));
      button->setProperty("button", int(b));
      button->setAccessibleName(words.isEmpty() ? QStringLiteral("Button %1").arg(b + 1) : words);
      button->setCheckable(true);
      button->setChecked(b == step.chosen);
      // Maximum width keeps each button at its hint, so WrapRow's wrapping is what decides the
      // rows.
      button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
      const QString id = step.id;
      const int index = int(b);
      // Whatever checks it (a click, a key, an accessibility action) picks it; the picked one
      // stays picked.
      connect(button, &QPushButton::toggled, this, [this, id, index, button](bool on) {
        if (on)
          _pick(id, index);
        else
          button->setChecked(true);
      });
      wrap->addWidget(button);
    }
    v->addWidget(buttons);
  }
  if (step.ends) {
    v->addSpacing(kEndsGap);
    QLabel *ends = NorvaneStyle::label(QStringLiteral("Ends here"), _looks.ends);
    ends->setObjectName(QStringLiteral("pathEnds"));
    v->addWidget(ends);
  }
  // Polished before it is measured, so the style's fonts and sizes are in place.
  row->ensurePolished();
  stackBeforeLaterRows(row, _rows, i);
  _rows[i] = row;
  return row;
}

// Width-free parts are worked out once, because the steps never change after construction. Each
// pass then sets, for every step, a shape that packs its line and row counts into decimal digits,
// plus a guessed height.
void PathsOnePath::_judgeAll() {
  const qsizetype count = _steps.size();
  const QFontMetrics title(NorvaneStyle::font(_looks.title));
  const QFontMetrics words(NorvaneStyle::font(_looks.words));
  const QFontMetrics ends(NorvaneStyle::font(_looks.ends));
  if (_titleChars.size() != count) {
    // What does not depend on the width, once: the lengths of the titles and words, and
    // each button about as wide as its words and its padding (alike words measured once).
    _titleChars = QList<int>(count, 0);
    _buttonWidths = QList<QList<int>>(count);
    QHash<QString, int> advances;
    for (qsizetype i = 0; i < count; ++i) {
      const TalePathStep &step = _steps[i];
      _titleChars[i] = int(titleOf(step).size());
      for (const QString &choice : step.choices.value_or(QStringList())) {
        const QString shown = buttonWords(choice);
        auto known = advances.constFind(shown);
        if (known == advances.cend())
          known = advances.insert(shown, title.horizontalAdvance(shown) + kButtonPadding);
        _buttonWidths[i].append(*known);
      }
    }
  }
  _shapes = QList<int>(count, 0);
  _guesses = QList<int>(count, 0);
  const int titleLine = title.lineSpacing(), wordsLine = words.lineSpacing(), endsLine = ends.lineSpacing();
  const int titleChar = title.averageCharWidth(), wordsChar = words.averageCharWidth();
  for (qsizetype i = 0; i < count; ++i) {
    const TalePathStep &step = _steps[i];
    const int titleLines = judgedLines(qint64(_titleChars[i]) * titleChar, _width, 9);
    const int wordsLines = !step.loopsTo && !step.label.isEmpty()
                               ? judgedLines(qint64(step.text.size()) * wordsChar, _width, 2)
                               : 0;
    // Copies WrapRow at this width with a gap of 8. Example: width 300, widths 120, 120, 120 put x
    // at 0, 128 and 256; 256+120 passes 300, so there are 2 rows.
    int buttonRows = 0;
    if (!_buttonWidths[i].isEmpty()) {
      // Buttons wrap to the width.
      int x = 0;
      buttonRows = 1;
      for (const int width : std::as_const(_buttonWidths[i])) {
        const int w = std::min(_width, width);
        if (x > 0 && x + w > _width) {
          ++buttonRows;
          x = 0;
        }
        x += w + 8;
      }
      buttonRows = std::min(buttonRows, 9);
    }
    // Example: 2 title lines, 1 line of words, 3 button rows, buttons and no end give 2 + 10 + 300
    // + 2000 = 2312.
    _shapes[i] =
        titleLines + 10 * wordsLines + 100 * buttonRows + (step.ends ? 1000 : 0) + (step.choices ? 2000 : 0);
    // Example: one title line of 24 px, no words, two button rows and no end give 24 + (8 + 2·48 −
    // 8) + 16 = 136.
    _guesses[i] = titleLines * titleLine + wordsLines * wordsLine +
                  (step.choices ? kButtonsGap + buttonRows * (kButtonGuess + 8) - 8 : 0) +
                  (step.ends ? kEndsGap + endsLine : 0) + kStepGap;
  }
}

bool PathsOnePath::_measure(qsizetype i) {
  return measureRow(_rows[i], _width, _shapes[i], _measured, _heights[i]);
}

// Made rows keep their measured heights. Other rows take the height measured for their shape, else
// their own guess. Tops are running sums: heights 100, 136, 80 give tops 0, 100, 236 and an area
// of 8 + 316 + 32 = 356.
void PathsOnePath::_layOut() {
  const qsizetype count = _steps.size();
  _tops = QList<int>(count, 0);
  int y = 0;
  for (qsizetype i = 0; i < count; ++i) {
    if (!_rows[i])
      _heights[i] = _measured.value(_shapes[i], _guesses[i]);
    _tops[i] = y;
    y += _heights[i];
  }
  // The height is set only when it changes, so a pass that moves nothing asks for no new layout.
  if (_area->height() != kTop + y + kBottom || _area->minimumHeight() != kTop + y + kBottom)
    _area->setFixedHeight(kTop + y + kBottom);
}

void PathsOnePath::_place() {
  // Making rows, laying out and moving the scroll bar call _place again through events and
  // signals; _placing stops that nested pass, and the rollback clears it on every return.
  if (_placing || _steps.isEmpty() || !isVisible())
    return;
  const QScopedValueRollback placing(_placing, true);
  const qsizetype count = _steps.size();
  bool moved = false;
  // At least 1, so a viewport narrower than the side margins still gives a width to judge at.
  const int width = std::max(1, viewport()->width() - 2 * kSide);
  // A new width changes how words and buttons wrap, so the old shape heights are cleared and made
  // rows are measured again.
  if (width != _width || _tops.size() != count) {
    // Rows are as tall as their words are at this width: all are judged and measured again.
    _width = width;
    _measured.clear();
    _judgeAll();
    for (qsizetype i = 0; i < count; ++i)
      if (_rows[i])
        _measure(i);
    _layOut();
    moved = true;
  }
  QWidget *focused = QApplication::focusWidget();
  RowsInViewSteps steps;
  // Tops start below kTop, so the view's top is moved up by it.
  steps.viewTop = [this] { return verticalScrollBar()->value() - kTop; };
  steps.screen = [this] { return viewport()->height(); };
  // The rows in view and half a screen either side, ready for a scroll.
  steps.room = [](int screen) { return screen / 2; };
  // The step holding the keyboard is passed as one to keep, or -1 when focus is outside the path.
  steps.kept = [this, focused] { return QList<int>{focused ? int(stepOf(focused)) : -1}; };
  steps.wanted = int(_wanted);
  steps.makeAndMeasure = [this](int i) {
    _makeRow(i);
    return _measure(i);
  };
  steps.layOut = [this] { _layOut(); };
  steps.bar = [this] { return verticalScrollBar(); };
  const RowsSettled settled = settleRowsInView(_tops, _rows, steps);
  // Rows are placed again only when something was made, dropped or moved, or the width changed.
  if (settled.madeOrDropped || settled.moved || moved)
    placeMadeRows(_rows, _tops, _heights, QPoint(kSide, kTop), _width);
}
