#include "features/home/ui/home_screen_icons.h"

#include "shared/ui/norvane_icons.h"

namespace HomeIcons {

QIcon creator(const QColor &color, int size) {
  return NorvaneIcons::icon(NorvaneIcon::creator, color, size);
}

QIcon reader(const QColor &color, int size) {
  return NorvaneIcons::icon(NorvaneIcon::reader, color, size);
}

QIcon info(const QColor &color, int size) {
  return NorvaneIcons::icon(NorvaneIcon::info, color, size);
}

QIcon settings(const QColor &color, int size) {
  return NorvaneIcons::icon(NorvaneIcon::settings, color, size);
}

} // namespace HomeIcons
