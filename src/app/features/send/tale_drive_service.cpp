/*
 * Keeps one process-wide Drive service behind a mutex and makes a signed-out one the first time it
 * is asked for. The base methods cannot sign in, and they refuse uploads and folder wipes with the
 * "Link Google Drive in Settings." sentence. Public downloads skip the service and go straight to
 * the download routine that needs no sign-in. The signed-out service only reads the remembered
 * e-mail from preferences.
 */
#include "features/send/tale_drive_service.h"
#include "features/send/send_errors.h"

#include "features/send/drive_public_download.h"
#include "shared/errors/state_error.h"
#include "shared/platform/preferences.h"

#include <mutex>

namespace {
// Both sharedInstance and install lock this, so a lookup never sees the slot while it is being
// replaced.
std::mutex serviceMutex;
std::shared_ptr<TaleDriveService> &serviceSlot() {
  static std::shared_ptr<TaleDriveService> service;
  return service;
}
} // namespace

std::shared_ptr<TaleDriveService> TaleDriveService::sharedInstance() {
  std::lock_guard lock(serviceMutex);
  auto &slot = serviceSlot();
  // This also covers install(nullptr): the next lookup makes a fresh signed-out service.
  if (!slot)
    slot = std::make_shared<SignedOutDriveService>();
  return slot;
}

TaleDriveService &TaleDriveService::instance() {
  // This is a plain reference with no shared ownership, so a later install can release the service
  // it names; sharedInstance keeps it alive.
  return *sharedInstance();
}

void TaleDriveService::install(std::shared_ptr<TaleDriveService> service) {
  std::lock_guard lock(serviceMutex);
  serviceSlot() = std::move(service);
}

QCoro::Task<bool> TaleDriveService::link() {
  co_return false;
}

QCoro::Task<> TaleDriveService::unlink() {
  co_return;
}

QCoro::Task<QString> TaleDriveService::uploadSealedFile(QString) {
  // The throw happens inside the coroutine, so the error reaches the caller when the task is
  // awaited.
  throw StateError(QString::fromUtf8(kLinkDriveInSettings));
  co_return QString();
}

QCoro::Task<int> TaleDriveService::wipeNorvaneFolder() {
  throw StateError(QString::fromUtf8(kLinkDriveInSettings));
  co_return 0;
}

QCoro::Task<QString> TaleDriveService::downloadSharedTaleFile(QString fileId, QString path) {
  auto downloading = ::downloadSharedTaleFile(std::move(fileId), std::move(path), PublicDownloadOptions{});
  co_return co_await std::move(downloading);
}

QCoro::Task<> SignedOutDriveService::loadPersistedLink() {
  // A missing preference becomes an empty string and surrounding whitespace is trimmed, so a blank
  // stored e-mail makes hasLinkedBefore false.
  _email =
      Preferences::instance().getString(QStringLiteral("tale_drive_email")).value_or(QString()).trimmed();
  co_return;
}

QCoro::Task<bool> SignedOutDriveService::resume() {
  co_return false;
}

// Without a sign-in nothing can be deleted; saying so keeps the copy remembered.
QCoro::Task<> SignedOutDriveService::deleteFile(QString) {
  throw StateError(QString::fromUtf8(kLinkDriveInSettings));
  co_return;
}
