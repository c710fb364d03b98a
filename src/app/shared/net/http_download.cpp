#include "shared/net/http_download.h"

#include "shared/net/address_free_text.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

namespace {

using Kind = HttpDownloadError::Kind;

QString kindText(Kind kind) {
  switch (kind) {
  case Kind::Status:
    return QStringLiteral("unexpected status");
  case Kind::Redirect:
    return QStringLiteral("redirect refused");
  case Kind::TooLarge:
    return QStringLiteral("body over the size cap");
  case Kind::WrongSize:
    return QStringLiteral("body length differs from the announced length");
  case Kind::TimedOut:
    return QStringLiteral("timed out");
  case Kind::Network:
    return QStringLiteral("network error");
  case Kind::WriteFailed:
    return QStringLiteral("could not write the file");
  }
  return {};
}

// Everything the reply's handlers share; lives in the coroutine frame until the reply ends.
struct Transfer {
  QFile out;
  qint64 bytes = 0;
  std::optional<qint64> length;
  int status = 0;
  bool headSeen = false;
  std::optional<Kind> stopped; // why we aborted
  QString detail;
};

} // namespace

HttpDownloadError::HttpDownloadError(Kind kind, int status, const QString &detail)
    : std::runtime_error((kindText(kind) + (status ? QStringLiteral(" (HTTP %1)").arg(status) : QString()) +
                          (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail))
                             .toStdString()),
      _kind(kind), _status(status) {}

QCoro::Task<HttpDownloadResult> httpDownload(QUrl url, QString file, HttpDownloadLimits limits) {
  Transfer t;
  t.out.setFileName(file);
  if (!t.out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    QFile::remove(file);
    throw HttpDownloadError(Kind::WriteFailed, 0, t.out.errorString());
  }

  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // Asked for plainly, so the body counted is the body announced (no silent inflation).
  request.setRawHeader("Accept-Encoding", "identity");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  QElapsedTimer since;
  since.start();
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  QNetworkReply *raw = reply.get();
  // Without a bound the network thread reads as fast as the sender sends, and whatever the
  // file writes here have not taken yet piles up in memory.
  raw->setReadBufferSize(kDownloadReadBuffer);

  auto stop = [&t, raw](Kind kind, const QString &detail = {}) {
    if (t.stopped)
      return;
    t.stopped = kind;
    t.detail = detail;
    raw->abort();
  };
  ReplyDeadline head(raw, [&stop] { stop(Kind::TimedOut, QStringLiteral("no answer")); });
  ReplyDeadline idle(raw, [&stop] { stop(Kind::TimedOut, QStringLiteral("body stalled")); });
  ReplyPace pace(raw, limits.rateWindow, limits.minBytesPerWindow,
                 [&stop] { stop(Kind::TimedOut, QStringLiteral("body too slow")); });
  ReplyDeadline overall(raw, [&stop] { stop(Kind::TimedOut, QStringLiteral("over the overall deadline")); });

  auto onHead = [&] {
    if (t.headSeen || t.stopped)
      return;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
      return;
    t.headSeen = true;
    head.stop();
    t.status = status.toInt();
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
      t.length = length.toLongLong();
    if (t.status >= 300 && t.status < 400)
      return stop(Kind::Redirect);
    if (t.status != 200)
      return stop(Kind::Status);
    if (t.length && *t.length > limits.maxBytes)
      return stop(Kind::TooLarge);
    idle.start(limits.idleDeadline);
    pace.start();
    overall.start(limits.overall.forLength(t.length) - std::chrono::milliseconds(since.elapsed()));
  };
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, onHead);
  auto drain = [&] {
    onHead();
    if (t.stopped)
      return;
    const QByteArray chunk = raw->readAll();
    if (chunk.isEmpty())
      return;
    t.bytes += chunk.size();
    pace.add(chunk.size());
    if (t.bytes > limits.maxBytes)
      return stop(Kind::TooLarge);
    if (t.length && t.bytes > *t.length)
      return stop(Kind::WrongSize);
    if (t.out.write(chunk) != chunk.size())
      return stop(Kind::WriteFailed, t.out.errorString());
    idle.start(limits.idleDeadline);
  };
  QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);

  head.start(limits.headDeadline);
  if (!raw->isFinished()) {
    auto finished = qCoro(raw, &QNetworkReply::finished);
    co_await std::move(finished);
  }
  // finished can come from inside our own handlers (an abort); leave their stack before the
  // reply and everything they use go away.
  auto unwound = QCoro::sleepFor(std::chrono::milliseconds(0));
  co_await std::move(unwound);
  head.stop();
  idle.stop();
  pace.stop();
  overall.stop();
  onHead();
  // A last chunk may wait in the reply's buffer when finished arrives.
  if (!t.stopped && raw->bytesAvailable() > 0)
    drain();

  std::optional<Kind> failure = t.stopped;
  QString detail = t.detail;
  if (!failure && raw->error() != QNetworkReply::NoError) {
    // A sender that hangs up early after a good head sent too little.
    failure = (t.headSeen && t.length && t.bytes < *t.length) ? Kind::WrongSize : Kind::Network;
    // Download addresses carry their key in the path; Qt's text may quote it.
    detail = addressFreeText(raw->errorString(), url);
  }
  if (!failure && !t.headSeen)
    failure = Kind::Network;
  if (!failure && t.length && t.bytes != *t.length)
    failure = Kind::WrongSize;
  if (!failure && !t.out.flush()) {
    failure = Kind::WriteFailed;
    detail = t.out.errorString();
  }
  t.out.close();
  if (!failure && t.out.error() != QFileDevice::NoError) {
    failure = Kind::WriteFailed;
    detail = t.out.errorString();
  }
  if (failure) {
    QFile::remove(file);
    throw HttpDownloadError(*failure, t.status, detail);
  }
  co_return HttpDownloadResult{t.bytes, t.length};
}
