// Fuzz target: opening a sealed tale file. The first input byte picks the road:
//  even: the rest is a tale file, sealed here under a fixed key, then changed at the
//        place and by the value that the next bytes name (or left whole). It must open
//        exactly when it is whole, into the same bytes;
//  odd:  the rest is a sealed file as anyone may send it, opened with the fixed key.
// Whatever the road, a failure leaves no plain file and no temporary file behind.

#include "features/send/sealed_tale_file.h"
#include "features/tale/tale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir *folder = nullptr;
const QByteArray kKey(SealedTale::kKeySize, '\x5a');
const QByteArray kNonce(SealedTale::kNonceSize, '\x17');

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    std::abort();
}

QByteArray readFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    std::abort();
  return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  new QCoreApplication(*argc, *argv);
  folder = new QTemporaryDir;
  return folder->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const QDir dir(folder->path());
  const QString sealed = dir.filePath(QStringLiteral("in.sealed"));
  const QString plain = dir.filePath(QStringLiteral("out.nvq"));
  QFile::remove(plain);
  const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

  bool whole = false;
  QByteArray tale;
  if (data[0] % 2 == 0) {
    // Bytes 1..4: where to change (little-endian) and byte 5: by what; the tale follows.
    const qsizetype headerSize = 5;
    tale = rest.mid(headerSize);
    const QString source = dir.filePath(QStringLiteral("tale.nvq"));
    writeFile(source, tale);
    _sealSync(source, sealed, kKey, kNonce);
    QByteArray sealedBytes = readFile(sealed);
    if (sealedBytes.size() != tale.size() + SealedTale::kOverhead)
      std::abort();
    const quint32 at = rest.size() >= 4 ? quint32(quint8(rest[0])) | quint32(quint8(rest[1])) << 8 |
                                              quint32(quint8(rest[2])) << 16 | quint32(quint8(rest[3])) << 24
                                        : 0;
    const char by = rest.size() >= 5 ? rest[4] : 0;
    whole = by == 0;
    if (!whole) {
      // Changing the magic, the nonce, the text or the tag: each must be caught.
      sealedBytes[qsizetype(at % quint32(sealedBytes.size()))] ^= by;
      writeFile(sealed, sealedBytes);
    }
  } else {
    writeFile(sealed, rest);
  }

  const std::optional<QString> message = _openSync(sealed, plain, kKey);
  if (whole) {
    if (message || readFile(plain) != tale)
      std::abort();
  } else if (message) {
    if (*message != QLatin1String(SealedTale::kCannotOpen) || QFile::exists(plain))
      std::abort();
  } else if (data[0] % 2 == 0) {
    // A changed sealed file never opens.
    std::abort();
  }
  // Only the input (and the tale it was sealed from) may remain, plus the opened file.
  const QStringList left = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString &name : left)
    if (name != QLatin1String("in.sealed") && name != QLatin1String("tale.nvq") &&
        !(name == QLatin1String("out.nvq") && !message))
      std::abort();
  return 0;
}
