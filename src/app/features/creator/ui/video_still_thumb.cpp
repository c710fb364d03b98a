/*
 * Loads a page video's still and paints it over the widget's whole area. A Source coroutine
 * fetches the bytes, decodeStill turns them into an image, and the first load waits for the first
 * show. After that, setFields reloads when the tale, refresh count or video path changes. Each
 * load takes a new generation number, and only the newest one, on a widget that still exists, sets
 * the image and emits stillChanged.
 */
#include "features/creator/ui/video_still_thumb.h"

#include "features/tale/tale_store.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>

namespace {

Q_LOGGING_CATEGORY(lcVideoStill, "norvane.creator.still", QtWarningMsg)

// Decodes within the pixel budget; a null image for anything else.
QImage decodeStill(const QByteArray &bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The size comes from the header alone, so an image over the budget is refused before its pixels
  // are decoded.
  const QSize size = reader.size();
  if (!size.isValid() || qint64(size.width()) * size.height() > kImagePixelBudget)
    return QImage();
  return reader.read();
}

} // namespace

VideoFrameStill::Source VideoFrameStill::sourceOf(std::shared_ptr<TaleStore> store) {
  return
      [store = std::move(store)](QString taleId, TaleScene page) -> QCoro::Task<std::optional<QByteArray>> {
        auto asking = store->videoStill(std::move(taleId), std::move(page));
        co_return co_await std::move(asking);
      };
}

VideoFrameStill::VideoFrameStill(Source source, QString taleId, TaleScene page, int refresh, QWidget *parent)
    : QWidget(parent), _source(std::move(source)), _taleId(std::move(taleId)), _page(std::move(page)),
      _refresh(refresh) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void VideoFrameStill::setFields(QString taleId, TaleScene page, int refresh) {
  const bool reload = taleId != _taleId || refresh != _refresh || page.video != _page.video;
  _taleId = std::move(taleId);
  _page = std::move(page);
  _refresh = refresh;
  if (!reload)
    return;
  _still = QImage();
  update();
  // Before the first show nothing is fetched; showEvent later loads with the fields just stored.
  if (_shownOnce)
    _load();
}

void VideoFrameStill::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (_shownOnce)
    return;
  _shownOnce = true;
  _load();
}

QCoro::Task<> VideoFrameStill::_load() {
  QPointer<VideoFrameStill> self(this);
  const int generation = ++_generation;
  std::optional<QByteArray> bytes;
  try {
    auto asking = _source(_taleId, _page);
    bytes = co_await std::move(asking);
  } catch (const std::exception &e) {
    qCWarning(lcVideoStill) << "no still:" << e.what();
  }
  // A newer load or the widget's deletion during the await makes this result stale; the pointer is
  // checked first, so a deleted widget's generation is never read.
  if (!self || generation != _generation)
    co_return;
  // A throwing source leaves bytes empty, so the still is cleared rather than kept.
  _still = bytes ? decodeStill(*bytes) : QImage();
  update();
  Q_EMIT stillChanged();
}

void VideoFrameStill::paintEvent(QPaintEvent *) {
  if (_still.isNull())
    return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Covers the area: scaled to fill, centred, the overflow cut.
  const QSizeF scaled = QSizeF(_still.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
  const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                      scaled.height());
  p.setClipRect(rect());
  p.drawImage(target, _still);
}
