#pragma once
// A small HTTP/1.1 responder on QTcpServer: one request per connection, answered by a
// handler on the event loop of the thread that owns the server. Bound to one given
// address only. Request heads are parsed with limits on size, header count and time;
// files stream out as the socket drains, so memory stays bounded for any file and any
// receiver speed. Only GET and HEAD reach the handler (405 otherwise).
//
// Strangers may hold or flood connections: a connection that has not sent a whole head
// never keeps out one that has. Such half-open connections are few per peer address and
// in all, must send a first byte soon, and the oldest is shed for a new one. File
// transfers share many slots; a request beyond them waits for one, however long, and a
// transfer whose receiver takes (acknowledges) too few bytes while others wait gives its
// slot up.

#include "shared/net/http_request_parser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QFile;
class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class QTimer;
class HttpResponder;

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

  // A whole answer with a small body (headers alone for HEAD); the connection closes
  // after it.
  void respond(int status, const HttpHeaders &headers, const QByteArray &body);
  // Headers with Content-Length = length, then the first length bytes of file, read as
  // the socket drains; the connection closes after it. A file that cannot be opened, or
  // ends early, ends the exchange with an error. With headOnly (and for HEAD requests),
  // the headers alone.
  // With more transfers running than the server allows, the file waits for a free slot
  // (503 only when too many wait already). A HEAD answer or an empty body never waits.
  void streamFile(int status, const HttpHeaders &headers, const QString &path, qint64 length,
                  bool headOnly = false);
  // Body bytes handed to the system so far.
  qint64 bodyBytesWritten() const { return _bodyWritten; }

signals:
  // Once per exchange, when the connection has closed: error is empty when the whole
  // answer went out and the connection closed normally. A request turned away by the
  // server (no slot came free) reports 0 bytes and an error.
  void finished(qint64 bodyBytes, const QString &error);

private:
  friend class HttpResponder;
  HttpExchange(QTcpSocket *socket, const HttpLimits &limits, HttpResponder *owner);
  ~HttpExchange() override;

  struct PendingFile {
    int status = 200;
    HttpHeaders headers;
    QString path;
    qint64 length = 0;
    bool headOnly = false;
  };

  void _onReadyRead();
  void _onBytesWritten(qint64 count);
  void _onTimer();
  void _beginFile(const PendingFile &file);
  void _startWaitingFile();
  void _pump();
  void _sendFileBody();
  void _dropNotifier();
  void _startAnswer(int status, const HttpHeaders &headers, qint64 contentLength);
  void _progressed();
  // Reads how much of the answer the peer has acknowledged; moving on counts as progress.
  void _sampleAcknowledged();
  void _end(const QString &error);
  void _reject(int status, const HttpHeaders &extra = {});
  // Not yet a whole head, or a refusal waiting for the peer to go: may be shed.
  bool _sheddable() const { return !_done && (!_headIn || _linger); }
  // Bytes from the peer that arrived but were not read yet.
  bool _hasUnreadInput() const;

  QTcpSocket *_socket = nullptr;
  HttpLimits _limits;
  QPointer<HttpResponder> _owner;
  HttpRequestParser _parser;
  HttpRequest _request;
  QString _remote;
  QTimer *_timer = nullptr; // first byte, head time, then send idle time
  QElapsedTimer _age;       // since the connection came
  // Since the peer last took stallBytes more (counted from _markAcked), or the transfer began.
  QElapsedTimer _mark;
  qint64 _markAcked = 0;
  qint64 _acked = 0;    // answer bytes (head included) the peer acknowledged
  qint64 _headSize = 0; // the answer's head
  std::unique_ptr<QFile> _file;
  std::optional<PendingFile> _waitingFile; // streamFile while no slot is free
  QSocketNotifier *_notifier = nullptr;    // while the body streams from the file
  qint64 _headPending = 0;                 // header bytes not yet handed to the system
  qint64 _bodyLeft = 0;                    // body bytes not yet queued
  qint64 _bodyWritten = 0;
  qint64 _expectedBody = 0;
  bool _gotBytes = false;
  bool _headIn = false; // a whole head, or bytes that can never be one
  bool _answering = false;
  bool _holdsSlot = false;
  int _refused = 0;     // the status of a refusal
  bool _linger = false; // a refusal: wait for the peer to close first
  bool _lingering = false;
  bool _done = false;
};

class HttpResponder : public QObject {
  Q_OBJECT
public:
  using Handler = std::function<void(HttpExchange *)>;

  // handler gets every well-formed GET or HEAD request; it must answer with respond or
  // streamFile.
  HttpResponder(Handler handler, HttpLimits limits = {}, QObject *parent = nullptr);
  ~HttpResponder() override;

  // Listens on address only (port 0: the system picks). Throws HttpListenException.
  void listen(const QHostAddress &address, quint16 port = 0);
  bool isListening() const;
  quint16 port() const;
  // Stops listening and cuts every open connection; each cut exchange reports finished
  // with an error. Safe to call at any time and more than once.
  void close();
  // File transfers holding a slot now, and requests waiting for one.
  int activeCount() const { return _active; }
  int waitingCount() const;
  // Connections without a whole head now.
  int halfOpenCount() const;

private:
  friend class HttpExchange;
  enum class Slot { Start, Wait, Refuse };

  void _onNewConnection();
  void _shedFor(const QString &remote);
  void _request(HttpExchange *exchange);
  Slot _askSlot(HttpExchange *exchange);
  void _ended(HttpExchange *exchange);
  void _startWaiters();
  // Samples every transfer's progress; while requests wait, stalled ones give up slots.
  void _watch();
  void _giveUpStalled();

  Handler _handler;
  HttpLimits _limits;
  QTcpServer *_server = nullptr;
  QTimer *_watchTimer = nullptr;            // while transfers hold slots
  QList<QPointer<HttpExchange>> _exchanges; // in the order they came
  QList<QPointer<HttpExchange>> _waiting;   // for a slot, first come first served
  int _active = 0;
  bool _closing = false;
  bool _acceptQueued = false; // a turn to take new connections is posted
};

// The status line's reason phrase for the statuses this responder uses.
QByteArray httpReasonPhrase(int status);
