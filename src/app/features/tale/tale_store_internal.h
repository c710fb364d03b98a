#pragma once
// Pieces shared by the store's source files (not for other units).

#include <QString>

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

} // namespace tale_store_internal
