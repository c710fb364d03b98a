#include "features/home/ui/home_picture.h"

#include <QFuture>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>
#include <optional>

namespace {
struct Ahead {
  QString source;
  int height = 0;
  qreal ratio = 0;
  QFuture<QImage> image;
};
// At most one decode ahead: the home screen's picture, for the window the app starts in.
std::optional<Ahead> &ahead() {
  static std::optional<Ahead> kept;
  return kept;
}
} // namespace

void HomePicture::decodeAhead(const QString &source, int height, qreal ratio) {
  ahead() =
      Ahead{source, height, ratio,
            QtConcurrent::run([source, height, ratio] { return decodeAtHeight(source, height, ratio); })};
}

HomePicture::HomePicture(const QString &source, int height, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("HomePicture"));
  const qreal ratio = devicePixelRatioF();
  std::optional<Ahead> &early = ahead();
  if (early && early->source == source && early->height == height && early->ratio == ratio) {
    _image = early->image.result();
    early.reset();
  } else {
    _image = decodeAtHeight(source, height, ratio);
  }
  setFixedHeight(height);
  setMinimumWidth(0);
  // As wide as the column gives, whatever the picture's width: it is fitted, not cropped.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QImage HomePicture::decodeAtHeight(const QString &source, int height, qreal ratio) {
  QImageReader reader(source);
  const QSize full = reader.size();
  const int deviceHeight = qRound(height * ratio);
  if (full.isEmpty() || deviceHeight <= 0)
    return {};
  // Decoding at the shown size lets the decoder skip most of the work (a JPEG is reduced
  // while it is decoded); decoding whole and then scaling costs many times more.
  const QSize target = full.scaled(QSize(std::numeric_limits<int>::max(), deviceHeight), Qt::KeepAspectRatio);
  if (target != full)
    reader.setScaledSize(target);
  QImage image = reader.read();
  if (image.isNull())
    return {};
  image.setDevicePixelRatio(ratio);
  return image;
}

QRect HomePicture::shownRect() const {
  if (_image.isNull())
    return {};
  const QSize natural = _image.deviceIndependentSize().toSize();
  // Never larger than decoded; smaller, whole, where the row is narrower.
  QSize fitted = natural;
  if (fitted.width() > width() || fitted.height() > height())
    fitted = natural.scaled(size(), Qt::KeepAspectRatio);
  if (fitted.isEmpty())
    return {};
  return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void HomePicture::paintEvent(QPaintEvent *) {
  const QRect target = shownRect();
  if (target.isEmpty())
    return;
  const qreal ratio = _image.devicePixelRatio();
  const QSize device = (QSizeF(target.size()) * ratio).toSize();
  if (_shown.size() != device) {
    // Made once per size: a window being resized repaints far more often than it changes
    // the picture's width.
    _shown = QPixmap::fromImage(device == _image.size()
                                    ? _image
                                    : _image.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    _shown.setDevicePixelRatio(ratio);
  }
  QPainter painter(this);
  painter.drawPixmap(target.topLeft(), _shown);
}
