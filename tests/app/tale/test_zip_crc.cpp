// The folded CRC-32 agrees with zlib's for every length, alignment and split.

#include "features/tale/zip/crc32.h"

#include <QRandomGenerator>
#include <QTest>
#include <zlib.h>

namespace {
quint32 reference(const QByteArray &b, qsizetype from, qsizetype length) {
  return quint32(crc32(0, reinterpret_cast<const Bytef *>(b.constData() + from), uInt(length)));
}
} // namespace

class TestZipCrc : public QObject {
  Q_OBJECT
private slots:
  void agreesWithZlib() {
    QRandomGenerator random(42);
    QByteArray bytes(3 * 1024 * 1024 + 77, Qt::Uninitialized);
    for (char &c : bytes)
      c = char(random.bounded(256));
    // Every length up to 400 at every alignment of 16.
    for (qsizetype from = 0; from < 16; ++from)
      for (qsizetype length = 0; length <= 400; ++length)
        QCOMPARE(TaleZip::crc32Update(0, bytes.constData() + from, length), reference(bytes, from, length));
    // Large runs, whole and in uneven pieces (as streamed copies compute it).
    QCOMPARE(TaleZip::crc32Update(0, bytes.constData(), bytes.size()), reference(bytes, 0, bytes.size()));
    quint32 crc = 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
      const qsizetype n = qMin<qsizetype>(bytes.size() - at, 1 + random.bounded(200000));
      crc = TaleZip::crc32Update(crc, bytes.constData() + at, n);
      at += n;
    }
    QCOMPARE(crc, reference(bytes, 0, bytes.size()));
    QCOMPARE(TaleZip::crc32Update(0, "123456789", 9), 0xCBF43926u);
    const QByteArray zeros(1000, '\0');
    QCOMPARE(TaleZip::crc32Update(0, zeros.constData(), zeros.size()), reference(zeros, 0, zeros.size()));
  }
};

QTEST_GUILESS_MAIN(TestZipCrc)
#include "test_zip_crc.moc"
