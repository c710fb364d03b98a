#pragma once
// A Drive service that uploads nowhere, for the send tests: it records what it was given
// and fails on request with the sentence the real one would keep.

#include "features/send/tale_drive_service.h"
#include "shared/errors/state_error.h"

#include <QCoroTimer>
#include <QFileInfo>
#include <QStringList>

class FakeSendDrive : public TaleDriveService {
public:
  bool linked = true;
  bool failUpload = false;
  bool holdUpload = false;      // the upload waits while this is set (at most 30 s)
  std::optional<QString> error; // lastError
  QStringList uploaded;         // paths handed to uploadSealedFile
  QList<qint64> uploadedSizes;  // their sizes at that time (-1 when missing)

  QCoro::Task<> loadPersistedLink() override { co_return; }
  bool hasLinkedBefore() const override { return linked; }
  QCoro::Task<bool> resume() override { co_return linked; }
  QCoro::Task<> deleteFile(QString) override { co_return; }
  QCoro::Task<QString> uploadSealedFile(QString path) override {
    uploaded << path;
    const QFileInfo info(path);
    uploadedSizes << (info.exists() ? info.size() : -1);
    for (int i = 0; holdUpload && i < 3000; ++i)
      co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    if (failUpload) {
      error = QStringLiteral("Drive upload failed.");
      throw StateError(*error);
    }
    error.reset();
    QString id = QStringLiteral("drive-file-1");
    co_return id;
  }
  std::optional<QString> lastError() const override { return error; }
};
