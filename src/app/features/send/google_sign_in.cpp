/*
 * Runs the desktop OAuth sign-in with PKCE. A random verifier, its SHA-256 challenge and a random
 * state go into the authorisation URL opened in the browser, while a loopback responder waits for
 * the redirect carrying that state. The code the redirect brings is exchanged at the token
 * endpoint with the verifier and client secret. The access token then fetches the account's email
 * from userinfo, and the result becomes a WindowsGoogleSession. A file-wide flag lets only one
 * such sign-in hold a port at a time, and Google's error bodies are turned into readable
 * sentences.
 */
#include "features/send/google_sign_in.h"
#include "features/send/send_errors.h"

#include "features/send/google_http.h"
#include "shared/errors/state_error.h"
#include "shared/net/http_responder.h"
#include "shared/platform/clock.h"
#include "shared/platform/crypto_library.h"
#include "shared/platform/wake_signal.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QUrlQuery>
#include <qcorosignal.h>

namespace {

const QString kNotFinished = QString::fromUtf8(kSignInNotFinished);

QString base64Url(const QByteArray &bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Throws rather than answering predictable bytes when the system source fails, since the verifier
// and the state rest on these bytes.
QByteArray randomBytes(int count) {
  QByteArray bytes(count, '\0');
  if (!CryptoLibrary::randomBytes(bytes.data(), count))
    throw std::runtime_error("The system gave no random bytes.");
  return bytes;
}

QByteArray formField(const char *name, const QString &value) {
  // Only the value is percent-encoded; names are fixed ASCII. Both the authorisation query and the
  // token form body are built from these fields.
  return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

// Only one browser sign-in may wait on a loopback port at a time.
bool signInRunning = false;

// Lives as a local of signInWithGoogleOnWindows, so the flag is cleared on every way out of it,
// thrown or returned.
struct RunningFlag {
  RunningFlag() { signInRunning = true; }
  ~RunningFlag() { signInRunning = false; }
  RunningFlag(const RunningFlag &) = delete;
  RunningFlag &operator=(const RunningFlag &) = delete;
};

const QByteArray kDonePage =
    "<html><body><p>You can close this window and return to Norvane Varev.</p></body></html>";

} // namespace

QString googleSignInNotSetUpText() {
  // The message names the platform the program runs on.
#if defined(Q_OS_WIN)
  const QString platform = QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
  const QString platform = QStringLiteral("macOS");
#else
  const QString platform = QStringLiteral("Linux");
#endif
  return QStringLiteral(
             "Google sign-in is not set up on this %1 build yet. The desktop client is still missing.")
      .arg(platform);
}

namespace GoogleSignIn {

QString verifier() {
  // 48 random bytes give 64 base64url characters, inside the length range PKCE allows for a
  // verifier.
  return base64Url(randomBytes(48));
}

QString challenge(const QString &verifier) {
  const QByteArray bytes = verifier.toUtf8();
  const CryptoLibrary *lib = CryptoLibrary::get();
  if (!lib)
    throw std::runtime_error("The system gave no secure hash.");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  lib->SHA256(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()), digest);
  // The S256 challenge: base64url of the SHA-256 of the verifier's UTF-8 bytes; 32 digest bytes
  // give 43 characters.
  return base64Url(QByteArray(reinterpret_cast<const char *>(digest), SHA256_DIGEST_LENGTH));
}

QString newState() {
  // 16 random bytes give 22 characters; the redirect is accepted only if it carries exactly this
  // value.
  return base64Url(randomBytes(16));
}

QUrl authorizationUrl(const GoogleEndpoints &endpoints, const QString &clientId, const QString &redirectUri,
                      const QString &challenge, const QString &state) {
  // openid and email yield the id token and the userinfo email; Drive access is limited to the
  // per-file scope.
  const QString scope = QStringLiteral("openid email ") + QLatin1String(kDriveFileScope);
  const QByteArray query = formField("client_id", clientId) + '&' + formField("redirect_uri", redirectUri) +
                           '&' + formField("response_type", QStringLiteral("code")) + '&' +
                           formField("scope", scope) + '&' + formField("code_challenge", challenge) + '&' +
                           formField("code_challenge_method", QStringLiteral("S256")) + '&' +
                           formField("access_type", QStringLiteral("online")) + '&' +
                           formField("prompt", QStringLiteral("select_account")) + '&' +
                           formField("state", state);
  QUrl url = endpoints.authorization;
  // formField has already percent-encoded every value, so strict parsing finds nothing to reject.
  url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  return url;
}

// Example: {"error":"invalid_grant","error_description":"Bad Request"} yields kNotFinished + "
// invalid_grant: Bad Request"; a body that is not a JSON object, or lacks a string error, yields
// kNotFinished alone.
QString googleFailure(const QByteArray &body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject())
    return kNotFinished;
  const QJsonObject object = document.object();
  if (!object.value(QLatin1String("error")).isString())
    return kNotFinished;
  const QString error = object.value(QLatin1String("error")).toString();
  const QJsonValue description = object.value(QLatin1String("error_description"));
  if (description.isString() && !description.toString().isEmpty())
    return kNotFinished + QLatin1Char(' ') + error + QStringLiteral(": ") + description.toString();
  return kNotFinished + QLatin1Char(' ') + error;
}

TokenAnswer readTokenAnswer(const QByteArray &body) {
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
  // Unparsable JSON throws a plain runtime_error; parsable JSON that is not an object, or has no
  // non-empty access_token, throws StateError with the unfinished-sign-in text.
  if (parseError.error != QJsonParseError::NoError)
    throw std::runtime_error("Google's token answer could not be read.");
  if (!document.isObject())
    throw StateError(kNotFinished);
  const QJsonObject object = document.object();
  const QJsonValue access = object.value(QLatin1String("access_token"));
  if (!access.isString() || access.toString().isEmpty())
    throw StateError(kNotFinished);
  TokenAnswer answer;
  answer.accessToken = access.toString();
  const QJsonValue id = object.value(QLatin1String("id_token"));
  if (id.isString())
    answer.idToken = id.toString();
  // JSON numbers arrive as doubles: only a whole, positive number counts as an integer.
  const QJsonValue expires = object.value(QLatin1String("expires_in"));
  if (expires.isDouble()) {
    const double seconds = expires.toDouble();
    // Example: 3599.0 becomes 3599, while 3599.5, -1 or 1e13 are ignored and lifetimeSeconds keeps
    // its default; the upper bound keeps the cast to qint64 in range.
    if (seconds == double(qint64(seconds)) && seconds >= 0 && seconds < 1e12)
      answer.lifetimeSeconds = qint64(seconds);
  }
  return answer;
}

QCoro::Task<QString> emailFor(QNetworkAccessManager &network, const GoogleEndpoints &endpoints,
                              const QString &accessToken, std::chrono::milliseconds wait) {
  QNetworkRequest request(endpoints.userInfo);
  request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
  // The same wait serves as the idle and the total limit, and the answer body is capped at 1 MiB.
  auto sending = sendHttp(network, request, "GET", {}, HttpWaits{wait, wait, 1024 * 1024});
  const HttpAnswer answer = co_await std::move(sending);
  // Any status other than 200 ends the sign-in, and only a non-empty string email is accepted.
  if (answer.status != 200)
    throw StateError(kNotFinished);
  const QJsonDocument document = QJsonDocument::fromJson(answer.body);
  const QJsonValue email =
      document.isObject() ? document.object().value(QLatin1String("email")) : QJsonValue();
  if (!email.isString() || email.toString().isEmpty())
    throw StateError(kNotFinished);
  co_return email.toString();
}

} // namespace GoogleSignIn

// Throws when the client id is blank, another sign-in is running, the browser does not open, the
// redirect times out, or the token or userinfo exchange fails; answers nullopt when the user
// refused or the redirect carried no code.
QCoro::Task<std::optional<WindowsGoogleSession>> signInWithGoogleOnWindows(GoogleSignInOptions options) {
  const QString clientId = options.client.id.trimmed();
  if (clientId.isEmpty())
    throw StateError(googleSignInNotSetUpText());
  // Checked before RunningFlag exists, so a refused second call cannot clear the flag that the
  // running sign-in holds.
  if (signInRunning)
    throw StateError(QStringLiteral("A Google sign-in is already open in the browser."));
  RunningFlag running;

  const QString verifier = GoogleSignIn::verifier();
  const QString challenge = GoogleSignIn::challenge(verifier);
  // base64url text is pure ASCII, so keeping it as Latin-1 bytes makes the comparison with the
  // redirect's value exact.
  const QByteArray state = GoogleSignIn::newState().toLatin1();

  // Ends the wait: restarted at 0 when the redirect has been answered, so the server is
  // closed from the event loop, never from inside the answered exchange's own signal.
  QTimer limit;
  limit.setSingleShot(true);
  WakeSignal wake;
  QObject::connect(&limit, &QTimer::timeout, &wake, &WakeSignal::wake);
  bool caught = false;
  QString code;
  bool refused = false;

  // Only a GET that carries this sign-in's state is taken; anything else on the port
  // (another program, a stale tab, the browser's icon request) is turned away and the
  // wait goes on. Connections that never send a whole request cannot hold the port:
  // the responder sheds them for newer ones.
  HttpResponder server([&](HttpExchange *exchange) {
    const QUrlQuery query(QString::fromLatin1(exchange->request().query()));
    const QString given = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // After the first match, caught turns every later request away, such as a reload of the same
    // tab, so only one code is ever taken.
    if (caught || exchange->request().method != "GET" || given.toLatin1() != state) {
      exchange->respond(404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Not found");
      return;
    }
    caught = true;
    code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // A redirect carrying an error, such as a refused consent, still gets the done page and ends
    // in nullopt rather than an exception.
    refused = query.hasQueryItem(QStringLiteral("error"));
    // The timer is restarted only once the done page has been sent, so the browser gets it before
    // the server is closed.
    QObject::connect(exchange, &HttpExchange::finished, &limit, [&limit] { limit.start(0); });
    exchange->respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, kDonePage);
  });
  // Listening on loopback only keeps the port out of reach of other machines; redirectUri names
  // the port the server reports.
  server.listen(QHostAddress(QHostAddress::LocalHost));
  const QString redirectUri = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

  const QUrl address = GoogleSignIn::authorizationUrl(options.endpoints, clientId, redirectUri, challenge,
                                                      QString::fromLatin1(state));
  // A supplied openUrl takes the place of QDesktopServices; if either answers false, the port is
  // freed before failing.
  const bool opened = options.openUrl ? options.openUrl(address) : QDesktopServices::openUrl(address);
  if (!opened) {
    server.close();
    throw StateError(QStringLiteral("The browser did not open."));
  }

  // redirectWait bounds the whole browser step; GoogleDriveOptions sets it to 180000 ms by
  // default.
  limit.start(options.redirectWait);
  co_await qCoro(&wake, &WakeSignal::woken);
  // Every way on from here frees the port: only the first matching request is used.
  server.close();
  // The same wake marks both ends, so caught is what tells a taken redirect apart from the
  // redirectWait running out.
  if (!caught)
    throw GoogleSignInTimeout();
  if (refused || code.isEmpty())
    co_return std::nullopt;

  QNetworkAccessManager network;
  QNetworkRequest request(options.endpoints.token);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
  // redirect_uri must repeat exactly the value sent in the authorisation URL, and code_verifier
  // must be the one whose challenge went there.
  const QByteArray form = formField("client_id", clientId) + '&' +
                          formField("client_secret", options.client.secret) + '&' + formField("code", code) +
                          '&' + formField("code_verifier", verifier) + '&' +
                          formField("grant_type", QStringLiteral("authorization_code")) + '&' +
                          formField("redirect_uri", redirectUri);
  auto exchanging =
      sendHttp(network, request, "POST", form, HttpWaits{options.tokenWait, options.tokenWait, 1024 * 1024});
  const HttpAnswer answer = co_await std::move(exchanging);
  if (answer.status != 200)
    throw StateError(GoogleSignIn::googleFailure(answer.body));
  const GoogleSignIn::TokenAnswer token = GoogleSignIn::readTokenAnswer(answer.body);

  auto reading = GoogleSignIn::emailFor(network, options.endpoints, token.accessToken, options.userInfoWait);
  const QString email = co_await std::move(reading);
  WindowsGoogleSession session;
  session.email = email;
  session.accessToken = token.accessToken;
  // Expiry is counted from the local clock after the userinfo call, so it lies slightly later than
  // Google's own; the service treats a token with under a minute left as expired.
  session.expiresAt = Clock::instance().now().addSecs(token.lifetimeSeconds);
  session.idToken = token.idToken;
  co_return session;
}
