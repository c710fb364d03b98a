/*
 * Fetches the still image for a page's video through an injected coroutine loader and publishes it
 * with bytesChanged. show starts the first fetch, and setFields starts another once shown and the
 * named still differs. Each fetch takes a new generation number before it awaits, and only a fetch
 * whose number is still current writes _bytes.
 */
#include "features/creator/video_frame_still.h"

#include "features/tale/tale_store.h"

#include <QDebug>
#include <QPointer>

#include <exception>

VideoFrameStillLoader::VideoFrameStillLoader(Load load, QObject *parent)
    : QObject(parent), _loadStill(std::move(load)) {}

VideoFrameStillLoader::Load VideoFrameStillLoader::fromStore(std::shared_ptr<TaleStore> store) {
  return [store](QString taleId, TaleScene page) -> QCoro::Task<std::optional<QByteArray>> {
    auto still = store->videoStill(std::move(taleId), std::move(page));
    co_return co_await std::move(still);
  };
}

void VideoFrameStillLoader::setFields(QString taleId, TaleScene page, int refresh) {
  // Only the page's video path is compared, so edits to other page fields keep the current still
  // without a refetch.
  const bool differs = taleId != _taleId || refresh != _refresh || page.video != _page.video;
  _taleId = std::move(taleId);
  _page = std::move(page);
  _refresh = refresh;
  if (!_shown || !differs)
    return;
  // Dropping the old still first keeps the previous video's frame from showing while the new one
  // loads.
  if (_bytes) {
    _bytes.reset();
    emit bytesChanged();
  }
  auto load = _load();
  Q_UNUSED(load);
}

void VideoFrameStillLoader::show() {
  if (_shown)
    return;
  _shown = true;
  auto load = _load();
  Q_UNUSED(load);
}

QCoro::Task<> VideoFrameStillLoader::_load() {
  QPointer<VideoFrameStillLoader> self(this);
  const int g = ++_generation;
  std::optional<QByteArray> bytes;
  try {
    auto still = _loadStill(_taleId, _page);
    bytes = co_await std::move(still);
  } catch (const std::exception &e) {
    // A failed load is only logged. bytes stays nullopt and, if this fetch is still the newest,
    // replaces any earlier still below.
    qWarning().noquote() << "No video still:" << e.what();
  }
  if (!self || _generation != g)
    co_return; // overtaken by a newer load, or the view is gone
  _bytes = std::move(bytes);
  emit bytesChanged();
}
