#pragma once
// Draws the band with a page's line of words over its picture. The page stage paints it
// with its own painter; PictureLineView shows it as a widget laid over a stage.

#include "features/tale/picture_line.h"
#include "shared/theme/norvane_theme.h"

#include <QWidget>

class QPainter;

namespace PictureLineDrawing {
// Inner margins of the band around the words.
constexpr double kPadX = 12;
constexpr double kPadY = 8;
// The band's rectangle with its height from the wrapped words; empty when nothing draws.
QRectF band(const PictureLine &line);
void paint(QPainter &painter, const PictureLine &line, const NorvaneTheme &theme);
} // namespace PictureLineDrawing

class PictureLineView : public QWidget {
  Q_OBJECT
public:
  explicit PictureLineView(QWidget *parent = nullptr);
  // The stage size is this widget's size.
  void setLine(QString text, std::optional<QSizeF> mediaSize, bool atTop);
  PictureLine line() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString _text;
  std::optional<QSizeF> _mediaSize;
  bool _atTop = false;
};
