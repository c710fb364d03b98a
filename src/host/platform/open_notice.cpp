/*
 * Carries a one-line open notice between two processes of the same user over a local socket in the
 * private runtime folder. The running instance calls listen and emits noticed once for each
 * connection that sends exactly the notice. A second start calls SendOpenNotice, which connects,
 * writes and disconnects, with each step waiting at most two seconds. Without a runtime folder the
 * path is empty, and both listen and SendOpenNotice return false.
 */
#include "host/platform/open_notice.h"

#include "engine/app_data.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
const QByteArray kNotice = QByteArrayLiteral("open\n");
constexpr int kNoticeWaitMs = 2000;
} // namespace

QString openNoticeSocketPath() {
  const QString folder = engine::privateRuntimeFolder();
  return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("open-notice"));
}

OpenNoticeServer::OpenNoticeServer(QObject *parent) : QObject(parent), _server(new QLocalServer(this)) {
  // Only the current user may connect to the socket.
  _server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(_server, &QLocalServer::newConnection, this, &OpenNoticeServer::acceptConnections);
}

OpenNoticeServer::~OpenNoticeServer() = default;

bool OpenNoticeServer::listen() {
  const QString path = openNoticeSocketPath();
  if (path.isEmpty())
    return false;
  // Removes a socket file left by a dead instance, which would otherwise make listen fail.
  QLocalServer::removeServer(path);
  return _server->listen(path);
}

void OpenNoticeServer::acceptConnections() {
  while (QLocalSocket *socket = _server->nextPendingConnection()) {
    // A client that hangs up without sending anything is freed here.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // A notice is one fixed line; anything else, or more, ends the connection.
      const QByteArray got = socket->peek(kNotice.size());
      if (got.size() < kNotice.size() && got == kNotice.left(got.size()))
        return;
      if (got == kNotice)
        emit noticed();
      socket->abort();
      socket->deleteLater();
    });
  }
}

bool SendOpenNotice() {
  const QString path = openNoticeSocketPath();
  if (path.isEmpty())
    return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(kNoticeWaitMs))
    return false;
  socket.write(kNotice);
  if (!socket.waitForBytesWritten(kNoticeWaitMs))
    return false;
  socket.disconnectFromServer();
  // Waits only while the disconnect is still pending.
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(kNoticeWaitMs);
  return true;
}
