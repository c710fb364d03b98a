// Desktop Google sign-in against a fake Google service on 127.0.0.1: the PKCE pair, the
// browser address, the token and failure answers, and the loopback redirect with its
// state check, time limit and release of the port.

#include "features/send/google_http.h"
#include "features/send/google_sign_in.h"
#include "shared/errors/state_error.h"
#include "shared/platform/clock.h"
#include "support/await_task.h"
#include "support/fake_google_service.h"

#include <QRegularExpression>
#include <QTest>
#include <memory>
#include <vector>

namespace {
// Unpadded base64url: letters, digits, '-' and '_' only, with no '='.
const QRegularExpression kBase64Url(QStringLiteral("^[A-Za-z0-9_-]+$"));

// Aims sign-in at the fake with every wait at 10 s, so only tests that shorten a wait can reach a
// timeout.
GoogleSignInOptions optionsFor(FakeGoogleService &google, FakeBrowser &browser) {
  GoogleSignInOptions options;
  options.endpoints = google.endpoints();
  options.client = FakeGoogleService::client();
  options.openUrl = browser.launcher();
  options.redirectWait = std::chrono::milliseconds(10000);
  options.tokenWait = std::chrono::milliseconds(10000);
  options.userInfoWait = std::chrono::milliseconds(10000);
  return options;
}

// Takes the redirect_uri from the first address given to the browser and returns its port, so
// tests can check afterwards that the loopback listener was closed.
quint16 redirectPort(const FakeBrowser &browser) {
  const QUrlQuery query(browser.opened.value(0));
  return quint16(QUrl(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)).port());
}

// True when nothing accepts a connection on the port within 3 s, meaning the sign-in let go of it.
bool portRefuses(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  return !socket.waitForConnected(3000);
}

// StateError gives its message as is, any other std::exception "other: " plus what(), and a call
// that throws nothing gives "(nothing thrown)".
QString thrownMessage(const std::function<void()> &run) {
  try {
    run();
  } catch (const StateError &e) {
    return e.message();
  } catch (const std::exception &e) {
    return QStringLiteral("other: ") + QString::fromUtf8(e.what());
  }
  return QStringLiteral("(nothing thrown)");
}
} // namespace

class TestGoogleSignIn : public QObject {
  Q_OBJECT
private slots:
  // A fixed clock lets expiresAt be compared exactly.
  void init() { Clock::install(std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0)))); }
  void cleanup() { Clock::install(nullptr); }

  void pkcePairIsBase64UrlOfTheRightLengths() {
    // The published example pair.
    QCOMPARE(GoogleSignIn::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
             QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // Sixty-four fresh pairs: each verifier is 64 characters long, and each challenge is the
    // 32-byte SHA-256 digest in unpadded base64url, ceil(32 * 4 / 3) = 43 characters. All
    // verifiers must differ.
    QSet<QString> seen;
    for (int i = 0; i < 64; ++i) {
      const QString verifier = GoogleSignIn::verifier();
      const QString challenge = GoogleSignIn::challenge(verifier);
      QCOMPARE(verifier.size(), 64);
      QCOMPARE(challenge.size(), 43);
      QVERIFY(kBase64Url.match(verifier).hasMatch());
      QVERIFY(kBase64Url.match(challenge).hasMatch());
      seen.insert(verifier);
    }
    QCOMPARE(seen.size(), 64);
  }

  void authorizationUrlKeepsItsParameterOrder() {
    // The scheme comes from the built-in endpoints. The parameter order is fixed, and the client
    // id's space is encoded and decodes back to "id 1".
    const QUrl url = GoogleSignIn::authorizationUrl(GoogleEndpoints::builtIn(), QStringLiteral("id 1"),
                                                    QStringLiteral("http://127.0.0.1:5000"),
                                                    QStringLiteral("ch"), QStringLiteral("st"));
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    const QUrlQuery query(url);
    QStringList names;
    for (const auto &[name, value] : query.queryItems())
      names.append(name);
    QCOMPARE(names, QStringList({"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                 "code_challenge_method", "access_type", "prompt", "state"}));
    QCOMPARE(query.queryItemValue("client_id", QUrl::FullyDecoded), QStringLiteral("id 1"));
    QCOMPARE(query.queryItemValue("redirect_uri", QUrl::FullyDecoded),
             QStringLiteral("http://127.0.0.1:5000"));
    QCOMPARE(query.queryItemValue("scope", QUrl::FullyDecoded),
             QStringLiteral("openid email https://www.googleapis.com/auth/drive.file"));
    QCOMPARE(query.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
    QCOMPARE(query.queryItemValue("access_type"), QStringLiteral("online"));
    QCOMPARE(query.queryItemValue("prompt"), QStringLiteral("select_account"));
  }

  // Google's error and description are appended as "error: description" when both are text; only
  // the error when the description is empty, missing or not text; and nothing when the error is
  // not text or the body is not a JSON object.
  void googleFailure_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("sentence");
    const QString plain = QStringLiteral("Google sign-in did not finish.");
    QTest::newRow("error and description")
        << QByteArray(R"({"error":"invalid_grant","error_description":"Bad code"})")
        << plain + " invalid_grant: Bad code";
    QTest::newRow("empty description")
        << QByteArray(R"({"error":"invalid_grant","error_description":""})") << plain + " invalid_grant";
    QTest::newRow("no description") << QByteArray(R"({"error":"access_denied"})") << plain + " access_denied";
    QTest::newRow("description not text")
        << QByteArray(R"({"error":"x","error_description":5})") << plain + " x";
    QTest::newRow("error not text") << QByteArray(R"({"error":{"code":400}})") << plain;
    QTest::newRow("array") << QByteArray(R"(["error"])") << plain;
    QTest::newRow("not json") << QByteArray("<html>Bad gateway</html>") << plain;
    QTest::newRow("empty") << QByteArray() << plain;
  }
  void googleFailure() {
    QFETCH(QByteArray, body);
    QFETCH(QString, sentence);
    QCOMPARE(GoogleSignIn::googleFailure(body), sentence);
  }

  // Only a whole-number expires_in is taken; a missing, fractional or text one falls back to 3600
  // s. An id_token that is not text counts as absent.
  void tokenAnswer_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("lifetime");
    QTest::addColumn<QString>("idToken"); // "-" for none
    QTest::newRow("full") << QByteArray(R"({"access_token":"a","expires_in":120,"id_token":"i"})")
                          << qint64(120) << "i";
    QTest::newRow("no expiry, no id token") << QByteArray(R"({"access_token":"a"})") << qint64(3600) << "-";
    QTest::newRow("fractional expiry")
        << QByteArray(R"({"access_token":"a","expires_in":3599.5})") << qint64(3600) << "-";
    QTest::newRow("expiry as text") << QByteArray(R"({"access_token":"a","expires_in":"60"})") << qint64(3600)
                                    << "-";
    QTest::newRow("id token not text")
        << QByteArray(R"({"access_token":"a","id_token":7})") << qint64(3600) << "-";
  }
  void tokenAnswer() {
    QFETCH(QByteArray, body);
    QFETCH(qint64, lifetime);
    QFETCH(QString, idToken);
    const GoogleSignIn::TokenAnswer answer = GoogleSignIn::readTokenAnswer(body);
    QCOMPARE(answer.accessToken, QStringLiteral("a"));
    QCOMPARE(answer.lifetimeSeconds, lifetime);
    QCOMPARE(answer.idToken.value_or("-"), idToken);
  }

  // An empty or missing access token, or a body that is not an object, gives the plain sentence; a
  // body that is not JSON at all throws something else.
  void tokenAnswerWithoutAccessTokenIsRefused() {
    const QString plain = QStringLiteral("Google sign-in did not finish.");
    QCOMPARE(thrownMessage([] { GoogleSignIn::readTokenAnswer(R"({"access_token":""})"); }), plain);
    QCOMPARE(thrownMessage([] { GoogleSignIn::readTokenAnswer(R"({"id_token":"i"})"); }), plain);
    QCOMPARE(thrownMessage([] { GoogleSignIn::readTokenAnswer(R"([1])"); }), plain);
    // A body that is not JSON at all is a decoding failure, not the sentence.
    QVERIFY(thrownMessage([] { GoogleSignIn::readTokenAnswer("<html>"); }).startsWith("other: "));
  }

  void signsInThroughTheBrowser() {
    FakeGoogleService google;
    FakeBrowser browser;
    // A full sign-in through the fake browser, the token exchange and the userinfo look-up.
    const std::optional<WindowsGoogleSession> session =
        awaitTask(signInWithGoogleOnWindows(optionsFor(google, browser)));
    QVERIFY(session);
    QCOMPARE(session->email, QStringLiteral("reader@example.test"));
    QCOMPARE(session->accessToken, QStringLiteral("token-1"));
    QCOMPARE(session->idToken.value_or(QString()), QStringLiteral("id-token-1"));
    QCOMPARE(session->expiresAt, Clock::instance().now().addSecs(3600));
    // The fake only issued a token because the verifier matched the challenge it saw.
    QCOMPARE(google.tokensIssued, 1);
    // The token exchange is the request right after the GET /auth requests, so its index equals
    // their count.
    const FakeRequest token = google.requests.at(google.count("GET", "/auth"));
    QCOMPARE(token.path, QByteArray("/token"));
    // The exchange body holds nothing with the prefix of the tokens the fake issues.
    QVERIFY(!token.body.contains("token-"));
    const QUrlQuery auth(browser.opened.value(0));
    QCOMPARE(auth.queryItemValue("client_id"), QStringLiteral("test-client"));
    QVERIFY(kBase64Url.match(auth.queryItemValue("state")).hasMatch());
    // The listener answers the browser asynchronously, so QTRY polls for up to 5 s for the closing
    // page.
    QTRY_COMPARE_WITH_TIMEOUT(browser.lastPage(),
                              QByteArray("<html><body><p>You can close this window and return to Norvane "
                                         "Varev.</p></body></html>"),
                              5000);
    QVERIFY(portRefuses(redirectPort(browser)));
  }

  // The user refusing gives no session rather than an error; every other failure is a sentence or
  // an "other:" exception.
  void outcomes_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected"); // "none" for no session
    const QString plain = QStringLiteral("Google sign-in did not finish.");
    QTest::newRow("user refused") << "authError"
                                  << "none";
    QTest::newRow("browser did not open") << "noBrowser"
                                          << "The browser did not open.";
    QTest::newRow("token refused") << "tokenError" << plain + " invalid_grant";
    QTest::newRow("token answer not json") << "tokenHtml"
                                           << "other: Google's token answer could not be read.";
    QTest::newRow("userinfo refused") << "userinfo401" << plain;
    QTest::newRow("userinfo without email") << "userinfoNoEmail" << plain;
    QTest::newRow("token answer never comes") << "tokenStall"
                                              << "other: The connection timed out.";
    QTest::newRow("userinfo never answers") << "userinfoStall"
                                            << "other: The connection timed out.";
  }
  void outcomes() {
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    FakeGoogleService google;
    FakeBrowser browser;
    if (setup == "authError")
      google.authError = QStringLiteral("access_denied");
    if (setup == "noBrowser")
      browser.opens = false;
    google.intercept = [setup](const FakeRequest &request) -> std::optional<FakeResponse> {
      if (setup == "tokenError" && request.path == "/token")
        return FakeResponse::json(400, {{"error", "invalid_grant"}, {"error_description", ""}});
      if (setup == "tokenHtml" && request.path == "/token")
        return FakeResponse{200, {}, "<html>oops</html>"};
      if (setup == "userinfo401" && request.path.endsWith("userinfo"))
        return FakeResponse::json(401, {{"error", "invalid_token"}});
      if (setup == "userinfoNoEmail" && request.path.endsWith("userinfo"))
        return FakeResponse::json(200, {{"sub", "1"}});
      if ((setup == "tokenStall" && request.path == "/token") ||
          (setup == "userinfoStall" && request.path.endsWith("userinfo")))
        return FakeResponse{200, {}, {}, true};
      return std::nullopt;
    };
    GoogleSignInOptions options = optionsFor(google, browser);
    // Each stall row shortens only the stalled step's wait to 300 ms and keeps the other at 10 s,
    // so the timeout can come only from that step.
    if (setup.endsWith("Stall")) {
      options.tokenWait = std::chrono::milliseconds(setup == "tokenStall" ? 300 : 10000);
      options.userInfoWait = std::chrono::milliseconds(setup == "userinfoStall" ? 300 : 10000);
    }
    QString outcome;
    try {
      const auto session = awaitTask(signInWithGoogleOnWindows(options));
      outcome = session ? QStringLiteral("session") : QStringLiteral("none");
    } catch (const StateError &e) {
      outcome = e.message();
    } catch (const std::exception &e) {
      outcome = QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    QCOMPARE(outcome, expected);
    // Whatever the failure, the browser was opened exactly once and the port was freed.
    QCOMPARE(browser.opened.size(), 1);
    QVERIFY(portRefuses(redirectPort(browser)));
  }

  void withoutClientIdItIsNotSetUp() {
    FakeGoogleService google;
    FakeBrowser browser;
    GoogleSignInOptions options = optionsFor(google, browser);
    // A client id of only spaces counts as missing, so the browser is never opened.
    options.client.id = QStringLiteral("  ");
    QCOMPARE(thrownMessage([&] { awaitTask(signInWithGoogleOnWindows(options)); }),
             googleSignInNotSetUpText());
    QVERIFY(googleSignInNotSetUpText().startsWith("Google sign-in is not set up on this "));
    // The sentence names no platform.
    QVERIFY(!googleSignInNotSetUpText().contains("Windows"));
    QVERIFY(browser.opened.isEmpty());
  }

  void aRequestWithoutTheStateIsTurnedAway() {
    FakeGoogleService google;
    FakeBrowser browser;
    // The fake browser records the address but does not come back until answer is set, which
    // happens only after the foreign request finishes.
    browser.answer = false;
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> foreign;
    int foreignStatus = 0;
    GoogleSignInOptions options = optionsFor(google, browser);
    options.openUrl = [&](const QUrl &url) {
      browser.open(url);
      // Another program races the browser with a code of its own and no state.
      const QUrl redirect(QUrlQuery(url).queryItemValue("redirect_uri", QUrl::FullyDecoded));
      // A request to the redirect port with a code but no state must be answered 404 while the
      // listener keeps waiting for the real browser.
      foreign.reset(network.get(QNetworkRequest(QUrl(redirect.toString() + "/?code=stolen"))));
      QObject::connect(foreign.get(), &QNetworkReply::finished, foreign.get(), [&, url] {
        foreignStatus = foreign->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        browser.answer = true;
        browser.open(url); // now the real browser comes back
      });
      return true;
    };
    const auto session = awaitTask(signInWithGoogleOnWindows(options));
    QCOMPARE(foreignStatus, 404);
    QVERIFY(session);
    // The real return still completes with exactly one token issued.
    QCOMPARE(google.tokensIssued, 1);
  }

  // A local program holding many connections that never send a whole request cannot
  // keep the browser's redirect out.
  void halfOpenConnectionsNeverBlockTheRedirect() {
    FakeGoogleService google;
    FakeBrowser browser;
    std::vector<std::unique_ptr<QTcpSocket>> holders;
    int connected = 0;
    GoogleSignInOptions options = optionsFor(google, browser);
    // The browser returns only after all 80 connections are up, so the redirect must get through
    // within 8 s.
    options.redirectWait = std::chrono::milliseconds(8000);
    options.openUrl = [&](const QUrl &url) {
      const QUrl redirect(QUrlQuery(url).queryItemValue("redirect_uri", QUrl::FullyDecoded));
      for (int i = 0; i < 80; ++i) {
        holders.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket *socket = holders.back().get();
        QObject::connect(socket, &QTcpSocket::connected, socket, [&, socket, i, url] {
          // Odd sockets send an unfinished request line and stop; even ones send nothing.
          if (i % 2 == 1)
            socket->write("GET /?state=");
          // The browser comes back once the port is crowded.
          if (++connected == 80)
            browser.open(url);
        });
        socket->connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
      }
      return true;
    };
    const auto session = awaitTask(signInWithGoogleOnWindows(options));
    QVERIFY(session);
    QCOMPARE(connected, 80);
    QCOMPARE(google.tokensIssued, 1);
  }

  // With no redirect within 200 ms the sign-in throws GoogleSignInTimeout, frees the port and
  // never asks for a token.
  void noRedirectInTimeFreesThePort() {
    FakeGoogleService google;
    FakeBrowser browser;
    browser.answer = false;
    GoogleSignInOptions options = optionsFor(google, browser);
    options.redirectWait = std::chrono::milliseconds(200);
    QVERIFY_THROWS_EXCEPTION(GoogleSignInTimeout, awaitTask(signInWithGoogleOnWindows(options)));
    QVERIFY(portRefuses(redirectPort(browser)));
    QCOMPARE(google.count("POST", "/token"), 0);
  }

  // While the first sign-in waits on a silent browser, a second is refused at once with a
  // sentence. The first then times out after 300 ms, and after that a new sign-in succeeds.
  void oneSignInAtATime() {
    FakeGoogleService google;
    FakeBrowser browser;
    browser.answer = false;
    GoogleSignInOptions options = optionsFor(google, browser);
    options.redirectWait = std::chrono::milliseconds(300);
    auto first = signInWithGoogleOnWindows(options);
    QCOMPARE(thrownMessage([&] { awaitTask(signInWithGoogleOnWindows(options)); }),
             QStringLiteral("A Google sign-in is already open in the browser."));
    QVERIFY_THROWS_EXCEPTION(GoogleSignInTimeout, awaitTask(std::move(first)));
    // Once the first has ended, a new one may start.
    browser.answer = true;
    QVERIFY(awaitTask(signInWithGoogleOnWindows(optionsFor(google, browser))));
  }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestGoogleSignIn)
#include "test_google_sign_in.moc"
