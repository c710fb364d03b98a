#pragma once
// A small display-only colour square with rounded corners and a 1-pixel border.

#include <QColor>
#include <QWidget>

class ThemeSwatch : public QWidget {
  Q_OBJECT
public:
  explicit ThemeSwatch(QColor color, QColor borderColor, int size = 28, QWidget *parent = nullptr);

  QColor color() const { return _color; }
  QColor borderColor() const { return _borderColor; }
  int swatchSize() const { return _size; }

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QColor _color;
  QColor _borderColor;
  int _size;
};
