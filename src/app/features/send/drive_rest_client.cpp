/*
 * Talks to the Drive REST API with a bearer token: listing, creating folders, deleting, public
 * sharing and resumable upload. Every request goes through _send, which refuses addresses outside
 * the two configured Drive origins and refuses when the token is empty, as after close.
 * _sendWithRetry wraps _send with doubling waits on timeouts, network failures, 429 and 5xx.
 * uploadFile opens a session through it, then sends chunks and catches up with the range Drive
 * reports after each failure. Answers outside 2xx become a DriveHttpError carrying Drive's own
 * message when there is one.
 */
#include "features/send/drive_rest_client.h"
#include "features/send/send_errors.h"

#include "shared/errors/state_error.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <algorithm>
#include <qcorotimer.h>

namespace {

// Takes error.message from a Drive JSON error body, cut to 300 characters. Any other body gives an
// empty text, and DriveHttpError then shows only the status.
QString driveMessage(const QByteArray &body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject())
    return {};
  const QJsonValue error = document.object().value(QLatin1String("error"));
  if (error.isObject())
    return error.toObject().value(QLatin1String("message")).toString().left(300);
  return {};
}

bool isSuccess(int status) {
  return status >= 200 && status < 300;
}

// Worth another attempt: the request may not have reached Drive, or Drive asks to wait.
bool isPassing(int status) {
  // Every other status below 500 except 429 is final and never retried.
  return status == 429 || status >= 500;
}

QString idOf(const QByteArray &body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  // Empty when the body is not a JSON object or its "id" is not a string.
  return document.isObject() ? document.object().value(QLatin1String("id")).toString() : QString();
}

QByteArray jsonBody(const QJsonObject &object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

const QList<QPair<QByteArray, QByteArray>> kJson{{"Content-Type", "application/json; charset=UTF-8"}};

// "bytes=0-1048575" -> 1048576; no header -> 0 (Drive has nothing yet).
qint64 nextOffset(const QByteArray &range) {
  const int dash = range.lastIndexOf('-');
  if (dash < 0)
    return 0;
  bool ok = false;
  // No number after the dash, for example "bytes=0-", also gives 0.
  const qint64 last = range.mid(dash + 1).trimmed().toLongLong(&ok);
  return ok ? last + 1 : 0;
}

} // namespace

// Example: 403 with "Rate limit" gives "Google Drive answered 403: Rate limit"; an empty message
// gives "Google Drive answered 403."
DriveHttpError::DriveHttpError(int status, const QString &message)
    : std::runtime_error((message.isEmpty()
                              ? QStringLiteral("Google Drive answered %1.").arg(status)
                              : QStringLiteral("Google Drive answered %1: %2").arg(status).arg(message))
                             .toStdString()),
      _status(status) {}

// Of the Drive HTTP errors, only 401 counts. Other std exceptions are judged by a lower-cased
// search of their message for sign-in wording, and anything else is not a hard auth error.
bool looksLikeHardAuthError(std::exception_ptr failure) {
  if (!failure)
    return false;
  try {
    std::rethrow_exception(failure);
  } catch (const DriveHttpError &e) {
    return e.status() == 401;
  } catch (const StateError &) {
    // Our own sentences (a sign-in that did not finish, a missing id) are no sign of a
    // token that Drive refused, whatever words they quote.
    return false;
  } catch (const std::exception &e) {
    static const char *const kTexts[] = {
        "unauthorized",        "unauthenticated",    "invalid_grant",  "invalid_token",
        "invalid credentials", "invalid credential", "token expired",  "expired token",
        "expired_token",       "login required",     "login_required", "authentication required",
        "www-authenticate",    "autherror"};
    const QString text = failureMessage(e).toLower();
    return std::any_of(std::begin(kTexts), std::end(kTexts),
                       [&](const char *needle) { return text.contains(QLatin1String(needle)); });
  } catch (...) {
    return false;
  }
}

DriveRestClient::DriveRestClient(GoogleEndpoints endpoints, QString accessToken, DriveRetry retry,
                                 qint64 chunkBytes)
    : _endpoints(std::move(endpoints)), _token(std::move(accessToken)), _retry(retry),
      _chunkBytes(chunkBytes), _network(std::make_unique<QNetworkAccessManager>()) {}

DriveRestClient::~DriveRestClient() = default;

void DriveRestClient::close() {
  // After close, every request fails in _send with the StateError asking to link Drive, so a new
  // client is needed.
  _token.clear();
}

QUrl DriveRestClient::_api(const QString &path, const QList<QPair<QString, QString>> &query) const {
  // Relative paths such as "files/ID" are resolved against the driveApi base.
  QUrl url = _endpoints.driveApi.resolved(QUrl(path));
  QByteArray text;
  for (const auto &[name, value] : query) {
    if (!text.isEmpty())
      text += '&';
    // Names and values are encoded here, so an "&" or "=" inside a value cannot split the query.
    text += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
  }
  if (!text.isEmpty())
    url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
  return url;
}

QCoro::Task<HttpAnswer> DriveRestClient::_send(QUrl url, QByteArray method, QByteArray body,
                                               QList<QPair<QByteArray, QByteArray>> headers) {
  // The token goes to the Drive addresses only, whatever URL reaches this point.
  if (!sameOrigin(url, _endpoints.driveApi) && !sameOrigin(url, _endpoints.driveUpload))
    throw HttpFailure("Refused to send the Drive sign-in to another address.");
  if (_token.isEmpty())
    throw StateError(QString::fromUtf8(kLinkDriveInSettings));
  QNetworkRequest request(url);
  // The caller's headers are set after this one, and setRawHeader replaces a header of the same
  // name.
  request.setRawHeader("Authorization", "Bearer " + _token.toUtf8());
  for (const auto &[name, value] : headers)
    request.setRawHeader(name, value);
  auto sending = sendHttp(*_network, request, method, body, HttpWaits{});
  co_return co_await std::move(sending);
}

QCoro::Task<HttpAnswer> DriveRestClient::_sendWithRetry(QUrl url, QByteArray method, QByteArray body,
                                                        QList<QPair<QByteArray, QByteArray>> headers) {
  // Example: 3 attempts and a first delay of 1 s means try, wait 1 s, try, wait 2 s, try. After
  // the third try the last answer is returned or the last failure is rethrown.
  std::chrono::milliseconds delay = _retry.firstDelay;
  for (int attempt = 1;; ++attempt) {
    std::exception_ptr failure;
    std::optional<HttpAnswer> answer;
    try {
      auto sending = _send(url, method, body, headers);
      answer = co_await std::move(sending);
    } catch (const HttpTimeout &) {
      failure = std::current_exception();
    } catch (const HttpFailure &) {
      failure = std::current_exception();
    }
    // A final answer, success or not, goes straight back for the caller to judge; other exception
    // types leave the loop at once.
    if (answer && !isPassing(answer->status))
      co_return std::move(*answer);
    // On the last attempt a retryable answer such as 503 is returned as it is; only a thrown
    // failure is rethrown.
    if (attempt >= _retry.attempts) {
      if (failure)
        std::rethrow_exception(failure);
      co_return std::move(*answer);
    }
    co_await QCoro::sleepFor(delay);
    delay *= 2;
  }
}

QCoro::Task<DriveFileList> DriveRestClient::listFiles(QString query, int pageSize, QString fields,
                                                      QString pageToken) {
  QList<QPair<QString, QString>> items{{QStringLiteral("q"), query},
                                       {QStringLiteral("pageSize"), QString::number(pageSize)},
                                       {QStringLiteral("fields"), fields}};
  if (!pageToken.isEmpty())
    items.append({QStringLiteral("pageToken"), pageToken});
  // Listing uses _send directly, so it gets no retry; the same holds for folder creation, deletion
  // and sharing.
  auto sending = _send(_api(QStringLiteral("files"), items), "GET", {}, {});
  const HttpAnswer answer = co_await std::move(sending);
  if (!isSuccess(answer.status))
    throw DriveHttpError(answer.status, driveMessage(answer.body));
  const QJsonObject object = QJsonDocument::fromJson(answer.body).object();
  DriveFileList list;
  for (const QJsonValue &file : object.value(QLatin1String("files")).toArray()) {
    const QString id = file.toObject().value(QLatin1String("id")).toString();
    // Entries without an id are skipped.
    if (!id.isEmpty())
      list.ids.append(id);
  }
  // Empty on the last page.
  list.nextPageToken = object.value(QLatin1String("nextPageToken")).toString();
  co_return list;
}

QCoro::Task<QString> DriveRestClient::createFolder(QString name) {
  const QJsonObject metadata{
      {QStringLiteral("name"), name},
      {QStringLiteral("mimeType"), QStringLiteral("application/vnd.google-apps.folder")}};
  auto sending = _send(_api(QStringLiteral("files"), {{QStringLiteral("fields"), QStringLiteral("id")}}),
                       "POST", jsonBody(metadata), kJson);
  const HttpAnswer answer = co_await std::move(sending);
  if (!isSuccess(answer.status))
    throw DriveHttpError(answer.status, driveMessage(answer.body));
  co_return idOf(answer.body);
}

QCoro::Task<> DriveRestClient::deleteFile(QString fileId) {
  // The id is percent-encoded into the path, so a "/" or "?" in it cannot change which address is
  // called.
  auto sending = _send(_api(QStringLiteral("files/") + QString::fromLatin1(QUrl::toPercentEncoding(fileId))),
                       "DELETE", {}, {});
  const HttpAnswer answer = co_await std::move(sending);
  if (!isSuccess(answer.status))
    throw DriveHttpError(answer.status, driveMessage(answer.body));
}

QCoro::Task<> DriveRestClient::shareWithAnyone(QString fileId) {
  const QJsonObject permission{{QStringLiteral("type"), QStringLiteral("anyone")},
                               {QStringLiteral("role"), QStringLiteral("reader")}};
  auto sending = _send(_api(QStringLiteral("files/") + QString::fromLatin1(QUrl::toPercentEncoding(fileId)) +
                            QStringLiteral("/permissions")),
                       "POST", jsonBody(permission), kJson);
  const HttpAnswer answer = co_await std::move(sending);
  if (!isSuccess(answer.status))
    throw DriveHttpError(answer.status, driveMessage(answer.body));
}

QCoro::Task<QString> DriveRestClient::uploadFile(QString name, QString parentId, QString path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw HttpFailure("The sealed file could not be read.");
  // The size is read once; the declared length and every range rest on it.
  const qint64 size = file.size();

  // Open a session: metadata now, bytes in chunks to the address Drive gives back.
  const QJsonObject metadata{{QStringLiteral("name"), name},
                             {QStringLiteral("parents"), QJsonArray{parentId}}};
  QUrl start = _endpoints.driveUpload.resolved(QUrl(QStringLiteral("files")));
  start.setQuery(QStringLiteral("uploadType=resumable&fields=id"));
  auto opening = _sendWithRetry(start, "POST", jsonBody(metadata),
                                {{"Content-Type", "application/json; charset=UTF-8"},
                                 {"X-Upload-Content-Type", "application/octet-stream"},
                                 {"X-Upload-Content-Length", QByteArray::number(size)}});
  const HttpAnswer opened = co_await std::move(opening);
  if (!isSuccess(opened.status))
    throw DriveHttpError(opened.status, driveMessage(opened.body));
  // Drive gives the session address in the Location header of the opening answer.
  const QUrl session(QString::fromLatin1(opened.header("Location")), QUrl::StrictMode);
  // The session address carries the token's bytes onward: only Drive's own upload host.
  if (!session.isValid() || session.scheme() != _endpoints.driveUpload.scheme() ||
      !sameOrigin(session, _endpoints.driveUpload))
    throw StateError(QString::fromUtf8(kDriveUploadFailed));

  const QByteArray total = QByteArray::number(size);
  qint64 offset = 0;
  int failures = 0;
  // Bounded: every round either moves the offset on or counts as a failed attempt.
  const qint64 rounds = (size / std::max<qint64>(_chunkBytes, 1) + 2) * std::max(_retry.attempts, 1) + 2;
  std::chrono::milliseconds delay = _retry.firstDelay;
  for (qint64 round = 0; round < rounds; ++round) {
    QByteArray chunk;
    QByteArray range;
    if (offset >= size) {
      // Nothing left to send (or an empty file): ask Drive to finish.
      range = "bytes */" + total;
    } else {
      if (!file.seek(offset))
        throw HttpFailure("The sealed file could not be read.");
      chunk = file.read(std::min(_chunkBytes, size - offset));
      if (chunk.isEmpty())
        throw HttpFailure("The sealed file could not be read.");
      // Example: offset 0 and a 4-byte chunk of a 10-byte file give "bytes 0-3/10".
      range = "bytes " + QByteArray::number(offset) + '-' + QByteArray::number(offset + chunk.size() - 1) +
              '/' + total;
    }
    std::optional<HttpAnswer> answer;
    std::exception_ptr failure;
    try {
      auto putting = _send(session, "PUT", chunk, {{"Content-Range", range}});
      answer = co_await std::move(putting);
    } catch (const HttpTimeout &) {
      failure = std::current_exception();
    } catch (const HttpFailure &) {
      failure = std::current_exception();
    }
    if (answer && isSuccess(answer->status))
      co_return idOf(answer->body);
    // 308 means Drive holds part of the file, and its Range header gives the next offset.
    if (answer && answer->status == 308) {
      const qint64 next = nextOffset(answer->header("Range"));
      const bool moved = next > offset;
      // Clamping to size means a reported range past the end leads to the finishing query.
      offset = std::min(next, size);
      if (moved) {
        failures = 0;
        delay = _retry.firstDelay;
        // Progress resets the count and the delay, so only consecutive failures use up attempts.
        continue;
      }
    } else if (answer && !isPassing(answer->status)) {
      // Every other status below 500 except 429 ends the upload.
      throw DriveHttpError(answer->status, driveMessage(answer->body));
    }
    // This point is reached after a thrown failure, a retryable status, or a 308 that did not move
    // the offset.
    if (++failures >= _retry.attempts) {
      if (failure)
        std::rethrow_exception(failure);
      // With no failure recorded, an answer is always present here.
      throw DriveHttpError(answer->status, driveMessage(answer->body));
    }
    co_await QCoro::sleepFor(delay);
    delay *= 2;
    // Ask Drive how much it holds before sending again.
    try {
      // The status query sends no bytes; if it fails, the loop resends from the offset it already
      // knows.
      auto asking = _send(session, "PUT", {}, {{"Content-Range", "bytes */" + total}});
      const HttpAnswer status = co_await std::move(asking);
      if (isSuccess(status.status))
        co_return idOf(status.body);
      if (status.status == 308)
        offset = std::min(nextOffset(status.header("Range")), size);
    } catch (const HttpTimeout &) {
    } catch (const HttpFailure &) {
    }
  }
  // Reached only when every round is used without Drive confirming the file.
  throw StateError(QString::fromUtf8(kDriveUploadFailed));
}
