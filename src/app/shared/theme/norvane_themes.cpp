/*
 * Holds a fixed table of 25 tale themes and resolves any optional id text to one row of it. Each
 * row is built once by row(), which stamps full opacity on every colour and uses the id as the
 * display name. A hash from id to row position is built lazily from that table and serves lookups;
 * an id that is missing, blank or unknown falls back to the row with id "Norvane". The picker list
 * is a copy of the table, sorted once by ASCII-case-folded name and kept for the life of the
 * process.
 */
#include "shared/theme/norvane_themes.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace {

// Sets the alpha byte to 0xFF and keeps the RGB bits, e.g. 0x1A1C1E becomes 0xFF1A1C1E.
constexpr quint32 opaque(quint32 rgb) {
  return 0xFF000000u | rgb;
}

// The same Latin-1 text fills both id and name, so renaming a row also changes the stored id that
// tales and preferences refer to.
TaleThemeDef row(const char *id, quint32 surface, quint32 onSurface, quint32 primary, quint32 onPrimary,
                 quint32 accent, TaleThemeDef::Brightness brightness = TaleThemeDef::Brightness::dark) {
  const QString name = QString::fromLatin1(id);
  return TaleThemeDef{
      name,           name,      opaque(surface), opaque(onSurface), opaque(primary), opaque(onPrimary),
      opaque(accent), brightness};
}

// Row order here is the order of allTaleThemes() and the positions stored in the id index; the
// picker sorts its own copy.
QList<TaleThemeDef> buildTable() {
  using B = TaleThemeDef::Brightness;
  return {
      row("Banana", 0x000000, 0xFFFFFF, 0xFFF58C, 0x000000, 0xFFD070),
      row("BlueChrome", 0x000000, 0xFFFFFF, 0x4090F0, 0xFFFFFF, 0xFEA000),
      row("BlueGlow", 0x000000, 0xFFFFFF, 0x64C8FF, 0x000000, 0xFFFF00),
      row("BubbleGum", 0x000000, 0xFFFFFF, 0xFFBEC4, 0x000000, 0xFF69B4),
      row("BumbleBee", 0x000000, 0xFFFFFF, 0xFFEB50, 0x000000, 0xF9A825),
      row("CamoDesert", 0x000000, 0xFFFFFF, 0xF5E1AA, 0x000000, 0xD4A017),
      row("CamoMultiCam", 0x000000, 0xFFFFFF, 0xE6D2A0, 0x000000, 0x87A05F),
      row("CamoSnow", 0x000000, 0xFFFFFF, 0xF5FAFF, 0x000000, 0x3C5A78),
      row("CamoUrbanGray", 0x000000, 0xFFFFFF, 0xC8D2DA, 0x000000, 0x7D7F85),
      row("CamoWoodland_M81", 0x000000, 0xFFFFFF, 0xAAC878, 0x000000, 0xA06040),
      row("Christmas", 0x000000, 0xFFFFFF, 0x00DC46, 0x000000, 0xFF3232),
      row("CrimsonChrome", 0x000000, 0xFFFFFF, 0xC8143C, 0xFFFFFF, 0xFEA000),
      row("Dark", 0x1A1C1E, 0xE2E2E6, 0x5B7C99, 0xFFFFFF, 0x8BA3B8),
      row("DarkChrome", 0x000000, 0xF0F0F0, 0xD2D2D2, 0x000000, 0xFFBE46),
      row("DeepPurple", 0x000000, 0xFFFFFF, 0xD2BEFF, 0x000000, 0x8E44AD),
      row("Easter", 0x000000, 0xFFFFFF, 0xFFE6D2, 0x000000, 0xFFB4DC),
      row("Halloween", 0x000000, 0xFFFFFF, 0xFF6400, 0x000000, 0x50FF50),
      row("HighContrast", 0x000000, 0xFFFFFF, 0xFFFF00, 0x000000, 0xFFEE00),
      row("Light", 0xF7F9FB, 0x1A1C1E, 0x5B7C99, 0xFFFFFF, 0x3D5A73, B::light),
      row("MatrixGreen", 0x000000, 0xFFFFFF, 0x00DC46, 0x000000, 0x00CC66),
      row("Norvane", 0x1A120B, 0xF3E6D0, 0xE07A3D, 0x1A120B, 0x5C4636),
      row("OceanBlue", 0x000000, 0xFFFFFF, 0x46C8DC, 0x000000, 0x0088CC),
      row("OrangeGlow", 0x000000, 0xFFFFFF, 0xFF8C00, 0x000000, 0xFFFF00),
      row("RedGlow", 0x000000, 0xFFFFFF, 0xFF3C64, 0xFFFFFF, 0xFFFF00),
      row("Sunset", 0x000000, 0xFFFFFF, 0xFF783C, 0x000000, 0xFFD700),
  };
}

// Built once, kept for the life of the process.
const QHash<QString, qsizetype> &themeIndexById() {
  // Each id maps to its position in the table. With a repeated id, QHash::insert would keep the
  // later position.
  static const QHash<QString, qsizetype> index = [] {
    QHash<QString, qsizetype> map;
    const auto &table = allTaleThemes();
    for (qsizetype i = 0; i < table.size(); ++i)
      map.insert(table[i].id, i);
    return map;
  }();
  return index;
}

// Converts one 8-bit channel, taken from the low byte, to linear light with the sRGB curve, e.g.
// 0xFF gives 1.0 and 0x00 gives 0.0.
double linearChannel(quint32 value) {
  const double c = double(value & 0xFF) / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Folds only A to Z by adding 32, e.g. 'B' (0x42) becomes 'b' (0x62); other code units, accented
// letters included, are left unchanged.
char16_t asciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

} // namespace

// Shifting by 16 and 8 moves the red and green bytes into the low byte that linearChannel reads.
// For an accent of 0xFFFFFF00, red and green give 1.0 and blue gives 0, so luminance is 0.2126 +
// 0.7152 = 0.9278 and the text colour is black.
quint32 TaleThemeDef::onAccent() const {
  const double luminance = 0.2126 * linearChannel(accent >> 16) + 0.7152 * linearChannel(accent >> 8) +
                           0.0722 * linearChannel(accent);
  // A NaN compares false and so gives white.
  return luminance > 0.45 ? 0xFF000000u : 0xFFFFFFFFu;
}

// "BlueChrome" against "BlueGlow" first differs at index 4, 'c' below 'g', giving -1. "Dark"
// against "DarkChrome" matches over all four units, so the shorter name sorts first.
int TaleThemeDef::_themeNameOrder(const TaleThemeDef &a, const TaleThemeDef &b) {
  const QString &x = a.name;
  const QString &y = b.name;
  const qsizetype n = std::min(x.size(), y.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t cx = asciiLower(x[i].unicode());
    const char16_t cy = asciiLower(y[i].unicode());
    if (cx != cy)
      return cx < cy ? -1 : 1;
  }
  if (x.size() == y.size())
    return 0;
  return x.size() < y.size() ? -1 : 1;
}

const QList<TaleThemeDef> &allTaleThemes() {
  static const QList<TaleThemeDef> table = buildTable();
  return table;
}

// Trimming comes before lookup, so " Dark " finds the "Dark" row, but "dark" falls back because
// keys are case-sensitive. Blank text skips the hash lookup altogether.
const TaleThemeDef &taleThemeById(const std::optional<QString> &id) {
  const auto &table = allTaleThemes();
  const auto &index = themeIndexById();
  const QString trimmed = id.value_or(QString()).trimmed();
  const auto found = trimmed.isEmpty() ? index.constEnd() : index.constFind(trimmed);
  if (found != index.constEnd())
    return table[*found];
  // If "Norvane" were absent, value() would return 0 and the first row would be used.
  return table[index.value(QStringLiteral("Norvane"))];
}

QString resolveThemeId(const std::optional<QString> &id) {
  return taleThemeById(id).id;
}

// The sorted copy is built on the first call and shared by every later call. stable_sort keeps
// table order for names that compare equal.
const QList<TaleThemeDef> &themesForPicker(const std::optional<QString> &) {
  // The order does not depend on the current id: every id resolves to one of these rows.
  static const QList<TaleThemeDef> sorted = [] {
    QList<TaleThemeDef> rows = allTaleThemes();
    std::stable_sort(rows.begin(), rows.end(), [](const TaleThemeDef &a, const TaleThemeDef &b) {
      return TaleThemeDef::_themeNameOrder(a, b) < 0;
    });
    return rows;
  }();
  return sorted;
}
