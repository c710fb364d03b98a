// The preferences file: settings in the INI file, each tale's reading progress in a file
// of its own written by the background writer (held here until flushed, so what the
// caller does without it shows), the old INI layout read and moved, and pending saves
// written when the application quits.

#include "shared/platform/preferences.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString kA = QStringLiteral("nvq_reader_progress_tale-a");
const QString kB = QStringLiteral("nvq_reader_progress_tale-b");
const QString kC = QStringLiteral("nvq_reader_progress_tale-c");
const QString kOrder = QStringLiteral("tale_list_order");

std::optional<QByteArray> fileText(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return std::nullopt;
  return f.readAll();
}

// What a fresh reader of the INI file alone finds under key.
QVariant iniValue(const QString &ini, const QString &key) {
  return QSettings(ini, QSettings::IniFormat).value(key);
}

} // namespace

class TestPreferences : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> _dir;
  QString _ini;

  std::unique_ptr<SettingsPreferences> open(bool hold) {
    return std::make_unique<SettingsPreferences>(
        _ini, SettingsPreferences::Options{{QStringLiteral("nvq_reader_progress_")}, hold});
  }

  // kB's value in a file of its own in folder, as a later version left it: newer than the
  // INI file's.
  static bool writeNewerB(const QString &folder) {
    QFile newer(folder + QStringLiteral("/") + kB);
    return QDir().mkpath(folder) && newer.open(QIODevice::WriteOnly) && newer.write("newer b") == 7;
  }

  // After INI values "old a", "old b" and order "newest" met writeNewerB's file: the newer
  // file wins, both values have their own files once flushed and left the INI file, and
  // the order stays in it.
  void checkMoved(SettingsPreferences &store, const QString &folder) {
    QCOMPARE(store.getString(kA), std::optional<QString>(QStringLiteral("old a")));
    QCOMPARE(store.getString(kB), std::optional<QString>(QStringLiteral("newer b")));
    QCOMPARE(store.getString(kOrder), std::optional<QString>(QStringLiteral("newest")));
    store.flush();
    QCOMPARE(fileText(folder + QStringLiteral("/") + kA), std::optional<QByteArray>("old a"));
    QCOMPARE(fileText(folder + QStringLiteral("/") + kB), std::optional<QByteArray>("newer b"));
    QVERIFY(!iniValue(_ini, kA).isValid());
    QVERIFY(!iniValue(_ini, kB).isValid());
    QCOMPARE(iniValue(_ini, kOrder).toString(), QStringLiteral("newest"));
  }

private slots:
  void init() {
    _dir = std::make_unique<QTemporaryDir>();
    _ini = _dir->filePath(QStringLiteral("preferences.ini"));
  }
  void cleanup() { _dir.reset(); }

  void progressReadsBackAtOnceAndIsWrittenByTheWriter() {
    auto store = open(true);
    const QString folder = store->ownFileFolder();
    QCOMPARE(folder, _dir->filePath(QStringLiteral("preferences-values")));
    const QString doc =
        QStringLiteral(R"({"pages":[{"id":"s1","taken":["Go é)") + QChar(1) + QStringLiteral(R"(s2"]}]})");
    store->setString(kA, doc);
    store->setString(kOrder, QStringLiteral("title"));
    QCOMPARE(store->getString(kA), std::optional<QString>(doc));
    // The caller did not write it: the writer is held.
    QVERIFY(!QFile::exists(folder + QStringLiteral("/") + kA));
    // Other settings go to the INI file at once, as before; the progress never does.
    QCOMPARE(iniValue(_ini, kOrder).toString(), QStringLiteral("title"));
    store->flush();
    QCOMPARE(fileText(folder + QStringLiteral("/") + kA), std::optional<QByteArray>(doc.toUtf8()));
    QVERIFY(!iniValue(_ini, kA).isValid());
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{kA});
    store.reset();
    auto again = open(false);
    QCOMPARE(again->getString(kA), std::optional<QString>(doc));
    QCOMPARE(again->getString(kOrder), std::optional<QString>(QStringLiteral("title")));
    QCOMPARE(again->getString(kB), std::nullopt);
  }

  void theLastChangeOfAKeyWins() {
    {
      auto store = open(false);
      store->setString(kC, QStringLiteral("c"));
    }
    auto store = open(true);
    store->setString(kA, QStringLiteral("a1"));
    store->setString(kA, QStringLiteral("a2"));
    store->remove(kA);
    store->setString(kA, QStringLiteral("a3"));
    store->setString(kB, QStringLiteral("b1"));
    store->remove(kB);
    store->remove(kC);
    QCOMPARE(store->getString(kA), std::optional<QString>(QStringLiteral("a3")));
    QCOMPARE(store->getString(kB), std::nullopt);
    QCOMPARE(store->getString(kC), std::nullopt);
    store->flush();
    // With the writer running along: every save in order, the last one stays.
    for (int i = 0; i < 300; ++i)
      store->setString(kB, QString::number(i));
    store->flush();
    store.reset();
    auto again = open(false);
    QCOMPARE(again->getString(kA), std::optional<QString>(QStringLiteral("a3")));
    QCOMPARE(again->getString(kB), std::optional<QString>(QStringLiteral("299")));
    QCOMPARE(again->getString(kC), std::nullopt);
    QCOMPARE(QDir(again->ownFileFolder()).entryList(QDir::Files), (QStringList{kA, kB}));
  }

  // Progress kept in the INI file by earlier versions reads as before and moves out of it;
  // a file of its own that is already there is newer and wins.
  void progressInTheIniFileMovesToItsOwnFile() {
    {
      QSettings old(_ini, QSettings::IniFormat);
      old.setValue(kA, QStringLiteral("old a"));
      old.setValue(kB, QStringLiteral("old b"));
      old.setValue(kOrder, QStringLiteral("newest"));
    }
    const QString folder = _dir->filePath(QStringLiteral("preferences-values"));
    QVERIFY(writeNewerB(folder));

    auto store = open(true);
    checkMoved(*store, folder);
  }

  // The old values leave the INI file as text before it is parsed; every other setting
  // stays as it was, whatever it holds and wherever it is.
  void otherSettingsSurviveTheMoveOutOfTheIniFile() {
    const QString kJson = QStringLiteral("{\"pages\":[{\"id\":\"s1\",\"taken\":[\"a, \\\"b\\\"\"]}]}");
    const QString tricky = QStringLiteral("a, \"quoted\"; and\nmore = yes \\");
    {
      QSettings old(_ini, QSettings::IniFormat);
      old.setValue(kA, kJson);
      old.setValue(kOrder, tricky);
      old.setValue(QStringLiteral("window/") + kB, QStringLiteral("not progress"));
      old.setValue(QStringLiteral("list"), QStringList{QStringLiteral("x"), QStringLiteral("y")});
    }
    auto store = open(false);
    QCOMPARE(store->getString(kA), std::optional<QString>(kJson));
    QCOMPARE(store->getString(kOrder), std::optional<QString>(tricky));
    store->flush();
    QVERIFY(!iniValue(_ini, kA).isValid());
    QCOMPARE(iniValue(_ini, kOrder).toString(), tricky);
    QCOMPARE(iniValue(_ini, QStringLiteral("window/") + kB).toString(), QStringLiteral("not progress"));
    QCOMPARE(iniValue(_ini, QStringLiteral("list")).toStringList(),
             (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    QCOMPARE(QDir(_dir->path()).entryList({QStringLiteral("*moving*")}), QStringList());
  }

  // A start killed while the old values moved: the INI file untouched beside its moving
  // copy, or already without them. Every value reads back, and the next move finishes.
  void aMoveCutShortKeepsEveryValue_data() {
    QTest::addColumn<bool>("iniTrimmed");
    QTest::addColumn<bool>("held");
    QTest::newRow("copy made, INI file as it was") << false << false;
    QTest::newRow("INI file without them, copy left") << true << false;
    QTest::newRow("INI file without them, writer held") << true << true;
  }
  void aMoveCutShortKeepsEveryValue() {
    QFETCH(bool, iniTrimmed);
    QFETCH(bool, held);
    const QString copy = _dir->filePath(QStringLiteral("preferences-moving-1.ini"));
    {
      QSettings old(copy, QSettings::IniFormat);
      old.setValue(kA, QStringLiteral("old a"));
      old.setValue(kB, QStringLiteral("old b"));
      old.setValue(kOrder, QStringLiteral("newest"));
    }
    QVERIFY(QFile::copy(copy, _ini));
    if (iniTrimmed) {
      QSettings ini(_ini, QSettings::IniFormat);
      ini.remove(kA);
      ini.remove(kB);
    }
    const QString folder = _dir->filePath(QStringLiteral("preferences-values"));
    QVERIFY(writeNewerB(folder));

    auto store = open(held);
    checkMoved(*store, folder);
    if (QTest::currentTestFailed())
      return;
    QCOMPARE(QDir(_dir->path()).entryList({QStringLiteral("*moving*")}), QStringList());
    store.reset();
    auto again = open(false);
    QCOMPARE(again->getString(kA), std::optional<QString>(QStringLiteral("old a")));
  }

  // Keys outside the prefix, or that could not name a file, stay in the INI file.
  void onlyPlainProgressKeysGetAFile_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("setting") << QStringLiteral("drive_keep_copies");
    QTest::newRow("path in the id") << QStringLiteral("nvq_reader_progress_../escape");
    QTest::newRow("space in the id") << QStringLiteral("nvq_reader_progress_a b");
  }
  void onlyPlainProgressKeysGetAFile() {
    QFETCH(QString, key);
    auto store = open(true);
    store->setString(key, QStringLiteral("v"));
    QCOMPARE(iniValue(_ini, key).toString(), QStringLiteral("v"));
    store->flush();
    QVERIFY(QDir(store->ownFileFolder()).entryList(QDir::Files).isEmpty());
    QCOMPARE(store->getString(key), std::optional<QString>(QStringLiteral("v")));
  }

  void pendingSavesAreWrittenWhenTheApplicationQuits() {
    auto store = open(true);
    store->setString(kA, QStringLiteral("before quitting"));
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(fileText(store->ownFileFolder() + QStringLiteral("/") + kA),
             std::optional<QByteArray>("before quitting"));
  }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
