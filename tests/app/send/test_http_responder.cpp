// The HTTP responder as other features use it: a small answer built from the request's
// query, one request served and then closed, and listening on the given address only.

#include "shared/net/http_responder.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <memory>

namespace {
bool waitUntil(const std::function<bool()> &done, int ms = 30000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}
} // namespace

class TestHttpResponder : public QObject {
  Q_OBJECT
private slots:
  void answersOnceThenCloses() {
    QByteArray seenQuery;
    int requests = 0;
    std::unique_ptr<HttpResponder> server;
    server = std::make_unique<HttpResponder>([&](HttpExchange *exchange) {
      ++requests;
      seenQuery = exchange->request().query();
      exchange->respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, "<p>done</p>");
      // Only the first request is wanted.
      QObject::connect(exchange, &HttpExchange::finished, [&] { server->close(); });
    });
    server->listen(QHostAddress(QHostAddress::LocalHost));
    const quint16 port = server->port();
    QVERIFY(port != 0);

    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/?code=a%2Fb&state=s").arg(port)))));
    QVERIFY(waitUntil([&] { return reply->isFinished(); }));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("<p>done</p>"));
    QCOMPARE(reply->rawHeader("Content-Type"), QByteArray("text/html; charset=utf-8"));
    QCOMPARE(QUrlQuery(QString::fromLatin1(seenQuery)).queryItemValue("code", QUrl::FullyDecoded),
             QString("a/b"));
    QVERIFY(waitUntil([&] { return !server->isListening(); }, 5000));
    QCOMPARE(requests, 1);

    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!again.waitForConnected(5000));
    server->close();
  }

  // Bound to 127.0.0.1 only: the rest of the loopback range does not reach it.
  void listensOnTheGivenAddressOnly() {
    HttpResponder server([](HttpExchange *exchange) { exchange->respond(200, {}, "x"); });
    server.listen(QHostAddress(QHostAddress::LocalHost));
    QTcpSocket other;
    other.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), server.port());
    QVERIFY(!other.waitForConnected(5000));
    QTcpSocket same;
    same.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(same.waitForConnected(5000));
    // A port in use cannot be taken by a second listener.
    HttpResponder second([](HttpExchange *) {});
    QVERIFY_THROWS_EXCEPTION(HttpListenException,
                             second.listen(QHostAddress(QHostAddress::LocalHost), server.port()));
  }
};

QTEST_GUILESS_MAIN(TestHttpResponder)
#include "test_http_responder.moc"
