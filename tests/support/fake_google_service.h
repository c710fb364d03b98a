#pragma once
// A stand-in for Google's sign-in and Drive endpoints, served on 127.0.0.1 by the test
// itself: the authorisation page (which redirects to the app's loopback address), the
// token endpoint (which checks the PKCE verifier against the challenge it was shown),
// userinfo, files list/create/delete, resumable upload, permissions and the public
// download (of the files in publicFiles and of every file shared with anyone). It records
// every request and lets a test answer any request its own way.
// Stopped when it goes out of scope.

#include "features/send/google_endpoints.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One parsed request as the handler sees it.
struct FakeRequest {
  QByteArray method;
  QByteArray path;
  QUrlQuery query;
  QHash<QByteArray, QByteArray> headers; // names in lower case
  QByteArray body;

  // Returns the fully decoded query value, or an empty string when the query lacks it.
  QString item(const char *name) const {
    return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
  }
};

// _tryAnswer checks the flags in this order: stall, then drop, then stallBody.
struct FakeResponse {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  bool stall = false;     // never answer (the connection stays open until the server stops)
  bool drop = false;      // cut the connection without an answer
  bool stallBody = false; // send the head and half the body, then nothing more

  // Builds a compact JSON body labelled application/json.
  static FakeResponse json(int status, const QJsonObject &object) {
    return {
        status, {{"Content-Type", "application/json"}}, QJsonDocument(object).toJson(QJsonDocument::Compact)};
  }
};

// A minimal HTTP/1.1 server: reads one request with its Content-Length body per
// connection, answers it and closes.
class FakeHttpServer {
public:
  using Handler = std::function<FakeResponse(const FakeRequest &)>;

  // Each socket gets its own buffer, shared by its readyRead lambda, so partial requests arriving
  // in several pieces are joined before parsing.
  explicit FakeHttpServer(Handler handler) : _handler(std::move(handler)) {
    QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
      while (QTcpSocket *socket = _server.nextPendingConnection()) {
        // Parenting the socket to the server lets stop() find every open socket, including stalled
        // ones, and abort it.
        socket->setParent(&_server);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          *buffer += socket->readAll();
          _tryAnswer(socket, *buffer);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    // Port 0 lets the system pick a free port, which port() then reports.
    _server.listen(QHostAddress(QHostAddress::LocalHost), 0);
  }
  ~FakeHttpServer() { stop(); }

  // Stops accepting connections and cuts every connection still open, which is the only way a
  // stalled answer ends.
  void stop() {
    _server.close();
    for (QTcpSocket *socket : _server.findChildren<QTcpSocket *>())
      socket->abort();
  }
  quint16 port() const { return _server.serverPort(); }
  QUrl url(const QString &path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
  }

private:
  // Runs on every readyRead with all bytes so far and returns quietly until the head and the whole
  // body have arrived. For example, with the blank line at index 100 and Content-Length 20, it
  // waits for 124 bytes.
  void _tryAnswer(QTcpSocket *socket, QByteArray &buffer) {
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
      return;
    // Lines still end in '\r'. The request line and header parts are trimmed, so that carriage
    // return never reaches the parsed values.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    FakeRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    const QByteArray target = first.value(1);
    const qsizetype mark = target.indexOf('?');
    request.path = mark < 0 ? target : target.left(mark);
    if (mark >= 0)
      request.query = QUrlQuery(QString::fromLatin1(target.mid(mark + 1)));
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0)
        request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A request without Content-Length is taken to have no body.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < end + 4 + length)
      return;
    request.body = buffer.mid(end + 4, length);
    // Clearing the buffer keeps later data on a stalled socket from answering the same request
    // again.
    buffer.clear();
    const FakeResponse response = _handler(request);
    if (response.stall)
      return;
    if (response.drop) {
      socket->abort();
      return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\n";
    for (const auto &[name, value] : response.headers)
      out += name + ": " + value + "\r\n";
    // Content-Length always states the full body. With stallBody, the client therefore keeps
    // waiting for the half that never comes.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (response.stallBody) {
      socket->write(out + response.body.left(response.body.size() / 2));
      return;
    }
    socket->write(out + response.body);
    // The connection closes after the answer is written, matching "Connection: close" and one
    // request per connection.
    socket->disconnectFromHost();
  }

  QTcpServer _server;
  Handler _handler;
};

class FakeGoogleService {
public:
  // Files made by a metadata POST have an empty parent, so only folder queries can list them.
  struct DriveFile {
    QString name;
    QString parent;
    QString mimeType;
    QByteArray content;
  };
  // total comes from X-Upload-Content-Length when the session starts; received grows chunk by
  // chunk.
  struct Upload {
    QString name;
    QString parent;
    qint64 total = 0;
    QByteArray received;
  };

  FakeGoogleService() : _http([this](const FakeRequest &request) { return _answer(request); }) {}

  // Every endpoint points at this server, so all the app's sign-in and Drive traffic reaches
  // _answer.
  GoogleEndpoints endpoints() const {
    return {_http.url("/auth"),
            _http.url("/token"),
            _http.url("/oauth2/v3/userinfo"),
            _http.url("/drive/v3/"),
            _http.url("/upload/drive/v3/"),
            _http.url("/download")};
  }
  // The fixed client id and secret that _token demands in the form.
  static GoogleClient client() { return {QStringLiteral("test-client"), QStringLiteral("test-secret")}; }
  void stop() { _http.stop(); }

  // Every request, in arrival order.
  QList<FakeRequest> requests;
  // Answers a request in place of the fake's own behaviour when it returns a response.
  std::function<std::optional<FakeResponse>(const FakeRequest &)> intercept;

  // Sign-in behaviour.
  QString email = QStringLiteral("reader@example.test");
  QString authError; // the authorisation page redirects with this error
  // Controls whether the token answer carries an id_token. An undefined expiresIn leaves
  // expires_in out.
  bool sendIdToken = true;
  QJsonValue expiresIn = 3600;
  // Tokens that Drive accepts; a new one is issued on every token exchange.
  QStringList validTokens;
  // Written by each authorisation request and compared in _token.
  QString lastChallenge;
  // Numbers the issued tokens: token-1, token-2, and so on.
  int tokensIssued = 0;

  // Drive state.
  QMap<QString, DriveFile> files;
  QStringList sharedIds; // permission "anyone"/"reader" created on these, in order
  // Served by /download without any token.
  QMap<QString, QByteArray> publicFiles;
  int pageSize = 100; // largest list page served
  QMap<QString, Upload> uploads;

  // Counts recorded requests by method and path prefix, for example count("DELETE",
  // "/drive/v3/files/") for deletions.
  int count(const QByteArray &method, const QByteArray &pathStart) const {
    int n = 0;
    for (const FakeRequest &request : requests)
      n += request.method == method && request.path.startsWith(pathStart);
    return n;
  }
  // One counter serves file ids, codes and upload sessions, so no two ever repeat. After one
  // sign-in has used code-1, the first file is f2.
  QString addFile(const QString &name, const QString &parent, const QString &mime = {}) {
    const QString id = QStringLiteral("f%1").arg(++_nextId);
    files.insert(id, {name, parent, mime, {}});
    return id;
  }

private:
  // Only /auth, /token and /download answer without a bearer token; every other path below needs
  // one from validTokens.
  FakeResponse _answer(const FakeRequest &request) {
    requests.append(request);
    if (intercept)
      if (std::optional<FakeResponse> response = intercept(request))
        return *response;
    const QByteArray path = request.path;
    if (path == "/auth")
      return _authorize(request);
    if (path == "/token")
      return _token(request);
    if (path == "/download") {
      const QString id = request.item("id");
      // A file shared with anyone who has the link is public too.
      if (!publicFiles.contains(id) && !(sharedIds.contains(id) && files.contains(id)))
        return {404, {{"Content-Type", "text/html"}}, "<html>Not found</html>"};
      const QByteArray body = publicFiles.contains(id) ? publicFiles.value(id) : files.value(id).content;
      return {200, {{"Content-Type", "application/octet-stream"}}, body};
    }
    // "Bearer " is 7 characters, so the token follows it.
    const QByteArray auth = request.headers.value("authorization");
    if (!auth.startsWith("Bearer ") || !validTokens.contains(QString::fromUtf8(auth.mid(7))))
      return FakeResponse::json(
          401, {{"error", QJsonObject{{"code", 401},
                                      {"message", "Request had invalid authentication credentials."}}}});
    if (path == "/oauth2/v3/userinfo")
      return FakeResponse::json(200, {{"email", email}, {"sub", "1"}});
    if (path == "/drive/v3/files" && request.method == "GET")
      return _list(request);
    if (path == "/drive/v3/files" && request.method == "POST") {
      const QJsonObject meta = QJsonDocument::fromJson(request.body).object();
      const QString id = addFile(meta.value("name").toString(), QString(), meta.value("mimeType").toString());
      return FakeResponse::json(200, {{"id", id}});
    }
    // The file id lies between "/drive/v3/files/" (16 characters) and "/permissions" (12
    // characters), so "/drive/v3/files/f3/permissions" yields "f3".
    if (path.startsWith("/drive/v3/files/") && path.endsWith("/permissions") && request.method == "POST") {
      const QString id = QString::fromUtf8(path.mid(16, path.size() - 16 - 12));
      const QJsonObject permission = QJsonDocument::fromJson(request.body).object();
      if (!files.contains(id))
        return FakeResponse::json(404,
                                  {{"error", QJsonObject{{"code", 404}, {"message", "File not found."}}}});
      // Only anyone/reader grants are recorded, though any permission on an existing file gets
      // 200.
      if (permission.value("type") == "anyone" && permission.value("role") == "reader")
        sharedIds.append(id);
      return FakeResponse::json(200, {{"id", "anyoneWithLink"}});
    }
    if (path.startsWith("/drive/v3/files/") && request.method == "DELETE") {
      const QString id = QString::fromUtf8(path.mid(16));
      // QMap::remove returns how many entries went, so 0 means the id was unknown.
      if (files.remove(id) == 0)
        return FakeResponse::json(404,
                                  {{"error", QJsonObject{{"code", 404}, {"message", "File not found."}}}});
      return {204, {}, {}};
    }
    if (path == "/upload/drive/v3/files" && request.method == "POST")
      return _startUpload(request);
    if (path == "/upload/drive/v3/files" && request.method == "PUT")
      return _putChunk(request);
    return {404, {}, "no such fake endpoint"};
  }

  // Each authorisation replaces the stored code, so only the latest one can be exchanged. The
  // state is echoed unchanged in the redirect.
  FakeResponse _authorize(const FakeRequest &request) {
    lastChallenge = request.item("code_challenge");
    _redirectUri = request.item("redirect_uri");
    QUrlQuery back;
    if (!authError.isEmpty()) {
      back.addQueryItem("error", authError);
    } else {
      _code = QStringLiteral("code-%1").arg(++_nextId);
      back.addQueryItem("code", _code);
    }
    back.addQueryItem("state", request.item("state"));
    QUrl target(_redirectUri);
    target.setQuery(back);
    return {302, {{"Location", target.toEncoded()}}, {}};
  }

  FakeResponse _token(const FakeRequest &request) {
    const QUrlQuery form(QString::fromLatin1(request.body));
    const auto field = [&](const char *name) {
      return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };
    // This is the PKCE S256 check: the verifier's SHA-256, base64url without padding, must equal
    // the challenge from the authorisation request.
    const QByteArray expected =
        QCryptographicHash::hash(field("code_verifier").toUtf8(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (field("code") != _code || _code.isEmpty() || expected != lastChallenge.toLatin1() ||
        field("redirect_uri") != _redirectUri || field("client_id") != client().id ||
        field("client_secret") != client().secret || field("grant_type") != "authorization_code")
      return FakeResponse::json(400, {{"error", "invalid_grant"}, {"error_description", "Bad Request"}});
    _code.clear(); // a code is used once
    const QString token = QStringLiteral("token-%1").arg(++tokensIssued);
    validTokens.append(token);
    QJsonObject answer{{"access_token", token}, {"token_type", "Bearer"}};
    if (!expiresIn.isUndefined())
      answer.insert("expires_in", expiresIn);
    if (sendIdToken)
      answer.insert("id_token", "id-" + token);
    return FakeResponse::json(200, answer);
  }

  // A folder query matches folders whose name appears quoted in q. Any other query matches files
  // whose parent opens q as "'<parent>' in parents".
  FakeResponse _list(const FakeRequest &request) {
    const QString q = request.item("q");
    // The page size is the request's pageSize, capped by the pageSize field.
    const int size = std::min(request.item("pageSize").toInt(), pageSize);
    QStringList matching;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
      const bool folderQuery = q.contains("mimeType='application/vnd.google-apps.folder'");
      if (folderQuery && it->mimeType == "application/vnd.google-apps.folder" &&
          q.contains("'" + it->name + "'"))
        matching.append(it.key());
      else if (!folderQuery && !it->parent.isEmpty() && q.startsWith("'" + it->parent + "' in parents"))
        matching.append(it.key());
    }
    // The page token is the index of the first match to send. With 250 matches and pages of 100,
    // the tokens are "100" then "200", and the last page has no token.
    const int start = request.item("pageToken").isEmpty() ? 0 : request.item("pageToken").toInt();
    QJsonArray page;
    for (int i = start; i < matching.size() && i < start + size; ++i)
      page.append(QJsonObject{{"id", matching[i]}});
    QJsonObject answer{{"files", page}};
    if (start + size < matching.size())
      answer.insert("nextPageToken", QString::number(start + size));
    return FakeResponse::json(200, answer);
  }

  // The named parent must already exist. The session id goes into the Location URL that later PUTs
  // send back as upload_id.
  FakeResponse _startUpload(const FakeRequest &request) {
    const QJsonObject meta = QJsonDocument::fromJson(request.body).object();
    const QString parent = meta.value("parents").toArray().at(0).toString();
    if (!files.contains(parent))
      return FakeResponse::json(404, {{"error", QJsonObject{{"code", 404}, {"message", "File not found."}}}});
    const QString session = QStringLiteral("s%1").arg(++_nextId);
    uploads.insert(session, {meta.value("name").toString(),
                             parent,
                             request.headers.value("x-upload-content-length").toLongLong(),
                             {}});
    return {200,
            {{"Location",
              _http.url("/upload/drive/v3/files?uploadType=resumable&upload_id=" + session).toEncoded()}},
            {}};
  }

  FakeResponse _putChunk(const FakeRequest &request) {
    const QString session = request.item("upload_id");
    if (!uploads.contains(session))
      return {404, {}, {}};
    Upload &upload = uploads[session];
    const QByteArray range = request.headers.value("content-range"); // "bytes a-b/total" or "bytes */total"
    if (!range.startsWith("bytes */")) {
      const qsizetype dash = range.indexOf('-');
      const qint64 from = range.mid(6, dash - 6).toLongLong();
      if (from != upload.received.size())
        return {400, {}, "chunk out of order"};
      upload.received += request.body;
    }
    // While bytes are missing, the answer is 308 with the received range. The Range header is left
    // out when nothing has arrived yet.
    if (upload.received.size() < upload.total) {
      QList<QPair<QByteArray, QByteArray>> headers;
      if (!upload.received.isEmpty())
        headers.append({"Range", "bytes=0-" + QByteArray::number(upload.received.size() - 1)});
      return {308, headers, {}};
    }
    // Once the byte count reaches total, the upload becomes a file under its parent and the
    // session is removed. A declared total of 0 completes on the first PUT.
    const QString id = addFile(upload.name, upload.parent);
    files[id].content = upload.received;
    uploads.remove(session);
    return FakeResponse::json(200, {{"id", id}});
  }

  FakeHttpServer _http;
  // The code is empty after a successful exchange, so a second exchange fails.
  QString _code;
  QString _redirectUri;
  int _nextId = 0;
};

// Plays the browser: opens the authorisation address on the fake, follows its redirect to
// the app's loopback server, and keeps the replies until it goes.
class FakeBrowser {
public:
  // Records the address every time. When answer is false, no request is made, as if the user never
  // finished signing in. The return value is always opens.
  bool open(const QUrl &url) {
    opened.append(url);
    if (!answer)
      return opens;
    QNetworkRequest request(url);
    // This redirect policy follows the fake's http redirect to the app's http loopback address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    _replies.emplace_back(_network.get(request));
    return opens;
  }
  std::function<bool(const QUrl &)> launcher() {
    return [this](const QUrl &url) { return open(url); };
  }
  // Looks at up to 64 KiB of the latest reply without consuming it, and is empty until that reply
  // has finished.
  QByteArray lastPage() const {
    return _replies.empty() || !_replies.back()->isFinished() ? QByteArray() : _replies.back()->peek(1 << 16);
  }

  QList<QUrl> opened;
  bool opens = true;  // what the launcher reports
  bool answer = true; // false: the user never finishes

private:
  QNetworkAccessManager _network;
  // Replies are kept so they can finish and be read later. They are declared after _network, so
  // they are destroyed before it.
  std::vector<std::unique_ptr<QNetworkReply>> _replies;
};
