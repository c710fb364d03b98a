// The other-apps listing (answer check and loopback fetch) and the two small settings of
// the home unit.

#include "features/home/confirm_delete.h"
#include "features/home/other_apps.h"
#include "shared/platform/preferences.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {
// Answers every request with one fixed HTTP response and remembers the request lines.
class OneAnswerServer : public QObject {
public:
  // Listens on a free loopback port. Request bytes are collected until the blank line that ends
  // the headers, then the fixed response is written and the socket disconnects.
  explicit OneAnswerServer(QByteArray response) : _response(std::move(response)) {
    QVERIFY(_server.listen(QHostAddress::LocalHost));
    connect(&_server, &QTcpServer::newConnection, this, [this] {
      // Takes every pending connection, not just the first.
      while (QTcpSocket *socket = _server.nextPendingConnection()) {
        // The socket is the connection context, so this handler goes away with the socket.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          _request += socket->readAll();
          if (_request.contains("\r\n\r\n")) {
            socket->write(_response);
            socket->disconnectFromHost();
          }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort())); }
  // Bytes from all connections are added to one buffer, so the start holds the first request.
  QByteArray request() const { return _request; }

private:
  QTcpServer _server;
  QByteArray _response;
  QByteArray _request;
};

// Builds a complete response with a matching Content-Length. Extra header lines go before the
// blank line; for example, http(500, "{}") sends status 500 with Content-Length 2.
QByteArray http(int status, const QByteArray &body, const QByteArray &extra = {}) {
  return "HTTP/1.1 " + QByteArray::number(status) +
         " X\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}
} // namespace

class TestOtherApps : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void init() { Preferences::install(std::make_shared<MemoryPreferences>()); }
  void cleanup() {
    // An empty URL removes the test host, so the next test starts from the real one.
    OtherApps::overrideWebHostForTests(QUrl());
    Preferences::install(nullptr);
  }

  // Only a 200 answer is accepted, holding a JSON object with a non-empty sentence and an https
  // url on exactly the expected host. Look-alike hosts, user info, other schemes, relative urls
  // and invalid UTF-8 are all refused.
  void answerCheck_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");
    const QByteArray good = "{\"sentence\":\"Try Olfin\",\"url\":\"https://maker.test/products/olfin.html\"}";
    QTest::newRow("good") << 200 << good << true;
    QTest::newRow("not 200") << 404 << good << false;
    QTest::newRow("redirect status") << 301 << good << false;
    QTest::newRow("array") << 200 << QByteArray("[{\"sentence\":\"a\",\"url\":\"https://maker.test/\"}]")
                           << false;
    QTest::newRow("empty url") << 200 << QByteArray("{\"sentence\":\"a\",\"url\":\"\"}") << false;
    QTest::newRow("number url") << 200 << QByteArray("{\"sentence\":\"a\",\"url\":5}") << false;
    QTest::newRow("empty sentence") << 200
                                    << QByteArray("{\"sentence\":\"\",\"url\":\"https://maker.test/\"}")
                                    << false;
    QTest::newRow("missing sentence") << 200 << QByteArray("{\"url\":\"https://maker.test/\"}") << false;
    QTest::newRow("not json") << 200 << QByteArray("<html>") << false;
    QTest::newRow("bad utf-8") << 200
                               << QByteArray("{\"sentence\":\"a\xff\",\"url\":\"https://maker.test/\"}")
                               << false;
    QTest::newRow("plain http page") << 200
                                     << QByteArray("{\"sentence\":\"a\",\"url\":\"http://maker.test/x\"}")
                                     << false;
    QTest::newRow("other host") << 200 << QByteArray("{\"sentence\":\"a\",\"url\":\"https://evil.test/x\"}")
                                << false;
    QTest::newRow("look-alike host") << 200
                                     << QByteArray(
                                            "{\"sentence\":\"a\",\"url\":\"https://maker.test.evil.test/x\"}")
                                     << false;
    QTest::newRow("user info") << 200
                               << QByteArray("{\"sentence\":\"a\",\"url\":\"https://maker.test@evil.test/\"}")
                               << false;
    QTest::newRow("script") << 200 << QByteArray("{\"sentence\":\"a\",\"url\":\"javascript:alert(1)\"}")
                            << false;
    QTest::newRow("relative") << 200 << QByteArray("{\"sentence\":\"a\",\"url\":\"/products/x.html\"}")
                              << false;
  }
  void answerCheck() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);
    // The third argument is the host that the listing's url must match.
    const auto listing = OtherApps::parseListing(status, body, QUrl(QStringLiteral("https://maker.test")));
    QCOMPARE(listing.has_value(), accepted);
    if (accepted) {
      QCOMPARE(listing->sentence, QStringLiteral("Try Olfin"));
      QCOMPARE(listing->url, QStringLiteral("https://maker.test/products/olfin.html"));
    }
  }

  void fallbackOpensTheMakersPage() {
    const OtherAppsListing f = OtherAppsListing::fallback();
    QCOMPARE(f.sentence, QStringLiteral("Check out our other apps"));
    const QUrl url(f.url);
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.path(), QStringLiteral("/products/android.html"));
    // The fallback page is on the same host that makerWebHost reports.
    QCOMPARE(url.host(), OtherApps::makerWebHost().host());
  }

  void fetchesTheListingOverLoopback() {
    OneAnswerServer server(
        http(200, "{\"sentence\":\"More from us\",\"url\":\"https://127.0.0.1/products/a.html\"}"));
    OtherApps::overrideWebHostForTests(server.origin());
    const auto listing = QCoro::waitFor(loadOtherApps());
    QVERIFY(listing.has_value());
    QCOMPARE(listing->sentence, QStringLiteral("More from us"));
    // Checks the request line, which shows the method and path that loadOtherApps asks for.
    QVERIFY(server.request().startsWith("GET /products/android.json HTTP/1.1\r\n"));
  }

  void failedFetchesAnswerNothing_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::newRow("server error") << http(500, "{}");
    // The Location header is ignored, so a 302 answers nothing instead of leading to a second
    // fetch.
    QTest::newRow("redirect is not followed")
        << http(302, "", "Location: https://127.0.0.1/products/android.json\r\n");
    // A body of over 200 KiB that would otherwise parse is refused.
    QTest::newRow("too large") << http(200, "{\"sentence\":\"" + QByteArray(200 * 1024, 'a') +
                                                "\",\"url\":\"https://127.0.0.1/\"}");
    // A reply that is not HTTP at all also answers nothing.
    QTest::newRow("garbage") << QByteArray("not http at all\r\n\r\n");
  }
  void failedFetchesAnswerNothing() {
    QFETCH(QByteArray, response);
    OneAnswerServer server(response);
    OtherApps::overrideWebHostForTests(server.origin());
    QVERIFY(!QCoro::waitFor(loadOtherApps()).has_value());
  }

  void noServerAnswersNothing() {
    quint16 port = 0;
    {
      // The probe takes a free port and releases it at the end of this scope, so the fetch goes to
      // a port with nothing listening.
      QTcpServer probe;
      QVERIFY(probe.listen(QHostAddress::LocalHost));
      port = probe.serverPort();
    }
    OtherApps::overrideWebHostForTests(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    QVERIFY(!QCoro::waitFor(loadOtherApps()).has_value());
  }

  void onlyHttpsHostsAreAsked() {
    // A plain-http host that is not the loopback test host is never contacted.
    OtherApps::overrideWebHostForTests(QUrl(QStringLiteral("http://localhost:1")));
    QVERIFY(!QCoro::waitFor(loadOtherApps()).has_value());
  }

  void confirmDeleteDefaultsToOn() {
    // With nothing stored, load answers true.
    QCOMPARE(QCoro::waitFor(ConfirmDelete::load()), true);
    QCoro::waitFor(ConfirmDelete::save(false));
    QCOMPARE(QCoro::waitFor(ConfirmDelete::load()), false);
    // The choice is stored as a plain bool under this key.
    QCOMPARE(Preferences::instance().getBool(QStringLiteral("confirm_before_delete")),
             std::optional<bool>(false));
    QCoro::waitFor(ConfirmDelete::save(true));
    QCOMPARE(QCoro::waitFor(ConfirmDelete::load()), true);
  }

  void otherAppsSeenDefaultsToOff() {
    // With nothing stored, seen answers false until markSeen stores true under the key checked
    // below.
    QCOMPARE(QCoro::waitFor(OtherAppsPrompt::seen()), false);
    QCoro::waitFor(OtherAppsPrompt::markSeen());
    QCOMPARE(QCoro::waitFor(OtherAppsPrompt::seen()), true);
    QCOMPARE(Preferences::instance().getBool(QStringLiteral("norvane_other_apps_seen")),
             std::optional<bool>(true));
  }
};

QTEST_GUILESS_MAIN(TestOtherApps)
#include "test_other_apps.moc"
