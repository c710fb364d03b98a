/*
 * Fetches a Drive file by id from the public download endpoint straight into a local file, without
 * following redirects. Two deadlines and a pace watcher all set one shared stopped flag. The first
 * deadline waits for the head, then switches to the idle limit between chunks; the overall
 * deadline starts at the head, shortened by the time already spent. Every failure lands in one
 * catch-all. After it, the file is closed and deleted and the chosen sentence is thrown.
 */
#include "features/send/drive_public_download.h"

#include "features/tale/tale.h"
#include "shared/net/http_download.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>
#include <qcorosignal.h>

namespace {
const QString kCouldNot = QStringLiteral("Could not download that tale.");
const QString kNoTale = QStringLiteral("That link did not contain a tale.");
} // namespace

QCoro::Task<QString> downloadSharedTaleFile(QString fileId, QString path, PublicDownloadOptions options) {
  QFile file(path);
  bool ok = false;
  // Stays the generic sentence unless the body is empty or starts with '<'.
  QString failure = kCouldNot;
  try {
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw TaleFileException(kCouldNot);
    QUrl url = options.endpoint;
    // Ids from links hold only letters, digits, "-" and "_"; encoded all the same.
    url.setQuery(QStringLiteral("id=") + QString::fromLatin1(QUrl::toPercentEncoding(fileId)) +
                     QStringLiteral("&export=download&confirm=t"),
                 QUrl::StrictMode);
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QElapsedTimer since;
    since.start();
    // The reply is owned here and lives until the coroutine ends; raw is the same object, used by
    // the lambdas and the connections.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QNetworkReply *raw = reply.get();
    // Limits how much Qt buffers ahead of readAll, so the body never piles up in memory.
    raw->setReadBufferSize(kDownloadReadBuffer);

    bool stopped = false;
    bool headed = false;
    qint64 written = 0;
    // First the wait for the head, then the longest pause in the body.
    ReplyDeadline deadline(raw, [&stopped] { stopped = true; });
    ReplyPace pace(raw, options.rateWindow, options.minBytesPerWindow, [&stopped] { stopped = true; });
    ReplyDeadline overall(raw, [&stopped] { stopped = true; });
    // The head decides once: anything but 200 is not the file, and the rest is not read.
    const auto headArrived = [&] {
      // metaDataChanged can fire more than once and drain calls this on every chunk, so the head
      // is judged only on the first call.
      if (headed)
        return;
      headed = true;
      const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (status != 200) {
        stopped = true;
        // Queued, so the reply first finishes reporting its own status.
        QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
        return;
      }
      const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
      const std::optional<qint64> length =
          announced.isValid() ? std::optional<qint64>(announced.toLongLong()) : std::nullopt;
      // An announced length above the cap stops the download before any body is read; with no
      // announced length, the cap is checked while writing.
      if (length && *length > options.maxBytes) {
        stopped = true;
        QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
        return;
      }
      deadline.start(options.idleWait);
      pace.start();
      // Subtracting the time since the request makes the overall bound count from the request, not
      // from the head.
      overall.start(options.overall.forLength(length) - std::chrono::milliseconds(since.elapsed()));
    };
    const auto drain = [&] {
      headArrived();
      if (stopped)
        return;
      // Each chunk restarts the idle deadline.
      deadline.start(options.idleWait);
      const QByteArray bytes = raw->readAll();
      written += bytes.size();
      pace.add(bytes.size());
      // The running count is checked before writing, so the chunk that passes the cap is never
      // written. A short write also stops the download.
      if (written > options.maxBytes || file.write(bytes) != bytes.size()) {
        stopped = true;
        raw->abort();
      }
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, headArrived);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);
    deadline.start(options.headWait);
    // The reply may already be finished, and finished would not fire again, so the await is
    // skipped.
    if (!raw->isFinished())
      co_await qCoro(raw, &QNetworkReply::finished);
    deadline.stop();
    pace.stop();
    overall.stop();
    // Reads any bytes still unread when finished arrived, and judges the head if it was never
    // judged.
    if (!stopped)
      drain();
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // stopped covers the deadlines, the pace, a bad status, the cap and write errors, all set
    // inside the lambdas.
    if (stopped || raw->error() != QNetworkReply::NoError || status != 200)
      throw TaleFileException(kCouldNot);
    if (!file.flush())
      throw TaleFileException(kCouldNot);
    file.close();
    if (written == 0) {
      failure = kNoTale;
      throw TaleFileException(kNoTale);
    }
    // The first byte is read back from the closed file on disk.
    QFile check(path);
    char first = 0;
    if (!check.open(QIODevice::ReadOnly) || check.read(&first, 1) != 1)
      throw TaleFileException(kCouldNot);
    // An HTML page (Drive's warning or sign-in page) in place of the file.
    if (first == '<') {
      failure = kNoTale;
      throw TaleFileException(kNoTale);
    }
    ok = true;
  } catch (...) {
  }
  if (!ok) {
    file.close();
    QFile::remove(path);
    throw TaleFileException(failure);
  }
  co_return path;
}
