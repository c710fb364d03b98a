/*
 * Checks the theme table and the functions that read it. The table must hold 25 themes with unique
 * ids, each named by its id, with every colour fully opaque and only "Light" marked light. A few
 * exact colours are pinned, and each row's onAccent must be black or white as listed. Lookups trim
 * surrounding blanks and match case exactly, falling back to Norvane otherwise. The picker keeps
 * one fixed order whatever theme is current, and _themeNameOrder folds case for A to Z only.
 */
#include "shared/theme/norvane_themes.h"

#include <QTest>
#include <type_traits>

class TestThemeTable : public QObject {
  Q_OBJECT
private slots:
  void table() {
    const auto &all = allTaleThemes();
    // 25 rows here and 25 distinct ids below mean no id appears twice.
    QCOMPARE(all.size(), 25);
    QSet<QString> ids;
    for (const TaleThemeDef &t : all) {
      QCOMPARE(t.name, t.id);
      ids.insert(t.id);
      // The top byte of each colour is its alpha, so 0xFF means fully opaque.
      for (quint32 c : {t.surface, t.onSurface, t.primary, t.onPrimary, t.accent})
        QCOMPARE(c >> 24, 0xFFu); // fully opaque
      // Light brightness holds exactly when the id is "Light", so every other theme must be dark.
      QCOMPARE(t.brightness == TaleThemeDef::Brightness::light, t.id == QLatin1String("Light"));
    }
    QCOMPARE(ids.size(), 25);

    // These exact values catch accidental edits to single table entries.
    const TaleThemeDef &norvane = taleThemeById(QStringLiteral("Norvane"));
    QCOMPARE(norvane.surface, 0xFF1A120Bu);
    QCOMPARE(norvane.onSurface, 0xFFF3E6D0u);
    QCOMPARE(norvane.primary, 0xFFE07A3Du);
    QCOMPARE(norvane.onPrimary, 0xFF1A120Bu);
    QCOMPARE(norvane.accent, 0xFF5C4636u);
    const TaleThemeDef &light = taleThemeById(QStringLiteral("Light"));
    QCOMPARE(light.surface, 0xFFF7F9FBu);
    QCOMPARE(light.accent, 0xFF3D5A73u);
    QCOMPARE(taleThemeById(QStringLiteral("DarkChrome")).onSurface, 0xFFF0F0F0u);
  }

  // The onAccent column of the table, row by row.
  void onAccent_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("black");
    // These twelve themes put black on their accent; every other row expects white.
    const char *blacks[] = {"Banana",        "BlueChrome", "BlueGlow", "BumbleBee",
                            "CrimsonChrome", "DarkChrome", "Easter",   "Halloween",
                            "HighContrast",  "OrangeGlow", "RedGlow",  "Sunset"};
    QSet<QString> black;
    for (const char *b : blacks)
      black.insert(QString::fromLatin1(b));
    // Each row is named by the theme id, so a failure names the theme.
    for (const TaleThemeDef &t : allTaleThemes())
      QTest::newRow(qPrintable(t.id)) << t.id << black.contains(t.id);
  }
  void onAccent() {
    QFETCH(QString, id);
    QFETCH(bool, black);
    QCOMPARE(taleThemeById(id).onAccent(), black ? 0xFF000000u : 0xFFFFFFFFu);
  }

  void lookup_data() {
    QTest::addColumn<std::optional<QString>>("id");
    QTest::addColumn<QString>("resolved");
    // Absent, empty and blank ids fall back to Norvane, padding is trimmed, and "dark" in lower
    // case is unknown because matching is case-sensitive.
    QTest::newRow("nothing") << std::optional<QString>() << "Norvane";
    QTest::newRow("empty") << std::optional<QString>(QString()) << "Norvane";
    QTest::newRow("blanks") << std::optional<QString>(QStringLiteral(" \t ")) << "Norvane";
    QTest::newRow("padded") << std::optional<QString>(QStringLiteral(" Dark ")) << "Dark";
    QTest::newRow("lower case") << std::optional<QString>(QStringLiteral("dark")) << "Norvane";
    QTest::newRow("exact") << std::optional<QString>(QStringLiteral("Sunset")) << "Sunset";
    QTest::newRow("underscore") << std::optional<QString>(QStringLiteral("CamoWoodland_M81"))
                                << "CamoWoodland_M81";
    QTest::newRow("unknown") << std::optional<QString>(QStringLiteral("Neon")) << "Norvane";
  }
  void lookup() {
    QFETCH(std::optional<QString>, id);
    QFETCH(QString, resolved);
    // resolveThemeId and taleThemeById must agree on every input.
    QCOMPARE(resolveThemeId(id), resolved);
    QCOMPARE(taleThemeById(id).id, resolved);
  }

  void pickerOrder() {
    // The order is alphabetical with A to Z case folded, and a prefix comes first, so Dark comes
    // before DarkChrome.
    const QStringList expected{
        "Banana",     "BlueChrome",    "BlueGlow",     "BubbleGum",     "BumbleBee",
        "CamoDesert", "CamoMultiCam",  "CamoSnow",     "CamoUrbanGray", "CamoWoodland_M81",
        "Christmas",  "CrimsonChrome", "Dark",         "DarkChrome",    "DeepPurple",
        "Easter",     "Halloween",     "HighContrast", "Light",         "MatrixGreen",
        "Norvane",    "OceanBlue",     "OrangeGlow",   "RedGlow",       "Sunset"};
    // No theme, a known one and an unknown one all give the same list, so the current theme is
    // never moved.
    for (const std::optional<QString> &current :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("Dark")),
          std::optional<QString>(QStringLiteral("nope"))}) {
      QStringList names;
      for (const TaleThemeDef &t : themesForPicker(current))
        names << t.name;
      QCOMPARE(names, expected);
    }
    // Callers get a list they cannot change.
    static_assert(std::is_same_v<decltype(themesForPicker(std::nullopt)), const QList<TaleThemeDef> &>);
  }

  void nameOrder() {
    // Only id and name are set; the other fields keep their defaults.
    const auto def = [](const char *name) { return TaleThemeDef{.id = name, .name = name}; };
    QVERIFY(TaleThemeDef::_themeNameOrder(def("Dark"), def("DarkChrome")) < 0); // prefix first
    QVERIFY(TaleThemeDef::_themeNameOrder(def("CamoSnow"), def("CamoUrbanGray")) < 0);
    // Folded, 'a' from banana sorts before 'l' from BlueGlow.
    QVERIFY(TaleThemeDef::_themeNameOrder(def("banana"), def("BlueGlow")) < 0);
    QCOMPARE(TaleThemeDef::_themeNameOrder(def("ABC"), def("abc")), 0);
    // Folded, Z sorts after a, where a plain code-unit compare would put it first.
    QVERIFY(TaleThemeDef::_themeNameOrder(def("Z"), def("a")) > 0);
    // Only A to Z are folded: "_" (0x5F) sorts before "a" but after "Z" would have.
    QVERIFY(TaleThemeDef::_themeNameOrder(def("a_"), def("aa")) < 0);
    // Accented letters are not folded, so the two compare by value: U+00C9 comes before U+00E9.
    QVERIFY(TaleThemeDef::_themeNameOrder(def("\u00c9"), def("\u00e9")) < 0);
  }
};

QTEST_GUILESS_MAIN(TestThemeTable)
#include "test_theme_table.moc"
