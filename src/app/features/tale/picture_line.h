#pragma once
// Where the band with a page's line of words goes: along the top or bottom edge of the
// picture as it is fitted into the stage. The drawing is in ui/picture_line.

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

struct PictureLine {
  QString text;                     // the page's words
  QSizeF stageSize;                 // the stage the picture is fitted into
  std::optional<QSizeF> mediaSize;  // the picture's own size, when known
  bool atTop = false;               // the page's lineAtTop

  // False for blank words or a stage without area: no band at all.
  bool draws() const;
  // The picture as fitted into the stage (aspect kept, centred), or the whole stage when
  // the picture's size is unknown.
  static QRectF _pictureRect(const QSizeF &stage, const std::optional<QSizeF> &media);
  // The band for a given height: as wide as the picture, on its top or bottom edge.
  QRectF bandRect(double bandHeight) const;
};
