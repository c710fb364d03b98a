#pragma once
// A lock held by one process of this user at a time, kept as a lock file in the
// private runtime folder. A lock left behind by a process that died is taken over.

#include <QString>
#include <chrono>
#include <memory>

class QLockFile;

class UserLock {
public:
  enum class Outcome { Taken, HeldByOther, Unavailable };

  explicit UserLock(const QString &name);
  ~UserLock();
  UserLock(const UserLock &) = delete;
  UserLock &operator=(const UserLock &) = delete;

  // Waits up to `wait` for the lock. Unavailable when the folder or file cannot be used.
  Outcome take(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  void release();
  bool isTaken() const;

private:
  std::unique_ptr<QLockFile> _file;
};
