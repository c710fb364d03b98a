#pragma once
// What a write cut short would leave in a folder: any file, hidden or in a subfolder, whose
// name is not that of a finished file.

#include <QDir>
#include <QDirIterator>
#include <QStringList>

// The files under folder whose names do not end with finishedSuffix, relative to it and in
// order; empty when every file there is a finished one.
inline QStringList leftoverFiles(const QString &folder, const QString &finishedSuffix) {
  QStringList left;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (!path.endsWith(finishedSuffix))
      left << QDir(folder).relativeFilePath(path);
  }
  left.sort();
  return left;
}
