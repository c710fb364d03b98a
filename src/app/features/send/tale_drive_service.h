#pragma once
// The app's connection to the user's Google Drive, as far as the start-up clean-up of
// sent copies needs it. One process-wide instance; until a signed-in service is
// installed, the instance knows only the remembered account and holds no sign-in.

#include <QCoroTask>
#include <QString>
#include <memory>
#include <stdexcept>

// Thrown by deleteFile when Drive no longer has the file: the copy is gone, so it
// counts as deleted.
class DriveFileNotFound : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TaleDriveService {
public:
  virtual ~TaleDriveService() = default;

  // Reads the remembered account ("tale_drive_email").
  virtual QCoro::Task<> loadPersistedLink() = 0;
  // An account was linked on this device, or a sign-in is held now.
  virtual bool hasLinkedBefore() const = 0;
  // Checks the sign-in without asking the user; true only while one is held.
  virtual QCoro::Task<bool> resume() = 0;
  // Deletes one Drive file. Failures are thrown (DriveFileNotFound when it is gone).
  virtual QCoro::Task<> deleteFile(QString fileId) = 0;

  static TaleDriveService &instance();
  // The same instance, held: stays valid across waits even if another is installed.
  static std::shared_ptr<TaleDriveService> sharedInstance();
  // Installs the service (the Drive feature, or a fake in tests); null goes back to
  // the signed-out one.
  static void install(std::shared_ptr<TaleDriveService> service);
};

// The service before anyone signs in during this run: it remembers the linked account
// but holds no sign-in, and a desktop sign-in cannot be renewed silently.
class SignedOutDriveService : public TaleDriveService {
public:
  QCoro::Task<> loadPersistedLink() override;
  bool hasLinkedBefore() const override { return !_email.isEmpty(); }
  QCoro::Task<bool> resume() override;
  QCoro::Task<> deleteFile(QString fileId) override;

private:
  QString _email;
};
