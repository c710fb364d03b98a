/*
 * Lays a tale's flowchart out and paints it as one widget that can be panned and zoomed. A layout
 * comes either at once through _relayout or from a QtConcurrent worker through
 * _layOutInBackground. Both paths end in _show, which stores the layout, installs a FlowGrid
 * spatial index and empties the per-box and per-chip text caches. The _generation counter, bumped
 * by both paths, lets a worker's result be dropped once any later layout was asked for. Input
 * handlers change _zoom and _pan only through setView, which clamps them. paintEvent asks the
 * index for the items in the exposed area and paints lines, then boxes, then chips, wrapping text
 * lazily and caching it.
 */
#include "features/creator/ui/flowchart_view.h"

#include "features/creator/flowchart/flow_marks.h"
#include "shared/platform/detached_task.h"
#include "shared/ui/spinner.h"

#include <QApplication>
#include <QCoroFuture>
#include <QFontMetricsF>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QPointer>
#include <QTextLayout>
#include <QWheelEvent>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

using namespace taleflow;

namespace {

// Pixel sizes go in as points at the device's logical resolution, as the measurer does,
// so the drawn text takes the room the layout measured.
QFont fontFor(const NorvaneTextStyle &style, double dpi) {
  QFont f(style.family.isEmpty() ? NorvaneTheme::fontFamily() : style.family);
  // Pixels become points as px × 72 / dpi: 14 px at 96 dpi gives 10.5 pt, which renders back as 14
  // px. A dpi of zero or less counts as 96, and the size is floored at 0.5 so the font never gets
  // a zero or negative size.
  f.setPointSizeF(std::max(0.5, style.size) * 72.0 / (dpi > 0 ? dpi : 96.0));
  // Weight is clamped to 1..1000, the range QFont::Weight takes.
  f.setWeight(QFont::Weight(std::clamp(style.weight, 1, 1000)));
  f.setItalic(style.italic);
  return f;
}

QStaticText staticText(const QString &text, const QFont &font) {
  // Plain-text format draws the label literally, and prepare lays the glyphs out once for an
  // identity transform so every later paint reuses them.
  QStaticText s(text);
  s.setTextFormat(Qt::PlainText);
  s.prepare(QTransform(), font);
  return s;
}

// Lines of the text wrapped at `width`, each placed at the style's line height (centred in
// its line box); with maxLines, the last line kept ends in "…" when text was cut.
double wrapLines(std::vector<std::pair<QStaticText, QPointF>> &out, const QString &text,
                 const NorvaneTextStyle &style, double dpi, double width, int maxLines, QPointF at) {
  // Empty text adds no lines and returns height 0, so a caller stacking text below it moves down
  // by nothing.
  if (text.isEmpty())
    return 0;
  const QFont font = fontFor(style, dpi);
  const QFontMetricsF metrics(font);
  // The line box is size × height factor, and the inset centres the font's own height in it: size
  // 14, factor 1.5 gives a 21 box, and a font height of 17 gives an inset of 2.
  const double lineHeight = style.size * style.height;
  const double inset = (lineHeight - metrics.height()) / 2;
  QTextLayout layout(text, font);
  QTextOption option;
  // Breaks at word boundaries but falls back to breaking inside a word wider than `width`, so no
  // line runs past it.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(Qt::LeftToRight);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid())
      break;
    line.setLineWidth(width);
    QString piece = text.mid(line.textStart(), line.textLength());
    // maxLines 0 means no cap; `last` is true only on the line that reaches the cap.
    const bool last = maxLines > 0 && lines + 1 == maxLines;
    // When the capped line does not reach the end of the text, all the remaining text (whitespace
    // collapsed) is elided to the width, so the "…" lands on this line.
    if (last && line.textStart() + line.textLength() < text.size())
      piece = metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
    while (piece.endsWith(QLatin1Char(' ')) || piece.endsWith(QLatin1Char('\n')))
      piece.chop(1);
    out.emplace_back(staticText(piece, font), at + QPointF(0, lines * lineHeight + inset));
    ++lines;
    if (last)
      break;
  }
  layout.endLayout();
  // Height counts whole line boxes: 3 lines at 21 give 63.
  return lines * lineHeight;
}

// The part of the segment inside the rectangle (Liang-Barsky), if any.
std::optional<std::pair<QPointF, QPointF>> clipped(QPointF a, QPointF b, const QRectF &r) {
  // t0..t1 is the part of a→b still inside. side(p, q) tests one boundary: p == 0 means parallel,
  // kept only if inside (q ≥ 0); p < 0 means entering, which raises t0; p > 0 means leaving, which
  // lowers t1; it fails when the range would empty.
  double t0 = 0, t1 = 1;
  const QPointF d = b - a;
  const auto side = [&](double p, double q) {
    if (p == 0)
      return q >= 0;
    const double t = q / p;
    if (p < 0) {
      if (t > t1)
        return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0)
        return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  // Left, right, top, bottom. For a = (−10,5), b = (10,5) and r from (0,0) to (20,20), the left
  // test gives t = 0.5, so the piece starts at (0,5).
  if (!side(-d.x(), a.x() - r.left()) || !side(d.x(), r.right() - a.x()) || !side(-d.y(), a.y() - r.top()) ||
      !side(d.y(), r.bottom() - a.y()))
    return std::nullopt;
  // Unclipped ends are returned as given rather than recomputed, so segments that several edges
  // share compare exactly equal in _paintEdges' set.
  return std::pair{t0 == 0 ? a : a + d * t0, t1 == 1 ? b : a + d * t1};
}

} // namespace

TaleFlowchart::TaleFlowchart(QWidget *parent) : QWidget(parent) {
  // StrongFocus takes both Tab and click focus. Opaque paint is allowed because paintEvent fills
  // the whole exposed rect first. The grabbed pinch arrives as Gesture events. setTheme also sets
  // the styles and runs a first layout.
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Flowchart"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  grabGesture(Qt::PinchGesture);
  _progress = new Spinner(this);
  _progress->setObjectName(QStringLiteral("flowchartProgress"));
  _progress->hide();
  setTheme(NorvaneTheme::dark());
}

void TaleFlowchart::setTheme(const NorvaneTheme &theme) {
  _theme = theme;
  _boxStyle = theme.textTheme.bodyMedium;
  _labelStyle = theme.textTheme.bodyMedium;
  // Chip labels use a fixed size of 11 in the onSurface colour.
  _labelStyle.size = 11;
  _labelStyle.color = theme.colorScheme.onSurface;
  if (_layingOut) {
    // The boxes are measured in these styles: the worker starts again with them.
    startDetached(_layOutInBackground(), "Laying out the flowchart");
  } else {
    // A synchronous layout, which also bumps _generation and voids any worker still running.
    _relayout();
  }
}

void TaleFlowchart::setTale(const Tale &tale, const QStringList &notes, bool vertical) {
  // Synchronous: the layout runs on the calling (UI) thread.
  _tale = tale;
  _notes = notes;
  _vertical = vertical;
  _relayout();
}

QCoro::Task<> TaleFlowchart::showTale(Tale tale, QStringList notes, bool vertical) {
  _tale = std::move(tale);
  _notes = std::move(notes);
  _vertical = vertical;
  co_await _layOutInBackground();
}

namespace {

// Where every box, route and label chip lies, to find what a tap or a view touches: boxes
// first, then routes, then chips, each numbered in that order.
FlowGrid indexOf(const TaleFlowLayout &layout) {
  FlowGrid index(256);
  // Box i is item i, edge k is item n+k, and the chip of edge k is item n+e+k. With 10 boxes and 5
  // edges, edge 2 is item 12 and its chip is item 17. Edges without labelAt leave their chip
  // number unused.
  const int n = int(layout.nodes.size()), e = int(layout.edges.size());
  for (int i = 0; i < n; ++i)
    index.insertRect(i, layout.nodes[i].rect);
  for (int k = 0; k < e; ++k) {
    const TaleFlowEdge &edge = layout.edges[k];
    // Wide enough for the pen and the arrow head.
    for (qsizetype s = 0; s + 1 < edge.points.size(); ++s)
      index.insertSegment(n + k, edge.points[s], edge.points[s + 1], 6);
    if (edge.labelAt)
      index.insertRect(n + e + k, chipRect(*edge.labelAt, edge.labelWidth, edge.labelHeight));
  }
  return index;
}

} // namespace

QCoro::Task<> TaleFlowchart::_layOutInBackground() {
  // Taking the newest number before the worker starts makes this run the current one; any later
  // _relayout or _layOutInBackground bumps it again and so voids it.
  const quint64 generation = ++_generation;
  // Empties the shown layout and index and shows the spinner while the worker runs.
  _setLayingOut(true);
  // The coroutine resumes after the await, by which time the widget may be gone; QPointer turns
  // null then.
  QPointer<TaleFlowchart> self(this);
  // The worker gets its own copies; the view's fields may change while it runs.
  // The index of a drawing of thousands of pages is made there too: on the UI thread it
  // held the window for a noticeable moment once the drawing came.
  auto laying =
      QtConcurrent::run([tale = _tale, labelStyle = _labelStyle, boxStyle = _boxStyle, vertical = _vertical] {
        // Scale 1.0 and the same measurer as _relayout, so both paths give the same geometry.
        TaleFlowLayout layout =
            layoutTaleFlow(tale, labelStyle, boxStyle, 1.0, vertical, FontTextMeasurer::instance());
        FlowGrid index = indexOf(layout);
        return std::make_pair(std::move(layout), std::move(index));
      });
  std::optional<std::pair<TaleFlowLayout, FlowGrid>> layout;
  try {
    layout = co_await laying;
  } catch (...) {
    // No drawing, but no progress mark turning for ever either.
    if (self && self->_generation == generation) {
      self->_setLayingOut(false);
      self->update();
    }
    // Rethrown after the cleanup so the awaiting caller still sees the failure.
    throw;
  }
  // A stale result is dropped, leaving the spinner to whichever later request replaced it.
  if (!self || self->_generation != generation)
    co_return;
  // Passes the worker-built index so _show does not build it again on the UI thread.
  self->_show(std::move(layout->first), std::move(layout->second));
}

void TaleFlowchart::_relayout() {
  ++_generation; // a drawing still on its way from a worker is out of date
  // No index is passed, so _show builds it here.
  _show(layoutTaleFlow(_tale, _labelStyle, _boxStyle, 1.0, _vertical, FontTextMeasurer::instance()));
}

void TaleFlowchart::_show(TaleFlowLayout layout, std::optional<FlowGrid> index) {
  _layout = std::move(layout);
  _setLayingOut(false);
  // Marked pages come from the notes, and _current is reset because indices into the old node list
  // need not fit the new one.
  _marked = markedPagesIn(_notes);
  _current.reset();
  if (index)
    _useIndex(std::move(*index));
  else
    _buildIndex();
  // The accessible description gives the page count, or says there are no pages.
  setAccessibleDescription(_layout.nodes.isEmpty() ? QStringLiteral("No pages yet.")
                                                   : QStringLiteral("%1 pages").arg(_layout.nodes.size()));
  // Only the first non-empty drawing resets the pan to the origin; later drawings keep the user's
  // view.
  if (!_layout.nodes.isEmpty() && !_placed) {
    _placed = true;
    _pan = QPointF(0, 0);
  }
  // Re-clamps the current zoom and pan against the new drawing's size.
  setView(_zoom, _pan);
  update();
}

void TaleFlowchart::_setLayingOut(bool laying) {
  _layingOut = laying;
  // Emptying the layout and rebuilding the index from it keeps hit tests, focus and painting from
  // using boxes of the old drawing meanwhile.
  if (laying) {
    _layout = TaleFlowLayout{};
    _current.reset();
    _buildIndex();
    setAccessibleDescription(QString());
    _progress->move((width() - _progress->width()) / 2, (height() - _progress->height()) / 2);
  }
  _progress->setVisible(laying);
  update();
}

void TaleFlowchart::_buildIndex() {
  _useIndex(indexOf(_layout));
}

void TaleFlowchart::_useIndex(FlowGrid index) {
  _index = std::move(index);
  // One empty cache slot per node and per edge. _nodeText and _paintChip index these without
  // bounds checks, so they must be resized whenever _layout changes, as here.
  _nodeTexts.assign(std::size_t(_layout.nodes.size()), std::nullopt);
  _chipTexts.assign(std::size_t(_layout.edges.size()), std::nullopt);
}

void TaleFlowchart::setView(double zoom, QPointF pan) {
  _zoom = std::clamp(zoom, minZoom, maxZoom);
  const auto clampAxis = [&](double t, double view, double extent) {
    // The pan ranges from a drawing's far edge plus margin at the view's end to the margin at its
    // start. View 800, extent 1000, zoom 1 gives lo = −320 and hi = 120. When the view outgrows
    // drawing plus both margins the drawing is centred: extent 200 gives lo = 480 > hi, so the pan
    // is 300.
    const double lo = view - (extent + boundaryMargin) * _zoom, hi = boundaryMargin * _zoom;
    // A drawing smaller than the view stays in its middle.
    return lo <= hi ? std::clamp(t, lo, hi) : (view - extent * _zoom) / 2;
  };
  _pan = QPointF(clampAxis(pan.x(), width(), _layout.size.width()),
                 clampAxis(pan.y(), height(), _layout.size.height()));
  update();
}

QPointF TaleFlowchart::toCanvas(QPointF viewPoint) const {
  // The inverse of paintEvent's translate then scale, where view = canvas × zoom + pan.
  return (viewPoint - _pan) / _zoom;
}

void TaleFlowchart::_zoomAround(double factor, QPointF at) {
  // Keeps the drawing point under `at` fixed. At zoom 1 and pan 0, factor 2 at (100,0) gives pan
  // (−100,0), and 100 × 2 − 100 = 100.
  const double next = std::clamp(_zoom * factor, minZoom, maxZoom);
  const QPointF canvas = toCanvas(at);
  setView(next, at - canvas * next);
}

void TaleFlowchart::_tap(qsizetype node) {
  const TaleFlowNode &n = _layout.nodes[node];
  emit pageTapped(n.number, n.id);
}

void TaleFlowchart::_showBox(qsizetype node) {
  const QRectF r = _layout.nodes[node].rect;
  const QRectF inView(r.topLeft() * _zoom + _pan, r.size() * _zoom);
  // A 16-pixel inset. A box left of the room, or wider than it, has its left edge aligned to the
  // room's left; otherwise one past the right is aligned to the right. A box at left 5 moves by
  // 11. The same holds vertically, top first.
  const QRectF room = QRectF(rect()).adjusted(16, 16, -16, -16);
  QPointF move(0, 0);
  if (inView.left() < room.left() || inView.width() > room.width())
    move.setX(room.left() - inView.left());
  else if (inView.right() > room.right())
    move.setX(room.right() - inView.right());
  if (inView.top() < room.top() || inView.height() > room.height())
    move.setY(room.top() - inView.top());
  else if (inView.bottom() > room.bottom())
    move.setY(room.bottom() - inView.bottom());
  setView(_zoom, _pan + move);
}

// ---- Input ----

bool TaleFlowchart::event(QEvent *event) {
  if (event->type() == QEvent::Gesture) {
    _gesture(static_cast<QGestureEvent *>(event));
    return true;
  }
  if (event->type() == QEvent::NativeGesture) {
    const auto *g = static_cast<QNativeGestureEvent *>(event);
    if (g->gestureType() == Qt::ZoomNativeGesture) {
      // The native zoom value is the scale change since the last event, so 1 + value is the step
      // factor.
      _zoomAround(1 + g->value(), g->position());
      return true;
    }
  }
  return QWidget::event(event);
}

void TaleFlowchart::_gesture(QGestureEvent *event) {
  if (auto *pinch = static_cast<QPinchGesture *>(event->gesture(Qt::PinchGesture))) {
    if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
      _zoomAround(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint().toPoint()));
    event->accept(pinch);
  }
}

void TaleFlowchart::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton)
    return QWidget::mousePressEvent(event);
  // A press is a tap until it moves startDragDistance, then it becomes a drag.
  _pressAt = event->position();
  _lastDrag = event->position();
  _dragging = false;
}

void TaleFlowchart::mouseMoveEvent(QMouseEvent *event) {
  // Moves without a left press, such as hover, are ignored.
  if (!_pressAt)
    return;
  if (!_dragging && (event->position() - *_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
    _dragging = true;
    setCursor(Qt::ClosedHandCursor);
  }
  if (_dragging) {
    // Pans by the step since the last move, not since the press, so clamping at a boundary does
    // not build up a hidden offset.
    setView(_zoom, _pan + (event->position() - _lastDrag));
    _lastDrag = event->position();
  }
}

void TaleFlowchart::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !_pressAt)
    return QWidget::mouseReleaseEvent(event);
  // A release that never reached drag distance counts as a tap on the box under it.
  const bool tap = !_dragging;
  _pressAt.reset();
  _dragging = false;
  unsetCursor();
  if (!tap)
    return;
  // The position in drawing units, whatever the zoom and pan.
  if (const auto node = taleFlowNodeAt(_layout, toCanvas(event->position())))
    _tap(*node);
}

void TaleFlowchart::wheelEvent(QWheelEvent *event) {
  // A touchpad scrolls the drawing; a mouse wheel (or Ctrl) zooms at the pointer.
  if (!event->pixelDelta().isNull() && !(event->modifiers() & Qt::ControlModifier)) {
    // Touchpad pixel deltas pan one-to-one.
    setView(_zoom, _pan + QPointF(event->pixelDelta()));
  } else {
    const QPoint steps = event->angleDelta();
    // Vertical steps are used, or horizontal steps when there are none. A typical notch of 120
    // gives 1.0015^120 ≈ 1.197 per notch, and negative steps zoom out.
    const double delta = steps.y() != 0 ? steps.y() : steps.x();
    if (delta != 0)
      _zoomAround(std::pow(1.0015, delta), event->position());
  }
  // Accepted even with a zero delta.
  event->accept();
}

void TaleFlowchart::keyPressEvent(QKeyEvent *event) {
  // 60 pixels per press. Left adds to the pan, moving the drawing right to show what lies to the
  // left.
  constexpr double step = 60;
  switch (event->key()) {
  case Qt::Key_Left:
    setView(_zoom, _pan + QPointF(step, 0));
    break;
  case Qt::Key_Right:
    setView(_zoom, _pan - QPointF(step, 0));
    break;
  case Qt::Key_Up:
    setView(_zoom, _pan + QPointF(0, step));
    break;
  case Qt::Key_Down:
    setView(_zoom, _pan - QPointF(0, step));
    break;
  case Qt::Key_Plus:
  case Qt::Key_Equal:
    _zoomAround(1.25, QPointF(width(), height()) / 2);
    break;
  case Qt::Key_Minus:
  case Qt::Key_Underscore:
    // 1/1.25 undoes the + step exactly unless a zoom limit clamped one of them.
    _zoomAround(1 / 1.25, QPointF(width(), height()) / 2);
    break;
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space:
    // With no current box, Enter and Space go to the base class.
    if (_current)
      _tap(*_current);
    else
      return QWidget::keyPressEvent(event);
    break;
  default:
    return QWidget::keyPressEvent(event);
  }
  event->accept();
}

void TaleFlowchart::focusInEvent(QFocusEvent *event) {
  // Only Tab and Backtab count as keyboard focus, which draws the frame. Tab starts on the first
  // box and Backtab on the last, scrolled into view.
  _keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  if (!_layout.nodes.isEmpty() && _keyboardFocus) {
    _current = event->reason() == Qt::BacktabFocusReason ? _layout.nodes.size() - 1 : 0;
    _showBox(*_current);
  }
  update();
  QWidget::focusInEvent(event);
}

void TaleFlowchart::focusOutEvent(QFocusEvent *event) {
  _keyboardFocus = false;
  update();
  QWidget::focusOutEvent(event);
}

// Tab walks the boxes in page order; past the last (or before the first) focus moves on.
bool TaleFlowchart::focusNextPrevChild(bool next) {
  if (hasFocus() && !_layout.nodes.isEmpty()) {
    const qsizetype n = _layout.nodes.size();
    // With no current box it starts at the first or the last; otherwise it steps once. With 3
    // boxes, next from box 2 gives 3, which is out of range, so _current clears and focus leaves
    // the widget.
    const qsizetype to = !_current ? (next ? 0 : n - 1) : *_current + (next ? 1 : -1);
    if (to >= 0 && to < n) {
      _current = to;
      _keyboardFocus = true;
      // Names the box for screen readers.
      setAccessibleDescription(
          flowchartBoxName(_layout.nodes[to].number, _layout.nodes[to].label, _layout.nodes[to].isEnd));
      _showBox(to);
      update();
      return true;
    }
    _current.reset();
  }
  return QWidget::focusNextPrevChild(next);
}

void TaleFlowchart::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Recentres the spinner and re-clamps the pan for the new view size.
  _progress->move((width() - _progress->width()) / 2, (height() - _progress->height()) / 2);
  setView(_zoom, _pan);
}

// ---- Painting ----

const TaleFlowchart::NodeText &TaleFlowchart::_nodeText(qsizetype index) {
  // Filled on first paint and cleared by _useIndex for each new layout. The title takes as many
  // lines as it needs, and the words are capped at taleFlowWordsLines and placed below the title
  // plus a gap.
  std::optional<NodeText> &cached = _nodeTexts[std::size_t(index)];
  if (!cached) {
    const TaleFlowNode &node = _layout.nodes[index];
    NodeText t;
    const double dpi = logicalDpiY();
    const double titleHeight = wrapLines(t.lines, flowchartBoxName(node.number, node.label, node.isEnd),
                                         taleFlowTitleStyle(_boxStyle), dpi, taleFlowTextWidth, 0,
                                         QPointF(taleFlowBoxPadding, taleFlowBoxPadding));
    // Recorded so _paintNode can switch from the title font to the words font at this line.
    const std::size_t titleLines = t.lines.size();
    if (!node.text.isEmpty())
      wrapLines(t.lines, node.text, taleFlowWordsStyle(_boxStyle), dpi, taleFlowTextWidth, taleFlowWordsLines,
                QPointF(taleFlowBoxPadding, taleFlowBoxPadding + titleHeight + taleFlowTitleGap));
    t.titleLines = titleLines;
    cached = std::move(t);
  }
  return *cached;
}

void TaleFlowchart::_paintNode(QPainter &painter, qsizetype index) {
  const TaleFlowNode &node = _layout.nodes[index];
  const NorvaneColorScheme &c = _theme.colorScheme;
  const bool marked = _marked.contains(node.number);
  // A marked box gets a 3-wide pen, secondary fill and onSecondary text.
  painter.setPen(QPen(c.primary, marked ? 3 : 1.5));
  painter.setBrush(marked ? c.secondary : c.surface);
  painter.drawRoundedRect(node.rect, 10, 10);
  const NodeText &text = _nodeText(index);
  const double dpi = logicalDpiY();
  painter.setPen(marked ? c.onSecondary : c.onSurface);
  painter.setFont(fontFor(taleFlowTitleStyle(_boxStyle), dpi));
  for (std::size_t i = 0; i < text.lines.size(); ++i) {
    if (i == text.titleLines)
      painter.setFont(fontFor(taleFlowWordsStyle(_boxStyle), dpi));
    painter.drawStaticText(node.rect.topLeft() + text.lines[i].second, text.lines[i].first);
  }
}

void TaleFlowchart::_paintEdges(QPainter &painter, const std::vector<int> &edges,
                                const QRectF &visible) const {
  // Only the segments in view go into the two sets (forward and back ways), and a segment
  // that several ways share is stroked once: long ways round the lane cost what shows.
  QList<QLineF> forward, back;
  // The key holds both ends and the direction and compares doubles exactly, so only identical
  // clipped pieces merge; a piece shared by a forward way and a back way is drawn in each colour.
  std::set<std::tuple<double, double, double, double, bool>> drawn;
  std::vector<std::tuple<QPointF, QPointF, QColor>> heads;
  for (const int k : edges) {
    const TaleFlowEdge &edge = _layout.edges[k];
    if (edge.points.size() < 2)
      continue;
    QList<QLineF> &lines = edge.isBack ? back : forward;
    for (qsizetype i = 0; i + 1 < edge.points.size(); ++i) {
      // Cut to the view: many ways on one course then draw the same short piece, once.
      const auto piece = clipped(edge.points[i], edge.points[i + 1], visible);
      if (!piece)
        continue;
      const auto [a, b] = *piece;
      if (drawn.insert({a.x(), a.y(), b.x(), b.y(), edge.isBack}).second)
        lines.append(QLineF(a, b));
    }
    // A head is drawn only when its tip is in view, pointing along the last segment.
    const QPointF tip = edge.points.last();
    if (visible.contains(tip))
      heads.emplace_back(edge.points[edge.points.size() - 2], tip,
                         edge.isBack ? _theme.colorScheme.secondary : _theme.colorScheme.primary);
  }
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(_theme.colorScheme.primary, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Line by line: one path of many crossing ways took the rasterizer far longer to fill.
  painter.drawLines(forward);
  painter.setPen(QPen(_theme.colorScheme.secondary, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawLines(back);
  // Arrow heads: 9 long and 10 wide, the tip on the target's side.
  painter.setPen(Qt::NoPen);
  for (const auto &[a, b, colour] : heads) {
    // A last segment under 1 unit long is skipped; it gives no usable direction.
    if (distance(a, b) < 1)
      continue;
    // u points toward the tip and n across it. The base lies 9 back and the corners ±5 along n,
    // giving a width of 10.
    const QPointF u = unitOf(a, b), n(-u.y(), u.x());
    const QPointF base = b - u * 9;
    const QPointF head[3] = {b, base + n * 5, base - n * 5};
    painter.setBrush(colour);
    painter.drawPolygon(head, 3);
  }
}

void TaleFlowchart::_paintChip(QPainter &painter, qsizetype index) {
  const TaleFlowEdge &edge = _layout.edges[index];
  // Only edges with both a position and a non-empty label get a chip.
  if (!edge.labelAt || !edge.label || edge.label->isEmpty())
    return;
  const QFont font = fontFor(_labelStyle, logicalDpiY());
  std::optional<QStaticText> &text = _chipTexts[std::size_t(index)];
  // The static text is cached per edge, while the font is rebuilt on each paint.
  if (!text)
    text = staticText(*edge.label, font);
  const QPointF at = *edge.labelAt;
  painter.setPen(QPen(edge.isBack ? _theme.colorScheme.secondary : _theme.colorScheme.primary, 1.25));
  painter.setBrush(_theme.colorScheme.surface);
  painter.drawRoundedRect(chipRect(at, edge.labelWidth, edge.labelHeight), 6, 6);
  painter.setPen(_labelStyle.color);
  painter.setFont(font);
  // Centres the font's height vertically in the chip's height.
  const double inset = (edge.labelHeight - QFontMetricsF(font).height()) / 2;
  painter.drawStaticText(at + QPointF(0, inset), *text);
}

void TaleFlowchart::paintEvent(QPaintEvent *event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), _theme.scaffoldBackground);
  painter.setRenderHint(QPainter::Antialiasing);
  const NorvaneColorScheme &c = _theme.colorScheme;
  if (_layingOut) {
    // Only the background: the progress mark stands in the drawing's place.
  } else if (_layout.nodes.isEmpty()) {
    painter.setPen(_labelStyle.color);
    painter.setFont(fontFor(_labelStyle, logicalDpiY()));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No pages yet."));
  } else {
    painter.save();
    // Translate then scale maps canvas × zoom + pan, matching toCanvas.
    painter.translate(_pan);
    painter.scale(_zoom, _zoom);
    // The exposed rect in canvas units, 1 pixel wider to take in its last row and column, then
    // grown by 4 so edges of items just outside it still paint.
    const QRectF visible = inflated(QRectF(toCanvas(event->rect().topLeft()),
                                           toCanvas(QPointF(event->rect().bottomRight()) + QPointF(1, 1))),
                                    4);
    // Only what lies in view, in drawing order: lines, then boxes, then chips.
    const int n = int(_layout.nodes.size()), e = int(_layout.edges.size());
    std::vector<int> nodes, edges, chips;
    _index.visitRect(visible, [&](int item) {
      (item < n ? nodes : item < n + e ? edges : chips).push_back(item);
      return false;
    });
    std::sort(nodes.begin(), nodes.end());
    std::sort(edges.begin(), edges.end());
    std::sort(chips.begin(), chips.end());
    for (int &k : edges)
      k -= n;
    _paintEdges(painter, edges, visible);
    for (const int i : nodes)
      _paintNode(painter, i);
    for (const int k : chips)
      _paintChip(painter, k - n - e);
    // The ring sits 5 units outside the current box and shows only while the widget has focus.
    if (_current && hasFocus()) {
      painter.setPen(QPen(c.tertiary, 3));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(inflated(_layout.nodes[*_current].rect, 5), 13, 13);
    }
    painter.restore();
  }
  // Drawn after restore, so it lies in view pixels around the whole widget, and only for keyboard
  // focus.
  if (hasFocus() && _keyboardFocus) {
    painter.setPen(QPen(c.primary, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
  }
}
