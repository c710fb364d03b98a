#pragma once
// A dark layer over a screen's body while work runs that the body must not be touched
// during ("Saving", "Leaving", "Cloning"): the theme's scrim colour at 45 %, a centred
// spinner and, 12 below it, an optional text in the on-surface colour. While shown it
// takes every click, wheel turn and key (Escape still reaches the screen, whose back
// action decides), keeps the keyboard focus on itself and gives it back when hidden.
// It follows the size of the widget it covers.

#include <QPointer>
#include <QWidget>

class QLabel;
class Spinner;

class BusyCover : public QWidget {
  Q_OBJECT
public:
  // covered: the body to lie over; the cover starts hidden.
  explicit BusyCover(QWidget *covered);

  void setText(const QString &text);
  QString text() const;
  // Shows with a text (empty: the spinner alone) or hides.
  void setBusy(bool busy, const QString &text = {});
  bool isBusy() const { return isVisible(); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool focusNextPrevChild(bool next) override;

private:
  QLabel *_label = nullptr;
  Spinner *_spinner = nullptr;
  QPointer<QWidget> _previousFocus;
  QColor _scrim;
};
