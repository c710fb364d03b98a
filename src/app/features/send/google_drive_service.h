#pragma once
// The Google Drive service the app installs: the desktop browser sign-in, held in memory
// for this run only, and a Drive client over it. Uploads sealed tale files into the app's
// own Drive folder and shares each file with anyone who has the link (the folder itself
// stays private), deletes them again, and recovers once from a sign-in that Drive no
// longer accepts.

#include "features/send/drive_rest_client.h"
#include "features/send/google_sign_in.h"
#include "features/send/tale_drive_service.h"

#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>

struct GoogleDriveOptions {
  GoogleEndpoints endpoints = GoogleEndpoints::builtIn();
  GoogleClient client = GoogleClient::builtIn();
  // Opens the browser; empty: the desktop's URL launcher.
  std::function<bool(const QUrl &)> openUrl;
  // Waits of the browser sign-in.
  std::chrono::milliseconds redirectWait{180000};
  DriveRetry retry;
  qint64 chunkBytes = 1024 * 1024;
  // Runs, without being waited for, after every successful browser sign-in.
  std::function<void()> afterSignIn;
};

class GoogleDriveService : public TaleDriveService {
public:
  explicit GoogleDriveService(GoogleDriveOptions options = {});
  ~GoogleDriveService() override;

  QCoro::Task<> loadPersistedLink() override;
  bool hasLinkedBefore() const override;
  QCoro::Task<bool> resume() override;
  QCoro::Task<> deleteFile(QString fileId) override;
  QCoro::Task<bool> link() override;
  QCoro::Task<> unlink() override;
  QCoro::Task<QString> uploadSealedFile(QString path) override;
  QCoro::Task<int> wipeNorvaneFolder() override;
  bool signInIsConfigured() const override { return false; }
  bool windowsSignInIsConfigured() const override;
  std::optional<QString> email() const override { return _email; }
  std::optional<QString> lastError() const override { return _lastError; }

  // 9 random bytes, base64url without "=": 12 characters.
  static QString freshName();

private:
  struct Outcome;

  QCoro::Task<bool> _ensureWindowsSignedIn(bool interactive);
  QCoro::Task<bool> _signInInBrowser();
  template <typename T> QCoro::Task<T> _guardDrive(std::function<QCoro::Task<T>()> operation);
  QCoro::Task<bool> _refreshStaleTokenOnce();
  QCoro::Task<bool> _refreshStaleTokenUnlocked();
  QCoro::Task<QString> _ensureFolder(std::shared_ptr<DriveRestClient> drive);
  QCoro::Task<QString> _uploadSealed(QString path);
  bool _signedInNow() const;
  void _dropClient();

  GoogleDriveOptions _options;
  std::shared_ptr<DriveRestClient> _driveApi; // holds the bearer token
  std::optional<QString> _idToken;
  std::optional<QDateTime> _expiresAt;
  std::optional<QString> _folderId;
  std::optional<QString> _email;
  std::optional<QString> _lastError;
  bool _refreshedSinceSuccess = false;
  std::shared_ptr<Outcome> _pendingRefresh;
  std::shared_ptr<Outcome> _pendingSignIn; // one browser sign-in, shared by every caller
};
