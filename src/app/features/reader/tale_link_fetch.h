#pragma once
// The tale-link road of get-a-tale: the linked Drive file is downloaded into the private
// temporary folder, opened when sealed (else taken as it is), and imported under a new id.
// The Drive download itself is given by the app; without it a tale link is recognised but
// cannot be fetched, and the road says so.

#include "features/reader/reader_get_tale.h"
#include "features/reader/wifi_receiver.h"
#include "features/send/tale_links.h"

#include <QCoroTask>
#include <QString>
#include <functional>

// Fills downloadPath with the Drive file of link; failures are TaleFileExceptions with the
// sentence to show, or any other error.
using SharedTaleDownload = std::function<QCoro::Task<>(SharedTaleLink link, QString downloadPath)>;

// Fetches the first tale link in text through downloader and imports it. Throws
// TaleFileException with the sentence to show; any other error passes to the caller, who
// shows its own. The download and the opened copy are deleted on every road.
QCoro::Task<SavedTale> fetchSharedTale(QString text, TaleFileImport import, SharedTaleDownload downloader);

// The reader's link roads over the link formats: Wi-Fi links, tale links and their fetch
// through download.
TaleLinkRoads readerLinkRoads(SharedTaleDownload download);
