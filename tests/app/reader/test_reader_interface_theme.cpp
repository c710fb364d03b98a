/*
 * Checks how the reader's interface theme name is loaded from and saved to preferences, using a
 * fresh in-memory store for each test. Loading with nothing stored gives "Norvane" and writes
 * nothing. Saving trims the name and stores "Norvane" for any name it does not recognise,
 * including one in the wrong letter case. Loading resolves stored text by the same rule.
 */
#include "features/reader/reader_interface_theme.h"
#include "shared/platform/preferences.h"

#include <QCoroTask>
#include <QTest>

class TestReaderInterfaceTheme : public QObject {
  Q_OBJECT
  std::shared_ptr<MemoryPreferences> _prefs;

private slots:
  // A new MemoryPreferences is installed before every test, so no stored theme carries over from
  // one test to the next.
  void init() {
    _prefs = std::make_shared<MemoryPreferences>();
    Preferences::install(_prefs);
  }
  // Uninstalls the store so nothing outside these tests reaches this test's memory store.
  void cleanup() { Preferences::install(nullptr); }

  void loadWithoutValueStoresNothing() {
    QCOMPARE(QCoro::waitFor(ReaderInterfaceTheme::load()), QStringLiteral("Norvane"));
    QVERIFY(!_prefs->contains(QStringLiteral("reader_interface_theme")));
  }

  void saveResolves_data() {
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("stored");
    QTest::newRow("known") << "Easter"
                           << "Easter";
    // Surrounding spaces are trimmed before the name is matched, so " Light " is stored as
    // "Light".
    QTest::newRow("padded") << " Light "
                            << "Light";
    QTest::newRow("unknown") << "Neon"
                             << "Norvane";
    // Matching is case-sensitive: "easter" does not match "Easter" and falls back to "Norvane".
    QTest::newRow("wrong case") << "easter"
                                << "Norvane";
  }
  void saveResolves() {
    QFETCH(QString, saved);
    QFETCH(QString, stored);
    QCoro::waitFor(ReaderInterfaceTheme::save(saved));
    QCOMPARE(_prefs->getString(QStringLiteral("reader_interface_theme")), std::optional<QString>(stored));
    QCOMPARE(QCoro::waitFor(ReaderInterfaceTheme::load()), stored);
  }

  void loadResolvesStoredText() {
    _prefs->setString(QStringLiteral("reader_interface_theme"), QStringLiteral("Halloween "));
    QCOMPARE(QCoro::waitFor(ReaderInterfaceTheme::load()), QStringLiteral("Halloween"));
    // A stored name that no longer matches any theme loads as "Norvane".
    _prefs->setString(QStringLiteral("reader_interface_theme"), QStringLiteral("gone"));
    QCOMPARE(QCoro::waitFor(ReaderInterfaceTheme::load()), QStringLiteral("Norvane"));
  }
};

QTEST_GUILESS_MAIN(TestReaderInterfaceTheme)
#include "test_reader_interface_theme.moc"
