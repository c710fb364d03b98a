#pragma once
// Sealed tale files: a tale file encrypted and authenticated with AES-256-GCM under a
// fresh key that is never stored and travels only inside the tale link.
//
// Layout: "NVQ1", a 12-byte nonce, the ciphertext (as long as the tale file), the 16-byte
// tag. No additional authenticated data, so any standard GCM implementation opens it.

#include "shared/platform/file_system.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

namespace SealedTale {
inline constexpr char kMagic[] = "NVQ1";
inline constexpr qsizetype kMagicSize = 4;
inline constexpr qsizetype kNonceSize = 12;
inline constexpr qsizetype kTagSize = 16;
inline constexpr qsizetype kKeySize = 32;
// Header plus tag: an empty tale seals into exactly this many bytes.
inline constexpr qint64 kOverhead = kMagicSize + kNonceSize + kTagSize;
// Files stream through one buffer of this size, so memory stays bounded for any tale.
inline constexpr qint64 kChunkSize = 1024 * 1024;
// The one message of every failure to open a sealed file.
inline constexpr char kCannotOpen[] = "That link cannot open this tale.";
} // namespace SealedTale

// A key text that is not base64url. Passed on unchanged: the caller reports it as it
// reports its other failures.
class SealedKeyDecodeError : public std::invalid_argument {
public:
  SealedKeyDecodeError() : std::invalid_argument("The key is not base64url text.") {}
};

// Seals plainPath into sealedPath (created or truncated) on a background worker with a
// fresh random key and nonce, and answers the key as base64url text. File and worker
// errors pass to the caller; a partly written sealed file is left for its maker to delete.
QCoro::Task<QString> sealTaleFile(QString plainPath, QString sealedPath);
// The same into sealed, a new file of the caller's, written through the descriptor that
// made it (closed when done; on failure the caller deletes it).
QCoro::Task<QString> sealTaleFile(QString plainPath, FileSystem::UniqueFile sealed);

// Opens sealedPath into plainPath once its tag matches; otherwise throws TaleFileException
// "That link cannot open this tale." and leaves no plain file. The plain bytes are written
// under a temporary name beside plainPath and renamed only after the tag checks, so
// nothing unauthenticated is ever seen at plainPath. A key text that is not base64url
// throws SealedKeyDecodeError; a sealed file that cannot be opened at all throws
// FileSystemException.
QCoro::Task<> openSealedTaleFile(QString sealedPath, QString plainPath, std::optional<QString> keyText);

// The sealing pass (runs on the worker). Throws FileSystemException on file errors and
// std::runtime_error when the cipher fails.
void _sealSync(const QString &plainPath, const QString &sealedPath, const QByteArray &key,
               const QByteArray &nonce);
void _sealInto(const QString &plainPath, FileSystem::UniqueFile &sealed, const QByteArray &key,
               const QByteArray &nonce);
// The opening pass (runs on the worker): none on success, else the message. Throws
// FileSystemException only when the sealed file cannot be opened at all.
std::optional<QString> _openSync(const QString &sealedPath, const QString &plainPath, const QByteArray &key);

// base64url (RFC 4648 section 5) without "=".
QString base64UrlKey(const QByteArray &bytes);
// The key bytes of a key text; trailing "=" may be present or missing. Throws
// SealedKeyDecodeError on any other character.
QByteArray decodeBase64UrlKey(const QString &text);
