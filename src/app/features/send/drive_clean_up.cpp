/*
 * Deletes the Drive copies whose keep period has ended, then drops them from the remembered list.
 * The checks run in order: the setting is on, the persisted link is loaded, an account was linked
 * before, and the sign-in resumes. If any check fails, the run ends quietly.
 */
#include "features/send/drive_clean_up.h"

#include "features/send/drive_keep.h"
#include "features/send/tale_drive_service.h"
#include "shared/platform/clock.h"
#include "shared/platform/detached_task.h"

#include <QStringList>

QCoro::Task<> cleanDueDriveCopies(std::shared_ptr<TaleDriveService> drive) {
  if (!DriveKeep::load().enabled)
    co_return;
  auto loading = drive->loadPersistedLink();
  co_await std::move(loading);
  if (!drive->hasLinkedBefore())
    co_return;
  auto resuming = drive->resume();
  if (!co_await std::move(resuming))
    co_return;
  // The due list is fixed once, at the start, using the shared clock.
  const QList<SentDriveCopy> due = DriveKeep::dueCopies(Clock::instance().now());
  QStringList gone;
  for (const SentDriveCopy &copy : due) {
    try {
      auto deleting = drive->deleteFile(copy.fileId);
      co_await std::move(deleting);
      gone.append(copy.fileId);
    } catch (const DriveFileNotFound &) {
      // A copy that Drive no longer has also counts as gone, so a file deleted by hand is not
      // retried on every run.
      gone.append(copy.fileId);
    } catch (...) {
      // Kept, so the next clean-up tries again; a failed delete must not leave a public
      // file behind that nobody remembers.
    }
  }
  // forget rewrites the stored list once for all the gone ids.
  if (!gone.isEmpty())
    DriveKeep::forget(gone);
}

void startDueDriveCleanUp(std::shared_ptr<TaleDriveService> drive) {
  startDetached(cleanDueDriveCopies(std::move(drive)), "Drive clean-up");
}
