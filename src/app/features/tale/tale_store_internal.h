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

// Tale-file work on a background worker, on copies of its inputs. A TaleFileException
// comes back as its message and is thrown again as a new TaleFileException; any other
// error comes back unchanged. Plain functions start the work so that no closure lives
// across a suspension.
struct WorkOutcome {
  std::optional<QString> message;
  std::exception_ptr error;
};
QFuture<WorkOutcome> startRewrite(const QString &outPath, const QHash<QString, QString> &diskFiles,
                                  const std::optional<QString> &oldPath, const nlohmann::ordered_json &taleJson);
QFuture<WorkOutcome> startExtract(const QString &taleFile, const QString &name, const QString &outPath);
QCoro::Task<> finishWork(QFuture<WorkOutcome> future);

// A file's bytes; a read error is a FileSystemException.
QByteArray readWholeFile(const QString &path);

} // namespace tale_store_internal
