#pragma once
// The app's looks as plain values: the warm dark look of the app itself, and one look per
// tale theme. Widgets take them through the ui layer (palette + style sheet); this unit
// has no widgets so the values can be checked without a window.

#include <QColor>
#include <QString>
#include <optional>

struct TaleThemeDef;

// Colour roles of a look. Roles that a look does not set itself come from the tonal
// palette of its seed colour.
struct NorvaneColorScheme {
  bool isDark = true;
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor background, onBackground;
  QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
  QColor outline, outlineVariant, shadow, scrim;
  QColor inverseSurface, onInverseSurface, inversePrimary;

  bool operator==(const NorvaneColorScheme &) const = default;
};

// One text style: family, pixel size, weight (100..900), line height as a factor of the
// size, colour.
struct NorvaneTextStyle {
  QString family;
  double size = 14;
  int weight = 400;
  double height = 1.2;
  QColor color;
  bool italic = false;

  NorvaneTextStyle withWeight(int w) const {
    NorvaneTextStyle s = *this;
    s.weight = w;
    return s;
  }
  NorvaneTextStyle withHeight(double h) const {
    NorvaneTextStyle s = *this;
    s.height = h;
    return s;
  }
  NorvaneTextStyle withColor(QColor c) const {
    NorvaneTextStyle s = *this;
    s.color = c;
    return s;
  }
  bool operator==(const NorvaneTextStyle &) const = default;
};

// The fifteen styles of the type scale.
struct NorvaneTextTheme {
  NorvaneTextStyle displayLarge, displayMedium, displaySmall;
  NorvaneTextStyle headlineLarge, headlineMedium, headlineSmall;
  NorvaneTextStyle titleLarge, titleMedium, titleSmall;
  NorvaneTextStyle bodyLarge, bodyMedium, bodySmall;
  NorvaneTextStyle labelLarge, labelMedium, labelSmall;

  bool operator==(const NorvaneTextTheme &) const = default;
};

struct NorvaneButtonStyle {
  QColor background; // invalid: transparent
  QColor foreground;
  QColor borderColor; // invalid: no border
  double borderWidth = 0;
  int minHeight = 56;
  bool fullWidth = true;
  double radius = 12;
  NorvaneTextStyle text;

  bool operator==(const NorvaneButtonStyle &) const = default;
};

struct NorvaneCardStyle {
  QColor color;
  double elevation = 0;
  int margin = 0;
  double radius = 12;

  bool operator==(const NorvaneCardStyle &) const = default;
};

struct NorvaneFieldStyle {
  QColor labelColor;
  QColor hintColor;
  QColor borderColor;
  QColor focusedBorderColor;
  double borderWidth = 1;
  double focusedBorderWidth = 1;
  bool labelFloatsOnFocusOrContent = true;

  bool operator==(const NorvaneFieldStyle &) const = default;
};

struct NorvaneTitleBarStyle {
  QColor background;
  QColor foreground;
  double elevation = 0;
  bool centerTitle = true;

  bool operator==(const NorvaneTitleBarStyle &) const = default;
};

// A complete look. Built anew on every call; two builds of the same look compare equal.
struct NorvaneTheme {
  bool isDark = true;
  QColor scaffoldBackground;
  NorvaneColorScheme colorScheme;
  NorvaneTextTheme textTheme;
  NorvaneTitleBarStyle titleBar;
  NorvaneCardStyle card;
  NorvaneButtonStyle filledButton;
  NorvaneButtonStyle outlinedButton;
  NorvaneFieldStyle field;

  // On-surface colour for secondary texts and icons (onSurfaceVariant).
  QColor mutedOnSurface() const { return colorScheme.onSurfaceVariant; }

  bool operator==(const NorvaneTheme &) const = default;

  // The app's own warm dark look (home, help and screens not tied to a tale).
  static NorvaneTheme dark();
  // The look of the tale theme that taleThemeById gives for id.
  static NorvaneTheme forId(const std::optional<QString> &id);
  // Family name of the registered Atkinson Hyperlegible regular face.
  static QString fontFamily();
  // Records the family name the font loader registered (called by the loader).
  static void setFontFamily(const QString &family);
  // The default type scale for a brightness, every style in fontFamily().
  static NorvaneTextTheme _textTheme(bool dark = true);

  // Seed-generated scheme: tonal palettes from the seed, roles of the standard light or
  // dark mapping.
  static NorvaneColorScheme schemeFromSeed(QColor seed, bool dark);

private:
  static NorvaneTheme _fromRow(const TaleThemeDef &row);
};
