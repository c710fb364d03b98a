/*
 * Shows a page video's still through a VideoFrameStillLoader. The loader is given the tale, page
 * and refresh count, and its bytesChanged signal triggers a decode into an image that painting
 * then stretches to cover the widget. Showing the widget is passed on to the loader.
 */
#include "features/creator/ui/video_frame_still.h"

#include "features/tale/tale_store.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

VideoFrameStill::VideoFrameStill(std::shared_ptr<TaleStore> store, QString taleId, TaleScene page,
                                 int refresh, QWidget *parent)
    : VideoFrameStill(VideoFrameStillLoader::fromStore(std::move(store)), std::move(taleId), std::move(page),
                      refresh, parent) {}

VideoFrameStill::VideoFrameStill(VideoFrameStillLoader::Load load, QString taleId, TaleScene page,
                                 int refresh, QWidget *parent)
    : QWidget(parent), _loader(std::move(load)) {
  // Clicks and drags pass through to the widget beneath, such as the row holding the still.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  _loader.setFields(std::move(taleId), std::move(page), refresh);
  connect(&_loader, &VideoFrameStillLoader::bytesChanged, this, &VideoFrameStill::_decode);
}

void VideoFrameStill::setFields(QString taleId, TaleScene page, int refresh) {
  _loader.setFields(std::move(taleId), std::move(page), refresh);
}

void VideoFrameStill::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  _loader.show();
}

void VideoFrameStill::_decode() {
  // Cleared first, so bytes that are absent, too large or undecodable leave the area empty.
  _image = QImage();
  if (const auto &bytes = _loader.bytes()) {
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Stills come from our own caches, yet are still read within the pixel budget.
    if (size.isValid() && qint64(size.width()) * size.height() <= kImagePixelBudget)
      _image = reader.read();
  }
  update();
}

void VideoFrameStill::paintEvent(QPaintEvent *) {
  if (_image.isNull())
    return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Cover: scale to fill, centred, the overflow cut off.
  const QSizeF img = _image.size();
  // The larger of the two ratios makes the image fill both sides; a 200 by 100 image in a 64 by 64
  // area scales by 0.64 to 128 by 64, drawn from x -32.
  const double s = std::max(width() / img.width(), height() / img.height());
  const QSizeF drawn = img * s;
  const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(),
                      drawn.height());
  p.setClipRect(rect());
  p.drawImage(target, _image);
}
