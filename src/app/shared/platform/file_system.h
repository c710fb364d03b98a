#pragma once
// File-system helpers shared by every unit that writes files. Errors are thrown as
// FileSystemException and are never turned into user messages here.

#include <QByteArray>
#include <QString>
#include <stdexcept>

class FileSystemException : public std::runtime_error {
public:
  FileSystemException(const QString &message, const QString &path)
      : std::runtime_error((message + QStringLiteral(": ") + path).toStdString()), _message(message), _path(path) {}
  QString message() const { return _message; }
  QString path() const { return _path; }

private:
  QString _message;
  QString _path;
};

namespace FileSystem {
// Replaces target: writes the sibling target + ".tmp", flushes it to disk and renames
// it over target. On failure the target is unchanged and the sibling is removed.
void writeReplacing(const QString &target, const QByteArray &bytes);
// Flushes a finished file to disk and renames it over target.
void commitReplacing(const QString &finishedFile, const QString &target);
// Flushes a file's data to disk (fsync).
void syncFile(const QString &path);
// Deletes a file or a folder tree without following symbolic links (a link is removed,
// never what it points at). Missing paths are fine. Returns false when something stayed.
bool removeTree(const QString &path);
// Creates a new empty file that did not exist before (O_EXCL) in folder, named
// prefix + a random part + suffix, and returns its path.
QString createUniqueFile(const QString &folder, const QString &prefix, const QString &suffix);
} // namespace FileSystem
