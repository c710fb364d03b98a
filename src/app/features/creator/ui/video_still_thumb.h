#pragma once
// A video's first picture as a small view: the still the store keeps for the page's video,
// covering the view's area; empty until it has come. Only the newest request is applied,
// so a row reused for another page never shows the previous page's still.

#include "features/tale/tale.h"

#include <QCoroTask>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class TaleStore;

class VideoFrameStill : public QWidget {
  Q_OBJECT
public:
  // Gives the still of a page's video (none when there is none).
  using Source = std::function<QCoro::Task<std::optional<QByteArray>>(QString taleId, TaleScene page)>;
  static Source sourceOf(std::shared_ptr<TaleStore> store);

  VideoFrameStill(Source source, QString taleId, TaleScene page, int refresh = 0, QWidget *parent = nullptr);

  // New fields; the still is cleared and asked again when the tale, the refresh count or
  // the page's video path changed.
  void setFields(QString taleId, TaleScene page, int refresh);
  bool hasStill() const { return !_still.isNull(); }
  QImage still() const { return _still; }
  int generation() const { return _generation; }

Q_SIGNALS:
  void stillChanged();

protected:
  void showEvent(QShowEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  QCoro::Task<> _load();

  Source _source;
  QString _taleId;
  TaleScene _page;
  int _refresh = 0;
  QImage _still;
  int _generation = 0;
  bool _shownOnce = false;
};
