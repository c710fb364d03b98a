// The home screen in the real program: tales named on the command line of a first and of
// later starts are imported into the library and announced with "Saved", and a hand-off
// file left from before is read once. Every process runs in its own home folder and is
// stopped by its id.

#include "engine/app_data.h"
#include "features/tale/tale.h"
#include "features/tale/tale_file.h"
#include "support/program_sandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {
constexpr int kWaitMs = ProgramSandbox::kWaitMs;
const QString kProgram = QStringLiteral(NORVANE_BUILD_DIR "/norvane_tales");
} // namespace

class TestHomeProcess : public QObject {
  Q_OBJECT
  using Run = ProgramSandbox::Run;
  std::unique_ptr<ProgramSandbox> _home;

  Run &start(const QStringList &arguments) {
    // The home screen's console lines are on the error channel.
    return _home->start(kProgram, arguments, true);
  }

  static bool finished(Run &run) { return ProgramSandbox::finished(run); }

  // A small tale file with one page, outside the app.
  QString taleFile(const QString &name, const QString &title) {
    Tale tale;
    tale.id = QStringLiteral("t") + QString::number(qHash(name));
    tale.title = title;
    tale.start = QStringLiteral("p1");
    TaleScene page;
    page.id = QStringLiteral("p1");
    page.kind = QStringLiteral("text");
    page.text = QStringLiteral("Once upon a time.");
    tale.scenes = {page};
    const QString path = _home->filePath("outside/" + name);
    rewriteTaleFile(path, {}, std::nullopt, tale);
    return path;
  }

  QStringList library() const {
    return QDir(_home->filePath("Documents/tales")).entryList({"*.nvq"}, QDir::Files);
  }

  static QStringList saved(const Run &run) {
    QStringList titles;
    static const QRegularExpression line(QStringLiteral("norvane\\.home: Saved: ([^\\n]*)"));
    for (auto it = line.globalMatch(QString::fromUtf8(run.out)); it.hasNext();)
      titles << it.next().captured(1);
    return titles;
  }

private slots:
  void init() {
    _home = std::make_unique<ProgramSandbox>();
    QVERIFY(_home->isValid());
    QVERIFY(QDir(_home->path()).mkdir("outside"));
    // The home screen says on the console what it imported.
    _home->setEnvironment("QT_LOGGING_RULES", "norvane.home.info=true");
  }
  void cleanup() { _home.reset(); }

  void talesNamedAtStartAndLaterAreImported() {
    const QString first = taleFile("first tale.nvq", "The First Tale");
    Run &app = start({first});
    QTRY_VERIFY2_WITH_TIMEOUT(saved(app) == QStringList{"The First Tale"}, app.out.constData(), kWaitMs);
    // The library may also hold the example tales it seeds; count from here.
    const qsizetype before = library().size();
    QVERIFY(before >= 1);

    // Another start names another tale while the first runs (its "Saved" still open).
    const QString second = taleFile("second.nvq", "Second");
    Run &again = start({second});
    QVERIFY(finished(again));
    QCOMPARE(again.process->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(saved(app), (QStringList{"The First Tale", "Second"}), kWaitMs);

    // Several at once, the same tale among them twice: every one arrives; the repeated
    // title is retitled by the library.
    const QString third = taleFile("third.nvq", "Third");
    std::vector<Run *> starts{&start({third}), &start({first})};
    for (Run *run : starts) {
      QVERIFY(finished(*run));
      QCOMPARE(run->process->exitCode(), 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(saved(app).size(), 4, kWaitMs);
    const QStringList titles = saved(app);
    QVERIFY(titles.contains("Third"));
    QVERIFY2(titles.filter(QRegularExpression("^The First Tale-Import-")).size() == 1,
             qPrintable(titles.join('|')));
    QCOMPARE(library().size(), before + 3);
    QVERIFY(!app.out.contains("Not imported"));

    // The user's own files stay where they were.
    for (const QString &path : {first, second, third})
      QVERIFY(QFile::exists(path));
    QCOMPARE(app.process->state(), QProcess::Running);
  }

  // A hand-off file left by an earlier start is read when the program starts; one that
  // names no file imports nothing and says nothing.
  void handOffFileAtStart_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("imports");
    QTest::newRow("only blanks") << " \t\r\n " << false;
    QTest::newRow("missing file") << "%1/outside/nowhere.nvq" << false;
    QTest::newRow("blanks and line break around") << "  %1/outside/left.nvq \r\n" << true;
  }
  void handOffFileAtStart() {
    QFETCH(QString, content);
    QFETCH(bool, imports);
    taleFile("left.nvq", "Left Over");
    QVERIFY(QDir().mkpath(engine::localAppDataFolder()));
    {
      QFile handOff(engine::handOffFilePath());
      QVERIFY(handOff.open(QIODevice::WriteOnly));
      handOff.write(QString(content).replace("%1", _home->path()).toUtf8());
    }
    Run &app = start({});
    QTRY_VERIFY_WITH_TIMEOUT(app.out.contains("norvane: first-frame"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(engine::handOffFilePath()), kWaitMs);
    // A tale handed over afterwards marks the end: imports run one at a time, in order.
    const QString marker = taleFile("marker.nvq", "Marker");
    Run &again = start({marker});
    QVERIFY(finished(again));
    QTRY_VERIFY_WITH_TIMEOUT(saved(app).contains("Marker"), kWaitMs);
    QCOMPARE(saved(app), imports ? QStringList({"Left Over", "Marker"}) : QStringList{"Marker"});
    QVERIFY(!app.out.contains("Not imported"));
  }
};

QTEST_GUILESS_MAIN(TestHomeProcess)
#include "test_home_process.moc"
