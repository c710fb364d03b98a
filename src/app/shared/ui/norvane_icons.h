#pragma once
// The app's icon set, drawn in code in one style (rounded strokes on a 24-unit grid, a few
// filled shapes), at any size and in any one colour. Screens take their icons from here
// so every screen looks alike; IconButton (icon_button.h) shows one as a flat button.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

enum class NorvaneIcon {
  back,             // arrow pointing left (title bar)
  close,            // a cross
  chevronRight,     // ">" at the end of a row
  arrowLeftCircle,  // "<" in a circle: previous
  arrowRightCircle, // ">" in a circle: next
  add,              // a plus
  sort,
  download,
  exportFile, // arrow out of a tray
  clone,
  copy,
  send,  // a paper plane
  trash, // delete
  dragHandle,
  play,
  replay,
  loop,
  stop,
  camera,
  videoLibrary, // a film frame in front of another: videos to pick from
  videoCamera,
  swap, // two arrows passing: replace
  note, // a musical note: a sound
  microphone,
  folder,
  folderOpen,
  document,
  check,
  checkCircle, // a filled circle with the check cut out
  wifi,
  link,
  qr,
  info, // the letter i in a circle
  help, // a question mark in a circle
  book,
  image,
  settings, // a gear
  creator,  // a note with lines and a pen
  reader,   // an eye
  addPhoto, // a picture with a plus: add a page
};

namespace NorvaneIcons {

// Every icon, in the order of the enumeration.
QList<NorvaneIcon> all();
// A short English name ("arrowLeftCircle"), for tests and logs.
QString name(NorvaneIcon icon);

// Draws icon into box (the 24-unit grid scaled to the box's smaller side, centred).
void paint(QPainter &painter, NorvaneIcon icon, const QRectF &box, const QColor &color);
// The icon at size by size device-independent pixels, for a device pixel ratio.
QPixmap pixmap(NorvaneIcon icon, const QColor &color, int size, qreal devicePixelRatio = 1.0);
// A QIcon holding the drawing at 1x and 2x.
QIcon icon(NorvaneIcon icon, const QColor &color, int size);

} // namespace NorvaneIcons
