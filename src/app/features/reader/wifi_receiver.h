#pragma once
// Receiving a tale that another device shares on the local network: one download from the
// sender's address into the private temporary folder, then an import under a new id. The
// download file is deleted on every road.

#include "features/tale/tale_store.h"
#include "shared/net/http_download.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>

// Imports a whole tale file under a new id (TaleStore::importFile in the app).
using TaleFileImport = std::function<QCoro::Task<SavedTale>(QString file, QString newId)>;

// The deadlines and the cap of a receive: 20 s for the answer, 120 s between chunks, at
// least 32 KiB in every 30 s, the whole within 2 minutes plus the announced length at
// 16 KiB/s (an hour without a length), 2 GiB.
HttpDownloadLimits wifiReceiveLimits();

// Fetches the file at address and imports it. Every failure is a TaleFileException whose
// message is the sentence to show.
QCoro::Task<SavedTale> receiveWifiTale(QUrl address, TaleFileImport import,
                                       HttpDownloadLimits limits = wifiReceiveLimits());
