#include "host/platform/user_lock.h"

#include "engine/app_data.h"

#include <QDir>
#include <QLockFile>

UserLock::UserLock(const QString &name) {
  const QString folder = engine::privateRuntimeFolder();
  if (folder.isEmpty())
    return;
  _file = std::make_unique<QLockFile>(QDir(folder).filePath(name));
  // Held for as long as the process runs: only a dead owner makes it stale, never age.
  _file->setStaleLockTime(0);
}

UserLock::~UserLock() = default;

UserLock::Outcome UserLock::take(std::chrono::milliseconds wait) {
  if (!_file)
    return Outcome::Unavailable;
  if (_file->isLocked())
    return Outcome::Taken;
  if (_file->tryLock(int(wait.count())))
    return Outcome::Taken;
  return _file->error() == QLockFile::LockFailedError ? Outcome::HeldByOther : Outcome::Unavailable;
}

void UserLock::release() {
  if (_file && _file->isLocked())
    _file->unlock();
}

bool UserLock::isTaken() const {
  return _file && _file->isLocked();
}
