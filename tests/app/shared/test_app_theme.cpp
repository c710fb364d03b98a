// The app's looks as values: the app's own dark look, the look of each tale theme and the
// seed-generated colour roles.

#include "shared/theme/norvane_theme.h"
#include "shared/theme/norvane_themes.h"

#include <QtTest>

class TestAppTheme : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void darkLookHasTheAppsColours() {
    const NorvaneTheme t = NorvaneTheme::dark();
    QVERIFY(t.isDark);
    QCOMPARE(t.scaffoldBackground, QColor(0x1A, 0x12, 0x0B));
    const NorvaneColorScheme &s = t.colorScheme;
    QCOMPARE(s.primary, QColor(0xE0, 0x7A, 0x3D));
    QCOMPARE(s.onPrimary, QColor(0x1A, 0x12, 0x0B));
    QCOMPARE(s.secondary, QColor(0xE0, 0x7A, 0x3D));
    QCOMPARE(s.onSecondary, QColor(0x1A, 0x12, 0x0B));
    QCOMPARE(s.error, QColor(0xCF, 0x66, 0x79));
    QCOMPARE(s.onError, QColor(0, 0, 0));
    QCOMPARE(s.surface, QColor(0x1A, 0x12, 0x0B));
    QCOMPARE(s.onSurface, QColor(0xF3, 0xE6, 0xD0));
    QCOMPARE(s.background, QColor(0x12, 0x12, 0x12));
    QCOMPARE(s.onBackground, QColor(0xFF, 0xFF, 0xFF));
    QCOMPARE(t.textTheme.bodyLarge.color, QColor(0xF3, 0xE6, 0xD0));
    QCOMPARE(t.textTheme.displayLarge.color, QColor(0xF3, 0xE6, 0xD0));
    QCOMPARE(t.titleBar.background, QColor(0x1A, 0x12, 0x0B));
    QCOMPARE(t.titleBar.foreground, QColor(0xF3, 0xE6, 0xD0));
    QCOMPARE(t.titleBar.elevation, 0.0);
    QVERIFY(t.titleBar.centerTitle);
    QCOMPARE(t.card.color, QColor(0x2C, 0x21, 0x18));
    QCOMPARE(t.card.margin, 0);
    QCOMPARE(t.card.elevation, 0.0);
    QCOMPARE(t.filledButton.background, QColor(0xE0, 0x7A, 0x3D));
    QCOMPARE(t.filledButton.foreground, QColor(0x1A, 0x12, 0x0B));
    QCOMPARE(t.outlinedButton.borderColor, QColor(0xE0, 0x7A, 0x3D));
    QCOMPARE(t.outlinedButton.borderWidth, 1.5);
    QCOMPARE(t.outlinedButton.foreground, QColor(0xF3, 0xE6, 0xD0));
    for (const NorvaneButtonStyle &b : {t.filledButton, t.outlinedButton}) {
      QCOMPARE(b.minHeight, 56);
      QVERIFY(b.fullWidth);
      QCOMPARE(b.radius, 12.0);
      QCOMPARE(b.text.size, 18.0);
      QCOMPARE(b.text.weight, 600);
    }
    QCOMPARE(t.field.labelColor, QColor(0xB7, 0xA8, 0x98));
    QCOMPARE(t.field.hintColor, QColor(0xB7, 0xA8, 0x98));
    QCOMPARE(t.field.borderColor, QColor(0xB7, 0xA8, 0x98));
    QCOMPARE(t.field.focusedBorderColor, QColor(0xE0, 0x7A, 0x3D));
    // Each read builds a new, equal value.
    QVERIFY(NorvaneTheme::dark() == t);
  }

  void everyStyleUsesTheAppFont() {
    for (bool dark : {true, false}) {
      const NorvaneTextTheme t = NorvaneTheme::_textTheme(dark);
      for (const NorvaneTextStyle &s : {t.displayLarge, t.headlineSmall, t.titleLarge, t.titleMedium,
                                        t.bodyLarge, t.bodyMedium, t.labelLarge, t.labelSmall})
        QCOMPARE(s.family, NorvaneTheme::fontFamily());
    }
    QCOMPARE(NorvaneTheme::dark().textTheme.titleMedium.family, NorvaneTheme::fontFamily());
  }

  void unknownIdsWearTheDefaultTaleTheme_data() {
    QTest::addColumn<std::optional<QString>>("id");
    QTest::newRow("none") << std::optional<QString>();
    QTest::newRow("empty") << std::optional<QString>(QString());
    QTest::newRow("unknown") << std::optional<QString>(QStringLiteral("NoSuchTheme"));
    QTest::newRow("wrong case") << std::optional<QString>(QStringLiteral("dark"));
  }
  void unknownIdsWearTheDefaultTaleTheme() {
    QFETCH(std::optional<QString>, id);
    const NorvaneTheme t = NorvaneTheme::forId(id);
    QVERIFY(t == NorvaneTheme::forId(QStringLiteral("Norvane")));
    QCOMPARE(t.colorScheme.surface, QColor(0x1A, 0x12, 0x0B));
    QCOMPARE(t.colorScheme.onSurface, QColor(0xF3, 0xE6, 0xD0));
    QCOMPARE(t.colorScheme.primary, QColor(0xE0, 0x7A, 0x3D));
    QCOMPARE(t.colorScheme.onPrimary, QColor(0x1A, 0x12, 0x0B));
    QCOMPARE(t.colorScheme.secondary, QColor(0x5C, 0x46, 0x36));
    QCOMPARE(t.colorScheme.onSecondary, QColor(Qt::white));
  }

  void everyTaleThemeBecomesALook() {
    for (const TaleThemeDef &row : allTaleThemes()) {
      const NorvaneTheme t = NorvaneTheme::forId(row.id);
      const bool light = row.id == QLatin1String("Light");
      QCOMPARE(t.isDark, !light);
      QCOMPARE(t.colorScheme.isDark, !light);
      QCOMPARE(t.scaffoldBackground.rgba(), QColor::fromRgb(0xFF000000u | row.surface).rgba());
      QCOMPARE(t.colorScheme.primary.rgb(), QColor::fromRgb(0xFF000000u | row.primary).rgb());
      QCOMPARE(t.colorScheme.secondary.rgb(), QColor::fromRgb(0xFF000000u | row.accent).rgb());
      QCOMPARE(t.colorScheme.onSecondary.rgb(), QColor::fromRgb(0xFF000000u | row.onAccent()).rgb());
      QCOMPARE(t.titleBar.background, t.colorScheme.surface);
      QCOMPARE(t.titleBar.foreground, t.colorScheme.onSurface);
      QCOMPARE(t.filledButton.background, t.colorScheme.primary);
      QCOMPARE(t.filledButton.foreground, t.colorScheme.onPrimary);
      QCOMPARE(t.filledButton.minHeight, 56);
      QCOMPARE(t.outlinedButton.borderColor, t.colorScheme.outline);
      QCOMPARE(t.outlinedButton.borderWidth, 1.5);
      QCOMPARE(t.outlinedButton.text.size, t.filledButton.text.size);
      QCOMPARE(t.outlinedButton.text.weight, t.filledButton.text.weight);
      // Text reads on the surface: dark text on light looks and light text on dark ones.
      const QColor text = t.textTheme.bodyLarge.color;
      QVERIFY2((text.lightness() > t.scaffoldBackground.lightness()) == !light, qPrintable(row.id));
    }
    const NorvaneTheme light = NorvaneTheme::forId(QStringLiteral("Light"));
    QCOMPARE(light.scaffoldBackground, QColor(0xF7, 0xF9, 0xFB));
    QCOMPARE(light.textTheme.bodyLarge.color, QColor(0x1A, 0x1C, 0x1E));
  }

  void seedSchemeFollowsTheSeedsHueAndTones() {
    const QColor seed(0x40, 0x90, 0xF0);
    const NorvaneColorScheme dark = NorvaneTheme::schemeFromSeed(seed, true);
    const NorvaneColorScheme light = NorvaneTheme::schemeFromSeed(seed, false);
    // Dark looks take light tones for accents and dark tones for surfaces; light ones the reverse.
    QVERIFY(dark.primary.lightness() > dark.onPrimary.lightness());
    QVERIFY(light.primary.lightness() < light.onPrimary.lightness());
    QVERIFY(dark.surface.lightness() < 40);
    QVERIFY(light.surface.lightness() > 240);
    QVERIFY(dark.outline.lightness() > dark.surface.lightness());
    // The primary palette keeps the seed's hue (blue).
    QVERIFY(qAbs(dark.primaryContainer.hslHue() - seed.hslHue()) < 20);
    QVERIFY(qAbs(light.primary.hslHue() - seed.hslHue()) < 20);
    // Neutral roles stay nearly grey.
    QVERIFY(dark.surfaceVariant.hslSaturation() < 80);
    // Grey seeds work too.
    const NorvaneColorScheme grey = NorvaneTheme::schemeFromSeed(QColor(128, 128, 128), true);
    QVERIFY(grey.primary.isValid());
    QVERIFY(grey.error.red() > grey.error.blue());
  }
};

QTEST_GUILESS_MAIN(TestAppTheme)
#include "test_app_theme.moc"
