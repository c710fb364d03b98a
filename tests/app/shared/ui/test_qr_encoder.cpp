// QR codes through libqrencode loaded on first use: the system's library encodes, and a
// missing or wrong library gives no code instead of a crash.
#include "shared/ui/qr_encoder.h"

#include <QtTest>

class TestQrEncoder : public QObject {
  Q_OBJECT

private slots:
  void encodesOnlyThroughAWholeLibrary_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<int>("width"); // 0: no code
    // "HELLO" at level M fits the smallest code, 21 modules a side.
    QTest::newRow("the system's") << defaultQrLibrary() << 21;
    QTest::newRow("missing") << QStringLiteral("/nonexistent/libqrencode.so.4") << 0;
    QTest::newRow("another library") << QStringLiteral("libz.so.1") << 0;
  }
  void encodesOnlyThroughAWholeLibrary() {
    QFETCH(QString, library);
    QFETCH(int, width);
    for (int attempt = 0; attempt < 2; ++attempt) { // the second asks the kept answer
      const std::optional<QrModules> code = encodeQr("HELLO", library);
      QCOMPARE(code ? code->width : 0, width);
      if (code) {
        QCOMPARE(code->dark.size(), qsizetype(width) * width);
        // A finder pattern's dark corner, and the light ring inside it.
        QVERIFY(code->dark.at(0));
        QVERIFY(!code->dark.at(width + 1));
      }
    }
  }
};

QTEST_MAIN(TestQrEncoder)
#include "test_qr_encoder.moc"
