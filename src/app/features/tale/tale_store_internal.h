#pragma once
// Pieces shared by the store's source files (not for other units).

#include "features/tale/tale.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QString>

#include <exception>
#include <optional>

namespace tale_store_internal {

// True when the sweep must leave the file alone (an operation in flight still uses it).
bool isHeld(const QString &path);

// Holds a file for the lifetime of the guard.
class HeldFile {
public:
  explicit HeldFile(QString path);
  ~HeldFile();
  HeldFile(const HeldFile &) = delete;
  HeldFile &operator=(const HeldFile &) = delete;

private:
  QString _path;
};

// "Missing file for " + path + "."
QString missingFileMessage(const QString &assetPath);

// A file's bytes; a read error is a FileSystemException.
QByteArray readWholeFile(const QString &path);

} // namespace tale_store_internal
