// The program as a user starts it: one instance per user, second starts that hand a
// tale over, a dead instance's lock, and app modules that give no view. Every process
// is started in its own home and runtime folders and stopped by its id.

#include "engine/app_data.h"
#include "host/platform/open_notice.h"
#include "host/platform/user_lock.h"
#include "support/program_sandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {
constexpr int kStartMs = ProgramSandbox::kWaitMs;
const QString kProgram = QStringLiteral(NORVANE_BUILD_DIR "/norvane_tales");
} // namespace

class TestHostInstance : public QObject {
  Q_OBJECT
private:
  using Run = ProgramSandbox::Run;
  std::unique_ptr<ProgramSandbox> _home;

  Run &start(const QStringList &arguments, const QString &program = kProgram) {
    return _home->start(program, arguments);
  }

  static bool finished(Run &run) { return ProgramSandbox::finished(run); }
  static void stop(Run &run) { ProgramSandbox::stop(run); }

  // Plays the running instance in this process: holds the instance lock, listens for
  // notices and takes each handed-over path the way the app does.
  struct Receiver {
    UserLock lock{QStringLiteral("instance.lock")};
    OpenNoticeServer server;
    QStringList taken;
  };

private slots:
  void init() {
    _home = std::make_unique<ProgramSandbox>();
    QVERIFY(_home->isValid());
  }
  void cleanup() { _home.reset(); }

  void secondStartHandsOver_data() {
    QTest::addColumn<bool>("withTale");
    QTest::newRow("without a tale") << false;
    QTest::newRow("with a tale") << true;
  }
  void secondStartHandsOver() {
    QFETCH(bool, withTale);
    QStringList arguments{"--x"};
    if (withTale)
      arguments.append(_home->filePath("handed over.NVQ"));
    Run &first = start({});
    QTRY_VERIFY_WITH_TIMEOUT(first.out.contains("norvane: first-frame "), kStartMs);

    Run &second = start(arguments);
    QVERIFY(finished(second));
    QCOMPARE(second.process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process->exitCode(), 0);
    // The second start opens no window of its own.
    QVERIFY(!second.out.contains("first-frame"));
    // The running app got "opened" and answered it, and took the tale if there was one.
    QTRY_VERIFY_WITH_TIMEOUT(first.out.contains("norvane: opened answered"), kStartMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(engine::handOffFilePath()), kStartMs);
    QCOMPARE(first.process->state(), QProcess::Running);
  }

  void talesOpenedAtOnceAllArrive() {
    // Several files opened from the desktop start one process each, all at once.
    Receiver receiver;
    QCOMPARE(receiver.lock.take(), UserLock::Outcome::Taken);
    QVERIFY(receiver.server.listen());
    connect(&receiver.server, &OpenNoticeServer::noticed, this, [&receiver] {
      QFile file(engine::handOffFilePath());
      if (!file.open(QIODevice::ReadOnly))
        return;
      receiver.taken.append(QString::fromUtf8(file.readAll()).trimmed());
      file.remove();
    });

    QStringList tales;
    for (const char *name : {"one.nvq", "two.nvq", "three.nvq", "four.nvq", "five.nvq"})
      tales.append(_home->filePath(name));
    std::vector<Run *> starts;
    for (const QString &tale : tales)
      starts.push_back(&start({tale}));
    for (Run *run : starts) {
      QTRY_VERIFY_WITH_TIMEOUT(run->process->state() == QProcess::NotRunning, kStartMs);
      QCOMPARE(run->process->exitCode(), 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(receiver.taken.size(), tales.size(), kStartMs);
    receiver.taken.sort();
    tales.sort();
    QCOMPARE(receiver.taken, tales);
  }

  void relativeTaleFromAnotherFolder() {
    // "norvane_tales t.nvq" typed in another folder than the running instance's.
    Receiver receiver;
    QCOMPARE(receiver.lock.take(), UserLock::Outcome::Taken);
    QVERIFY(receiver.server.listen());
    connect(&receiver.server, &OpenNoticeServer::noticed, this, [&receiver] {
      QFile file(engine::handOffFilePath());
      if (!file.open(QIODevice::ReadOnly))
        return;
      receiver.taken.append(QString::fromUtf8(file.readAll()));
      file.remove();
    });
    const QString elsewhere = _home->filePath("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QProcess second;
    second.setProcessEnvironment(_home->environment());
    second.setWorkingDirectory(elsewhere);
    second.start(kProgram, {"t.nvq"});
    const bool ended = second.waitForFinished(kStartMs);
    if (!ended) {
      second.kill();
      second.waitForFinished(kStartMs);
    }
    QVERIFY(ended);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.taken.size(), qsizetype(1), kStartMs);
    QCOMPARE(receiver.taken.first(), QDir(elsewhere).filePath("t.nvq"));
  }

  void talesOpenedAtOnceReachTheApp() {
    Run &first = start({});
    QTRY_VERIFY_WITH_TIMEOUT(first.out.contains("norvane: first-frame "), kStartMs);
    std::vector<Run *> starts;
    for (const char *name : {"a.nvq", "b.nvq", "c.nvq"})
      starts.push_back(&start({_home->filePath(name)}));
    for (Run *run : starts) {
      QTRY_VERIFY_WITH_TIMEOUT(run->process->state() == QProcess::NotRunning, kStartMs);
      QCOMPARE(run->process->exitCode(), 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(first.out.count("norvane: opened answered"), qsizetype(3), kStartMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(engine::handOffFilePath()), kStartMs);
  }

  void deadInstanceDoesNotBlock() {
    Run &dead = start({});
    QTRY_VERIFY_WITH_TIMEOUT(dead.out.contains("norvane: first-frame "), kStartMs);
    dead.process->kill();
    QVERIFY(dead.process->waitForFinished(kStartMs));
    // Its lock file and socket stay behind.
    const QString folder = engine::privateRuntimeFolder();
    QVERIFY(QFile::exists(QDir(folder).filePath("instance.lock")));
    QVERIFY(QFile::exists(QDir(folder).filePath("open-notice")));

    Run &next = start({});
    QTRY_VERIFY_WITH_TIMEOUT(next.out.contains("norvane: first-frame ") ||
                                 next.process->state() == QProcess::NotRunning,
                             kStartMs);
    QCOMPARE(next.process->state(), QProcess::Running);
    // And it listens again for second starts.
    Run &second = start({});
    QVERIFY(finished(second));
    QCOMPARE(second.process->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(next.out.contains("norvane: opened answered"), kStartMs);
  }

  void appModuleGivesNoView_data() {
    QTest::addColumn<QString>("module"); // what lies at data/libapp.so
    QTest::addColumn<QString>("why");    // part of what standard error says beside the file
    QTest::newRow("missing") << QString() << "No such file";
    QTest::newRow("not a library") << QStringLiteral("garbage") << "Could not load";
    QTest::newRow("no entry point") << QStringLiteral(NORVANE_BUILD_DIR "/src/libnorvane_engine.so")
                                    << "no entry point norvane_app_main";
    QTest::newRow("entry gives no view") << QStringLiteral(NORVANE_NO_VIEW_MODULE) << "gave no view";
  }
  void appModuleGivesNoView() {
    QFETCH(QString, module);
    QFETCH(QString, why);
    // The program in a folder of its own, with whatever module is given.
    const QString bin = _home->filePath("bin");
    QVERIFY(QDir().mkpath(bin + "/data"));
    QVERIFY(QFile::copy(kProgram, bin + "/norvane_tales"));
    QVERIFY(QFile::setPermissions(bin + "/norvane_tales",
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner));
    if (module == "garbage") {
      QFile f(bin + "/data/libapp.so");
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("\x7f"
              "ELF but not really");
    } else if (!module.isEmpty()) {
      QVERIFY(QFile::copy(module, bin + "/data/libapp.so"));
    }
    const QByteArray tale = QStringLiteral("/t/\u0442\u0435\u0441\u0442.nvq").toUtf8();
    Run &run = start({QString::fromUtf8(tale)}, bin + "/norvane_tales");
    QVERIFY(finished(run));
    QCOMPARE(run.process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process->exitCode(), 1);
    QVERIFY(run.out.contains("norvane: no view"));
    QVERIFY(!run.out.contains("first-frame"));
    // Standard error names the module's file and why it gave no view.
    const QString errors = QString::fromLocal8Bit(run.process->readAllStandardError());
    QVERIFY2(errors.contains(bin + "/data/libapp.so"), qPrintable(errors));
    QVERIFY2(errors.contains(why), qPrintable(errors));
    // The tale named at the first start was written before any window existed.
    QFile handOff(engine::handOffFilePath());
    QVERIFY(handOff.open(QIODevice::ReadOnly));
    QCOMPARE(handOff.readAll(), tale);
  }
};

QTEST_GUILESS_MAIN(TestHostInstance)
#include "test_host_instance.moc"
