#include "shared/net/http_responder.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {
// After refusing a request, unread input may still be arriving; closing at once would
// reset the connection and could destroy the refusal before the peer reads it.
constexpr int kLingerMs = 1000;
// Most bytes handed to the system in one call.
constexpr qint64 kSendChunk = 4 * 1024 * 1024;

// Copies up to count bytes from the file's current offset to the socket and moves the
// offset on by what the socket took. sendfile does it inside the system; a file that it
// cannot read from goes through a small buffer instead. Never raises SIGPIPE: sendfile
// runs with the signal blocked for this thread, and a pending one is taken back.
ssize_t sendFileChunk(int socket, int file, size_t count) {
  sigset_t pipe;
  sigset_t old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  ssize_t n = ::sendfile(socket, file, nullptr, count);
  int saved = errno;
  if (n < 0 && saved == EPIPE) {
    const timespec zero{};
    sigtimedwait(&pipe, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (n < 0 && (saved == EINVAL || saved == ENOSYS)) {
    char buffer[64 * 1024];
    const off_t at = ::lseek(file, 0, SEEK_CUR);
    n = at < 0 ? -1 : ::pread(file, buffer, std::min(count, sizeof buffer), at);
    saved = errno;
    if (n > 0) {
      n = ::send(socket, buffer, size_t(n), MSG_NOSIGNAL);
      saved = errno;
      if (n > 0 && ::lseek(file, at + n, SEEK_SET) < 0) {
        saved = errno;
        n = -1;
      }
    }
  }
  errno = saved;
  return n;
}
} // namespace

QByteArray httpReasonPhrase(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 400:
    return "Bad Request";
  case 404:
    return "Not Found";
  case 408:
    return "Request Timeout";
  case 431:
    return "Request Header Fields Too Large";
  case 500:
    return "Internal Server Error";
  case 503:
    return "Service Unavailable";
  default:
    return "Status";
  }
}

HttpExchange::HttpExchange(QTcpSocket *socket, const HttpLimits &limits, QObject *parent)
    : QObject(parent), _socket(socket), _limits(limits), _parser(limits) {
  _socket->setParent(this);
  // Head bytes arrive in small reads, so a flood never builds a large buffer here.
  _socket->setReadBufferSize(_limits.maxHeadBytes + 1);
  _remote = _socket->peerAddress().isNull() ? QString() : _socket->peerAddress().toString();
  _timer = new QTimer(this);
  _timer->setSingleShot(true);
  connect(_timer, &QTimer::timeout, this, [this] {
    if (_lingering) {
      _end(QString());
    } else if (!_answering)
      _reject(408);
    else {
      _end(QStringLiteral("The receiver took no bytes for too long"));
    }
  });
  _timer->start(_limits.headTime);
  connect(_socket, &QTcpSocket::readyRead, this, &HttpExchange::_onReadyRead);
  connect(_socket, &QTcpSocket::bytesWritten, this, &HttpExchange::_onBytesWritten);
  const auto closed = [this] {
    if (_done)
      return;
    const bool complete = _answering && _headPending == 0 && _bodyLeft == 0 && _bodyWritten == _expectedBody;
    _end(complete ? QString() : _socket->errorString());
  };
  connect(_socket, &QTcpSocket::disconnected, this, closed);
  connect(_socket, &QTcpSocket::errorOccurred, this, closed);
}

HttpExchange::~HttpExchange() = default;

void HttpExchange::_onReadyRead() {
  if (_done)
    return;
  const QByteArray bytes = _socket->readAll();
  // Once the head is read, anything more (a body, a second request) is dropped: every
  // connection carries one request.
  if (_parser.state() != HttpRequestParser::State::NeedMore)
    return;
  switch (_parser.feed(bytes)) {
  case HttpRequestParser::State::NeedMore:
    return;
  case HttpRequestParser::State::Bad:
    _reject(400);
    return;
  case HttpRequestParser::State::TooLarge:
    _reject(431);
    return;
  case HttpRequestParser::State::Done:
    _request = _parser.request();
    // A handler that never answers still lets the connection go in the end.
    _timer->start(_limits.sendIdleTime);
    if (_onRequest)
      _onRequest(this);
    return;
  }
}

void HttpExchange::_startAnswer(int status, const HttpHeaders &headers, qint64 contentLength) {
  _answering = true;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) + "\r\n";
  for (const auto &[name, value] : headers)
    head += name + ": " + value + "\r\n";
  head += "Content-Length: " + QByteArray::number(contentLength) + "\r\nConnection: close\r\n\r\n";
  _headPending = head.size();
  _timer->start(_limits.sendIdleTime);
  _socket->write(head);
}

void HttpExchange::respond(int status, const HttpHeaders &headers, const QByteArray &body) {
  if (_done || _answering)
    return;
  _startAnswer(status, headers, body.size());
  _bodyLeft = 0;
  _expectedBody = body.size();
  _socket->write(body);
}

void HttpExchange::streamFile(int status, const HttpHeaders &headers, const QString &path, qint64 length,
                              bool headOnly) {
  if (_done || _answering)
    return;
  if (!headOnly) {
    _file = std::make_unique<QFile>(path);
    if (!_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
      const QString why = _file->errorString();
      _file.reset();
      _answering = true;
      _end(why);
      return;
    }
  }
  _startAnswer(status, headers, length);
  _bodyLeft = headOnly ? 0 : length;
  _expectedBody = headOnly ? 0 : length;
  if (!_file || _bodyLeft == 0)
    _file.reset();
  _pump();
}

void HttpExchange::_onBytesWritten(qint64 count) {
  if (_done)
    return;
  if (!_lingering)
    _timer->start(_limits.sendIdleTime);
  const qint64 head = std::min(count, _headPending);
  _headPending -= head;
  _bodyWritten += count - head;
  _pump();
}

void HttpExchange::_pump() {
  if (_done || !_answering)
    return;
  if (_file && _bodyLeft > 0) {
    // The head goes out through the socket's own buffer first; the body then goes from
    // the file to the socket inside the system, without a copy through this process.
    if (_headPending == 0 && _socket->bytesToWrite() == 0)
      _sendFileBody();
    return;
  }
  if (_file && _bodyLeft == 0)
    _file.reset();
  if (_file || _socket->bytesToWrite() > 0 || _socket->state() != QAbstractSocket::ConnectedState)
    return;
  if (!_linger) {
    _socket->disconnectFromHost();
  } else if (!_lingering) {
    // Input is still read and dropped; the peer closes, or the time runs out.
    _lingering = true;
    _timer->start(kLingerMs);
  }
}

void HttpExchange::_sendFileBody() {
  if (_done)
    return;
  if (!_notifier) {
    _notifier = new QSocketNotifier(_socket->socketDescriptor(), QSocketNotifier::Write, this);
    connect(_notifier, &QSocketNotifier::activated, this, &HttpExchange::_sendFileBody);
  }
  bool progressed = false;
  while (_bodyLeft > 0) {
    const ssize_t n = sendFileChunk(int(_socket->socketDescriptor()), _file->handle(),
                                    size_t(std::min(kSendChunk, _bodyLeft)));
    if (n > 0) {
      _bodyWritten += n;
      _bodyLeft -= n;
      progressed = true;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The socket is full: wait until it drains.
      _notifier->setEnabled(true);
      if (progressed)
        _timer->start(_limits.sendIdleTime);
      return;
    }
    const QString why = n == 0 ? QStringLiteral("The file ended early")
                               : QString::fromStdString(std::generic_category().message(errno));
    _end(why);
    return;
  }
  _dropNotifier();
  _file.reset();
  _timer->start(_limits.sendIdleTime);
  _pump();
}

void HttpExchange::_dropNotifier() {
  if (!_notifier)
    return;
  // Disabled at once (no longer watched); deleted later, as this may run from its signal.
  _notifier->setEnabled(false);
  _notifier->deleteLater();
  _notifier = nullptr;
}

void HttpExchange::_reject(int status) {
  if (_done || _answering)
    return;
  _timer->stop();
  _linger = true;
  respond(status, {{"Content-Type", "text/plain; charset=utf-8"}}, httpReasonPhrase(status) + '\n');
}

void HttpExchange::_end(const QString &error) {
  if (_done)
    return;
  _done = true;
  _timer->stop();
  // The notifier goes before the socket closes its descriptor under it.
  _dropNotifier();
  _file.reset();
  if (_socket->state() != QAbstractSocket::UnconnectedState)
    _socket->abort();
  // A short body is an error even when the connection closed in order.
  QString why = error;
  if (why.isEmpty() && _bodyWritten != _expectedBody)
    why = QStringLiteral("The connection closed early");
  emit finished(_bodyWritten, why);
  deleteLater();
}

HttpResponder::HttpResponder(Handler handler, HttpLimits limits, QObject *parent)
    : QObject(parent), _handler(std::move(handler)), _limits(limits) {}

HttpResponder::~HttpResponder() {
  close();
}

void HttpResponder::listen(const QHostAddress &address, quint16 port) {
  close();
  auto *server = new QTcpServer(this);
  server->setMaxPendingConnections(_limits.maxConnections);
  if (!server->listen(address, port)) {
    const QString why = server->errorString();
    delete server;
    throw HttpListenException(why);
  }
  connect(server, &QTcpServer::newConnection, this, &HttpResponder::_onNewConnection);
  _server = server;
}

bool HttpResponder::isListening() const {
  return _server && _server->isListening();
}

quint16 HttpResponder::port() const {
  return _server ? _server->serverPort() : 0;
}

void HttpResponder::close() {
  if (_server) {
    QTcpServer *server = _server;
    _server = nullptr;
    server->close();
    server->deleteLater();
  }
  const QList<QPointer<HttpExchange>> open = std::exchange(_exchanges, {});
  for (const QPointer<HttpExchange> &exchange : open)
    if (exchange)
      exchange->_end(QStringLiteral("The share stopped"));
}

void HttpResponder::_onNewConnection() {
  while (_server && _server->hasPendingConnections()) {
    QTcpSocket *socket = _server->nextPendingConnection();
    _exchanges.removeIf([](const QPointer<HttpExchange> &e) { return e.isNull(); });
    if (_exchanges.size() >= _limits.maxConnections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto *exchange = new HttpExchange(socket, _limits, this);
    _exchanges.append(exchange);
    exchange->_onRequest = [this](HttpExchange *ex) {
      if (_active >= _limits.maxActive) {
        ex->_reject(503);
        return;
      }
      ++_active;
      connect(ex, &HttpExchange::finished, this, [this] { --_active; });
      try {
        _handler(ex);
      } catch (...) {
        ex->respond(500, {}, QByteArray());
      }
    };
  }
}
