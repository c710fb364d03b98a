/*
 * Fetches the maker's other-apps listing, checks it, and keeps the flag that the card was tapped
 * in preferences. loadOtherApps sends a GET for a fixed JSON path on the configured host, with
 * limits on both time and size. It passes the status and body to parseListing, which accepts only
 * strict UTF-8 JSON and only a link that isMakerPage matches to that same host. Every failure, a
 * thrown exception included, ends as an empty result.
 */
#include "features/home/other_apps.h"

#include "shared/net/maker_web_host.h"
#include "shared/platform/preferences.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <memory>

namespace {
QUrl originPath(const QUrl &origin, const QString &path) {
  QUrl url = origin;
  url.setPath(path);
  url.setQuery(QString());
  url.setFragment(QString());
  return url;
}
} // namespace

namespace OtherApps {

QUrl makerWebHost() {
  return MakerWebHost::origin();
}

void overrideWebHostForTests(const QUrl &origin) {
  MakerWebHost::overrideForTests(origin);
}

bool isMakerPage(const QUrl &url, const QUrl &makerHost) {
  return url.isValid() && !url.isRelative() && url.scheme() == QLatin1String("https") &&
         url.userInfo().isEmpty() && !url.host().isEmpty() &&
         url.host().compare(makerHost.host(), Qt::CaseInsensitive) == 0 &&
         (url.port(443) == (makerHost.scheme() == QLatin1String("https") ? makerHost.port(443) : 443));
}

std::optional<OtherAppsListing> parseListing(int status, const QByteArray &body, const QUrl &makerHost) {
  if (status != 200)
    return std::nullopt;
  // Stateless decoding plus hasError rejects malformed UTF-8 rather than passing replacement
  // characters on to the JSON parser.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(body);
  if (decoder.hasError())
    return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    return std::nullopt;
  const QJsonObject object = doc.object();
  const QJsonValue sentence = object.value(QStringLiteral("sentence"));
  const QJsonValue url = object.value(QStringLiteral("url"));
  if (!sentence.isString() || !url.isString() || sentence.toString().isEmpty() || url.toString().isEmpty())
    return std::nullopt;
  // The card opens only the maker's own pages, over https.
  if (!isMakerPage(QUrl(url.toString(), QUrl::StrictMode), makerHost))
    return std::nullopt;
  return OtherAppsListing{sentence.toString(), url.toString()};
}

} // namespace OtherApps

OtherAppsListing OtherAppsListing::fallback() {
  const QUrl origin = MakerWebHost::builtIn();
  return {QStringLiteral("Check out our other apps"),
          originPath(origin, QStringLiteral("/products/android.html")).toString()};
}

QCoro::Task<std::optional<OtherAppsListing>> loadOtherApps() {
  try {
    const QUrl host = OtherApps::makerWebHost();
    const bool testHost = MakerWebHost::isOverridden();
    // Only the built-in https host is asked, except for a loopback host set by tests.
    if (host.scheme() != QLatin1String("https") && !(testHost && host.host() == QLatin1String("127.0.0.1")))
      co_return std::nullopt;
    QByteArray body;
    bool tooLarge = false;
    QNetworkAccessManager manager;
    QNetworkRequest request(originPath(host, QStringLiteral("/products/android.json")));
    // Redirects are not followed; a 3xx status then fails the 200 check in parseListing.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(OtherApps::kFetchDeadline.count()));
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // One byte over the cap may be buffered, so a body longer than kMaxListingBytes can be told
    // from one of exactly that size.
    reply->setReadBufferSize(OtherApps::kMaxListingBytes + 1);
    // The whole exchange has one deadline, however slowly the bytes trickle in.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    deadline.start(OtherApps::kFetchDeadline);
    QNetworkReply *raw = reply.get();
    // Gathers bytes as they arrive and aborts once the total passes the cap; tooLarge records why,
    // since the abort alone looks like any other network error.
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, &body, &tooLarge] {
      body += raw->readAll();
      if (body.size() > OtherApps::kMaxListingBytes) {
        tooLarge = true;
        raw->abort();
      }
    });
    // A reply that has already finished would never emit finished again, so waiting on it is
    // skipped.
    if (!raw->isFinished())
      co_await qCoro(raw, &QNetworkReply::finished);
    if (tooLarge)
      co_return std::nullopt;
    // Picks up bytes that came after the last readyRead, then checks the cap once more.
    body += reply->readAll();
    if (reply->error() != QNetworkReply::NoError || body.size() > OtherApps::kMaxListingBytes)
      co_return std::nullopt;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    co_return OtherApps::parseListing(status, body, host);
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<bool> OtherAppsPrompt::seen() {
  co_return Preferences::instance().getBool(QStringLiteral("norvane_other_apps_seen")).value_or(false);
}

QCoro::Task<> OtherAppsPrompt::markSeen() {
  Preferences::instance().setBool(QStringLiteral("norvane_other_apps_seen"), true);
  co_return;
}
