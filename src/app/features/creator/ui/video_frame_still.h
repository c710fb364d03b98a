#pragma once
// A page video's still, covering its area; an empty area while there is none.

#include "features/creator/video_frame_still.h"

#include <QImage>
#include <QWidget>

class VideoFrameStill : public QWidget {
  Q_OBJECT
public:
  VideoFrameStill(std::shared_ptr<TaleStore> store, QString taleId, TaleScene page, int refresh = 0,
                  QWidget *parent = nullptr);
  // Tests hand in their own source of stills.
  VideoFrameStill(VideoFrameStillLoader::Load load, QString taleId, TaleScene page, int refresh = 0,
                  QWidget *parent = nullptr);

  void setFields(QString taleId, TaleScene page, int refresh = 0);
  VideoFrameStillLoader &loader() { return _loader; }
  bool hasStill() const { return !_image.isNull(); }

protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void _decode();

  VideoFrameStillLoader _loader;
  QImage _image;
};
