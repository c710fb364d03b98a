/*
 * Unit tests for the platform layer: file-name checks, replacing and atomic writes, unique files,
 * copying, file holds, link-safe tree removal, the private temp folder, in-memory preferences and
 * the serial job queue. Each file test makes its own QTemporaryDir, so no files carry over from
 * one slot to the next. Most file tests end by listing the folder, which shows that no temporary,
 * backup or half-written sibling was left behind. The backup test swaps in a rename hook and
 * clears it before its checks, so a failed comparison cannot leave the hook in place for later
 * slots.
 */
#include "shared/platform/app_folders.h"
#include "shared/platform/file_holds.h"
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

#include <cerrno>
#include <cstdio>

namespace {
// Reads a file whole for comparisons; a file that cannot be opened gives an empty array.
QByteArray readAll(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();
}
} // namespace

class TestPlatform : public QObject {
  Q_OBJECT
private slots:
  // The last two rows fix the length limit: 255 ASCII characters pass and 256 fail, and ASCII
  // gives one byte per character.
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

  // Writing twice to one target leaves only the second content and no ".tmp" sibling; a target
  // whose parent folder does not exist throws rather than being written.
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

  // A prepared file moves into place whole; a failed move leaves the target as it was.
  void commitReplacingMovesAFinishedFile() {
    QTemporaryDir dir;
    const QString target = dir.filePath("assets-p1.mp4");
    const QString prepared = dir.filePath("nvq_prepared-1.video");
    FileSystem::writeReplacing(target, "old");
    FileSystem::writeReplacing(prepared, "new");
    FileSystem::commitReplacing(prepared, target);
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("new"));
    QVERIFY(!QFile::exists(prepared));
    QVERIFY_THROWS_EXCEPTION(FileSystemException,
                             FileSystem::commitReplacing(dir.filePath("gone.video"), target));
    QVERIFY(QFile::exists(target));
  }

  void atomicFileTouchesTheTargetOnlyOnCommit() {
    QTemporaryDir dir;
    const QString target = dir.filePath("x.nvq");
    FileSystem::writeReplacing(target, "old");
    {
      FileSystem::AtomicFile file(target);
      QVERIFY(file.path().startsWith(target + ".") && file.path().endsWith(".tmp"));
      file.write("new, not finished");
      QCOMPARE(readAll(target), QByteArray("old"));
    } // dropped without commit: the partial file goes, the target stays
    // Only the target remains, so destroying an uncommitted AtomicFile removed its partial file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"x.nvq"});
    {
      FileSystem::AtomicFile file(target);
      file.write("new");
      file.commit();
    }
    QCOMPARE(readAll(target), QByteArray("new"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"x.nvq"});
  }

  // The file is written through the descriptor that made it: a name that meanwhile points
  // at another file does not receive the bytes.
  void uniqueFileWritesThroughItsOwnDescriptor() {
    QTemporaryDir dir;
    FileSystem::UniqueFile file(dir.path(), "p-", ".tmp");
    const QString path = file.path();
    QVERIFY(QFileInfo(path).fileName().startsWith("p-") && path.endsWith(".tmp"));
    QVERIFY(file.isOpen());
    // Renaming the open file away shows that write() goes through the open descriptor: the bytes
    // arrive in "moved", not under the old path.
    QVERIFY(QFile::rename(path, dir.filePath("moved")));
    file.write("mine");
    file.close();
    QVERIFY(!file.isOpen());
    QCOMPARE(readAll(dir.filePath("moved")), QByteArray("mine"));
    // Two files never share a name, and the object keeps its file when it goes.
    FileSystem::UniqueFile a(dir.path(), "q", "");
    FileSystem::UniqueFile b(dir.path(), "q", "");
    QVERIFY(a.path() != b.path());
    const QString kept = a.path();
    FileSystem::UniqueFile moved = std::move(a);
    QCOMPARE(moved.path(), kept);
    QVERIFY(!a.isOpen());
    moved = FileSystem::UniqueFile();
    QVERIFY(QFile::exists(kept));
    // A folder that does not exist makes the constructor throw.
    QVERIFY_THROWS_EXCEPTION(FileSystemException, FileSystem::UniqueFile(dir.filePath("none"), "x", ""));
  }

  void copyToUniqueFileLeavesNothingOnFailure() {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("out");
    FileSystem::writeReplacing(dir.filePath("source"), QByteArray(3 * 1024 * 1024, 's'));
    const QString copy =
        FileSystem::copyToUniqueFile(dir.filePath("source"), dir.filePath("out"), "handed-", ".nvq");
    QCOMPARE(readAll(copy), QByteArray(3 * 1024 * 1024, 's'));
    QVERIFY_THROWS_EXCEPTION(
        FileSystemException,
        FileSystem::copyToUniqueFile(dir.filePath("gone"), dir.filePath("out"), "handed-", ".nvq"));
    // A source that cannot be read whole: the new file goes again.
    QVERIFY_THROWS_EXCEPTION(FileSystemException, FileSystem::copyToUniqueFile(
                                                      dir.path(), dir.filePath("out"), "handed-", ".nvq"));
    // After the two failed copies the out folder holds only the first good copy, so each failed
    // call removed any file it had made.
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList{QFileInfo(copy).fileName()});
  }

  void fileHoldsAreCountedAndCoverPartialFiles() {
    FileHolds holds;
    holds.hold("/tmp/x/nvq_a.mp4");
    holds.hold("/tmp/x/../x/nvq_a.mp4");
    QVERIFY(holds.isHeld("/tmp/x/nvq_a.mp4"));
    QVERIFY(holds.isHeld("/tmp/x/nvq_a.mp4.k3.tmp")); // the writer's partial file beside it
    // A plain suffix is not a partial file; only the ".tmp"-ended sibling form counts.
    QVERIFY(!holds.isHeld("/tmp/x/nvq_a.mp4x"));
    holds.release("/tmp/x/nvq_a.mp4");
    QVERIFY(holds.isHeld("/tmp/x/nvq_a.mp4"));
    {
      FileHold guard("/tmp/x/other", holds);
      QVERIFY(holds.isHeld("/tmp/x/other"));
    }
    QVERIFY(!holds.isHeld("/tmp/x/other"));
    holds.release("/tmp/x/nvq_a.mp4");
    QVERIFY(!holds.isHeld("/tmp/x/nvq_a.mp4"));
  }

  void commitAsNewNeverReplaces() {
    QTemporaryDir dir;
    FileSystem::writeReplacing(dir.filePath("a.nvq"), "theirs");
    FileSystem::AtomicFile file(dir.filePath("a.nvq"));
    file.write("mine");
    // commitAsNew refuses an existing name and returns false, leaving that file untouched; the
    // same AtomicFile can then commit under a free name.
    QVERIFY(!file.commitAsNew(dir.filePath("a.nvq")));
    QVERIFY(file.commitAsNew(dir.filePath("a-2.nvq")));
    QCOMPARE(readAll(dir.filePath("a.nvq")), QByteArray("theirs"));
    QCOMPARE(readAll(dir.filePath("a-2.nvq")), QByteArray("mine"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"a-2.nvq", "a.nvq"}));
  }

  void backupFallback_data() {
    // Only renames whose source ends in ".tmp" are failed by the hook; every other rename goes to
    // the real ::rename.
    QTest::addColumn<int>("failingRenames"); // renames of the new file that fail
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("throws");
    QTest::newRow("first rename works") << 0 << QByteArray("new") << false;
    QTest::newRow("over the target refused") << 1 << QByteArray("new") << false;
    QTest::newRow("refused twice: old put back") << 2 << QByteArray("old") << true;
  }

  void backupFallback() {
    QFETCH(int, failingRenames);
    QFETCH(QByteArray, after);
    QFETCH(bool, throws);
    QTemporaryDir dir;
    const QString target = dir.filePath("t.json");
    FileSystem::writeReplacing(target, "old");
    int failures = 0;
    // Each refused rename sets errno to EXDEV, the cross-device error, before returning false, so
    // the writer sees the failure as a rename that cannot happen in place.
    FileSystem::setRenameHookForTests([&](const QString &from, const QString &to) {
      if (from.endsWith(".tmp") && failures < failingRenames) {
        ++failures;
        errno = EXDEV;
        return false;
      }
      return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    });
    bool threw = false;
    try {
      FileSystem::writeReplacing(target, "new", FileSystem::PublishOptions{true, true});
    } catch (const FileSystemException &) {
      threw = true;
    }
    // The hook is cleared before the checks, because a failing QCOMPARE returns from the slot at
    // once.
    FileSystem::setRenameHookForTests({});
    QCOMPARE(threw, throws);
    QCOMPARE(readAll(target), after);
    // In every row, throwing or not, only t.json remains: no temporary or backup file survives.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"t.json"});
  }

  void copyFileCopiesWhole() {
    QTemporaryDir dir;
    // The length is 3 MiB plus 17 bytes, not a whole number of MiB, and the byte at i is i*131 mod
    // 251 (i=2 gives 11), so a dropped, repeated or shifted block changes the content.
    QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
      bytes[i] = char(i * 131 % 251);
    FileSystem::writeReplacing(dir.filePath("a"), bytes);
    FileSystem::writeReplacing(dir.filePath("b"), "old");
    // copyFile overwrites the existing "b" rather than refusing it.
    FileSystem::copyFile(dir.filePath("a"), dir.filePath("b"));
    QCOMPARE(readAll(dir.filePath("b")), bytes);
    QVERIFY_THROWS_EXCEPTION(FileSystemException,
                             FileSystem::copyFile(dir.filePath("gone"), dir.filePath("c")));
    // The failed copy from a missing source made no "c".
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"a", "b"}));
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
    // Group-read, other-read and other-execute must all be clear on the folder privateTemp()
    // returns.
    QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    AppFolders::overridePrivateTemp({});
  }

  void memoryPreferences() {
    MemoryPreferences p;
    QVERIFY(!p.getString("k"));
    p.setString("k", "v");
    QCOMPARE(*p.getString("k"), QString("v"));
    // A value stored as text does not read back as a flag: getBool gives no value rather than
    // converting.
    QVERIFY(!p.getBool("k")); // a text is not a flag
    p.setBool("b", true);
    QCOMPARE(*p.getBool("b"), true);
    p.remove("k");
    QVERIFY(!p.getString("k"));
  }

  void serialQueueRunsInCallOrder() {
    SerialQueue queue;
    QStringList log;
    // Each job logs "+" on start and "-" on end around a timer wait, throws after finishing when
    // fail is set, and otherwise returns its wait in ms.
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
    // Awaiting the last job first still returns, since d cannot end before the three jobs ahead of
    // it.
    QCOMPARE(QCoro::waitFor(std::move(d)), 1);
    QCOMPARE(QCoro::waitFor(std::move(a)), 30);
    // b's exception reaches only its own awaiter; c still runs after it, so one failed job does
    // not stop the queue.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(std::move(b)));
    QCOMPARE(QCoro::waitFor(std::move(c)), 5);
    QCOMPARE(log, (QStringList{"a+", "a-", "b+", "b-", "c+", "c-", "d+", "d-"}));
    QCOMPARE(queue.pending(), std::size_t(0));
  }
};

// Runs on a QCoreApplication event loop with no GUI, which the timers in the queue test need.
QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
