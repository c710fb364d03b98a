#pragma once
// The work of one send, apart from its dialogs: the road chosen, the files it makes and
// the server it runs, and their clean-up on every way out (a finished send, a failure, a
// screen closed in the middle). The dialogs in ui/ only draw it.

#include "features/send/tale_wifi_share.h"
#include "features/tale/tale_store.h"
#include "shared/platform/file_system.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

class TaleDriveService;

// The receivers' log of a Wi-Fi share as its view shows it.
class WifiSendLog {
public:
  void apply(WifiSendStatus status, const QString &remote);
  // Receivers whose transfer is running (never below 0).
  int active() const { return _active; }
  // Oldest first.
  const QStringList &lines() const { return _lines; }
  // The other-apps card shows once anyone has the whole file.
  bool anyoneReceived() const;

private:
  int _active = 0;
  QStringList _lines;
};

// What the result dialog of "Outside Wi-Fi" shows.
struct DriveSendResult {
  QString appLink;      // in the QR code
  QString shareMessage; // the web link, and the keep period when there is one
};

// One send of one tale. Whatever was made is undone when it ends (finish, or the
// destructor): the Wi-Fi server stopped, the sealed file deleted, the prepared copy deleted
// and released from the store.
class TaleSend {
public:
  TaleSend(std::shared_ptr<TaleStore> store, QString taleId, QString taleTitle,
           TaleWifiShare::Options wifiOptions = {});
  ~TaleSend();
  TaleSend(const TaleSend &) = delete;
  TaleSend &operator=(const TaleSend &) = delete;

  // "On this Wi-Fi": prepares the file and serves it; answers the Wi-Fi link, none when
  // this computer has no usable local address.
  QCoro::Task<std::optional<QString>> startWifi();
  // "Outside Wi-Fi": prepares, seals, uploads, remembers the copy for the keep period.
  QCoro::Task<DriveSendResult> sendToDrive(std::shared_ptr<TaleDriveService> drive);

  // The sentence a failed send shows. The Drive service's last sentence stands only for a
  // failed upload: one left from an earlier Drive failure says nothing of this send.
  QString failureText(std::exception_ptr failure, const TaleDriveService &drive) const;

  // Ends the send now; safe more than once.
  void finish();

  TaleWifiShare &share() { return *_share; }
  // The files this send made or took (tests).
  std::optional<PreparedTaleFile> prepared() const { return _prepared; }
  QString sealedFile() const { return _sealed; }

private:
  QCoro::Task<> _prepare();

  std::shared_ptr<TaleStore> _store;
  QString _taleId;
  QString _taleTitle;
  std::unique_ptr<TaleWifiShare> _share;
  std::optional<PreparedTaleFile> _prepared;
  QString _sealed;
  bool _uploadFailed = false; // a failure then belongs to the Drive service
};

// Makes the sealed file of a send beside the prepared file: named after the tale, with a
// part of its own so two sends of one tale never share it. Throws FileSystemException.
FileSystem::UniqueFile sealedFileFor(const QString &preparedFile, const QString &taleId);
