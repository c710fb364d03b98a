#pragma once
// A receiver of a shared tale as a phone on a busy Wi-Fi is one: a small receive buffer,
// reads of 16 KiB at a set pace, or in bursts with pauses between them. It runs on the
// event loop of the thread that made it (a timer reads as the pace allows), sends one GET
// and checks every body byte against the expected ones as they come, holding none.
// Used by the share's tests and by its crowd benchmark.

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class PacedReceiver {
public:
  struct Pace {
    qint64 bytesPerSecond = 0; // 0: as fast as the bytes come
    qint64 burst = 0;          // read this many, then pause; 0: no pauses
    int pauseMs = 0;
    int fastAfterMs = 0; // from then on as fast as the bytes come; 0: never
  };

  PacedReceiver() {
    _timer.setInterval(5);
    QObject::connect(&_timer, &QTimer::timeout, [this] { _tick(); });
  }
  ~PacedReceiver() { _close(); }
  PacedReceiver(const PacedReceiver &) = delete;
  PacedReceiver &operator=(const PacedReceiver &) = delete;

  // Connects to 127.0.0.1:port with a receive buffer of receiveBuffer bytes and asks for
  // path; body is what must come (kept by the caller).
  bool start(quint16 port, const QByteArray &path, const QByteArray *body, Pace pace, int receiveBuffer) {
    _body = body;
    _pace = pace;
    _request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (_fd < 0)
      return false;
    ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (::connect(_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS)
      return false;
    _clock.start();
    _timer.start();
    return true;
  }

  // A new pace from now on.
  void setPace(Pace pace) {
    _pace = pace;
    _paceFrom = _received;
    _paceClock.restart();
    _burstRead = 0;
  }

  bool ended() const { return _ended; }
  bool whole() const { return _ended && _status == 200 && !_mismatch && _bodyBytes == _body->size(); }
  int status() const { return _status; }
  qint64 bodyBytes() const { return _bodyBytes; }
  // From start to the end of the connection.
  double seconds() const { return double(_endedAt) / 1000.0; }

private:
  void _tick() {
    if (_ended)
      return;
    if (!_sent) {
      pollfd p{_fd, POLLOUT, 0};
      if (::poll(&p, 1, 0) <= 0)
        return;
      if (p.revents & (POLLERR | POLLHUP))
        return _finish();
      if (::send(_fd, _request.constData(), size_t(_request.size()), MSG_NOSIGNAL) != _request.size())
        return _finish();
      _sent = true;
      _paceClock.start();
      _pauseClock.start();
    }
    if (_pausing) {
      if (_pauseClock.elapsed() < _pace.pauseMs)
        return;
      _pausing = false;
      _burstRead = 0;
    }
    if (_pace.fastAfterMs > 0 && _paceClock.elapsed() >= _pace.fastAfterMs)
      setPace(Pace{});
    qint64 allowed = 1 << 30;
    if (_pace.bytesPerSecond > 0)
      allowed = _pace.bytesPerSecond * _paceClock.elapsed() / 1000 - (_received - _paceFrom);
    if (_pace.burst > 0)
      allowed = std::min(allowed, _pace.burst - _burstRead);
    // Bounded per turn, so one receiver never holds the event loop.
    for (int reads = 0; allowed > 0 && reads < 64; ++reads) {
      char buffer[16 * 1024];
      const ssize_t n = ::recv(_fd, buffer, size_t(std::min<qint64>(allowed, sizeof buffer)), MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return _finish();
      if (n < 0)
        break;
      _take(buffer, n);
      allowed -= n;
      _burstRead += n;
    }
    if (_pace.burst > 0 && _burstRead >= _pace.burst) {
      _pausing = true;
      _pauseClock.restart();
    }
  }

  void _take(const char *bytes, qint64 n) {
    _received += n;
    if (!_headDone) {
      _head.append(bytes, n);
      const qsizetype end = _head.indexOf("\r\n\r\n");
      if (end < 0) {
        if (_head.size() > 64 * 1024)
          _finish();
        return;
      }
      const QByteArray rest = _head.mid(end + 4);
      _head.truncate(end + 4);
      _headDone = true;
      if (_head.startsWith("HTTP/1.1 "))
        _status = _head.mid(9, 3).toInt();
      bytes = rest.constData();
      n = rest.size();
      _check(bytes, n);
      return;
    }
    _check(bytes, n);
  }

  void _check(const char *bytes, qint64 n) {
    if (_bodyBytes + n > _body->size() || std::memcmp(bytes, _body->constData() + _bodyBytes, size_t(n)) != 0)
      _mismatch = true;
    _bodyBytes += n;
  }

  void _finish() {
    _ended = true;
    _endedAt = _clock.elapsed();
    _timer.stop();
    _close();
  }
  void _close() {
    if (_fd >= 0)
      ::close(_fd);
    _fd = -1;
  }

  QTimer _timer;
  QElapsedTimer _clock;
  QElapsedTimer _paceClock;
  QElapsedTimer _pauseClock;
  const QByteArray *_body = nullptr;
  QByteArray _request;
  QByteArray _head;
  Pace _pace;
  int _fd = -1;
  bool _sent = false;
  bool _headDone = false;
  bool _mismatch = false;
  bool _ended = false;
  bool _pausing = false;
  int _status = 0;
  qint64 _received = 0;
  qint64 _paceFrom = 0;
  qint64 _burstRead = 0;
  qint64 _bodyBytes = 0;
  qint64 _endedAt = 0;
};
