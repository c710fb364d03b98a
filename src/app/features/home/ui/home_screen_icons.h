#pragma once
// The home screen's small icons, drawn in one colour at a pixel size. They come from the
// app's icon set (shared/ui/norvane_icons.h); new code uses that directly.

#include <QColor>
#include <QIcon>

namespace HomeIcons {
QIcon creator(const QColor &color, int size); // a note with lines and a pen
QIcon reader(const QColor &color, int size);  // an eye
QIcon info(const QColor &color, int size);
QIcon settings(const QColor &color, int size); // a gear
} // namespace HomeIcons
