/*
 * Builds the app's looks as plain values. A tale look starts from a seed colour: lchOf takes the
 * seed's CIELAB hue and chroma, and schemeFromSeed derives six hue/chroma palettes from it. tone
 * then picks each role at a fixed lightness, lowering the chroma until the colour fits sRGB, and
 * _fromRow overwrites the roles the tale row names. Text styles come from _textTheme and take the
 * registered family, which is shared behind a mutex. forId caches finished looks per thread, keyed
 * by theme id and family.
 */
#include "shared/theme/norvane_theme.h"

#include "shared/theme/norvane_themes.h"

#include <QHash>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// Guards registeredFamily for both the reader and the setter.
std::mutex familyMutex;
QString registeredFamily = QStringLiteral("Atkinson Hyperlegible");

QColor rgb(quint32 value) {
  // Only the low 24 bits are used and alpha is forced to opaque, so the value's top byte never
  // matters.
  return QColor::fromRgb(QRgb(0xFF000000u | (value & 0xFFFFFFu)));
}

// Tonal palettes are built in CIELAB (D65): a tone is L*, a palette keeps one hue and
// one chroma and lowers the chroma where a tone would leave the sRGB gamut.
struct Lch {
  double hue = 0;    // degrees
  double chroma = 0; // CIELAB chroma
};

double labToLinear(double t) {
  const double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
  const double t3 = t * t * t;
  return t3 > e ? t3 : (116.0 * t - 16.0) / k;
}

double linearToSrgb(double c) {
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}
double srgbToLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// sRGB channels in 0..1 (unclamped) for a CIELAB colour.
void labToRgb(double l, double a, double b, double out[3]) {
  const double fy = (l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
  const double k = 24389.0 / 27.0;
  const double x = 0.95047 * labToLinear(fx);
  // Y uses the same split as labToLinear, expressed on L*: 8 is the lightness where the cube and
  // linear segments meet.
  const double y = 1.0 * (l > 8.0 ? fy * fy * fy : l / k);
  const double z = 1.08883 * labToLinear(fz);
  // Linear XYZ goes to linear sRGB through the standard matrix. The results stay unclamped so that
  // inGamut can tell when a colour is out of gamut.
  const double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
  const double g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
  const double bl = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
  out[0] = linearToSrgb(r);
  out[1] = linearToSrgb(g);
  out[2] = linearToSrgb(bl);
}

Lch lchOf(const QColor &c) {
  const double r = srgbToLinear(c.redF()), g = srgbToLinear(c.greenF()), b = srgbToLinear(c.blueF());
  // x and z are divided by the white point so that f() sees values relative to white; y needs no
  // division because white's Y is 1.
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  auto f = [](double t) {
    const double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
  };
  const double a = 500.0 * (f(x) - f(y)), bb = 200.0 * (f(y) - f(z));
  double hue = qRadiansToDegrees(std::atan2(bb, a));
  if (hue < 0)
    hue += 360.0;
  // Lightness is not returned: palettes keep only the seed's hue and chroma and choose the
  // lightness per role.
  return {hue, std::hypot(a, bb)};
}

bool inGamut(const double c[3]) {
  for (int i = 0; i < 3; ++i)
    if (c[i] < -1e-4 || c[i] > 1.0 + 1e-4)
      return false;
  return true;
}

QColor tone(Lch lch, double l) {
  // The extremes skip the conversion: tone 0 is pure black and tone 100 pure white whatever the
  // chroma, which is how light schemes get white on-colours.
  if (l <= 0)
    return QColor(0, 0, 0);
  if (l >= 100)
    return QColor(255, 255, 255);
  const double h = qDegreesToRadians(lch.hue);
  double rgbOut[3];
  labToRgb(l, lch.chroma * std::cos(h), lch.chroma * std::sin(h), rgbOut);
  if (!inGamut(rgbOut)) {
    // Largest chroma that stays in gamut, by bisection.
    double lo = 0, hi = lch.chroma;
    // 24 halvings narrow the chroma to within chroma / 2^24, about 0.000003 for chroma 48, far
    // below one 8-bit step. lo always holds an in-gamut chroma, since chroma 0 is a grey.
    for (int i = 0; i < 24; ++i) {
      const double mid = (lo + hi) / 2;
      double probe[3];
      labToRgb(l, mid * std::cos(h), mid * std::sin(h), probe);
      if (inGamut(probe))
        lo = mid;
      else
        hi = mid;
    }
    labToRgb(l, lo * std::cos(h), lo * std::sin(h), rgbOut);
  }
  auto channel = [](double v) {
    // The inner clamp absorbs the tolerance inGamut allows, so 1.00005 still maps to 255.
    return std::clamp(int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)), 0, 255);
  };
  return QColor(channel(rgbOut[0]), channel(rgbOut[1]), channel(rgbOut[2]));
}

NorvaneTextStyle style(double size, int weight, double height) {
  NorvaneTextStyle s;
  s.family = NorvaneTheme::fontFamily();
  s.size = size;
  s.weight = weight;
  s.height = height;
  return s;
}

void colorAll(NorvaneTextTheme &t, const QColor &c) {
  for (NorvaneTextStyle *s :
       {&t.displayLarge, &t.displayMedium, &t.displaySmall, &t.headlineLarge, &t.headlineMedium,
        &t.headlineSmall, &t.titleLarge, &t.titleMedium, &t.titleSmall, &t.bodyLarge, &t.bodyMedium,
        &t.bodySmall, &t.labelLarge, &t.labelMedium, &t.labelSmall})
    s->color = c;
}

NorvaneButtonStyle filled(QColor background, QColor foreground, const NorvaneTextTheme &text) {
  NorvaneButtonStyle b;
  b.background = background;
  b.foreground = foreground;
  b.minHeight = 56;
  b.fullWidth = true;
  b.radius = 12;
  b.text = text.labelLarge;
  // The button label keeps labelLarge's family and line height but is set to 18 px at weight 600.
  b.text.size = 18;
  b.text.weight = 600;
  b.text.color = foreground;
  return b;
}

} // namespace

QString NorvaneTheme::fontFamily() {
  std::lock_guard lock(familyMutex);
  return registeredFamily;
}

void NorvaneTheme::setFontFamily(const QString &family) {
  std::lock_guard lock(familyMutex);
  if (!family.isEmpty())
    registeredFamily = family;
}

NorvaneTextTheme NorvaneTheme::_textTheme(bool dark) {
  NorvaneTextTheme t;
  t.displayLarge = style(57, 400, 64.0 / 57);
  t.displayMedium = style(45, 400, 52.0 / 45);
  t.displaySmall = style(36, 400, 44.0 / 36);
  t.headlineLarge = style(32, 400, 40.0 / 32);
  t.headlineMedium = style(28, 400, 36.0 / 28);
  t.headlineSmall = style(24, 400, 32.0 / 24);
  t.titleLarge = style(22, 400, 28.0 / 22);
  t.titleMedium = style(16, 500, 24.0 / 16);
  t.titleSmall = style(14, 500, 20.0 / 14);
  t.bodyLarge = style(16, 400, 24.0 / 16);
  t.bodyMedium = style(14, 400, 20.0 / 14);
  t.bodySmall = style(12, 400, 16.0 / 12);
  t.labelLarge = style(14, 500, 20.0 / 14);
  t.labelMedium = style(12, 500, 16.0 / 12);
  t.labelSmall = style(11, 500, 16.0 / 11);
  // The toolkit's plain colours for the brightness: near-white on dark, near-black on light.
  colorAll(t, dark ? QColor(255, 255, 255) : QColor(0x1C, 0x1B, 0x1F));
  return t;
}

NorvaneColorScheme NorvaneTheme::schemeFromSeed(QColor seed, bool dark) {
  const Lch seedLch = lchOf(seed);
  // The primary palette keeps the seed's chroma but never drops below 48, so a grey seed still
  // yields a coloured primary. Secondary and the neutrals keep the seed hue at low chroma.
  const Lch a{seedLch.hue, std::max(seedLch.chroma, 48.0)};
  const Lch b{seedLch.hue, 16.0};
  // Tertiary turns the hue by 60 degrees, wrapped by fmod: a seed hue of 330 gives 30.
  const Lch c{std::fmod(seedLch.hue + 60.0, 360.0), 24.0};
  const Lch n{seedLch.hue, 4.0};
  const Lch nv{seedLch.hue, 8.0};
  // Error is fixed at hue 25, chroma 84, whatever the seed.
  const Lch e{25.0, 84.0};

  NorvaneColorScheme s;
  s.isDark = dark;
  // Dark schemes put accents at tone 80 over on-colours at 20, and containers at 30 under 90;
  // light schemes mirror this with 40, 100, 90 and 10.
  if (dark) {
    s.primary = tone(a, 80), s.onPrimary = tone(a, 20), s.primaryContainer = tone(a, 30),
    s.onPrimaryContainer = tone(a, 90);
    s.secondary = tone(b, 80), s.onSecondary = tone(b, 20), s.secondaryContainer = tone(b, 30),
    s.onSecondaryContainer = tone(b, 90);
    s.tertiary = tone(c, 80), s.onTertiary = tone(c, 20), s.tertiaryContainer = tone(c, 30),
    s.onTertiaryContainer = tone(c, 90);
    s.error = tone(e, 80), s.onError = tone(e, 20), s.errorContainer = tone(e, 30),
    s.onErrorContainer = tone(e, 90);
    s.background = tone(n, 10), s.onBackground = tone(n, 90);
    s.surface = tone(n, 10), s.onSurface = tone(n, 90);
    s.surfaceVariant = tone(nv, 30), s.onSurfaceVariant = tone(nv, 80);
    s.outline = tone(nv, 60), s.outlineVariant = tone(nv, 30);
    s.inverseSurface = tone(n, 90), s.onInverseSurface = tone(n, 20), s.inversePrimary = tone(a, 40);
  } else {
    s.primary = tone(a, 40), s.onPrimary = tone(a, 100), s.primaryContainer = tone(a, 90),
    s.onPrimaryContainer = tone(a, 10);
    s.secondary = tone(b, 40), s.onSecondary = tone(b, 100), s.secondaryContainer = tone(b, 90),
    s.onSecondaryContainer = tone(b, 10);
    s.tertiary = tone(c, 40), s.onTertiary = tone(c, 100), s.tertiaryContainer = tone(c, 90),
    s.onTertiaryContainer = tone(c, 10);
    s.error = tone(e, 40), s.onError = tone(e, 100), s.errorContainer = tone(e, 90),
    s.onErrorContainer = tone(e, 10);
    s.background = tone(n, 99), s.onBackground = tone(n, 10);
    s.surface = tone(n, 99), s.onSurface = tone(n, 10);
    s.surfaceVariant = tone(nv, 90), s.onSurfaceVariant = tone(nv, 30);
    s.outline = tone(nv, 50), s.outlineVariant = tone(nv, 80);
    s.inverseSurface = tone(n, 20), s.onInverseSurface = tone(n, 95), s.inversePrimary = tone(a, 80);
  }
  s.shadow = QColor(0, 0, 0);
  s.scrim = QColor(0, 0, 0);
  return s;
}

NorvaneTheme NorvaneTheme::dark() {
  const QColor surface = rgb(0x1A120B), onSurface = rgb(0xF3E6D0), primary = rgb(0xE07A3D),
               onPrimary = rgb(0x1A120B), muted = rgb(0xB7A898);
  NorvaneTheme t;
  t.isDark = true;
  t.scaffoldBackground = surface;

  // A scheme given role by role: roles not named follow the ones they pair with.
  NorvaneColorScheme &s = t.colorScheme;
  s.isDark = true;
  // Every accent role, the container roles included, shares the one primary pair.
  s.primary = primary, s.onPrimary = onPrimary;
  s.primaryContainer = primary, s.onPrimaryContainer = onPrimary;
  s.secondary = primary, s.onSecondary = onPrimary;
  s.secondaryContainer = primary, s.onSecondaryContainer = onPrimary;
  s.tertiary = primary, s.onTertiary = onPrimary;
  s.tertiaryContainer = primary, s.onTertiaryContainer = onPrimary;
  s.error = rgb(0xCF6679), s.onError = rgb(0x000000);
  s.errorContainer = s.error, s.onErrorContainer = s.onError;
  s.background = rgb(0x121212), s.onBackground = rgb(0xFFFFFF);
  s.surface = surface, s.onSurface = onSurface;
  s.surfaceVariant = surface, s.onSurfaceVariant = onSurface;
  s.outline = s.onBackground, s.outlineVariant = s.onBackground;
  s.shadow = QColor(0, 0, 0), s.scrim = QColor(0, 0, 0);
  s.inverseSurface = onSurface, s.onInverseSurface = surface, s.inversePrimary = onPrimary;

  t.textTheme = _textTheme(true);
  // Replaces the white that _textTheme(true) gives, so texts use this look's on-surface colour.
  colorAll(t.textTheme, onSurface);

  t.titleBar = {surface, onSurface, 0, true};
  t.card = {rgb(0x2C2118), 0, 0, 12};

  t.filledButton = filled(primary, onPrimary, t.textTheme);
  // An invalid background colour makes the outlined button transparent; filled supplies its size,
  // radius and label type.
  t.outlinedButton = filled(QColor(), onSurface, t.textTheme);
  t.outlinedButton.borderColor = primary;
  t.outlinedButton.borderWidth = 1.5;

  t.field.labelColor = muted;
  t.field.hintColor = muted;
  t.field.borderColor = muted;
  t.field.focusedBorderColor = primary;
  t.field.borderWidth = 1;
  t.field.focusedBorderWidth = 1;
  return t;
}

NorvaneTheme NorvaneTheme::forId(const std::optional<QString> &id) {
  // Widgets ask for their look as they are made, shown and restyled, many times for a long
  // list; working a look out from its seed colour is far dearer than copying it.
  thread_local QHash<QString, NorvaneTheme> made;
  const TaleThemeDef &row = taleThemeById(id);
  // The family is part of the key because every cached text style carries it; the newline keeps
  // the id and the family apart.
  const QString key = row.id + QLatin1Char('\n') + fontFamily(); // texts name the family
  auto known = made.constFind(key);
  if (known == made.cend())
    known = made.insert(key, _fromRow(row));
  return *known;
}

NorvaneTheme NorvaneTheme::_fromRow(const TaleThemeDef &row) {
  const bool dark = row.brightness == TaleThemeDef::Brightness::dark;
  NorvaneTheme t;
  t.isDark = dark;
  t.scaffoldBackground = rgb(row.surface);

  // Starting from the seed scheme means roles the row does not name (containers, tertiary, error,
  // outlines) stay seed-derived; the row's own colours are then set over them.
  t.colorScheme = schemeFromSeed(rgb(row.primary), dark);
  NorvaneColorScheme &s = t.colorScheme;
  s.primary = rgb(row.primary), s.onPrimary = rgb(row.onPrimary);
  s.secondary = rgb(row.accent), s.onSecondary = rgb(row.onAccent());
  s.surface = rgb(row.surface), s.onSurface = rgb(row.onSurface);

  t.textTheme = _textTheme(dark);
  colorAll(t.textTheme, s.onSurface);
  t.titleBar = {rgb(row.surface), rgb(row.onSurface), 0, true};

  // The toolkit's own card: a surface card, slightly lifted, with a small margin.
  t.card = {s.surface.lighter(dark ? 125 : 100), 1, 4, 12};
  if (!dark)
    t.card.color = s.surfaceVariant.lighter(105);

  t.filledButton = filled(s.primary, s.onPrimary, t.textTheme);
  t.outlinedButton.background = QColor();
  t.outlinedButton.foreground = s.primary;
  t.outlinedButton.borderColor = s.outline;
  t.outlinedButton.borderWidth = 1.5;
  t.outlinedButton.minHeight = 56;
  t.outlinedButton.fullWidth = true;
  t.outlinedButton.radius = 12;
  // Outlined and filled buttons stand side by side on many screens: one text size and
  // weight for both, so a row of them reads as one set.
  t.outlinedButton.text = t.filledButton.text.withColor(s.primary);

  // The toolkit's default underlined field.
  t.field.labelColor = s.onSurfaceVariant;
  t.field.hintColor = s.onSurfaceVariant;
  t.field.borderColor = s.onSurfaceVariant;
  t.field.focusedBorderColor = s.primary;
  t.field.borderWidth = 1;
  t.field.focusedBorderWidth = 2;
  return t;
}
