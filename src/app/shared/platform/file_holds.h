#pragma once
// Files in use that the library's sweep of leftovers must leave alone: a video being
// played from the private temporary folder, a prepared medium on its way into a tale, a
// file being written or sent. Holds are counted per path; a writer's partial file beside
// a held name (held + "." + more) counts as held with it.
//
// The library owns the holds its sweep consults (TaleStore::holds()); whoever makes or
// plays a file there is handed them by the road that made it. UI thread only.

#include <QHash>
#include <QString>
#include <memory>

class FileHolds {
public:
  void hold(const QString &path);
  void release(const QString &path);
  bool isHeld(const QString &path) const;

private:
  QHash<QString, int> _held; // by clean absolute path
};

// Holds a path for the lifetime of the guard.
class FileHold {
public:
  FileHold(QString path, FileHolds &holds);
  ~FileHold();
  FileHold(const FileHold &) = delete;
  FileHold &operator=(const FileHold &) = delete;

private:
  FileHolds &_holds;
  QString _path;
};

// Holds path in holds until the answer is dropped; it keeps the holds alive that long.
// Null holds hold nothing: a page shown with no library at hand has no sweep to fear.
std::shared_ptr<void> holdUntilDropped(std::shared_ptr<FileHolds> holds, const QString &path);
