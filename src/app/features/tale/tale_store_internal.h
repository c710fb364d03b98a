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

class TaleStore;

namespace tale_store_internal {

// Holds a file from the store's sweep for the lifetime of the guard.
class HeldFile : public FileHold {
public:
  HeldFile(TaleStore &, QString path) : FileHold(std::move(path)) {}
};

// "Missing file for " + path + "."
QString missingFileMessage(const QString &assetPath);

// Largest picture a thumbnail is made of.
inline constexpr qint64 kThumbSourceLimit = 2097152;

// The cache file of a picture's thumbnail: its path's hash, size and time in the name.
QString thumbCacheName(const QString &safePath, qint64 size, qint64 ms);

// A file's bytes; a read error is a FileSystemException.
QByteArray readWholeFile(const QString &path);

} // namespace tale_store_internal
