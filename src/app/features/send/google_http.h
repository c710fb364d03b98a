#pragma once
// The small HTTP exchange that the sign-in and the Drive client share: one request, its
// whole answer, bounded in time and size. Redirects are never followed, so a token set
// on a request never travels to another address.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <chrono>
#include <stdexcept>

class QNetworkAccessManager;

struct HttpAnswer {
  int status = 0;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;

  // The first header of that name (compared without case); empty when absent.
  QByteArray header(const QByteArray &name) const;
};

struct HttpWaits {
  // Longest pause with no bytes moving either way.
  std::chrono::milliseconds idle{60000};
  // Longest time for the whole exchange; zero: no overall limit.
  std::chrono::milliseconds total{0};
  // Largest answer body kept.
  qint64 maxBody = 4 * 1024 * 1024;
};

// The exchange did not finish in time.
class HttpTimeout : public std::runtime_error {
public:
  HttpTimeout() : std::runtime_error("The connection timed out.") {}
};

// The exchange failed below HTTP (no connection, reset, TLS, a body over the cap). The
// text says what happened and never holds the request's address.
class HttpFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Sends one request with the given method and body and answers the status, headers and
// body of whatever status came back. Throws HttpTimeout or HttpFailure.
QCoro::Task<HttpAnswer> sendHttp(QNetworkAccessManager &network, QNetworkRequest request, QByteArray method,
                                 QByteArray body, HttpWaits waits);

// Same scheme, host and port.
bool sameOrigin(const QUrl &a, const QUrl &b);
