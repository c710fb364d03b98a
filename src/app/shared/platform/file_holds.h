#pragma once
// Files in use that the library's sweep of leftovers must leave alone: a video being
// played from the private temporary folder, a prepared medium on its way into a tale, a
// file being written or sent. Holds are counted per path; a writer's partial file beside
// a held name (held + "." + more) counts as held with it.
//
// The private temporary folder is the process's, so its holds are too: whoever makes or
// plays a file there holds it here, without reaching for the tale library. UI thread only.

#include <QHash>
#include <QString>

class FileHolds {
public:
  // The holds of this process, consulted by every sweep.
  static FileHolds &process();

  void hold(const QString &path);
  void release(const QString &path);
  bool isHeld(const QString &path) const;

private:
  QHash<QString, int> _held; // by clean absolute path
};

// Holds a path for the lifetime of the guard.
class FileHold {
public:
  explicit FileHold(QString path, FileHolds &holds = FileHolds::process());
  ~FileHold();
  FileHold(const FileHold &) = delete;
  FileHold &operator=(const FileHold &) = delete;

private:
  FileHolds &_holds;
  QString _path;
};
