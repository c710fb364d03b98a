#include "features/send/google_drive_service.h"
#include "features/send/send_errors.h"

#include "shared/errors/state_error.h"
#include "shared/platform/clock.h"
#include "shared/platform/crypto_library.h"
#include "shared/platform/preferences.h"
#include "shared/platform/wake_signal.h"

#include <QLoggingCategory>
#include <QTimer>
#include <qcorosignal.h>

namespace {
Q_LOGGING_CATEGORY(lcDrive, "norvane.drive")

const QString kEmailKey = QStringLiteral("tale_drive_email");
const QString kFolderName = QStringLiteral("Norvane Varev");
const QString kLinkInSettings = QString::fromUtf8(kLinkDriveInSettings);
const QString kLinkAgain = QStringLiteral("Link Google Drive in Settings again.");
const QString kNotFinished = QString::fromUtf8(kSignInNotFinished);
} // namespace

// A result that several callers wait for: the first caller runs the work, the others
// wait for its end.
struct GoogleDriveService::Outcome {
  WakeSignal done; // woken once the result is set
  std::optional<bool> result;

  void set(bool value) {
    result = value;
    // From the event loop: waiters resume after the runner has finished its own step.
    QTimer::singleShot(0, &done, &WakeSignal::wake);
  }
  static QCoro::Task<bool> wait(std::shared_ptr<Outcome> outcome) {
    while (!outcome->result)
      co_await qCoro(&outcome->done, &WakeSignal::woken);
    co_return *outcome->result;
  }
};

GoogleDriveService::GoogleDriveService(GoogleDriveOptions options) : _options(std::move(options)) {}

GoogleDriveService::~GoogleDriveService() {
  _dropClient();
}

QString GoogleDriveService::freshName() {
  unsigned char bytes[9];
  if (!CryptoLibrary::randomBytes(bytes, sizeof bytes))
    throw std::runtime_error("The system gave no random bytes.");
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes)
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool GoogleDriveService::windowsSignInIsConfigured() const {
  return !_options.client.id.trimmed().isEmpty();
}

QCoro::Task<> GoogleDriveService::loadPersistedLink() {
  const QString stored = Preferences::instance().getString(kEmailKey).value_or(QString()).trimmed();
  _email = stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
  co_return;
}

bool GoogleDriveService::hasLinkedBefore() const {
  return (_email && !_email->isEmpty()) || (_driveApi && _idToken);
}

bool GoogleDriveService::_signedInNow() const {
  // A token that has less than a minute left counts as expired.
  return _driveApi && _idToken && _expiresAt && *_expiresAt > Clock::instance().now().addSecs(60);
}

void GoogleDriveService::_dropClient() {
  if (_driveApi)
    _driveApi->close();
  _driveApi.reset();
}

QCoro::Task<bool> GoogleDriveService::resume() {
  auto checking = _ensureWindowsSignedIn(false);
  co_return co_await std::move(checking);
}

QCoro::Task<bool> GoogleDriveService::link() {
  auto checking = _ensureWindowsSignedIn(true);
  co_return co_await std::move(checking);
}

QCoro::Task<bool> GoogleDriveService::_ensureWindowsSignedIn(bool interactive) {
  if (_signedInNow())
    co_return true;
  // A desktop sign-in cannot be renewed silently: there is no refresh token.
  if (!interactive)
    co_return false;
  if (!windowsSignInIsConfigured()) {
    _lastError = googleSignInNotSetUpText();
    co_return false;
  }
  // Callers that need a sign-in while one is open in the browser wait for that one.
  if (_pendingSignIn) {
    auto waiting = Outcome::wait(_pendingSignIn);
    co_return co_await std::move(waiting);
  }
  auto outcome = std::make_shared<Outcome>();
  _pendingSignIn = outcome;
  auto signingIn = _signInInBrowser();
  const bool ok = co_await std::move(signingIn);
  if (_pendingSignIn == outcome)
    _pendingSignIn.reset();
  outcome->set(ok);
  co_return ok;
}

QCoro::Task<bool> GoogleDriveService::_signInInBrowser() {
  std::optional<WindowsGoogleSession> session;
  std::exception_ptr failure;
  try {
    GoogleSignInOptions options;
    options.endpoints = _options.endpoints;
    options.client = _options.client;
    options.openUrl = _options.openUrl;
    options.redirectWait = _options.redirectWait;
    auto signingIn = signInWithGoogleOnWindows(std::move(options));
    session = co_await std::move(signingIn);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    _dropClient();
    _idToken.reset();
    _lastError = failureMessage(failure, kNotFinished);
    qCInfo(lcDrive) << "Google sign-in failed";
    co_return false;
  }
  if (!session) {
    _lastError = kNotFinished;
    co_return false;
  }
  _dropClient();
  _driveApi = std::make_shared<DriveRestClient>(_options.endpoints, session->accessToken, _options.retry,
                                                _options.chunkBytes);
  _idToken = session->idToken;
  _expiresAt = session->expiresAt;
  _email = session->email;
  Preferences::instance().setString(kEmailKey, session->email);
  _lastError.reset();
  if (_options.afterSignIn)
    _options.afterSignIn();
  co_return true;
}

template <typename T>
QCoro::Task<T> GoogleDriveService::_guardDrive(std::function<QCoro::Task<T>()> operation) {
  for (int round = 0; round < 2; ++round) {
    std::exception_ptr failure;
    try {
      auto running = operation();
      T result = co_await std::move(running);
      _refreshedSinceSuccess = false;
      co_return result;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!looksLikeHardAuthError(failure))
      std::rethrow_exception(failure);
    if (round == 0) {
      auto refreshing = _refreshStaleTokenOnce();
      if (co_await std::move(refreshing))
        continue;
    }
    _lastError = kLinkAgain;
    throw StateError(kLinkAgain);
  }
  throw StateError(kLinkAgain);
}

QCoro::Task<bool> GoogleDriveService::_refreshStaleTokenOnce() {
  if (_pendingRefresh) {
    auto waiting = Outcome::wait(_pendingRefresh);
    co_return co_await std::move(waiting);
  }
  // No second recovery until a guarded operation has succeeded.
  if (_refreshedSinceSuccess)
    co_return bool(_driveApi && _idToken);
  auto outcome = std::make_shared<Outcome>();
  _pendingRefresh = outcome;
  auto refreshing = _refreshStaleTokenUnlocked();
  const bool ok = co_await std::move(refreshing);
  if (_pendingRefresh == outcome)
    _pendingRefresh.reset();
  outcome->set(ok);
  co_return ok;
}

QCoro::Task<bool> GoogleDriveService::_refreshStaleTokenUnlocked() {
  _refreshedSinceSuccess = true;
  _dropClient();
  auto checking = resume();
  co_return co_await std::move(checking);
}

QCoro::Task<QString> GoogleDriveService::_ensureFolder(std::shared_ptr<DriveRestClient> drive) {
  if (_folderId) {
    // A copy: co_return may move from what it is given.
    const QString remembered = *_folderId;
    co_return remembered;
  }
  auto listing = drive->listFiles(
      QStringLiteral("mimeType='application/vnd.google-apps.folder' and name='%1' and trashed=false")
          .arg(kFolderName),
      1, QStringLiteral("files(id)"));
  const DriveFileList found = co_await std::move(listing);
  if (!found.ids.isEmpty()) {
    const QString id = found.ids.first();
    _folderId = id;
    co_return id;
  }
  auto creating = drive->createFolder(kFolderName);
  const QString id = co_await std::move(creating);
  if (id.isEmpty())
    throw StateError(QStringLiteral("Could not create the Norvane Varev folder."));
  // The folder stays private: each sent file is shared on its own, so nobody who holds
  // one link can list the others.
  _folderId = id;
  co_return id;
}

QCoro::Task<QString> GoogleDriveService::uploadSealedFile(QString path) {
  // A sentence left from an earlier send must not stand for this one.
  _lastError.reset();
  auto uploading = _guardDrive<QString>([this, path]() { return _uploadSealed(path); });
  co_return co_await std::move(uploading);
}

QCoro::Task<QString> GoogleDriveService::_uploadSealed(QString path) {
  auto signingIn = _ensureWindowsSignedIn(true);
  const bool signedIn = co_await std::move(signingIn);
  const std::shared_ptr<DriveRestClient> drive = _driveApi;
  if (!signedIn || !drive)
    throw StateError(_lastError.value_or(kLinkInSettings));
  const QString name = freshName() + QStringLiteral(".nvq");
  QString id;
  bool retried = false;
  while (true) {
    const bool remembered = _folderId.has_value();
    auto finding = _ensureFolder(drive);
    const QString folder = co_await std::move(finding);
    bool stale = false;
    try {
      auto uploading = drive->uploadFile(name, folder, path);
      id = co_await std::move(uploading);
    } catch (const DriveHttpError &e) {
      // A remembered folder that was deleted on Drive: forget it and try once more.
      if (e.status() != 404 || !remembered || retried)
        throw;
      stale = true;
    }
    if (!stale)
      break;
    retried = true;
    if (_folderId && *_folderId == folder)
      _folderId.reset();
  }
  if (id.isEmpty())
    throw StateError(QString::fromUtf8(kDriveUploadFailed));
  auto sharing = drive->shareWithAnyone(id);
  co_await std::move(sharing);
  co_return id;
}

QCoro::Task<int> GoogleDriveService::wipeNorvaneFolder() {
  auto wiping = _guardDrive<int>([this]() -> QCoro::Task<int> {
    auto linking = link();
    const bool linked = co_await std::move(linking);
    const std::shared_ptr<DriveRestClient> drive = _driveApi;
    if (!linked || !drive)
      throw StateError(_lastError.value_or(kLinkInSettings));
    auto finding = _ensureFolder(drive);
    const QString folder = co_await std::move(finding);
    QString escaped = folder;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\''), QStringLiteral("\\'"));
    const QString query = QStringLiteral("'%1' in parents and trashed=false").arg(escaped);
    // Every page is listed before anything is deleted: deleting under a running listing
    // could shift later pages and leave files behind.
    QStringList ids;
    QString pageToken;
    do {
      auto listing = drive->listFiles(query, 100, QStringLiteral("nextPageToken, files(id)"), pageToken);
      const DriveFileList page = co_await std::move(listing);
      ids += page.ids;
      pageToken = page.nextPageToken;
    } while (!pageToken.isEmpty());
    int count = 0;
    for (const QString &id : ids) {
      // A file already gone (the clean-up of due copies after a sign-in may run at the
      // same time) is not deleted by us and does not stop the rest.
      bool gone = false;
      try {
        auto deleting = drive->deleteFile(id);
        co_await std::move(deleting);
      } catch (const DriveHttpError &e) {
        if (e.status() != 404)
          throw;
        gone = true;
      }
      if (!gone)
        ++count;
    }
    co_return count;
  });
  co_return co_await std::move(wiping);
}

QCoro::Task<> GoogleDriveService::deleteFile(QString fileId) {
  auto deleting = _guardDrive<bool>([this, fileId]() -> QCoro::Task<bool> {
    auto checking = resume();
    const bool signedIn = co_await std::move(checking);
    const std::shared_ptr<DriveRestClient> drive = _driveApi;
    // Nothing deleted is a failure: the caller must keep remembering the copy.
    if (!signedIn || !drive)
      throw StateError(kLinkInSettings);
    std::exception_ptr failure;
    try {
      auto removing = drive->deleteFile(fileId);
      co_await std::move(removing);
    } catch (const DriveHttpError &e) {
      if (e.status() != 404)
        throw;
      failure = std::current_exception();
    }
    if (failure)
      throw DriveFileNotFound("The Drive file is gone.");
    co_return true;
  });
  co_await std::move(deleting);
}

QCoro::Task<> GoogleDriveService::unlink() {
  _lastError.reset();
  // No platform account service on this desktop (signInIsConfigured is false), so there
  // is nothing to sign out of beyond forgetting the token.
  _dropClient();
  _idToken.reset();
  _expiresAt.reset();
  _folderId.reset();
  _email.reset();
  _refreshedSinceSuccess = false;
  Preferences::instance().remove(kEmailKey);
  co_return;
}
