#pragma once
// A sender on 127.0.0.1 that misbehaves the way a broken or malicious peer may, for the
// receivers' tests: garbage in place of HTTP, a head or a body dripped one byte at a time,
// headers that never end, a body longer than announced, a redirect to itself, a large body
// dripped just fast enough to keep every other deadline. Everything
// it sends is bounded; it closes its sockets when it goes. addHostileSenderRows gives
// every receiver's test the same cases.

#include "app/reader/tiny_http_server.h"
#include "shared/net/reply_deadline.h"

#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>

class HostileSender : public LoopbackHttpPeer {
public:
  enum class Kind { garbage, headDrip, bodyDrip, endlessHeaders, longerBody, redirectLoop, pacedDrip };

  explicit HostileSender(Kind kind) : _kind(kind) {}

  qint64 sent = 0;
  // What longerBody announces, and what it sends.
  QByteArray announcedBody = "PK announced tale bytes";
  QByteArray extra = "and then more that nobody announced";

  // Deadlines short enough for a test, far longer than the senders' pauses: the answer's
  // head in 700 ms, no pause over 700 ms, at least 64 bytes in every 300 ms.
  static constexpr std::chrono::milliseconds kHeadWait{700};
  static constexpr std::chrono::milliseconds kIdleWait{700};
  static constexpr std::chrono::milliseconds kRateWindow{300};
  static constexpr qint64 kMinBytesPerWindow = 64;
  // The whole download: a second, plus a second for pacedDrip's announced 100 MiB; two
  // seconds without a length.
  static constexpr qint64 kDripLength = 100LL * 1024 * 1024;
  static DownloadTimeBound overall() {
    return DownloadTimeBound{std::chrono::milliseconds(1000), kDripLength, std::chrono::milliseconds(2000)};
  }

protected:
  void respondTo(QTcpSocket *socket) override {
    switch (_kind) {
    case Kind::garbage:
      _write(socket, QByteArray("\x16\x03\x01\x02\x00 not a web server at all\r\n\r\n\xff\xfe", 36));
      socket->disconnectFromHost();
      return;
    case Kind::headDrip:
      // A never-ending head.
      _drip(socket, "HTTP/1.1 200 OK\r\nX-Slow: " + QByteArray(4000, 'a'));
      return;
    case Kind::bodyDrip:
      // A good head, then the announced body a byte at a time.
      _write(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
      _drip(socket, QByteArray(4000, 'b'));
      return;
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
    case Kind::pacedDrip: {
      // A good head announcing 100 MiB, then 4 KiB every 100 ms, far above any least pace
      // and never quiet; after 8 s it hangs up.
      _write(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kDripLength) + "\r\n\r\n");
      auto *timer = new QTimer(socket);
      QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, count = 0]() mutable {
        if (++count > 80 || socket->state() != QAbstractSocket::ConnectedState) {
          timer->stop();
          socket->disconnectFromHost();
          return;
        }
        _write(socket, QByteArray(4096, 'd'));
      });
      timer->start(100);
      return;
    }
    case Kind::redirectLoop:
      _write(socket,
             "HTTP/1.1 302 Found\r\nLocation: " + url().toEncoded() + "\r\nContent-Length: 0\r\n\r\n");
      socket->disconnectFromHost();
      return;
    }
  }

private:
  void _write(QTcpSocket *socket, const QByteArray &bytes) {
    sent += bytes.size();
    socket->write(bytes);
  }

  // One byte of bytes every 50 ms, at most 2,000 of them: never quiet long enough for an
  // inactivity deadline.
  void _drip(QTcpSocket *socket, const QByteArray &bytes) {
    auto *timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket,
                     [this, socket, timer, bytes, at = qsizetype(0)]() mutable {
                       if (at >= std::min<qsizetype>(2000, bytes.size()) ||
                           socket->state() != QAbstractSocket::ConnectedState) {
                         timer->stop();
                         return;
                       }
                       _write(socket, bytes.mid(at++, 1));
                     });
    timer->start(50);
  }

  Kind _kind;
};

// The cases of a receiver's hostile-sender test: "kind", "message", the sentence the
// receive ends with (couldNot for every failure; empty when the announced bytes arrive),
// and "withinMs", by when it must have ended (the deadlines, and room for a busy machine).
inline void addHostileSenderRows(const QString &couldNot) {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("withinMs");
  using K = HostileSender::Kind;
  QTest::newRow("garbage") << int(K::garbage) << couldNot << 10000;
  QTest::newRow("head dripped a byte at a time") << int(K::headDrip) << couldNot << 10000;
  QTest::newRow("body dripped a byte at a time") << int(K::bodyDrip) << couldNot << 10000;
  QTest::newRow("endless headers") << int(K::endlessHeaders) << couldNot << 10000;
  QTest::newRow("redirect to itself") << int(K::redirectLoop) << couldNot << 10000;
  QTest::newRow("body longer than announced") << int(K::longerBody) << QString() << 10000;
  // Ends at the overall deadline (2 s), long before the sender would stop dripping (8 s).
  QTest::newRow("large body dripped past the overall deadline") << int(K::pacedDrip) << couldNot << 6000;
}
