#pragma once
// A small client for the few Drive REST v3 calls the app makes: list, create (folder, or
// a file by resumable upload), delete, and share with anyone who has the link. Every
// request carries the access token as a bearer token, and only to the configured Drive
// addresses; redirects are never followed.

#include "features/send/google_endpoints.h"
#include "features/send/google_http.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <memory>

class QNetworkAccessManager;

// Drive answered with a status other than 2xx.
class DriveHttpError : public std::runtime_error {
public:
  DriveHttpError(int status, const QString &message);
  int status() const { return _status; }

private:
  int _status;
};

// Whether a failure means that Drive no longer accepts the sign-in: an HTTP 401 from
// Drive, or (for failures that carry no status) a text that names an authorisation
// failure. A "401" that merely appears in some other text does not count.
bool looksLikeHardAuthError(std::exception_ptr failure);

struct DriveRetry {
  int attempts = 3; // per request of an upload
  std::chrono::milliseconds firstDelay{500};
};

struct DriveFileList {
  QStringList ids; // non-empty ids, in Drive's order
  QString nextPageToken;
};

class DriveRestClient {
public:
  DriveRestClient(GoogleEndpoints endpoints, QString accessToken, DriveRetry retry = {},
                  qint64 chunkBytes = 1024 * 1024);
  ~DriveRestClient();
  DriveRestClient(const DriveRestClient &) = delete;
  DriveRestClient &operator=(const DriveRestClient &) = delete;

  QCoro::Task<DriveFileList> listFiles(QString query, int pageSize, QString fields, QString pageToken = {});
  // Answers the new folder's id; "" when Drive gave none.
  QCoro::Task<QString> createFolder(QString name);
  // Resumable upload of the file at path as "application/octet-stream" into parentId;
  // its length is measured now. Each request is tried up to DriveRetry::attempts times.
  // Answers the new file's id; "" when Drive gave none.
  QCoro::Task<QString> uploadFile(QString name, QString parentId, QString path);
  QCoro::Task<> deleteFile(QString fileId);
  // Permission type "anyone", role "reader".
  QCoro::Task<> shareWithAnyone(QString fileId);
  // Stops using the token; later calls fail.
  void close();

private:
  QCoro::Task<HttpAnswer> _send(QUrl url, QByteArray method, QByteArray body,
                                QList<QPair<QByteArray, QByteArray>> headers);
  QCoro::Task<HttpAnswer> _sendWithRetry(QUrl url, QByteArray method, QByteArray body,
                                         QList<QPair<QByteArray, QByteArray>> headers);
  QUrl _api(const QString &path, const QList<QPair<QString, QString>> &query = {}) const;

  GoogleEndpoints _endpoints;
  QString _token;
  DriveRetry _retry;
  qint64 _chunkBytes;
  std::unique_ptr<QNetworkAccessManager> _network;
};
