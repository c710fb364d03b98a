#pragma once
// The receiver's download of a shared tale file through Drive's public download
// endpoint. No sign-in and no token. Bounded: the answer's head must come in time, the
// body may pause only so long, must keep a least pace, must be whole within an overall
// deadline from its announced length and may not pass a size cap; it is held in a small
// buffer only; and no redirect is followed.

#include "features/send/google_endpoints.h"
#include "shared/net/reply_deadline.h"

#include <QCoroTask>
#include <QString>
#include <chrono>

struct PublicDownloadOptions {
  QUrl endpoint = GoogleEndpoints::builtIn().publicDownload;
  std::chrono::milliseconds headWait{120000}; // request sent to status and headers
  std::chrono::milliseconds idleWait{120000}; // longest pause in the body
  qint64 maxBytes = qint64(4) * 1024 * 1024 * 1024;
  // Fewest body bytes in any window of rateWindow, from the head on.
  std::chrono::milliseconds rateWindow{30000};
  qint64 minBytesPerWindow = 32 * 1024;
  // The whole download, from the request on: two minutes plus the announced length at
  // 16 KiB/s; an hour when no length is announced.
  DownloadTimeBound overall{std::chrono::minutes(2), 16 * 1024, std::chrono::hours(1)};
};

// Writes the file with that Drive id into path (created or truncated) and answers path.
// Throws TaleFileException "Could not download that tale." (status other than 200, a
// network failure, a time limit, the cap, a write error) or "That link did not contain a
// tale." (an empty body, or an HTML page in place of the file). A failed download leaves
// no file behind.
QCoro::Task<QString> downloadSharedTaleFile(QString fileId, QString path, PublicDownloadOptions options);
