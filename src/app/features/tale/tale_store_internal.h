#pragma once
// Pieces shared by the store's source files (not for other units).

#include "features/tale/tale.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QString>

#include <exception>
#include <optional>

class TaleStore;

namespace tale_store_internal {

// Holds a file in a store for the lifetime of the guard (the store must outlive it).
class HeldFile {
public:
  HeldFile(TaleStore &store, QString path);
  ~HeldFile();
  HeldFile(const HeldFile &) = delete;
  HeldFile &operator=(const HeldFile &) = delete;

private:
  TaleStore &_store;
  QString _path;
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
