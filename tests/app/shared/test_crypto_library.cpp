// libcrypto loaded on first use: the system's loads whole and computes what the standard
// vectors say; a missing or wrong library gives a clean "no" instead of a crash.
#include "shared/platform/crypto_library.h"

#include <QTemporaryDir>
#include <QtTest>

class TestCryptoLibrary : public QObject {
  Q_OBJECT

private slots:
  void loadsOnlyAWholeLibrary_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("loads");
    QTest::newRow("the system's") << QStringLiteral("libcrypto.so.%1").arg(OPENSSL_VERSION_MAJOR) << true;
    QTest::newRow("missing") << QStringLiteral("/nonexistent/libcrypto.so.3") << false;
    QTest::newRow("another library") << QStringLiteral("libz.so.1") << false;
  }
  void loadsOnlyAWholeLibrary() {
    QFETCH(QString, library);
    QFETCH(bool, loads);
    CryptoLibrary lib;
    QCOMPARE(lib.load(library), loads);
  }

  void theSharedTableComputes() {
    const CryptoLibrary *lib = CryptoLibrary::get();
    QVERIFY(lib);
    QCOMPARE(CryptoLibrary::get(), lib);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    lib->SHA256(reinterpret_cast<const unsigned char *>("abc"), 3, digest);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex(),
             QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    QByteArray a(32, '\0'), b(32, '\0');
    QVERIFY(CryptoLibrary::randomBytes(a.data(), int(a.size())));
    QVERIFY(CryptoLibrary::randomBytes(b.data(), int(b.size())));
    QVERIFY(a != b);
    QVERIFY(a != QByteArray(32, '\0'));
  }
};

QTEST_GUILESS_MAIN(TestCryptoLibrary)
#include "test_crypto_library.moc"
