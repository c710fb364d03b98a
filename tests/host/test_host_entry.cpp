// Argument handling and the bytes of the hand-off file.

#include "engine/app_data.h"
#include "host/host_entry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// Tests the argument helpers and the hand-off file writer. init gives each test function, and each
// of its data rows, a fresh temporary HOME and XDG_DATA_HOME, so the data folder is absent at the
// start of every test and no files carry over between tests.
class TestHostEntry : public QObject {
  Q_OBJECT
private:
  // Created in init and deleted in cleanup. Deleting a QTemporaryDir removes its folder and
  // everything written under it, including the hand-off file.
  QTemporaryDir *_home = nullptr;

  static QByteArray readHandOff() {
    QFile f(engine::handOffFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
  }

private slots:
  // Runs before each test function and each data row. The engine's data folder is expected to
  // resolve inside this home, which handOffBytes relies on when it checks that the folder does not
  // exist yet.
  void init() {
    _home = new QTemporaryDir;
    QVERIFY(_home->isValid());
    qputenv("HOME", _home->path().toUtf8());
    qputenv("XDG_DATA_HOME", _home->filePath("data").toUtf8());
  }
  void cleanup() {
    delete _home;
    _home = nullptr;
  }

  // The rule these rows pin down: an argument counts only if it ends in ".nvq", with ASCII letters
  // compared without case. The last matching argument wins and is returned exactly as given, so
  // {"/t/one.nvq", "/t/TWO.NVQ"} yields "/t/TWO.NVQ". Later non-matching arguments leave the match
  // in place, and no match gives an empty array.
  void findTaleArgument_data() {
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QByteArray>("tale");
    QTest::newRow("no arguments") << QList<QByteArray>{} << QByteArray();
    QTest::newRow("one tale") << QList<QByteArray>{"/t/a.nvq"} << QByteArray("/t/a.nvq");
    QTest::newRow("last wins, capitals folded")
        << QList<QByteArray>{"/t/one.nvq", "/t/TWO.NVQ"} << QByteArray("/t/TWO.NVQ");
    QTest::newRow("mixed case") << QList<QByteArray>{"x.NvQ"} << QByteArray("x.NvQ");
    QTest::newRow("exactly the ending") << QList<QByteArray>{".nvq"} << QByteArray(".nvq");
    // No trimming happens before the comparison, so the trailing blank makes the ending ".nvq "
    // and the argument is not a tale.
    QTest::newRow("blank after the ending") << QList<QByteArray>{"a.nvq "} << QByteArray();
    // "nvq" is three bytes, shorter than the four-byte ending ".nvq", so it cannot match.
    QTest::newRow("three bytes skipped") << QList<QByteArray>{"nvq"} << QByteArray();
    QTest::newRow("other ending") << QList<QByteArray>{"a.nvqx", "b.zip"} << QByteArray();
    QTest::newRow("later non-tale keeps the tale")
        << QList<QByteArray>{"a.nvq", "--verbose", ""} << QByteArray("a.nvq");
    QTest::newRow("non-ASCII path") << QList<QByteArray>{"/t/\xc3\xa9t\xc3\xa9.nvq"}
                                    << QByteArray("/t/\xc3\xa9t\xc3\xa9.nvq");
    // Only ASCII is folded: a fullwidth Q is not a q.
    QTest::newRow("fullwidth letter") << QList<QByteArray>{"a.nv\xef\xbc\xb1"} << QByteArray();
    // An empty entry is what CollectArguments leaves for an argument that failed conversion. It is
    // not a tale and does not displace the earlier one.
    QTest::newRow("invalid argument is empty")
        << QList<QByteArray>{"a.nvq", QByteArray()} << QByteArray("a.nvq");
  }
  void findTaleArgument() {
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QByteArray, tale);
    QCOMPARE(FindTaleArgument(arguments), tale);
  }

  void absoluteTaleArgument_data() {
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QString>("expected"); // relative to the working folder unless absolute
    QTest::newRow("nothing") << QByteArray() << QString();
    QTest::newRow("absolute stays") << QByteArray("/t/a.nvq") << QString("/t/a.nvq");
    QTest::newRow("plain name") << QByteArray("t.nvq") << QString("@/t.nvq");
    QTest::newRow("in a subfolder") << QByteArray("sub/x y.nvq") << QString("@/sub/x y.nvq");
    QTest::newRow("dots resolved") << QByteArray("./a/../t.nvq") << QString("@/t.nvq");
    QTest::newRow("non-ASCII") << QByteArray("\xc3\xa9t\xc3\xa9.nvq") << QString("@/\u00e9t\u00e9.nvq");
  }
  void absoluteTaleArgument() {
    QFETCH(QByteArray, argument);
    QFETCH(QString, expected);
    const QString here = QDir::currentPath();
    // "@" in an expected path is replaced by the current working folder at run time, so the rows
    // hold no machine-specific path.
    expected.replace(QLatin1String("@"), here);
    QCOMPARE(QString::fromUtf8(AbsoluteTaleArgument(argument)), expected);
  }

  // ToUtf8 returns its input only when it is valid UTF-8, and an empty array otherwise. Length is
  // capped at 32767 UTF-16 units: the 40000-byte ASCII row keeps its first 32767 bytes.
  void toUtf8_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("ascii") << QByteArray("/home/a/b.nvq") << QByteArray("/home/a/b.nvq");
    QTest::newRow("two-byte and four-byte")
        << QByteArray("\xc3\xa9\xf0\x9f\x98\x80") << QByteArray("\xc3\xa9\xf0\x9f\x98\x80");
    // Empty input and rejected input give the same empty result.
    QTest::newRow("empty") << QByteArray("") << QByteArray();
    QTest::newRow("stray byte") << QByteArray("a\xff.nvq") << QByteArray();
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf.nvq") << QByteArray();
    QTest::newRow("encoded surrogate") << QByteArray("a\xed\xa0\x80.nvq") << QByteArray();
    QTest::newRow("cut sequence") << QByteArray("a\xc3") << QByteArray();
    QTest::newRow("long is cut at 32767 units") << QByteArray(40000, 'a') << QByteArray(32767, 'a');
    // A four-byte character is two UTF-16 units; cutting between them fails the whole.
    QTest::newRow("cut inside a pair") << QByteArray(32766, 'a') + "\xf0\x9f\x98\x80" << QByteArray();
    // 32765 ASCII units plus the two units of the four-byte character make exactly 32767, so
    // nothing is cut. One more 'a', as in the row above, makes 32768.
    QTest::newRow("pair just fits") << QByteArray(32765, 'a') + "\xf0\x9f\x98\x80"
                                    << QByteArray(32765, 'a') + "\xf0\x9f\x98\x80";
  }
  void toUtf8() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QCOMPARE(ToUtf8(input.constData()), output);
  }

  // CollectArguments skips argv[0] and converts each later entry with ToUtf8. A failed entry is
  // kept as an empty slot, so positions are preserved. An argc of 1, or 0 with a null argv, gives
  // an empty list.
  void nullAndArgumentList() {
    QCOMPARE(ToUtf8(nullptr), QByteArray());
    QByteArray prog("norvane_tales"), a("a.nvq"), bad("b\xfe.nvq"), c("c");
    char *argv[] = {prog.data(), a.data(), bad.data(), c.data(), nullptr};
    QCOMPARE(CollectArguments(4, argv), (QList<QByteArray>{"a.nvq", QByteArray(), "c"}));
    QCOMPARE(CollectArguments(1, argv), QList<QByteArray>{});
    QCOMPARE(CollectArguments(0, nullptr), QList<QByteArray>{});
  }

  void handOffBytes_data() {
    QTest::addColumn<QByteArray>("tale");
    QTest::newRow("20 bytes") << QByteArray("/home/u/tales/ab.nvq");
    QTest::newRow("non-ASCII") << QByteArray("/home/u/\xd1\x82\xd0\xb5\xd1\x81\xd1\x82.nvq");
    QTest::newRow("blanks kept") << QByteArray("/home/u/my tale .nvq");
  }
  void handOffBytes() {
    QFETCH(QByteArray, tale);
    // The folder must not exist yet, so the first write is what has to create it.
    QVERIFY(!QDir(engine::localAppDataFolder()).exists());
    WriteOpenRequest(tale);
    // Exactly the path: no byte-order mark, no line end; the folder is made on the way.
    QCOMPARE(readHandOff(), tale);
    QCOMPARE(QFileInfo(engine::handOffFilePath()).size(), tale.size());
    // A later write replaces the whole file, also with a shorter path.
    WriteOpenRequest("/x.nvq");
    QCOMPARE(readHandOff(), QByteArray("/x.nvq"));
    // Nothing is left beside it.
    QCOMPARE(QDir(engine::localAppDataFolder()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"open-path.txt"});
  }

  // An empty path is ignored. No file is created, and a file already waiting is not overwritten.
  void emptyTaleLeavesHandOffUntouched() {
    WriteOpenRequest("");
    QVERIFY(!QFile::exists(engine::handOffFilePath()));
    WriteOpenRequest("/t/waiting.nvq");
    WriteOpenRequest("");
    QCOMPARE(readHandOff(), QByteArray("/t/waiting.nvq"));
  }

  // waitForHandOffTaken answers true once no hand-off file exists, and false when the time runs
  // out with the file still there. With no file, even a zero wait succeeds at once. With a file
  // present, a 60 ms limit bounds the wait.
  void waitForHandOffTakenIsBounded() {
    QVERIFY(waitForHandOffTaken(0ms));
    WriteOpenRequest("/t/a.nvq");
    QVERIFY(!waitForHandOffTaken(60ms));
    QVERIFY(QFile::remove(engine::handOffFilePath()));
    QVERIFY(waitForHandOffTaken(60ms));
  }
};

// The GUI-less main is enough because no test here creates widgets.
QTEST_GUILESS_MAIN(TestHostEntry)
#include "test_host_entry.moc"
