// The JSON exchange of the sign-in and the Drive client against a small server on
// 127.0.0.1: the answer as it came (redirects are handed back, never followed), the time
// limits (no answer at all, an answer that stops half-way), the body cap, and failures
// below HTTP that never quote the address (upload addresses carry a session key).

#include "features/send/google_http.h"
#include "support/await_task.h"
#include "support/fake_google_service.h"

#include <QNetworkAccessManager>
#include <QTest>

class TestGoogleHttp : public QObject {
  Q_OBJECT

private slots:
  void outcomes_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("totalMs");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("an answer") << "ok" << 5000 << 0 << "200 hello";
    QTest::newRow("an error status is an answer") << "refused" << 5000 << 0 << "403 no";
    QTest::newRow("a redirect is handed back") << "redirect" << 5000 << 0 << "302 ";
    QTest::newRow("no answer: the pause limit") << "stall" << 300 << 0 << "timeout";
    QTest::newRow("no answer: the overall limit") << "stall" << 60000 << 300 << "timeout";
    QTest::newRow("the body stops half-way") << "stallBody" << 300 << 0 << "timeout";
    QTest::newRow("a body over the cap") << "large" << 5000 << 0 << "failure: The answer was too large.";
    QTest::newRow("the connection is cut") << "drop" << 5000 << 0 << "failure";
  }
  void outcomes() {
    QFETCH(QString, setup);
    QFETCH(int, idleMs);
    QFETCH(int, totalMs);
    QFETCH(QString, outcome);
    int requests = 0;
    FakeHttpServer server([&](const FakeRequest &request) -> FakeResponse {
      ++requests;
      if (setup == "ok")
        return {200, {{"X-Seen", request.headers.value("x-asked")}}, "hello"};
      if (setup == "refused")
        return {403, {}, "no"};
      if (setup == "redirect")
        return {302, {{"Location", "http://127.0.0.1:1/elsewhere"}}, {}};
      if (setup == "stall")
        return {200, {}, {}, true};
      if (setup == "stallBody")
        return {200, {}, QByteArray(512, 'x'), false, false, true};
      if (setup == "large")
        return {200, {}, QByteArray(2048, 'x')};
      return {0, {}, {}, false, true};
    });
    QNetworkAccessManager network;
    QNetworkRequest request(server.url("/upload?upload_id=secret-session"));
    request.setRawHeader("X-Asked", "yes");
    HttpWaits waits;
    waits.idle = std::chrono::milliseconds(idleMs);
    waits.total = std::chrono::milliseconds(totalMs);
    waits.maxBody = 1024;
    QString result;
    try {
      const HttpAnswer answer = awaitTask(sendHttp(network, request, "POST", "{}", waits));
      result = QString::number(answer.status) + " " + QString::fromUtf8(answer.body);
      if (setup == "ok")
        QCOMPARE(answer.header("x-seen"), QByteArray("yes"));
    } catch (const HttpTimeout &) {
      result = "timeout";
    } catch (const HttpFailure &e) {
      const QString why = QString::fromUtf8(e.what());
      QVERIFY2(!why.contains("secret-session"), qPrintable(why));
      result = setup == "large" ? "failure: " + why : "failure";
    }
    QCOMPARE(result, outcome);
    // Qt itself sends a request again on a connection cut before any answer.
    if (setup != "drop")
      QCOMPARE(requests, 1);
    server.stop();
  }
};

QTEST_GUILESS_MAIN(TestGoogleHttp)
#include "test_google_http.moc"
