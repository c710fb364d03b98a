#pragma once
// Small HTTP senders on 127.0.0.1 for download tests. LoopbackHttpPeer listens, takes each
// connection and hands every whole request head to its respondTo; TinyHttpServer gives every
// request the same configured answer: the head, then the body; then it hangs up, or keeps
// the connection open to play a sender that stalls. Each closes its sockets when it goes.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <memory>
#include <optional>

class LoopbackHttpPeer : public QObject {
public:
  int requests = 0;

  LoopbackHttpPeer() {
    QObject::connect(&_server, &QTcpServer::newConnection, this, [this] { _accept(); });
    _server.listen(QHostAddress(QHostAddress::LocalHost), 0);
  }
  ~LoopbackHttpPeer() override {
    for (const QPointer<QTcpSocket> &socket : _sockets)
      if (socket)
        socket->abort();
    _server.close();
  }

  bool listening() const { return _server.isListening(); }
  QUrl url(const QString &path = QStringLiteral("/tale.nvq")) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path));
  }

protected:
  // Called once per whole request head that arrives on socket.
  virtual void respondTo(QTcpSocket *socket) = 0;

private:
  void _accept() {
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
      socket->setParent(this);
      _sockets.append(socket);
      // Each connection gathers its own head.
      auto head = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
        *head += socket->readAll();
        if (!head->contains("\r\n\r\n"))
          return;
        head->clear();
        ++requests;
        respondTo(socket);
      });
    }
  }

  QTcpServer _server;
  QList<QPointer<QTcpSocket>> _sockets;
};

class TinyHttpServer : public LoopbackHttpPeer {
public:
  QByteArray head;     // status line and headers, without the blank line
  QByteArray body;     // sent after the head
  bool hangUp = true;  // close once everything is written
  bool silent = false; // never answer at all

  // A plain answer with the given status and body; a length header unless told otherwise.
  void answer(int status, const QByteArray &bytes, std::optional<qint64> announced = std::nullopt,
              bool withLength = true) {
    head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\n";
    if (withLength)
      head += "Content-Length: " + QByteArray::number(announced.value_or(bytes.size())) + "\r\n";
    body = bytes;
  }

protected:
  void respondTo(QTcpSocket *socket) override {
    if (silent)
      return;
    socket->write(head + "\r\n" + body);
    if (hangUp)
      socket->disconnectFromHost();
  }
};
