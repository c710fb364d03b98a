/*
 * Counts holds per cleaned absolute path. FileHold and holdUntilDropped pair each hold with
 * exactly one release when they go.
 */
#include "shared/platform/file_holds.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString keyOf(const QString &path) {
  // Cleaning the absolute path makes 'a/./b' and 'a/b' one key.
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

void FileHolds::hold(const QString &path) {
  ++_held[keyOf(path)];
}

void FileHolds::release(const QString &path) {
  auto it = _held.find(keyOf(path));
  // Releasing an unheld path does nothing; a count reaching zero drops its key.
  if (it != _held.end() && --it.value() <= 0)
    _held.erase(it);
}

bool FileHolds::isHeld(const QString &path) const {
  if (_held.isEmpty())
    return false;
  const QString key = keyOf(path);
  // An exact key is checked first; otherwise the loop below matches prefixes. With /t/v.mp4 held,
  // /t/v.mp4.x1.tmp counts as held but /t/v.mp40 does not.
  if (_held.value(key) > 0)
    return true;
  // Writers put their own partial file beside a held name (held + "." + more).
  for (auto it = _held.cbegin(); it != _held.cend(); ++it)
    if (key.startsWith(it.key() + QLatin1Char('.')))
      return true;
  return false;
}

FileHold::FileHold(QString path, FileHolds &holds) : _holds(holds), _path(std::move(path)) {
  _holds.hold(_path);
}

FileHold::~FileHold() {
  _holds.release(_path);
}

std::shared_ptr<void> holdUntilDropped(std::shared_ptr<FileHolds> holds, const QString &path) {
  if (!holds)
    return nullptr;
  holds->hold(path);
  // The deleter's captured holds live as long as the returned pointer.
  return std::shared_ptr<void>(nullptr, [holds, path](void *) { holds->release(path); });
}
