#pragma once
// The flowchart of a tale as one painted, pannable and zoomable view. Lays the tale out
// when it is given (a big tale on a worker, a progress mark showing meanwhile), paints
// only what is in view (boxes, lines and chips found through a grid), and reports a tapped
// box. It opens with the drawing's top-left corner at its own. Mouse drag and wheel,
// touchpad pinch, and the keyboard (arrows pan, + and - zoom, Tab walks the boxes, Enter
// opens one) all work.

#include "features/creator/flowchart/flow_geometry.h"
#include "features/creator/flowchart/tale_flowchart.h"
#include "shared/theme/norvane_theme.h"

#include <QCoroTask>
#include <QSet>
#include <QStaticText>
#include <QWidget>

#include <optional>
#include <vector>

class QGestureEvent;
class Spinner;

class TaleFlowchart : public QWidget {
  Q_OBJECT
public:
  static constexpr double minZoom = 0.35;
  static constexpr double maxZoom = 3.0;
  // How far beyond each edge of the drawing the user can pan, in drawing units.
  static constexpr double boundaryMargin = 120;

  explicit TaleFlowchart(QWidget *parent = nullptr);

  // Colours and text styles; the boxes are measured in these styles, so the tale is laid
  // out again.
  void setTheme(const NorvaneTheme &theme);
  // Lays the tale out; the pages that the notes name are drawn highlighted.
  void setTale(const Tale &tale, const QStringList &notes, bool vertical);
  // The same, laid out on a worker from a copy of the tale so the window stays responsive;
  // until the drawing is ready a progress mark stands in its place. Ends when the drawing
  // is shown, or at once when the view went away or a later tale took its place.
  QCoro::Task<> showTale(Tale tale, QStringList notes, bool vertical);
  // A tale is being laid out on a worker.
  bool isLayingOut() const { return _layingOut; }

  const TaleFlowLayout &flowLayout() const { return _layout; }
  const QSet<int> &marked() const { return _marked; }
  double zoom() const { return _zoom; }
  QPointF pan() const { return _pan; }
  // Scale and the drawing's offset in the view, kept inside the allowed range.
  void setView(double zoom, QPointF pan);
  QPointF toCanvas(QPointF viewPoint) const;
  // The box that keyboard focus is on (an index into the layout's nodes), if any.
  std::optional<qsizetype> currentBox() const { return _current; }

signals:
  // The 1-based page number of a tapped (or Enter-pressed) box, and its page id.
  void pageTapped(int number, const QString &pageId);

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  bool focusNextPrevChild(bool next) override;

private:
  struct NodeText {
    std::vector<std::pair<QStaticText, QPointF>> lines; // offsets from the box's top-left
    std::size_t titleLines = 0;                         // the title's lines come first
  };

  void _relayout();
  QCoro::Task<> _layOutInBackground();
  // With the index made elsewhere (on a worker) or, without it, made here.
  void _show(TaleFlowLayout layout, std::optional<taleflow::FlowGrid> index = std::nullopt);
  void _setLayingOut(bool laying);
  void _buildIndex();
  void _useIndex(taleflow::FlowGrid index);
  void _zoomAround(double factor, QPointF viewPoint);
  void _gesture(QGestureEvent *event);
  void _tap(qsizetype node);
  void _showBox(qsizetype node);
  void _paintNode(QPainter &painter, qsizetype index);
  void _paintEdges(QPainter &painter, const std::vector<int> &edges, const QRectF &visible) const;
  void _paintChip(QPainter &painter, qsizetype index);
  const NodeText &_nodeText(qsizetype index);

  Tale _tale;
  QStringList _notes;
  bool _vertical = false;
  NorvaneTheme _theme;
  NorvaneTextStyle _boxStyle, _labelStyle;
  TaleFlowLayout _layout;
  QSet<int> _marked;
  // Counts layouts asked for: a worker's drawing is shown only if no later one was asked.
  quint64 _generation = 0;
  bool _layingOut = false;
  Spinner *_progress = nullptr;
  // The first drawing opens at the top-left; later ones keep the user's view.
  bool _placed = false;

  // Items 0..n-1 are nodes, n..n+e-1 edges, then chips.
  taleflow::FlowGrid _index{256};
  std::vector<std::optional<NodeText>> _nodeTexts;
  std::vector<std::optional<QStaticText>> _chipTexts;

  double _zoom = 1;
  QPointF _pan{0, 0};
  std::optional<QPointF> _pressAt;
  QPointF _lastDrag;
  bool _dragging = false;
  std::optional<qsizetype> _current;
  bool _keyboardFocus = false;
};
