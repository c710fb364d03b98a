/*
 * Reads and writes the device's default theme id in the shared preferences, passing it through
 * resolveThemeId both ways so only a resolved id is stored or returned.
 */
#include "features/reader/reader_interface_theme.h"

#include "shared/platform/preferences.h"
#include "shared/theme/norvane_themes.h"

namespace {
const QString preferenceKey = QStringLiteral("reader_interface_theme");
}

QCoro::Task<QString> ReaderInterfaceTheme::load() {
  co_return resolveThemeId(Preferences::instance().getString(preferenceKey));
}

QCoro::Task<void> ReaderInterfaceTheme::save(QString themeId) {
  Preferences::instance().setString(preferenceKey, resolveThemeId(themeId));
  co_return;
}
