#pragma once
// A sender on 127.0.0.1 that misbehaves the way a broken or malicious peer may, for the
// receivers' tests: garbage in place of HTTP, a head dripped one byte at a time, headers
// that never end, a body longer than announced, a redirect to itself. Everything it sends
// is bounded; it closes its sockets when it goes.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

class HostileSender : public QObject {
public:
  enum class Kind { garbage, headDrip, endlessHeaders, longerBody, redirectLoop };

  explicit HostileSender(Kind kind) : _kind(kind) {
    QObject::connect(&_server, &QTcpServer::newConnection, this, [this] { _accept(); });
    _server.listen(QHostAddress(QHostAddress::LocalHost), 0);
  }
  ~HostileSender() override {
    for (const QPointer<QTcpSocket> &socket : _sockets)
      if (socket)
        socket->abort();
  }

  QUrl url(const QString &path = QStringLiteral("/tale.nvq")) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path));
  }
  int requests = 0;
  qint64 sent = 0;
  // What longerBody announces, and what it sends.
  QByteArray announcedBody = "PK announced tale bytes";
  QByteArray extra = "and then more that nobody announced";

private:
  void _accept() {
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
      socket->setParent(this);
      _sockets.append(socket);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        _request += socket->readAll();
        if (!_request.contains("\r\n\r\n"))
          return;
        _request.clear();
        ++requests;
        _answer(socket);
      });
    }
  }

  void _write(QTcpSocket *socket, const QByteArray &bytes) {
    sent += bytes.size();
    socket->write(bytes);
  }

  void _answer(QTcpSocket *socket) {
    switch (_kind) {
    case Kind::garbage:
      _write(socket, QByteArray("\x16\x03\x01\x02\x00 not a web server at all\r\n\r\n\xff\xfe", 36));
      socket->disconnectFromHost();
      return;
    case Kind::headDrip: {
      // One byte of a never-ending head every 50 ms, at most 2,000 of them.
      auto *timer = new QTimer(socket);
      const QByteArray head = "HTTP/1.1 200 OK\r\nX-Slow: " + QByteArray(4000, 'a');
      QObject::connect(timer, &QTimer::timeout, socket,
                       [this, socket, timer, head, at = qsizetype(0)]() mutable {
                         if (at >= 2000 || socket->state() != QAbstractSocket::ConnectedState) {
                           timer->stop();
                           return;
                         }
                         _write(socket, head.mid(at++, 1));
                       });
      timer->start(50);
      return;
    }
    case Kind::endlessHeaders: {
      // Header lines as fast as the receiver takes them, up to 256 MiB.
      _write(socket, "HTTP/1.1 200 OK\r\n");
      const auto more = [this, socket] {
        if (socket->bytesToWrite() > 1024 * 1024 || sent > 256LL * 1024 * 1024)
          return;
        QByteArray lines;
        for (int i = 0; i < 256; ++i)
          lines += "X-Pad-" + QByteArray::number(sent + i) + ": " + QByteArray(1000, 'p') + "\r\n";
        _write(socket, lines);
      };
      QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
      more();
      return;
    }
    case Kind::longerBody:
      _write(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(announcedBody.size()) +
                         "\r\n\r\n" + announcedBody + extra);
      socket->disconnectFromHost();
      return;
    case Kind::redirectLoop:
      _write(socket,
             "HTTP/1.1 302 Found\r\nLocation: " + url().toEncoded() + "\r\nContent-Length: 0\r\n\r\n");
      socket->disconnectFromHost();
      return;
    }
  }

  Kind _kind;
  QTcpServer _server;
  QList<QPointer<QTcpSocket>> _sockets;
  QByteArray _request;
};
