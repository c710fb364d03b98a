#pragma once
// Which still a page's video thumbnail shows. Loads when first shown and whenever the tale
// id, the refresh counter or the page's video path changes; only the newest load is
// applied, and only while the view is still there. ui/video_frame_still draws it.

#include "features/tale/tale.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class TaleStore;

class VideoFrameStillLoader : public QObject {
  Q_OBJECT
public:
  using Load = std::function<QCoro::Task<std::optional<QByteArray>>(QString taleId, TaleScene page)>;

  // load: where stills come from (the store's videoStill).
  explicit VideoFrameStillLoader(Load load, QObject *parent = nullptr);
  static Load fromStore(std::shared_ptr<TaleStore> store);

  // New fields; loads again when shown and the still they name differs.
  void setFields(QString taleId, TaleScene page, int refresh = 0);
  // The view is first shown: the first load starts.
  void show();

  const std::optional<QByteArray> &bytes() const { return _bytes; }
  int generation() const { return _generation; }

signals:
  void bytesChanged();

private:
  QCoro::Task<> _load();

  Load _loadStill;
  QString _taleId;
  TaleScene _page;
  int _refresh = 0;
  bool _shown = false;
  std::optional<QByteArray> _bytes;
  int _generation = 0;
};
