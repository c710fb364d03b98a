#include "shared/net/http_responder.h"

#include <QFile>
#include <QHash>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/ioctl.h>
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
// Connections the system may hold for us between two accepts: a flood of connection
// attempts should not crowd a receiver out before it is even accepted.
constexpr int kListenBacklog = 512;
// Connections taken from the system per turn of the event loop. A stranger who opens a new
// connection for each one shed could otherwise keep the accepting going without end, and
// the requests already in (a receiver's among them) would never be read.
constexpr int kAcceptBatch = 32;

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
  case 405:
    return "Method Not Allowed";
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

HttpExchange::HttpExchange(QTcpSocket *socket, const HttpLimits &limits, HttpResponder *owner)
    : QObject(owner), _socket(socket), _limits(limits), _owner(owner), _parser(limits) {
  _age.start();
  _mark.start();
  _socket->setParent(this);
  // Head bytes arrive in small reads, so a flood never builds a large buffer here.
  _socket->setReadBufferSize(_limits.maxHeadBytes + 1);
  _remote = _socket->peerAddress().isNull() ? QString() : _socket->peerAddress().toString();
  _timer = new QTimer(this);
  _timer->setSingleShot(true);
  connect(_timer, &QTimer::timeout, this, &HttpExchange::_onTimer);
  _timer->start(std::min(_limits.firstByteTime, _limits.headTime));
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

void HttpExchange::_onTimer() {
  if (_done)
    return;
  if (_lingering) {
    _end(QString());
  } else if (!_gotBytes) {
    // Nothing was ever asked: nobody to answer.
    _end(QStringLiteral("No request came"));
  } else if (!_answering) {
    _reject(408);
  } else {
    _end(QStringLiteral("The receiver took no bytes for too long"));
  }
}

bool HttpExchange::_hasUnreadInput() const {
  if (_socket->bytesAvailable() > 0)
    return true;
  int pending = 0;
  const qintptr fd = _socket->socketDescriptor();
  return fd >= 0 && ::ioctl(int(fd), FIONREAD, &pending) == 0 && pending > 0;
}

void HttpExchange::_onReadyRead() {
  if (_done)
    return;
  const QByteArray bytes = _socket->readAll();
  if (!bytes.isEmpty() && !_gotBytes) {
    _gotBytes = true;
    // The rest of the head time, counted from the connection.
    _timer->start(int(std::max<qint64>(0, qint64(_limits.headTime.count()) - _age.elapsed())));
  }
  // Once the head is read, anything more (a body, a second request) is dropped: every
  // connection carries one request.
  if (_parser.state() != HttpRequestParser::State::NeedMore)
    return;
  switch (_parser.feed(bytes)) {
  case HttpRequestParser::State::NeedMore:
    return;
  case HttpRequestParser::State::Bad:
    _headIn = true;
    _reject(400);
    return;
  case HttpRequestParser::State::TooLarge:
    _headIn = true;
    _reject(431);
    return;
  case HttpRequestParser::State::Done:
    _headIn = true;
    _request = _parser.request();
    if (_request.method != "GET" && _request.method != "HEAD") {
      _reject(405, {{"Allow", "GET, HEAD"}});
      return;
    }
    // A handler that never answers still lets the connection go in the end.
    _timer->start(_limits.sendIdleTime);
    if (_owner)
      _owner->_request(this);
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
  _headSize = head.size();
  _progressed();
  _socket->write(head);
}

void HttpExchange::_progressed() {
  if (!_lingering)
    _timer->start(_limits.sendIdleTime);
}

void HttpExchange::_sampleAcknowledged() {
  if (_done || !_answering)
    return;
  const qint64 handed = _headSize - _headPending + _bodyWritten;
  qint64 acked = handed;
  // The bytes still in the system's send queue have not reached the peer: handing bytes
  // over says nothing of a receiver behind a full queue, acknowledgements do.
  int queued = 0;
  const qintptr fd = _socket->socketDescriptor();
  if (fd >= 0 && ::ioctl(int(fd), TIOCOUTQ, &queued) == 0 && queued >= 0)
    acked = std::max<qint64>(0, handed - queued);
  if (acked > _acked) {
    _acked = acked;
    _progressed();
  }
  if (_acked - _markAcked >= _limits.stallBytes) {
    _markAcked = _acked;
    _mark.restart();
  }
}

void HttpExchange::respond(int status, const HttpHeaders &headers, const QByteArray &body) {
  if (_done || _answering || _waitingFile)
    return;
  _startAnswer(status, headers, body.size());
  _bodyLeft = 0;
  if (_request.method == "HEAD") {
    _expectedBody = 0;
    _pump();
    return;
  }
  _expectedBody = body.size();
  _socket->write(body);
}

void HttpExchange::streamFile(int status, const HttpHeaders &headers, const QString &path, qint64 length,
                              bool headOnly) {
  if (_done || _answering || _waitingFile)
    return;
  PendingFile file{status, headers, path, length, headOnly || _request.method == "HEAD"};
  if (!file.headOnly && length > 0 && _owner) {
    switch (_owner->_askSlot(this)) {
    case HttpResponder::Slot::Start:
      break;
    case HttpResponder::Slot::Wait:
      // Until a slot comes free, or the peer goes; the receiver is told nothing meanwhile.
      _waitingFile = std::move(file);
      _timer->stop();
      return;
    case HttpResponder::Slot::Refuse:
      _reject(503);
      return;
    }
  }
  _beginFile(file);
}

void HttpExchange::_startWaitingFile() {
  if (_done || !_waitingFile)
    return;
  const PendingFile file = *std::exchange(_waitingFile, std::nullopt);
  _beginFile(file);
}

void HttpExchange::_beginFile(const PendingFile &pending) {
  if (!pending.headOnly && pending.length > 0) {
    _file = std::make_unique<QFile>(pending.path);
    if (!_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
      const QString why = _file->errorString();
      _file.reset();
      _answering = true;
      _end(why);
      return;
    }
  }
  _startAnswer(pending.status, pending.headers, pending.length);
  // The stall rule counts from here: a transfer just begun has had no time to move.
  _markAcked = 0;
  _mark.restart();
  _bodyLeft = pending.headOnly ? 0 : pending.length;
  _expectedBody = _bodyLeft;
  if (!_file || _bodyLeft == 0)
    _file.reset();
  _pump();
}

void HttpExchange::_onBytesWritten(qint64 count) {
  if (_done)
    return;
  _progressed();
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
  while (_bodyLeft > 0) {
    const ssize_t n = sendFileChunk(int(_socket->socketDescriptor()), _file->handle(),
                                    size_t(std::min(kSendChunk, _bodyLeft)));
    if (n > 0) {
      _bodyWritten += n;
      _bodyLeft -= n;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The socket is full: wait until it drains. Bytes handed over are no progress yet;
      // the watch counts them once the peer acknowledges them.
      _notifier->setEnabled(true);
      return;
    }
    const QString why = n == 0 ? QStringLiteral("The file ended early")
                               : QString::fromStdString(std::generic_category().message(errno));
    _end(why);
    return;
  }
  _dropNotifier();
  _file.reset();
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

void HttpExchange::_reject(int status, const HttpHeaders &extra) {
  if (_done || _answering)
    return;
  _timer->stop();
  _linger = true;
  _refused = status;
  HttpHeaders headers = extra;
  headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
  _startAnswer(status, headers, httpReasonPhrase(status).size() + 1);
  _bodyLeft = 0;
  // The refusal's words are no answer to the request itself: a HEAD gets the head alone.
  _expectedBody = _request.method == "HEAD" ? 0 : httpReasonPhrase(status).size() + 1;
  if (_expectedBody > 0)
    _socket->write(httpReasonPhrase(status) + '\n');
  else
    _pump();
}

void HttpExchange::_end(const QString &error) {
  if (_done)
    return;
  _done = true;
  _timer->stop();
  // The notifier goes before the socket closes its descriptor under it.
  _dropNotifier();
  _file.reset();
  _waitingFile.reset();
  if (_socket->state() != QAbstractSocket::UnconnectedState)
    _socket->abort();
  // A short body is an error even when the connection closed in order.
  QString why = error;
  if (why.isEmpty() && _bodyWritten != _expectedBody)
    why = QStringLiteral("The connection closed early");
  if (_owner)
    _owner->_ended(this);
  if (_refused != 0) {
    // Turned away: nothing of what was asked for went out.
    emit finished(0, QStringLiteral("Turned away with %1").arg(_refused));
  } else {
    emit finished(_bodyWritten, why);
  }
  deleteLater();
}

HttpResponder::HttpResponder(Handler handler, HttpLimits limits, QObject *parent)
    : QObject(parent), _handler(std::move(handler)), _limits(limits) {
  _watchTimer = new QTimer(this);
  // Often enough to see a stall or an idle receiver in good time, at most once a second.
  const qint64 shortest = std::min(_limits.stallTime.count(), _limits.sendIdleTime.count());
  _watchTimer->setInterval(int(std::clamp<qint64>(shortest / 10, 20, 1000)));
  connect(_watchTimer, &QTimer::timeout, this, &HttpResponder::_watch);
}

HttpResponder::~HttpResponder() {
  close();
}

void HttpResponder::listen(const QHostAddress &address, quint16 port) {
  close();
  _closing = false;
  auto *server = new QTcpServer(this);
  server->setListenBacklogSize(kListenBacklog);
  // Qt stops accepting once this many wait for us, and starts again when they are taken,
  // one batch per turn of the event loop.
  server->setMaxPendingConnections(kAcceptBatch);
  if (!server->listen(address, port)) {
    const QString why = server->errorString();
    delete server;
    throw HttpListenException(why);
  }
  connect(server, &QTcpServer::newConnection, this, [this] {
    if (_acceptQueued)
      return;
    _acceptQueued = true;
    QMetaObject::invokeMethod(this, &HttpResponder::_onNewConnection, Qt::QueuedConnection);
  });
  _server = server;
}

bool HttpResponder::isListening() const {
  return _server && _server->isListening();
}

quint16 HttpResponder::port() const {
  return _server ? _server->serverPort() : 0;
}

int HttpResponder::waitingCount() const {
  int count = 0;
  for (const QPointer<HttpExchange> &e : _waiting)
    if (e && !e->_done)
      ++count;
  return count;
}

int HttpResponder::halfOpenCount() const {
  int count = 0;
  for (const QPointer<HttpExchange> &e : _exchanges)
    if (e && e->_sheddable())
      ++count;
  return count;
}

void HttpResponder::close() {
  _closing = true;
  _watchTimer->stop();
  if (_server) {
    QTcpServer *server = _server;
    _server = nullptr;
    server->close();
    server->deleteLater();
  }
  _waiting.clear();
  const QList<QPointer<HttpExchange>> open = std::exchange(_exchanges, {});
  for (const QPointer<HttpExchange> &exchange : open)
    if (exchange)
      exchange->_end(QStringLiteral("The share stopped"));
  _active = 0;
}

void HttpResponder::_onNewConnection() {
  _acceptQueued = false;
  for (int taken = 0; taken < kAcceptBatch && _server && _server->hasPendingConnections(); ++taken) {
    QTcpSocket *socket = _server->nextPendingConnection();
    auto *exchange = new HttpExchange(socket, _limits, this);
    _exchanges.removeIf([](const QPointer<HttpExchange> &e) { return e.isNull() || e->_done; });
    _exchanges.append(exchange);
    _shedFor(exchange->_remote);
  }
}

// Keeps the half-open connections within their bounds by shedding, never by refusing the
// newcomer. A peer address holding slow connections (half-open for a while) loses its own
// oldest ones; past the bound for all, the address holding the most loses its oldest. A
// stranger flooding the server thus only ever loses his own connections, while a
// receiver's connection sends its head at once and stops counting. Of an address's
// connections, shed first refusals waiting for their peer to go, then the oldest with
// nothing unread (its head is not on its way), only then the oldest of all.
void HttpResponder::_shedFor(const QString &remote) {
  const auto halfOpen = [this](const QString *from, bool slowOnly) {
    QList<HttpExchange *> out;
    for (const QPointer<HttpExchange> &e : _exchanges)
      if (e && e->_sheddable() && (!from || e->_remote == *from) &&
          (!slowOnly || e->_linger || e->_age.elapsed() >= _limits.slowAfter.count()))
        out.append(e.data());
    return out;
  };
  const auto shedOne = [](const QList<HttpExchange *> &candidates) {
    HttpExchange *pick = nullptr;
    for (HttpExchange *e : candidates)
      if (e->_linger) {
        pick = e;
        break;
      }
    if (!pick)
      for (HttpExchange *e : candidates)
        if (!e->_hasUnreadInput()) {
          pick = e;
          break;
        }
    if (!pick && !candidates.isEmpty())
      pick = candidates.front();
    if (pick)
      pick->_end(QStringLiteral("Shed for a newer connection"));
  };
  for (QList<HttpExchange *> slow = halfOpen(&remote, true); slow.size() > _limits.maxHalfOpenPerAddress;
       slow = halfOpen(&remote, true))
    shedOne(slow);
  for (QList<HttpExchange *> all = halfOpen(nullptr, false); all.size() > _limits.maxHalfOpen;
       all = halfOpen(nullptr, false)) {
    QHash<QString, int> perAddress;
    QString most;
    for (HttpExchange *e : all) {
      const int count = ++perAddress[e->_remote];
      if (count > perAddress.value(most))
        most = e->_remote;
    }
    shedOne(halfOpen(&most, false));
  }
}

void HttpResponder::_request(HttpExchange *exchange) {
  try {
    _handler(exchange);
  } catch (...) {
    exchange->respond(500, {}, QByteArray());
  }
}

HttpResponder::Slot HttpResponder::_askSlot(HttpExchange *exchange) {
  if (_closing)
    return Slot::Refuse;
  _waiting.removeIf([](const QPointer<HttpExchange> &e) { return e.isNull() || e->_done; });
  if (!_watchTimer->isActive())
    _watchTimer->start();
  if (_active < _limits.maxActive && _waiting.isEmpty()) {
    ++_active;
    exchange->_holdsSlot = true;
    return Slot::Start;
  }
  if (_waiting.size() >= _limits.maxWaiting)
    return Slot::Refuse;
  _waiting.append(exchange);
  return Slot::Wait;
}

void HttpResponder::_ended(HttpExchange *exchange) {
  _waiting.removeAll(exchange);
  if (!exchange->_holdsSlot)
    return;
  exchange->_holdsSlot = false;
  --_active;
  if (!_closing)
    _startWaiters();
}

void HttpResponder::_startWaiters() {
  while (_active < _limits.maxActive && !_waiting.isEmpty()) {
    const QPointer<HttpExchange> next = _waiting.takeFirst();
    if (!next || next->_done || !next->_waitingFile)
      continue;
    ++_active;
    next->_holdsSlot = true;
    next->_timer->stop();
    // Started from the event loop: this may run inside another exchange's end.
    QMetaObject::invokeMethod(next.data(), &HttpExchange::_startWaitingFile, Qt::QueuedConnection);
  }
}

void HttpResponder::_watch() {
  if (_active == 0 && waitingCount() == 0) {
    _watchTimer->stop();
    return;
  }
  // Copied: a sample may end an exchange, which changes the list.
  const QList<QPointer<HttpExchange>> exchanges = _exchanges;
  for (const QPointer<HttpExchange> &e : exchanges)
    if (e && e->_holdsSlot)
      e->_sampleAcknowledged();
  _giveUpStalled();
}

// While requests wait, a transfer whose receiver took fewer than stallBytes in the last
// stallTime gives its slot up, longest stalled first, one per waiting request.
void HttpResponder::_giveUpStalled() {
  int waiting = waitingCount();
  if (waiting == 0)
    return;
  QList<HttpExchange *> stalled;
  for (const QPointer<HttpExchange> &e : _exchanges)
    if (e && !e->_done && e->_holdsSlot && e->_answering && e->_mark.elapsed() >= _limits.stallTime.count())
      stalled.append(e.data());
  std::sort(stalled.begin(), stalled.end(),
            [](HttpExchange *a, HttpExchange *b) { return a->_mark.elapsed() > b->_mark.elapsed(); });
  for (HttpExchange *e : stalled) {
    if (waiting-- == 0)
      break;
    e->_end(QStringLiteral("The receiver took no bytes while others waited"));
  }
}
