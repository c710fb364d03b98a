#pragma once
// The app's connection to the user's Google Drive. One process-wide instance; until the
// Google service is installed, the instance knows only the remembered account, holds no
// sign-in and cannot send.

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>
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

  // Signs in, in the browser when needed. False with lastError set when it did not.
  virtual QCoro::Task<bool> link();
  // Forgets the account, its sign-in and the remembered e-mail.
  virtual QCoro::Task<> unlink();
  // Uploads a sealed tale file into the app's Drive folder, shares it with anyone who has
  // the link, and answers its Drive id. Throws StateError with a sentence when it cannot.
  virtual QCoro::Task<QString> uploadSealedFile(QString path);
  // Deletes every file in the app's Drive folder and answers how many.
  virtual QCoro::Task<int> wipeNorvaneFolder();
  // A platform account service is configured (none on this desktop).
  virtual bool signInIsConfigured() const { return false; }
  // The desktop OAuth client was built in.
  virtual bool windowsSignInIsConfigured() const { return false; }
  // The linked account's e-mail, when known.
  virtual std::optional<QString> email() const { return std::nullopt; }
  // The last sentence of a failed sign-in or Drive operation; screens prefer it.
  virtual std::optional<QString> lastError() const { return std::nullopt; }

  // Downloads a shared file through Drive's public download (no sign-in) into path and
  // answers path. Throws TaleFileException.
  static QCoro::Task<QString> downloadSharedTaleFile(QString fileId, QString path);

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
