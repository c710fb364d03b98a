#pragma once
// The one progress indicator for waits without a known end: a turning arc in the theme's
// primary colour (or a colour of its own). It only turns while it is shown.

#include <QColor>
#include <QTimer>
#include <QWidget>

class Spinner : public QWidget {
  Q_OBJECT
public:
  // side: the square the spinner takes (40 unless given; 24 for a small one in a row).
  explicit Spinner(QWidget *parent = nullptr, int side = 40);

  void setColor(const QColor &color);
  QColor color() const { return _color; }
  // Degrees the arc has turned (tests: it moves while shown, stands while hidden).
  int angle() const { return _angle; }
  bool isTurning() const { return _timer.isActive(); }

protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  QColor _themeColor;
  QTimer _timer;
  QColor _color;
  int _angle = 0;
};
