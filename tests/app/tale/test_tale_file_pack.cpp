// Packing a long tale: many small carried entries and disk files of every size, written
// through the writer's gathered writes and in-kernel copies, read back whole by our reader
// and by unzip.

#include "features/tale/tale_file.h"
#include "features/tale/zip/zip_entry_data.h"
#include "features/tale/zip/zip_file.h"
#include "fixtures/zip/zip_fixture.h"
#include "shared/platform/clock.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ZipFixture;

namespace {
// Bytes that differ from entry to entry, so a shifted or swapped copy shows.
QByteArray bytesFor(int seed, int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  quint32 x = quint32(seed) * 2654435761u + 1;
  for (int i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes[i] = char(x >> 24);
  }
  return bytes;
}

TaleScene photoPage(int n, const QString &image) {
  TaleScene s;
  s.id = QStringLiteral("s%1").arg(n);
  s.kind = QStringLiteral("media");
  s.text = QStringLiteral("Page %1").arg(n);
  s.image = image;
  return s;
}
} // namespace

class TestTaleFilePack : public QObject {
  Q_OBJECT
private slots:
  void init() { Clock::install(std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 2)))); }
  void cleanup() { Clock::install(nullptr); }

  // Hundreds of carried entries (stored and deflated, empty to a few KB) with disk files
  // among them: tiny ones whose header waits in the gathered writes when its CRC is set,
  // and ones larger than the gathered writes and the copy chunk.
  void longTaleRoundTrips() {
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    QList<Entry> oldEntries;
    QHash<QString, QString> disk;
    QHash<QString, QByteArray> expected;
    Tale tale;
    tale.id = QStringLiteral("long");
    tale.title = QStringLiteral("Long");
    constexpr int kPages = 400;
    for (int i = 1; i <= kPages; ++i) {
      const QString name = QStringLiteral("assets/p%1.png").arg(i);
      QByteArray bytes;
      if (i % 50 == 0) {
        // From disk: 300 KB, 1.5 MB, then small files.
        const int size = i == 50 ? 300 * 1024 : i == 100 ? 1536 * 1024 : 7 * i;
        bytes = bytesFor(i, size);
        const QString path = dir.filePath(QStringLiteral("d%1").arg(i));
        save(path, bytes);
        disk.insert(name, path);
      } else {
        bytes = bytesFor(i, (i * 37) % 3000);
        oldEntries.append(i % 3 ? stored(name.toUtf8(), bytes) : deflated(name.toUtf8(), bytes));
      }
      expected.insert(name, bytes);
      tale.scenes.append(photoPage(i, name));
    }
    tale.start = QStringLiteral("s1");
    const QString old = dir.filePath("old.nvq");
    save(old, build(oldEntries));
    const QString out = dir.filePath("new.nvq");
    rewriteTaleFile(out, disk, old, tale);

    TaleZip::ZipFile file(out);
    const QList<TaleZip::ZipEntry> entries = TaleZip::readZipDirectory(file);
    QCOMPARE(entries.size(), kPages + 1);
    for (const TaleZip::ZipEntry &entry : entries) {
      if (entry.name == QStringLiteral("tale.json"))
        continue;
      const QByteArray want = expected.value(entry.name);
      QCOMPARE(entry.crc32, crcOf(want));
      QCOMPARE(TaleZip::readEntryBytes(file, entry, TaleZip::zipDataOffset(file, entry)), want);
    }
    file.close();
    QCOMPARE(readTaleIndex(out).tale, normalizeTale(tale));

    // Packed again from the file just written (whose entries go out as ranges of it), with
    // pages dropped, moved and one picture shared: the ranges break and resume.
    Tale again = tale;
    again.scenes.removeAt(300);
    again.scenes.removeAt(10);
    again.scenes.move(0, 200);
    again.scenes[150].image = again.scenes[5].image;
    const QString out2 = dir.filePath("again.nvq");
    rewriteTaleFile(out2, {}, out, again);
    TaleZip::ZipFile file2(out2);
    const QList<TaleZip::ZipEntry> entries2 = TaleZip::readZipDirectory(file2);
    QCOMPARE(entries2.size(), again.scenes.size() + 1);
    for (qsizetype i = 1; i < entries2.size(); ++i) {
      const TaleZip::ZipEntry &entry = entries2[i];
      QCOMPARE(entry.name, *again.scenes[i - 1].image);
      const QByteArray want = expected.value(entry.name);
      QCOMPARE(entry.crc32, crcOf(want));
      QCOMPARE(TaleZip::readEntryBytes(file2, entry, TaleZip::zipDataOffset(file2, entry)), want);
    }
    file2.close();
    QCOMPARE(readTaleIndex(out2).tale, normalizeTale(again));

    if (QStandardPaths::findExecutable("unzip").isEmpty())
      QSKIP("unzip is missing; scripts/setup.sh installs it");
    QProcess unzip;
    unzip.setProcessChannelMode(QProcess::MergedChannels);
    unzip.start("unzip", {"-tq", out2});
    QVERIFY(unzip.waitForStarted(10000));
    if (!unzip.waitForFinished(60000)) {
      unzip.kill();
      unzip.waitForFinished(5000);
      QFAIL("unzip did not finish");
    }
    QVERIFY2(unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0,
             unzip.readAll().constData());
  }
};

QTEST_GUILESS_MAIN(TestTaleFilePack)
#include "test_tale_file_pack.moc"
