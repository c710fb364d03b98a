#pragma once
// A small HTTP/1.1 responder on QTcpServer: one request per connection, answered by a
// handler on the event loop of the thread that owns the server. Bound to one given
// address only. Request heads are parsed with limits on size, header count and time;
// files stream out as the socket drains, so memory stays bounded for any file and any
// receiver speed.

#include "shared/net/http_request_parser.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

class QFile;
class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class QTimer;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The server could not listen on the given address.
class HttpListenException : public std::runtime_error {
public:
  explicit HttpListenException(const QString &why) : std::runtime_error(why.toStdString()) {}
};

// One request and its answer. Made by HttpResponder; deletes itself after it finished.
class HttpExchange : public QObject {
  Q_OBJECT
public:
  const HttpRequest &request() const { return _request; }
  // The peer's address as text; "" when the connection no longer says.
  QString remoteAddress() const { return _remote; }

  // A whole answer with a small body; the connection closes after it.
  void respond(int status, const HttpHeaders &headers, const QByteArray &body);
  // Headers with Content-Length = length, then the first length bytes of file, read as
  // the socket drains; the connection closes after it. A file that cannot be opened, or
  // ends early, ends the exchange with an error. With headOnly, the headers alone.
  void streamFile(int status, const HttpHeaders &headers, const QString &path, qint64 length,
                  bool headOnly = false);
  // Body bytes handed to the system so far.
  qint64 bodyBytesWritten() const { return _bodyWritten; }

signals:
  // Once per exchange, when the connection has closed: error is empty when the whole
  // answer went out and the connection closed normally.
  void finished(qint64 bodyBytes, const QString &error);

private:
  friend class HttpResponder;
  HttpExchange(QTcpSocket *socket, const HttpLimits &limits, QObject *parent);
  ~HttpExchange() override;

  void _onReadyRead();
  void _onBytesWritten(qint64 count);
  void _pump();
  void _sendFileBody();
  void _dropNotifier();
  void _startAnswer(int status, const HttpHeaders &headers, qint64 contentLength);
  void _end(const QString &error);
  void _reject(int status);

  QTcpSocket *_socket = nullptr;
  HttpLimits _limits;
  HttpRequestParser _parser;
  HttpRequest _request;
  QString _remote;
  QTimer *_timer = nullptr; // head time, then send idle time
  std::unique_ptr<QFile> _file;
  QSocketNotifier *_notifier = nullptr; // while the body streams from the file
  qint64 _headPending = 0;              // header bytes not yet handed to the system
  qint64 _bodyLeft = 0;                 // body bytes not yet queued
  qint64 _bodyWritten = 0;
  qint64 _expectedBody = 0;
  bool _answering = false;
  bool _linger = false; // a refusal: wait for the peer to close first
  bool _lingering = false;
  bool _done = false;
  std::function<void(HttpExchange *)> _onRequest;
};

class HttpResponder : public QObject {
  Q_OBJECT
public:
  using Handler = std::function<void(HttpExchange *)>;

  // handler gets every well-formed request head while fewer than limits.maxActive are
  // being answered; it must answer with respond or streamFile.
  HttpResponder(Handler handler, HttpLimits limits = {}, QObject *parent = nullptr);
  ~HttpResponder() override;

  // Listens on address only (port 0: the system picks). Throws HttpListenException.
  void listen(const QHostAddress &address, quint16 port = 0);
  bool isListening() const;
  quint16 port() const;
  // Stops listening and cuts every open connection; each cut exchange reports finished
  // with an error. Safe to call at any time and more than once.
  void close();
  // Requests being answered now.
  int activeCount() const { return _active; }

private:
  void _onNewConnection();

  Handler _handler;
  HttpLimits _limits;
  QTcpServer *_server = nullptr;
  QList<QPointer<HttpExchange>> _exchanges;
  int _active = 0;
};

// The status line's reason phrase for the statuses this responder uses.
QByteArray httpReasonPhrase(int status);
