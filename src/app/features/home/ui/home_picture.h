#pragma once
// The home picture in its row of a fixed height. It is decoded once, straight at the
// size it is shown at, and in a row narrower than the picture it is scaled down to fit,
// whole and centred, never cropped.

#include <QImage>
#include <QPixmap>
#include <QWidget>

class HomePicture : public QWidget {
public:
  // source: an image file or resource; height: the row's height in logical pixels.
  HomePicture(const QString &source, int height, QWidget *parent = nullptr);

  // Where the picture is drawn inside the row; empty when it could not be read.
  QRect shownRect() const;

  // The image at source decoded at height (logical pixels, times ratio device pixels),
  // keeping its proportions; null when it cannot be read.
  static QImage decodeAtHeight(const QString &source, int height, qreal ratio);

  // Starts decoding source for a row of that height on a worker, so that a picture made
  // later with the same source, height and density takes the result instead of decoding
  // it then (waiting for it if it is not done yet).
  static void decodeAhead(const QString &source, int height, qreal ratio);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QImage _image;  // as high as the row
  QPixmap _shown; // _image at the size last drawn
};
