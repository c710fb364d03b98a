#pragma once
// A one-answer HTTP server on 127.0.0.1 for download tests. Every request gets the same
// configured answer: the head, then the body; then the server hangs up, or keeps the
// connection open to play a sender that stalls. The server closes its sockets when it goes.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class TinyHttpServer : public QObject {
public:
  QByteArray head;     // status line and headers, without the blank line
  QByteArray body;     // sent after the head
  bool hangUp = true;  // close once everything is written
  bool silent = false; // never answer at all
  int requests = 0;

  TinyHttpServer() {
    QObject::connect(&_server, &QTcpServer::newConnection, this, [this] { _accept(); });
    _server.listen(QHostAddress(QHostAddress::LocalHost), 0);
  }
  ~TinyHttpServer() override {
    for (const QPointer<QTcpSocket> &socket : _sockets) {
      if (socket)
        socket->abort();
    }
    _server.close();
  }

  bool listening() const { return _server.isListening(); }
  QUrl url(const QString &path = QStringLiteral("/tale.nvq")) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path));
  }

  // A plain answer with the given status and body; a length header unless told otherwise.
  void answer(int status, const QByteArray &bytes, std::optional<qint64> announced = std::nullopt,
              bool withLength = true) {
    head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\n";
    if (withLength)
      head += "Content-Length: " + QByteArray::number(announced.value_or(bytes.size())) + "\r\n";
    body = bytes;
  }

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
        if (silent)
          return;
        socket->write(head + "\r\n" + body);
        if (hangUp)
          socket->disconnectFromHost();
      });
    }
  }

  QTcpServer _server;
  QList<QPointer<QTcpSocket>> _sockets;
  QByteArray _request;
};
