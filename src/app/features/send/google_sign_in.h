#pragma once
// Desktop Google sign-in: the OAuth 2.0 authorisation-code flow for installed apps, with
// PKCE (S256), a random state, and a one-off loopback redirect on 127.0.0.1. Online
// access only: no refresh token is asked for, so an expired sign-in runs this again.

#include "features/send/google_endpoints.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

// The result of one sign-in. Held in memory only.
struct WindowsGoogleSession {
  QString email;
  QString accessToken;
  QDateTime expiresAt; // local time
  std::optional<QString> idToken;
};

// No redirect reached the loopback server in time.
class GoogleSignInTimeout : public std::runtime_error {
public:
  GoogleSignInTimeout() : std::runtime_error("Google sign-in timed out.") {}
};

struct GoogleSignInOptions {
  GoogleEndpoints endpoints = GoogleEndpoints::builtIn();
  GoogleClient client = GoogleClient::builtIn();
  // Opens the address in the system browser; false when it could not. Empty: the
  // desktop's URL launcher.
  std::function<bool(const QUrl &)> openUrl;
  std::chrono::milliseconds redirectWait{180000};
  std::chrono::milliseconds tokenWait{25000};
  std::chrono::milliseconds userInfoWait{20000};
};

// The sentence for a sign-in that cannot start because the desktop client is missing.
QString googleSignInNotSetUpText();

// Signs in through the browser. None when the user did not finish (the browser reported
// an error, or the redirect came without a code). Failures are thrown: StateError with a
// sentence for the user, GoogleSignInTimeout, HttpTimeout, HttpFailure, or a decoding
// failure of the token answer. One sign-in runs at a time; a second one started while
// the first waits is refused.
QCoro::Task<std::optional<WindowsGoogleSession>> signInWithGoogleOnWindows(GoogleSignInOptions options = {});

namespace GoogleSignIn {
// PKCE code verifier: 48 random bytes, base64url without "=": 64 characters.
QString verifier();
// PKCE S256 code challenge of verifier: 43 characters.
QString challenge(const QString &verifier);
// A random state for one sign-in, base64url: 22 characters.
QString newState();
// The browser address with its parameters in the order Google documents them.
QUrl authorizationUrl(const GoogleEndpoints &endpoints, const QString &clientId, const QString &redirectUri,
                      const QString &challenge, const QString &state);
// The sentence for a token endpoint answer other than 200.
QString googleFailure(const QByteArray &body);

struct TokenAnswer {
  QString accessToken;
  std::optional<QString> idToken;
  qint64 lifetimeSeconds = 3600;
};
// Reads a 200 token answer. Throws StateError "Google sign-in did not finish." without a
// non-empty access token, and std::runtime_error when the body is not JSON.
TokenAnswer readTokenAnswer(const QByteArray &body);

// The account's e-mail from userinfo. Throws StateError "Google sign-in did not finish."
// when it cannot.
QCoro::Task<QString> emailFor(QNetworkAccessManager &network, const GoogleEndpoints &endpoints,
                              const QString &accessToken, std::chrono::milliseconds wait);
} // namespace GoogleSignIn
