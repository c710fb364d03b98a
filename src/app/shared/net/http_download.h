#pragma once
// One GET whose body streams into a file, for tale downloads from outside (a sender on the
// local network, a public file host). Outside peers decide what they send, so the download
// is bounded on every side: a deadline for the answer's head, an inactivity deadline
// between body chunks, a least pace for the body, an overall deadline from the announced
// length, a size cap, no redirect followed, and a body that must match its announced
// length. What arrives is held in a small buffer only (the sender waits while it is full),
// so memory stays bounded however fast the sender pushes. A failed download never leaves
// its file behind.

#include "shared/net/reply_deadline.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <stdexcept>

struct HttpDownloadLimits {
  // From the request until the answer's status and headers are in (connecting included).
  std::chrono::milliseconds headDeadline{20000};
  // Longest quiet time between body chunks, and before the first.
  std::chrono::milliseconds idleDeadline{120000};
  // Largest body accepted.
  qint64 maxBytes = qint64(2) * 1024 * 1024 * 1024;
  // Fewest body bytes in any window of rateWindow, from the head on.
  std::chrono::milliseconds rateWindow{30000};
  qint64 minBytesPerWindow = 32 * 1024;
  // The whole download, from the request on.
  DownloadTimeBound overall;
};

// Most body bytes held in memory between the network and the file.
inline constexpr qint64 kDownloadReadBuffer = 256 * 1024;

class HttpDownloadError : public std::runtime_error {
public:
  enum class Kind {
    Status,     // an answer other than 200 (status() holds it)
    Redirect,   // any 3xx: redirects are never followed
    TooLarge,   // announced or received more than maxBytes
    WrongSize,  // fewer or more bytes than the announced length
    TimedOut,   // a deadline passed
    Network,    // the connection failed
    WriteFailed // the file could not be written
  };
  HttpDownloadError(Kind kind, int status, const QString &detail);
  Kind kind() const { return _kind; }
  int status() const { return _status; }

private:
  Kind _kind;
  int _status;
};

struct HttpDownloadResult {
  qint64 bytes = 0;                      // body bytes written
  std::optional<qint64> contentLength{}; // as announced, when it was
};

// GETs url and writes the body to file (created or emptied). Succeeds with status 200 and
// a whole body; otherwise deletes file and throws HttpDownloadError.
QCoro::Task<HttpDownloadResult> httpDownload(QUrl url, QString file, HttpDownloadLimits limits = {});
