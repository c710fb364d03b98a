#pragma once
// Scroll areas for text: one that Home and End scroll too (the base class only knows the
// arrows and the page keys), and one as tall as its content, so a dialog or sheet can size
// itself and scroll only when its content does not fit.

#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

class KeyScrollArea : public QScrollArea {
public:
  using QScrollArea::QScrollArea;

protected:
  void keyPressEvent(QKeyEvent *event) override {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::ControlModifier) {
      if (event->key() == Qt::Key_Home) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        event->accept();
        return;
      }
      if (event->key() == Qt::Key_End) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        event->accept();
        return;
      }
    }
    QScrollArea::keyPressEvent(event);
  }
};

class FitScrollArea : public KeyScrollArea {
public:
  explicit FitScrollArea(QWidget *parent = nullptr) : KeyScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumHeight(0);
    // Its text is reached with the keyboard only when it scrolls.
    setFocusPolicy(Qt::NoFocus);
  }
  bool hasHeightForWidth() const override { return widget() != nullptr; }
  int heightForWidth(int width) const override {
    return widget() && widget()->layout() ? widget()->layout()->totalHeightForWidth(width) : 0;
  }
  QSize sizeHint() const override { return QSize(width(), heightForWidth(qMax(width(), 200))); }
  QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Content that grows or shrinks changes the height this area asks for: the dialog
    // around it hears of it and sizes itself again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
      updateGeometry();
    return KeyScrollArea::eventFilter(watched, event);
  }
  void resizeEvent(QResizeEvent *event) override {
    KeyScrollArea::resizeEvent(event);
    // A text that does not fit can be scrolled from the keyboard too.
    const bool scrolls = widget() && widget()->height() > viewport()->height();
    setFocusPolicy(scrolls ? Qt::StrongFocus : Qt::NoFocus);
  }
};
