#pragma once
// The one way tests reach private members: each class that tests look into names this
// struct as a friend, and the forwarding calls sit here.

#include "features/home/home_screen_startup.h"
#include "features/reader/reader_progress.h"
#include "features/send/drive_keep.h"

struct TestAccess {
  static QCoro::Task<> importWindowsOpenPath(HomeScreenStartup &startup,
                                             std::function<void()> consumed = {}) {
    return startup._importWindowsOpenPath(std::move(consumed));
  }
  static QCoro::Task<> cleanOldSends(HomeScreenStartup &startup) { return startup._cleanOldSends(); }
  static QString progressKey(const QString &taleId) { return ReaderProgress::_key(taleId); }
  static QList<SentDriveCopy> driveCopies() { return DriveKeep::_copies(); }
};
