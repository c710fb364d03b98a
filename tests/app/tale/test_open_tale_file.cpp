// The open tale file: reads and extractions served one at a time in call order.

#include "features/tale/open_tale_file.h"
#include "features/tale/tale.h"
#include "fixtures/zip/wait.h"
#include "fixtures/zip/zip_fixture.h"
#include "shared/platform/file_system.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ZipFixture;

namespace {
// Awaits a read and notes when it ended (or failed) in `order`.
QCoro::Task<void> noteRead(std::shared_ptr<OpenTaleFile> file, QString name, int index, QList<int> *order) {
  // file->read is called before the first suspension, so each noteRead call queues its read in the
  // order noteRead is called.
  QCoro::Task<std::optional<QByteArray>> task = file->read(name);
  try {
    co_await task;
    // A success is noted by its index, and a TaleFileException by the negated index.
    order->append(index);
  } catch (const TaleFileException &) {
    order->append(-index);
  }
}
} // namespace

class TestOpenTaleFile : public QObject {
  Q_OBJECT
private slots:
  // The limit is in uncompressed bytes: 100 of a fits a limit of 100, and 101 of b needs 101. A
  // name not in the archive gives nullopt rather than an error.
  void readWithLimit() {
    QTemporaryDir dir;
    save(dir.filePath("t.nvq"), build({stored("a", QByteArray(100, 'a')), deflated("b", QByteArray(101, 'b'))}));
    auto file = wait(OpenTaleFile::open(dir.filePath("t.nvq")));
    QCOMPARE(wait(file->read("a", 100)).value(), QByteArray(100, 'a'));
    QCOMPARE(wait(file->read("b", 100)), std::nullopt);
    QCOMPARE(wait(file->read("b", 101)).value(), QByteArray(101, 'b'));
    QCOMPARE(wait(file->read("c")), std::nullopt);
    wait(file->close());
  }

  void extractions() {
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    QByteArray big(150000, '\0');
    for (int i = 0; i < big.size(); ++i)
      big[i] = char(i * 7 + i / 251);
    save(dir.filePath("t.nvq"), build({stored("empty", ""), stored("big", big), deflated("packed", big)}));
    auto file = wait(OpenTaleFile::open(dir.filePath("t.nvq")));
    // Missing folders are made.
    const QString out = dir.filePath("cache/deep/x.bin");
    // Even an empty entry creates its file, with the missing parent folders.
    wait(file->extract("empty", out));
    QVERIFY(QFile::exists(out));
    QCOMPARE(load(out), QByteArray());
    // Extracting again to the same path replaces the earlier file.
    wait(file->extract("big", out));
    QCOMPARE(load(out), big);
    wait(file->extract("packed", dir.filePath("cache/y.bin")));
    QCOMPARE(load(dir.filePath("cache/y.bin")), big);
    try {
      wait(file->extract("none", out));
      QFAIL("no error");
    } catch (const TaleFileException &e) {
      QCOMPARE(e.message(), QString("Missing file for none."));
    }
    // The failed extraction leaves the file from the earlier one untouched.
    QCOMPARE(load(out), big);
    wait(file->close());
  }

  void openFailures() {
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(FileSystemException, wait(OpenTaleFile::open(dir.filePath("none.nvq"))));
    // Too few bytes for an archive: the file opens, but it is refused as not being a tale file.
    save(dir.filePath("short.nvq"), QByteArray(21, 'x'));
    try {
      wait(OpenTaleFile::open(dir.filePath("short.nvq")));
      QFAIL("no error");
    } catch (const TaleFileException &e) {
      QCOMPARE(e.message(), QString("This is not a tale file."));
    }
  }

  // Issued together, operations end in call order, and a failing one fails only itself.
  void queueKeepsCallOrder() {
    QTemporaryDir dir;
    Entry bz = stored("bad", QByteArray(200000, 'z'));
    // Method 12 on this entry makes its read fail, which is noted as -1.
    bz.method = 12;
    // The four-million-byte deflated entry is slow next to the one-byte stored one. It still ends
    // first because operations run in call order.
    save(dir.filePath("t.nvq"), build({bz, deflated("one", QByteArray(4000000, '1')), stored("two", "2")}));
    auto file = wait(OpenTaleFile::open(dir.filePath("t.nvq")));
    QList<int> order;
    QCoro::Task<void> a = noteRead(file, "bad", 1, &order);
    QCoro::Task<void> b = noteRead(file, "one", 2, &order);
    QCoro::Task<void> c = noteRead(file, "two", 3, &order);
    QCoro::Task<void> closing = file->close();
    file.reset(); // the queue keeps the object alive until its operations have run
    // Waiting only for the last read and the close is enough: by then the two earlier reads must
    // have ended.
    wait(std::move(c));
    wait(std::move(closing));
    QCOMPARE(order, (QList<int>{-1, 2, 3}));
    // The first two tasks are awaited as well so their coroutines finish before the test ends.
    wait(std::move(a));
    wait(std::move(b));
  }

  // Extraction writes to a temporary sibling: a reader of outPath never sees a part.
  void failedExtractionLeavesNoFile() {
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    Entry bad = stored("bad", QByteArray(200000, 'b'));
    // Flipping a checksum bit makes extraction fail only after the data has been read.
    bad.crc ^= 1;
    save(dir.filePath("t.nvq"), build({bad}));
    auto file = wait(OpenTaleFile::open(dir.filePath("t.nvq")));
    QVERIFY_THROWS_EXCEPTION(TaleFileException, wait(file->extract("bad", dir.filePath("out/x.bin"))));
    // Hidden files are listed too, so a temporary sibling left behind would show up here.
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
    wait(file->close());
  }
};

// The tests use no widgets, so no GUI application is started.
QTEST_GUILESS_MAIN(TestOpenTaleFile)
#include "test_open_tale_file.moc"
