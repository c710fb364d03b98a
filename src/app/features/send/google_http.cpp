/*
 * Sends one request through a caller's QNetworkAccessManager and collects its whole answer.
 * Redirects are left unfollowed. An idle deadline restarts whenever bytes move either way, and an
 * optional total deadline caps the whole exchange. The body is buffered only up to a size cap.
 * Failures below HTTP become HttpTimeout or HttpFailure, while any HTTP status, 4xx and 5xx
 * included, comes back as an HttpAnswer for the caller to judge.
 */
#include "features/send/google_http.h"

#include "shared/net/address_free_text.h"
#include "shared/net/reply_deadline.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <memory>
#include <qcorosignal.h>

QByteArray HttpAnswer::header(const QByteArray &name) const {
  for (const auto &[key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0)
      return value;
  return {};
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
             b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

QCoro::Task<HttpAnswer> sendHttp(QNetworkAccessManager &network, QNetworkRequest request, QByteArray method,
                                 QByteArray body, HttpWaits waits) {
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
  QNetworkReply *raw = reply.get();
  // Zero means no limit on Qt's internal buffer; the readyRead handler drains it into received at
  // once and enforces maxBody itself.
  raw->setReadBufferSize(0);

  bool tooLarge = false;
  QByteArray received;
  ReplyDeadline idle(raw);
  ReplyDeadline total(raw);
  const auto moved = [&idle, waits] { idle.start(waits.idle); };
  QObject::connect(raw, &QNetworkReply::uploadProgress, raw, moved);
  // Each chunk restarts the idle deadline; crossing maxBody aborts the reply so no more is
  // downloaded, and the flag reports that after finished.
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, &received, &tooLarge, &idle, waits] {
    idle.start(waits.idle);
    received += raw->readAll();
    if (received.size() > waits.maxBody) {
      tooLarge = true;
      raw->abort();
    }
  });
  idle.start(waits.idle);
  if (waits.total.count() > 0)
    total.start(waits.total);

  if (!raw->isFinished())
    co_await qCoro(raw, &QNetworkReply::finished);
  idle.stop();
  total.stop();
  // Deadlines are checked before the size and the status, so a reply ended by a deadline reports a
  // timeout rather than a missing status.
  if (idle.passed() || total.passed())
    throw HttpTimeout();
  if (tooLarge)
    throw HttpFailure("The answer was too large.");
  // Bytes still buffered when finished fired were never seen by readyRead, so they are read here
  // and the cap is checked once more.
  received += raw->readAll();
  if (received.size() > waits.maxBody)
    throw HttpFailure("The answer was too large.");

  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    // Qt's text may quote the address; upload addresses carry a session key.
    throw HttpFailure(addressFreeText(raw->errorString(), request.url()).toStdString());
  }
  HttpAnswer answer;
  answer.status = status.toInt();
  answer.body = std::move(received);
  for (const auto &pair : raw->rawHeaderPairs())
    answer.headers.append({pair.first, pair.second});
  co_return answer;
}
