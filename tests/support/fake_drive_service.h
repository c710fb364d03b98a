#pragma once
// A Drive service that records what it is asked and answers as the test sets it: linked
// or not, a silent sign-in or not, and deletes that fail or find the file gone.

#include "features/send/tale_drive_service.h"

#include <QSet>
#include <QStringList>
#include <stdexcept>

class FakeDriveService : public TaleDriveService {
public:
  bool linked = false;
  bool resumes = true;
  QSet<QString> failing;
  QSet<QString> missing;
  QStringList calls;

  QCoro::Task<> loadPersistedLink() override {
    calls << "loadPersistedLink";
    co_return;
  }
  bool hasLinkedBefore() const override { return linked; }
  QCoro::Task<bool> resume() override {
    calls << "resume";
    co_return resumes;
  }
  QCoro::Task<> deleteFile(QString id) override {
    calls << "delete " + id;
    if (failing.contains(id))
      throw std::runtime_error("403 forbidden");
    if (missing.contains(id))
      throw DriveFileNotFound("404");
    co_return;
  }
};
