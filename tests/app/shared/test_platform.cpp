#include "shared/platform/app_folders.h"
#include "shared/platform/file_system.h"
#include "shared/platform/preferences.h"
#include "shared/platform/serial_queue.h"
#include "support/await_task.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestPlatform : public QObject {
  Q_OBJECT
private slots:
  void plainFileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("simple") << "tale.nvq" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dotdot") << ".." << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("control") << QString("a\nb") << false;
    QTest::newRow("too long") << QString(256, 'a') << false;
    QTest::newRow("255 bytes") << QString(255, 'a') << true;
  }
  void plainFileNames() {
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(AppFolders::isPlainFileName(name), plain);
  }

  void writeReplacingLeavesNoSibling() {
    QTemporaryDir dir;
    const QString target = dir.filePath("x.json");
    FileSystem::writeReplacing(target, "one");
    FileSystem::writeReplacing(target, "two");
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("two"));
    QVERIFY(!QFile::exists(target + ".tmp"));
    QVERIFY_THROWS_EXCEPTION(FileSystemException,
                             FileSystem::writeReplacing(dir.filePath("missing/x.json"), "x"));
  }

  void removeTreeDoesNotFollowLinks() {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("outside");
    QFile keep(dir.filePath("outside/keep.txt"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();
    QDir(dir.path()).mkpath("tree/sub");
    QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("tree/sub/link")));
    QVERIFY(FileSystem::removeTree(dir.filePath("tree")));
    QVERIFY(!QFile::exists(dir.filePath("tree")));
    QVERIFY(QFile::exists(dir.filePath("outside/keep.txt")));
  }

  void privateTempIsPrivate() {
    QTemporaryDir dir;
    AppFolders::overridePrivateTemp(dir.filePath("private"));
    const QString path = AppFolders::privateTemp();
    QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    AppFolders::overridePrivateTemp({});
  }

  void memoryPreferences() {
    MemoryPreferences p;
    QVERIFY(!p.getString("k"));
    p.setString("k", "v");
    QCOMPARE(*p.getString("k"), QString("v"));
    QVERIFY(!p.getBool("k")); // a text is not a flag
    p.setBool("b", true);
    QCOMPARE(*p.getBool("b"), true);
    p.remove("k");
    QVERIFY(!p.getString("k"));
  }

  void serialQueueRunsInCallOrder() {
    SerialQueue queue;
    QStringList log;
    auto job = [&](QString name, int ms, bool fail = false) {
      return queue.run([&log, name, ms, fail]() -> QCoro::Task<int> {
        log << name + "+";
        QTimer t;
        t.start(ms);
        co_await t;
        log << name + "-";
        if (fail)
          throw std::runtime_error("job failed");
        co_return ms;
      });
    };
    auto a = job("a", 30);
    auto b = job("b", 1, true);
    auto c = job("c", 5);
    auto d = job("d", 1);
    QCOMPARE(queue.pending(), std::size_t(4));
    QCOMPARE(QCoro::waitFor(std::move(d)), 1);
    QCOMPARE(QCoro::waitFor(std::move(a)), 30);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(std::move(b)));
    QCOMPARE(QCoro::waitFor(std::move(c)), 5);
    QCOMPARE(log, (QStringList{"a+", "a-", "b+", "b-", "c+", "c-", "d+", "d-"}));
    QCOMPARE(queue.pending(), std::size_t(0));
  }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
