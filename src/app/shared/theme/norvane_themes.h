#pragma once
// The fixed table of tale themes and the lookup that turns any text into one of them.
// Pure: no widgets, colours are plain 0xAARRGGBB integers (QColor::fromRgba takes them).

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

struct TaleThemeDef {
  enum class Brightness { light, dark };

  QString id;   // stored in tales and preferences; case-sensitive
  QString name; // shown in pickers; the same text as id
  quint32 surface = 0;
  quint32 onSurface = 0;
  quint32 primary = 0;
  quint32 onPrimary = 0;
  quint32 accent = 0;
  Brightness brightness = Brightness::dark;

  // Black when the WCAG relative luminance of accent is over 0.45, else white.
  quint32 onAccent() const;

  // Comparison used by themesForPicker: ASCII-lower-cased names, code unit by code unit.
  // Negative, zero or positive.
  static int _themeNameOrder(const TaleThemeDef &a, const TaleThemeDef &b);

  bool operator==(const TaleThemeDef &) const = default;
};

// All 25 rows in table order.
const QList<TaleThemeDef> &allTaleThemes();

// Never fails: a missing, blank or unknown id (after trimming; case matters) gives "Norvane".
const TaleThemeDef &taleThemeById(const std::optional<QString> &id);

// The canonical stored form of a theme id.
QString resolveThemeId(const std::optional<QString> &id);

// The 25 themes in picker order; the list cannot be changed by callers.
const QList<TaleThemeDef> &themesForPicker(const std::optional<QString> &currentId);
