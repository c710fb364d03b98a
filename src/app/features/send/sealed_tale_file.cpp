#include "features/send/sealed_tale_file.h"

#include "features/tale/tale.h"
#include "features/tale/zip/tale_worker.h"
#include "shared/platform/crypto_library.h"
#include "shared/platform/file_system.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace {

using SealedTale::kChunkSize;
using SealedTale::kKeySize;
using SealedTale::kMagicSize;
using SealedTale::kNonceSize;
using SealedTale::kTagSize;

// A cipher holds the library it was made with: every call on it goes there.
struct CipherFree {
  const CryptoLibrary *lib;
  void operator()(EVP_CIPHER_CTX *ctx) const { lib->EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const CryptoLibrary &libraryOf(const Cipher &cipher) {
  return *cipher.get_deleter().lib;
}

// One GCM pass: AES-256 with a 12-byte nonce and no additional data. Null when the
// library is missing or cannot set it up.
Cipher makeCipher(bool encrypt, const QByteArray &key, const QByteArray &nonce) {
  const CryptoLibrary *lib = CryptoLibrary::get();
  if (!lib)
    return Cipher(nullptr, CipherFree{nullptr});
  Cipher ctx(lib->EVP_CIPHER_CTX_new(), CipherFree{lib});
  if (!ctx)
    return ctx;
  const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
  const auto *iv = reinterpret_cast<const unsigned char *>(nonce.constData());
  const int ok = encrypt
                     ? lib->EVP_EncryptInit_ex(ctx.get(), lib->EVP_aes_256_gcm(), nullptr, nullptr, nullptr)
                     : lib->EVP_DecryptInit_ex(ctx.get(), lib->EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  if (ok != 1 || lib->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1)
    ctx.reset();
  else if ((encrypt ? lib->EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, k, iv)
                    : lib->EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, k, iv)) != 1)
    ctx.reset();
  return ctx;
}

// Reads until want bytes arrived or the file ends; a short answer means the file ended
// early (or failed), which both passes treat as a failure rather than spin.
qint64 readFully(QFile &file, char *into, qint64 want) {
  qint64 got = 0;
  while (got < want) {
    const qint64 n = file.read(into + got, want - got);
    if (n <= 0)
      break;
    got += n;
  }
  return got;
}

// The next chunk's size: every chunk but the last is a whole number of 16-byte blocks.
qint64 nextChunk(qint64 remaining) {
  qint64 want = std::min(remaining, kChunkSize);
  if (want < remaining)
    want -= want % 16;
  return want;
}

QByteArray randomBytes(int count) {
  QByteArray bytes(count, Qt::Uninitialized);
  if (!CryptoLibrary::randomBytes(bytes.data(), count))
    throw std::runtime_error("The secure random source failed.");
  return bytes;
}

// Writes each filled buffer on a second thread while the next chunk is read and
// enciphered, so the file writes overlap the cipher work. Two buffers of one chunk each.
class OverlappedWriter {
public:
  explicit OverlappedWriter(int fd) : _fd(fd) {
    _buffers[0].reset(new char[kChunkSize]);
    _buffers[1].reset(new char[kChunkSize]);
  }
  ~OverlappedWriter() {
    if (_pending.valid())
      _pending.wait();
  }
  OverlappedWriter(const OverlappedWriter &) = delete;
  OverlappedWriter &operator=(const OverlappedWriter &) = delete;

  // The buffer to fill next (kChunkSize bytes); not being written.
  char *buffer() { return _buffers[_next].get(); }
  // Starts writing the first size bytes of buffer(); false once any write failed.
  bool submit(qint64 size) {
    if (!_settle())
      return false;
    const char *data = _buffers[_next].get();
    const int fd = _fd;
    try {
      _pending = std::async(std::launch::async, [fd, data, size] { return writeFd(fd, data, size); });
    } catch (const std::system_error &) {
      if (!writeFd(fd, data, size).isEmpty())
        return _failed(QStringLiteral("The file could not be written"));
    }
    _next ^= 1;
    return true;
  }
  // Waits for the last write; false when any write failed.
  bool finish() { return _settle(); }
  QString error() const { return _error; }

private:
  // Empty on success, else the system's reason.
  static QString writeFd(int fd, const char *data, qint64 size) {
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size_t(size));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return QString::fromStdString(std::generic_category().message(n < 0 ? errno : EIO));
      data += n;
      size -= n;
    }
    return {};
  }
  bool _settle() {
    if (_pending.valid()) {
      const QString why = _pending.get();
      if (!why.isEmpty())
        return _failed(why);
    }
    return _error.isEmpty();
  }
  bool _failed(const QString &why) {
    if (_error.isEmpty())
      _error = why;
    return false;
  }

  int _fd;
  std::unique_ptr<char[]> _buffers[2];
  int _next = 0;
  std::future<QString> _pending;
  QString _error;
};

// Removes the temporary plain file unless it was moved into place.
struct TempFile {
  QString path;
  ~TempFile() {
    if (!path.isEmpty())
      QFile::remove(path);
  }
};

} // namespace

QString base64UrlKey(const QByteArray &bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray decodeBase64UrlKey(const QString &text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                    u == '_' || u == '=';
    if (!ok)
      throw SealedKeyDecodeError();
  }
  auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64UrlEncoding |
                                                                     QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded)
    throw SealedKeyDecodeError();
  return decoded.decoded;
}

namespace {

// The sealing pass into fd, an empty file open for writing (sealedPath names it).
void sealInto(const QString &plainPath, int fd, const QString &sealedPath, const QByteArray &key,
              const QByteArray &nonce);

} // namespace

void _sealSync(const QString &plainPath, const QString &sealedPath, const QByteArray &key,
               const QByteArray &nonce) {
  QFile sealed(sealedPath);
  if (!sealed.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw FileSystemException(sealed.errorString(), sealedPath);
  sealInto(plainPath, sealed.handle(), sealedPath, key, nonce);
}

void _sealInto(const QString &plainPath, FileSystem::UniqueFile &sealed, const QByteArray &key,
               const QByteArray &nonce) {
  sealInto(plainPath, sealed.fd(), sealed.path(), key, nonce);
  sealed.close();
}

namespace {

void sealInto(const QString &plainPath, int fd, const QString &sealedPath, const QByteArray &key,
              const QByteArray &nonce) {
  if (key.size() != kKeySize || nonce.size() != kNonceSize)
    throw std::invalid_argument("A sealing key has 32 bytes and a nonce 12.");
  QFile plain(plainPath);
  if (!plain.open(QIODevice::ReadOnly))
    throw FileSystemException(plain.errorString(), plainPath);

  const Cipher ctx = makeCipher(true, key, nonce);
  if (!ctx)
    throw std::runtime_error("The cipher could not be set up.");
  const CryptoLibrary &lib = libraryOf(ctx);
  OverlappedWriter writer(fd);
  const auto submit = [&](qint64 size) {
    if (!writer.submit(size))
      throw FileSystemException(writer.error(), sealedPath);
  };
  std::memcpy(writer.buffer(), SealedTale::kMagic, kMagicSize);
  std::memcpy(writer.buffer() + kMagicSize, nonce.constData(), kNonceSize);
  submit(kMagicSize + kNonceSize);

  qint64 remaining = plain.size();
  while (remaining > 0) {
    const qint64 want = nextChunk(remaining);
    char *chunk = writer.buffer();
    if (readFully(plain, chunk, want) != want)
      throw FileSystemException(QStringLiteral("The tale file ended early"), plainPath);
    // Encrypted in place: GCM's counter mode allows the same buffer in and out.
    int outLen = 0;
    if (lib.EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(chunk), &outLen,
                              reinterpret_cast<const unsigned char *>(chunk), int(want)) != 1 ||
        outLen != want)
      throw std::runtime_error("The cipher failed.");
    submit(want);
    remaining -= want;
  }
  int finalLen = 0;
  unsigned char *tag = reinterpret_cast<unsigned char *>(writer.buffer());
  if (lib.EVP_EncryptFinal_ex(ctx.get(), tag, &finalLen) != 1 || finalLen != 0 ||
      lib.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), tag) != 1)
    throw std::runtime_error("The cipher failed.");
  submit(kTagSize);
  if (!writer.finish())
    throw FileSystemException(writer.error(), sealedPath);
}

} // namespace

std::optional<QString> _openSync(const QString &sealedPath, const QString &plainPath, const QByteArray &key) {
  QFile sealed(sealedPath);
  if (!sealed.open(QIODevice::ReadOnly))
    throw FileSystemException(sealed.errorString(), sealedPath);
  const std::optional<QString> fail = QString::fromLatin1(SealedTale::kCannotOpen);

  const qint64 length = sealed.size();
  if (length < SealedTale::kOverhead)
    return fail;
  char head[kMagicSize + kNonceSize];
  if (readFully(sealed, head, sizeof head) != qint64(sizeof head) ||
      QByteArray::fromRawData(head, kMagicSize) != QByteArray::fromRawData(SealedTale::kMagic, kMagicSize))
    return fail;
  const QByteArray nonce(head + kMagicSize, kNonceSize);
  unsigned char tag[kTagSize];
  if (!sealed.seek(length - kTagSize) ||
      readFully(sealed, reinterpret_cast<char *>(tag), kTagSize) != kTagSize)
    return fail;
  if (key.size() != kKeySize)
    return fail;
  const Cipher ctx = makeCipher(false, key, nonce);
  if (!ctx || !sealed.seek(kMagicSize + kNonceSize))
    return fail;
  const CryptoLibrary &lib = libraryOf(ctx);

  // The plain bytes go to a temporary name beside the target and move into place only
  // once the tag has matched: a kill half-way leaves nothing unauthenticated there.
  // Written through the descriptor that made it.
  TempFile temp;
  FileSystem::UniqueFile plain;
  try {
    const QFileInfo target(plainPath);
    plain = FileSystem::UniqueFile(target.absolutePath(), target.fileName() + QLatin1Char('.'),
                                   QStringLiteral(".tmp"));
    temp.path = plain.path();
  } catch (const FileSystemException &) {
    return fail;
  }

  {
    OverlappedWriter writer(plain.fd());
    qint64 remaining = length - SealedTale::kOverhead;
    while (remaining > 0) {
      const qint64 want = nextChunk(remaining);
      char *chunk = writer.buffer();
      if (readFully(sealed, chunk, want) != want)
        return fail;
      int outLen = 0;
      if (lib.EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(chunk), &outLen,
                                reinterpret_cast<const unsigned char *>(chunk), int(want)) != 1 ||
          outLen != want || !writer.submit(want))
        return fail;
      remaining -= want;
    }
    int finalLen = 0;
    unsigned char rest[16];
    // The library compares the tag in constant time.
    if (lib.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag) != 1 ||
        lib.EVP_DecryptFinal_ex(ctx.get(), rest, &finalLen) != 1 || !writer.finish())
      return fail;
  }
  try {
    plain.close();
  } catch (const FileSystemException &) {
    return fail;
  }
  // A plain rename, without forcing the bytes to disk first: the plain file is a
  // short-lived copy in the private temporary folder, imported and deleted next, and a
  // kill cannot separate the rename from the bytes written before it.
  if (::rename(QFile::encodeName(temp.path).constData(), QFile::encodeName(plainPath).constData()) != 0)
    return fail;
  temp.path.clear();
  return std::nullopt;
}

QCoro::Task<QString> sealTaleFile(QString plainPath, QString sealedPath) {
  const QByteArray key = randomBytes(kKeySize);
  const QByteArray nonce = randomBytes(kNonceSize);
  auto job = TaleZip::runTaleWorker(
      [plainPath, sealedPath, key, nonce] { _sealSync(plainPath, sealedPath, key, nonce); });
  co_await std::move(job);
  co_return base64UrlKey(key);
}

QCoro::Task<QString> sealTaleFile(QString plainPath, FileSystem::UniqueFile sealed) {
  const QByteArray key = randomBytes(kKeySize);
  const QByteArray nonce = randomBytes(kNonceSize);
  auto out = std::make_shared<FileSystem::UniqueFile>(std::move(sealed));
  auto job = TaleZip::runTaleWorker([plainPath, out, key, nonce] { _sealInto(plainPath, *out, key, nonce); });
  co_await std::move(job);
  co_return base64UrlKey(key);
}

QCoro::Task<> openSealedTaleFile(QString sealedPath, QString plainPath, std::optional<QString> keyText) {
  if (!keyText || keyText->isEmpty()) {
    // Like every other failure to open: no plain file is left, not even an older one.
    QFile::remove(plainPath);
    throw TaleFileException(QString::fromLatin1(SealedTale::kCannotOpen));
  }
  const QByteArray key = decodeBase64UrlKey(*keyText);
  auto job =
      TaleZip::runTaleWorker([sealedPath, plainPath, key] { return _openSync(sealedPath, plainPath, key); });
  const std::optional<QString> message = co_await std::move(job);
  if (message) {
    QFile::remove(plainPath);
    throw TaleFileException(*message);
  }
}
