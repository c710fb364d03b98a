// Sealed tale files: the layout, standard AES-256-GCM (known answers and an independent
// implementation both ways), and every failure to open ending in one message with no
// plain file left behind.

#include "features/send/sealed_tale_file.h"
#include "features/tale/tale.h"
#include "shared/platform/file_system.h"
#include "support/await_task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

namespace {
// Gives an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one. Tests that must tell them apart use QFile::exists.
QByteArray load(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE inside this helper return only from the helper, but they still mark the
// current test as failed.
void save(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes), bytes.size());
}

// Bytes that differ from block to block, so a misplaced chunk shows.
QByteArray pattern(qint64 size) {
  // Uninitialized is enough because the loop writes every byte.
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i)
    bytes[i] = char((i * 131 + i / 4093) & 0xFF);
  return bytes;
}

// The message of a TaleFileException thrown by opening, or "" when it succeeded.
QString openMessage(const QString &sealed, const QString &plain, std::optional<QString> key) {
  // Only a TaleFileException is turned into its message. Any other exception propagates to the
  // test.
  try {
    awaitTask(openSealedTaleFile(sealed, plain, key));
    return {};
  } catch (const TaleFileException &e) {
    return e.message();
  }
}

// Files in dir other than the given ones: leftovers of an opening.
QStringList others(const QDir &dir, const QStringList &known) {
  // Hidden and System entries are listed too, so a dot-file or other leftover from an opening is
  // still counted.
  QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString &name : known)
    names.removeAll(name);
  return names;
}

// Runs python3 with a script; its standard output, or a failed check.
bool runPython(const QString &script, const QStringList &args, QByteArray *out) {
  QProcess python;
  python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
  // Waits 10 s for python3 to start and 30 s for it to finish. A process that overruns is killed
  // and reaped, so none outlives the test.
  if (!python.waitForStarted(10000))
    return false;
  if (!python.waitForFinished(30000)) {
    python.kill();
    python.waitForFinished(5000);
    return false;
  }
  *out = python.readAllStandardOutput();
  if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
    qWarning() << python.readAllStandardError();
    return false;
  }
  return true;
}

// The import alone is the check: success means python3 and the cryptography package are both
// present.
bool havePythonCryptography() {
  QByteArray out;
  return runPython(QStringLiteral("import cryptography.hazmat.primitives.ciphers.aead"), {}, &out);
}

// The one message every failed opening is expected to carry, whatever the cause.
const QString kCannot = QString::fromLatin1(SealedTale::kCannotOpen);
} // namespace

class TestSealedTaleFile : public QObject {
  Q_OBJECT
private slots:
  // Each row gives a plaintext and the expected ciphertext and tag, both as hex. The empty
  // plaintext has no ciphertext, only a tag.
  void knownAnswers_data() {
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    QTest::addColumn<QByteArray>("tag");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray("530f8afbc74536b9a963b4f1c4cb738b");
    QTest::newRow("16 zero bytes") << QByteArray(16, '\0') << QByteArray("cea7403d4d606b6e074ec5d3baf39d18")
                                   << QByteArray("d0d1c8a799996bf0265b98b5d48ab919");
  }
  void knownAnswers() {
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    QFETCH(QByteArray, tag);
    QTemporaryDir dir;
    save(dir.filePath("t.nvq"), plain);
    const QByteArray key(32, '\0');
    const QByteArray nonce(12, '\0');
    // Sealing with a given key and nonce makes the output fixed, so it can be compared with known
    // answers.
    _sealSync(dir.filePath("t.nvq"), dir.filePath("t.sealed"), key, nonce);
    const QByteArray sealed = load(dir.filePath("t.sealed"));
    // The layout is a 4-byte magic, a 12-byte nonce, ciphertext as long as the plaintext, and a
    // 16-byte tag: 4 + 12 + 16 = 32 bytes more than the plaintext.
    QCOMPARE(sealed.size(), plain.size() + 32);
    QCOMPARE(sealed.left(4), QByteArray("NVQ1"));
    QCOMPARE(sealed.mid(4, 12), nonce);
    QCOMPARE(sealed.mid(16, plain.size()).toHex(), cipher);
    QCOMPARE(sealed.right(16).toHex(), tag);
    // _openSync returns no message on success, hence the negation.
    QVERIFY(!_openSync(dir.filePath("t.sealed"), dir.filePath("back"), key));
    QCOMPARE(load(dir.filePath("back")), plain);
  }

  // Sizes around the 16-byte block and the 1 MiB chunk.
  void roundTrip_data() {
    QTest::addColumn<qint64>("size");
    // 15, 16 and 17 straddle the block size, and 1048576 and 1048577 the chunk size. 3145700 is 28
    // bytes short of three whole chunks.
    for (const qint64 size : {0LL, 1LL, 15LL, 16LL, 17LL, 1048576LL, 1048577LL, 3145700LL})
      QTest::addRow("%lld bytes", size) << size;
  }
  void roundTrip() {
    QFETCH(qint64, size);
    QTemporaryDir dir;
    const QByteArray plain = pattern(size);
    save(dir.filePath("t.nvq"), plain);
    const QString key = awaitTask(sealTaleFile(dir.filePath("t.nvq"), dir.filePath("t.sealed")));
    // A 32-byte key is 44 base64 characters, one of them padding. Without the padding it is 43.
    QCOMPARE(key.size(), 43);
    QCOMPARE(QFileInfo(dir.filePath("t.sealed")).size(), size + 32);
    QCOMPARE(openMessage(dir.filePath("t.sealed"), dir.filePath("t.plain"), key), QString());
    QVERIFY(load(dir.filePath("t.plain")) == plain);
    QCOMPARE(others(QDir(dir.path()), {"t.nvq", "t.sealed", "t.plain"}), QStringList());

    // Sealed into a new file of the caller's, through the descriptor that made it.
    FileSystem::UniqueFile sealed(dir.path(), "t.sealed-", ".tmp");
    const QString sealedPath = sealed.path();
    const QString key2 = awaitTask(sealTaleFile(dir.filePath("t.nvq"), std::move(sealed)));
    QCOMPARE(QFileInfo(sealedPath).size(), size + 32);
    QCOMPARE(openMessage(sealedPath, dir.filePath("t2.plain"), key2), QString());
    QVERIFY(load(dir.filePath("t2.plain")) == plain);
  }

  // Each sealing draws a fresh key and nonce. Each file must then open only with its own key.
  void sealingTwiceDiffers() {
    QTemporaryDir dir;
    save(dir.filePath("t.nvq"), pattern(1000));
    const QString key1 = awaitTask(sealTaleFile(dir.filePath("t.nvq"), dir.filePath("a")));
    const QString key2 = awaitTask(sealTaleFile(dir.filePath("t.nvq"), dir.filePath("b")));
    QVERIFY(key1 != key2);
    const QByteArray a = load(dir.filePath("a"));
    const QByteArray b = load(dir.filePath("b"));
    QVERIFY(a.mid(4, 12) != b.mid(4, 12));
    QVERIFY(a.mid(16, 1000) != b.mid(16, 1000));
    QCOMPARE(openMessage(dir.filePath("a"), dir.filePath("p"), key2), kCannot);
    QCOMPARE(openMessage(dir.filePath("b"), dir.filePath("p"), key1), kCannot);
    QCOMPARE(openMessage(dir.filePath("a"), dir.filePath("p"), key1), QString());
    QCOMPARE(openMessage(dir.filePath("b"), dir.filePath("p"), key2), QString());
  }

  // Every damaged file or unusable key gives the one message, removes a plain file left
  // from before, and leaves no partial plain bytes anywhere in the folder.
  void cannotOpen_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<std::optional<QString>>("key");
    // When useOwnKey is set, the key returned by sealing is used and the key column is ignored.
    QTest::addColumn<bool>("useOwnKey");
    const std::optional<QString> none;
    QTest::newRow("magic") << "magic" << none << true;
    QTest::newRow("nonce byte") << "nonce" << none << true;
    QTest::newRow("first ciphertext byte") << "cipher" << none << true;
    // The 16-byte header plus 1 MiB of ciphertext puts this byte in the second chunk, so damage
    // past the first chunk must also be caught.
    QTest::newRow("byte in the second chunk") << "chunk2" << none << true;
    QTest::newRow("last tag byte") << "last" << none << true;
    QTest::newRow("one byte more") << "append" << none << true;
    // 32 bytes is a header and a tag with no ciphertext, the smallest size the layout allows, yet
    // it still fails. 31 is smaller than any valid file.
    QTest::newRow("cut to 32 bytes") << "cut32" << none << true;
    QTest::newRow("cut to 31 bytes") << "cut31" << none << true;
    QTest::newRow("empty file") << "cut0" << none << true;
    QTest::newRow("other key") << "" << std::optional<QString>(base64UrlKey(QByteArray(32, 'k'))) << false;
    QTest::newRow("16-byte key") << "" << std::optional<QString>(base64UrlKey(QByteArray(16, 'k'))) << false;
    QTest::newRow("no key") << "" << none << false;
    QTest::newRow("empty key") << "" << std::optional<QString>(QString()) << false;
  }
  void cannotOpen() {
    QFETCH(QString, change);
    QFETCH(std::optional<QString>, key);
    QFETCH(bool, useOwnKey);
    QTemporaryDir dir;
    // 1 MiB + 100 bytes so that a second chunk exists for the "chunk2" damage.
    save(dir.filePath("t.nvq"), pattern(1048576 + 100));
    const QString own = awaitTask(sealTaleFile(dir.filePath("t.nvq"), dir.filePath("t.sealed")));
    QByteArray sealed = load(dir.filePath("t.sealed"));
    // Byte 9 lies in the nonce (bytes 4 to 15), byte 16 is the first ciphertext byte, and the last
    // byte belongs to the tag.
    if (change == "magic")
      sealed[0] = 'X';
    else if (change == "nonce")
      sealed[9] = char(sealed[9] ^ 1);
    else if (change == "cipher")
      sealed[16] = char(sealed[16] ^ 0x80);
    else if (change == "chunk2")
      sealed[16 + 1048576 + 5] = char(sealed[16 + 1048576 + 5] ^ 1);
    else if (change == "last")
      sealed[sealed.size() - 1] = char(sealed[sealed.size() - 1] ^ 1);
    else if (change == "append")
      sealed += 'x';
    else if (change == "cut32")
      sealed = sealed.left(32);
    else if (change == "cut31")
      sealed = sealed.left(31);
    else if (change == "cut0")
      sealed.clear();
    save(dir.filePath("t.sealed"), sealed);
    // A plain file already sits at the target, and a failed opening must remove it.
    save(dir.filePath("t.plain"), "from an earlier fetch");
    QCOMPARE(openMessage(dir.filePath("t.sealed"), dir.filePath("t.plain"), useOwnKey ? own : key), kCannot);
    QVERIFY(!QFile::exists(dir.filePath("t.plain")));
    QCOMPARE(others(QDir(dir.path()), {"t.nvq", "t.sealed"}), QStringList());
  }

  // Watched from outside while a large file opens: the plain path appears only whole and
  // only after the tag matched; a bad tag never shows anything there.
  void plainPathOnlyWhenWhole() {
    // 24 MiB so that opening takes long enough for the loop below to sample the target many times.
    QTemporaryDir dir;
    const qint64 size = 24LL * 1024 * 1024;
    const QByteArray plain = pattern(size);
    save(dir.filePath("t.nvq"), plain);
    const QByteArray key(32, '\x07');
    // The bad copy differs from the good one only in the last tag byte.
    _sealSync(dir.filePath("t.nvq"), dir.filePath("good"), key, QByteArray(12, '\x01'));
    QByteArray bad = load(dir.filePath("good"));
    bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 1);
    save(dir.filePath("bad"), bad);
    // The bad file goes first. It must leave nothing at target, so the good run starts with no
    // file there.
    for (const QString &sealed : {dir.filePath("bad"), dir.filePath("good")}) {
      const QString target = dir.filePath("out");
      std::atomic<bool> done = false;
      std::optional<QString> message;
      // The opening runs on its own thread while this one polls the target. message is read only
      // after join, and done is atomic because both threads touch it.
      std::thread opener([&] {
        message = _openSync(sealed, target, key);
        done = true;
      });
      bool seenPartial = false;
      QDeadlineTimer deadline(30000);
      // The loop polls with no sleep to sample as often as possible, and the deadline stops it
      // after 30 s.
      while (!done && !deadline.hasExpired()) {
        const QFileInfo info(target);
        // Any file at the target whose size is not the full size counts as partial.
        if (info.exists() && info.size() != size)
          seenPartial = true;
      }
      opener.join();
      QVERIFY(!seenPartial);
      if (sealed.endsWith("bad")) {
        QCOMPARE(message, std::optional<QString>(kCannot));
        QVERIFY(!QFile::exists(target));
      } else {
        QCOMPARE(message, std::nullopt);
        QVERIFY(load(target) == plain);
      }
      QCOMPARE(others(QDir(dir.path()), {"t.nvq", "good", "bad", "out"}), QStringList());
    }
  }

  void keyText() {
    QTemporaryDir dir;
    save(dir.filePath("t.nvq"), pattern(100));
    const QString key = awaitTask(sealTaleFile(dir.filePath("t.nvq"), dir.filePath("t.sealed")));
    const QByteArray bytes = decodeBase64UrlKey(key);
    QCOMPARE(bytes.size(), 32);
    // A trailing '=' is accepted and decodes to the same bytes.
    QCOMPARE(decodeBase64UrlKey(key + "="), bytes);
    QCOMPARE(base64UrlKey(bytes), key);
    // The key is written in the base64url alphabet with no padding: no '+', '/' or '='.
    QVERIFY(!key.contains('=') && !key.contains('+') && !key.contains('/'));
    QCOMPARE(openMessage(dir.filePath("t.sealed"), dir.filePath("p"), key + "="), QString());
    // A text that is not base64url is the decoder's failure, not the opening message.
    for (const QString &bad :
         {key.left(42) + "+", key.left(42) + "/", QString(" ") + key, key.left(20) + "é"}) {
      QVERIFY_THROWS_EXCEPTION(SealedKeyDecodeError, awaitTask(openSealedTaleFile(dir.filePath("t.sealed"),
                                                                                  dir.filePath("p2"), bad)));
      QVERIFY(!QFile::exists(dir.filePath("p2")));
    }
  }

  void missingFiles() {
    QTemporaryDir dir;
    // A sealed file that cannot be opened at all passes on as a file-system error.
    QVERIFY_THROWS_EXCEPTION(FileSystemException,
                             awaitTask(openSealedTaleFile(dir.filePath("none"), dir.filePath("p"),
                                                          base64UrlKey(QByteArray(32, 'k')))));
    QVERIFY_THROWS_EXCEPTION(FileSystemException,
                             awaitTask(sealTaleFile(dir.filePath("none"), dir.filePath("s"))));
    save(dir.filePath("t.nvq"), "x");
    // When sealing, a target in a missing folder is a file-system error. When opening, the same
    // case gives kCannot.
    QVERIFY_THROWS_EXCEPTION(FileSystemException,
                             awaitTask(sealTaleFile(dir.filePath("t.nvq"), dir.filePath("no/such/folder"))));
    // A plain target in a folder that does not exist is one more failure to open.
    const QString key = awaitTask(sealTaleFile(dir.filePath("t.nvq"), dir.filePath("t.sealed")));
    QCOMPARE(openMessage(dir.filePath("t.sealed"), dir.filePath("no/such/plain"), key), kCannot);
  }

  // An independent implementation opens ours, and ours opens its files.
  void interoperates() {
    if (!havePythonCryptography())
      QSKIP("python3 with the cryptography package is not installed (scripts/setup.sh installs it)");
    QTemporaryDir dir;
    // One MiB plus 33 bytes gives a full chunk and a partial one. Python handles the whole file as
    // a single GCM message, so the chunked sealing must produce the same bytes.
    const QByteArray plain = pattern(1048576 + 33);
    save(dir.filePath("t.nvq"), plain);
    const QString key = awaitTask(sealTaleFile(dir.filePath("t.nvq"), dir.filePath("ours.sealed")));

    // The key is padded back to a multiple of 4 characters for urlsafe_b64decode. Ciphertext and
    // tag are passed together because AESGCM.decrypt expects the tag appended.
    const QString open =
        QStringLiteral("import sys, base64\n"
                       "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                       "data = open(sys.argv[1], 'rb').read()\n"
                       "key = base64.urlsafe_b64decode(sys.argv[2] + '=' * (-len(sys.argv[2]) % 4))\n"
                       "assert data[:4] == b'NVQ1'\n"
                       "plain = AESGCM(key).decrypt(data[4:16], data[16:], None)\n"
                       "open(sys.argv[3], 'wb').write(plain)\n");
    QByteArray out;
    QVERIFY(runPython(open, {dir.filePath("ours.sealed"), key, dir.filePath("by-python")}, &out));
    QVERIFY(load(dir.filePath("by-python")) == plain);

    // AESGCM.encrypt appends the tag, which gives the same layout as ours. The key is printed
    // without padding, as ours is.
    const QString seal = QStringLiteral(
        "import sys, os, base64\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "key = AESGCM.generate_key(bit_length=256)\n"
        "nonce = os.urandom(12)\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "open(sys.argv[2], 'wb').write(b'NVQ1' + nonce + AESGCM(key).encrypt(nonce, data, None))\n"
        "print(base64.urlsafe_b64encode(key).decode().rstrip('='))\n");
    QVERIFY(runPython(seal, {dir.filePath("t.nvq"), dir.filePath("theirs.sealed")}, &out));
    // trimmed drops the newline that print adds.
    const QString theirKey = QString::fromLatin1(out.trimmed());
    QCOMPARE(theirKey.size(), 43);
    QCOMPARE(openMessage(dir.filePath("theirs.sealed"), dir.filePath("by-us"), theirKey), QString());
    QVERIFY(load(dir.filePath("by-us")) == plain);
  }
};

QTEST_GUILESS_MAIN(TestSealedTaleFile)
#include "test_sealed_tale_file.moc"
