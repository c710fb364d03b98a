#pragma once
// Pieces shared by the store's source files (not for other units).

#include "features/tale/tale.h"
#include "shared/platform/file_holds.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QString>

#include <exception>
#include <optional>

namespace tale_store_internal {

// The files of a tale in the library folder.
QString taleFilePath(const QString &folder, const QString &taleId);
QString thumbDirPath(const QString &folder, const QString &taleId);

// What a caller just read of a tale file: entry sizes and modification time.
struct KnownTaleFile {
  QHash<QString, qint64> sizes;
  qint64 ms = 0;
  bool mayHavePending = true; // false when the listing showed no pending folder
  bool mayHaveCache = true;   // false when the listing showed no cache folder
};

// Throws "This is not a tale file." for an id that cannot name files beside others.
void requireSafeId(const QString &taleId);
bool fileExists(const QString &path);
// Removes a file; a missing one is fine, any other failure throws FileSystemException.
void removeFile(const QString &path);
// Creates the folder and its parents; throws FileSystemException when it cannot.
void ensureFolder(const QString &folder);

// "Missing file for " + path + "."
QString missingFileMessage(const QString &assetPath);

// Largest picture a thumbnail is made of.
inline constexpr qint64 kThumbSourceLimit = 2097152;

// The cache file of a picture's thumbnail: its path's hash, size and time in the name.
QString thumbCacheName(const QString &safePath, qint64 size, qint64 ms);

// A file's bytes; a read error is a FileSystemException.
QByteArray readWholeFile(const QString &path);

} // namespace tale_store_internal
