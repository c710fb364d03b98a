/*
 * Runs one tale send and keeps the Wi-Fi receivers' log. A send first asks the store for a
 * prepared share file. It then either serves that file over Wi-Fi, or seals a copy beside it and
 * uploads the copy to Drive. finish, which the destructor also calls, stops the server and removes
 * the sealed and prepared files, so every way out leaves nothing behind.
 */
#include "features/creator/send_tale.h"

#include "features/send/drive_keep.h"
#include "features/send/sealed_tale_file.h"
#include "features/send/tale_drive_service.h"
#include "features/send/tale_links.h"
#include "features/tale/tale.h"
#include "shared/errors/state_error.h"
#include "shared/platform/file_system.h"

#include <QFile>
#include <QFileInfo>

// Sending raises the count; sent and stopped lower it, held at 0 so an end status with no matching
// start never makes it negative.
void WifiSendLog::apply(WifiSendStatus status, const QString &remote) {
  switch (status) {
  case WifiSendStatus::sending:
    ++_active;
    _lines.append(QStringLiteral("Connected to ") + remote);
    break;
  case WifiSendStatus::sent:
    _active = std::max(0, _active - 1);
    _lines.append(QStringLiteral("Sent to ") + remote);
    break;
  case WifiSendStatus::stopped:
    _active = std::max(0, _active - 1);
    _lines.append(QStringLiteral("Could not send to ") + remote);
    break;
  }
}

// This depends on the exact "Sent to " prefix that apply writes; changing that wording there
// breaks this check.
bool WifiSendLog::anyoneReceived() const {
  for (const QString &line : _lines)
    if (line.startsWith(QStringLiteral("Sent to ")))
      return true;
  return false;
}

FileSystem::UniqueFile sealedFileFor(const QString &preparedFile, const QString &taleId) {
  return FileSystem::UniqueFile(QFileInfo(preparedFile).absolutePath(), taleId + QStringLiteral(".sealed-"),
                                QStringLiteral(".tmp"));
}

TaleSend::TaleSend(std::shared_ptr<TaleStore> store, QString taleId, QString taleTitle,
                   TaleWifiShare::Options wifiOptions)
    : _store(std::move(store)), _taleId(std::move(taleId)), _taleTitle(std::move(taleTitle)),
      _share(std::make_unique<TaleWifiShare>(std::move(wifiOptions))) {}

TaleSend::~TaleSend() {
  finish();
}

void TaleSend::finish() {
  // The status callback is cleared first, so stopping the server sends nothing to a view that may
  // be closing.
  _share->onStatus = {};
  _share->stop();
  // Clearing _sealed and resetting _prepared after their clean-up makes a second call do nothing.
  if (!_sealed.isEmpty()) {
    QFile::remove(_sealed);
    if (_store)
      _store->releaseFile(_sealed);
    _sealed.clear();
  }
  if (_prepared) {
    if (_store)
      _store->discardPrepared(*_prepared);
    _prepared.reset();
  }
}

QCoro::Task<> TaleSend::_prepare() {
  if (!_store)
    throw StateError(QStringLiteral("The tale library is not open."));
  auto preparing = _store->prepareShareFile(_taleId);
  PreparedTaleFile prepared = co_await std::move(preparing);
  // _prepared is set only once preparing succeeds; a throw leaves it empty, so finish has nothing
  // to discard and the callers never reach their dereference.
  _prepared = prepared;
}

QCoro::Task<std::optional<QString>> TaleSend::startWifi() {
  auto preparing = _prepare();
  co_await std::move(preparing);
  std::optional<QString> link = _share->start(_prepared->file, exportTaleName(_taleTitle));
  co_return link;
}

QCoro::Task<DriveSendResult> TaleSend::sendToDrive(std::shared_ptr<TaleDriveService> drive) {
  auto preparing = _prepare();
  co_await std::move(preparing);
  FileSystem::UniqueFile sealed = sealedFileFor(_prepared->file, _taleId);
  // The path is recorded before sealing starts, so a failed or abandoned seal still gets its file
  // removed by finish.
  _sealed = sealed.path();
  // Held, so the library's sweep of leftovers spares it while this send uses it.
  _store->holdFile(_sealed);
  auto sealing = sealTaleFile(_prepared->file, std::move(sealed));
  const QString key = co_await std::move(sealing);
  QString fileId;
  try {
    auto uploading = drive->uploadSealedFile(_sealed);
    fileId = co_await std::move(uploading);
  } catch (...) {
    // Only a failed upload sets this; a failure while preparing or sealing falls through to the
    // general message.
    _uploadFailed = true;
    throw;
  }
  const DriveKeepSettings keep = DriveKeep::load();
  std::optional<int> period;
  // A period is given only when keeping is enabled; otherwise it stays empty and the message
  // leaves the keep period out.
  if (keep.enabled) {
    period = keep.days;
    DriveKeep::remember(fileId, keep.days);
  }
  DriveSendResult result{taleLink(fileId, key), shareMessage(httpsTaleLink(fileId, key), period)};
  co_return result;
}

QString TaleSend::failureText(std::exception_ptr failure, const TaleDriveService &drive) const {
  if (_uploadFailed) {
    if (const std::optional<QString> driveSentence = drive.lastError())
      return *driveSentence;
  }
  return failureMessage(failure, QStringLiteral("Could not send this tale."));
}
