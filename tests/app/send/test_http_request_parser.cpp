// The HTTP request head parser: what it accepts, and the limits that keep a peer from
// making it hold much.

#include "shared/net/http_request_parser.h"

#include <QTest>

using State = HttpRequestParser::State;
// Registers State with Qt's meta-type system so the data columns below can hold it and QFETCH can
// read it back.
Q_DECLARE_METATYPE(HttpRequestParser::State)

class TestHttpRequestParser : public QObject {
  Q_OBJECT
private slots:
  // Each row gives the raw bytes, the state expected once all of them are fed, and the target to
  // check. The target is only compared when the state is Done, so the other rows carry an empty
  // one.
  void heads_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<State>("state");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("plain GET") << QByteArray("GET /a/b?x=1 HTTP/1.1\r\nHost: h\r\n\r\n") << State::Done
                               << QByteArray("/a/b?x=1");
    QTest::newRow("HTTP/1.0 without headers")
        << QByteArray("GET / HTTP/1.0\r\n\r\n") << State::Done << QByteArray("/");
    QTest::newRow("bare line feeds") << QByteArray("GET /x HTTP/1.1\nHost: h\n\n") << State::Done
                                     << QByteArray("/x");
    // A blank line before the request line is passed over rather than taken as the end of an empty
    // head.
    QTest::newRow("empty line first")
        << QByteArray("\r\nGET /x HTTP/1.1\r\n\r\n") << State::Done << QByteArray("/x");
    // No blank line has arrived yet, so the parser keeps waiting instead of refusing.
    QTest::newRow("not ended") << QByteArray("GET / HTTP/1.1\r\nHost: h\r\n") << State::NeedMore
                               << QByteArray();
    // Unlike the HTTP/1.0 and HTTP/1.1 rows above, this version is refused.
    QTest::newRow("HTTP/2.0") << QByteArray("GET / HTTP/2.0\r\n\r\n") << State::Bad << QByteArray();
    QTest::newRow("two spaces") << QByteArray("GET  / HTTP/1.1\r\n\r\n") << State::Bad << QByteArray();
    QTest::newRow("no target") << QByteArray("GET HTTP/1.1\r\n\r\n") << State::Bad << QByteArray();
    QTest::newRow("control in target")
        << QByteArray("GET /\x01 HTTP/1.1\r\n\r\n") << State::Bad << QByteArray();
    QTest::newRow("bad method") << QByteArray("G(T / HTTP/1.1\r\n\r\n") << State::Bad << QByteArray();
    QTest::newRow("header without colon")
        << QByteArray("GET / HTTP/1.1\r\nHost h\r\n\r\n") << State::Bad << QByteArray();
    QTest::newRow("empty header name")
        << QByteArray("GET / HTTP/1.1\r\n: v\r\n\r\n") << State::Bad << QByteArray();
    QTest::newRow("space in header name")
        << QByteArray("GET / HTTP/1.1\r\nA b: v\r\n\r\n") << State::Bad << QByteArray();
    // A line starting with whitespace continues the previous header in old HTTP. Here it is
    // refused instead of being joined.
    QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\nA: v\r\n  w\r\n\r\n") << State::Bad
                                   << QByteArray();
    // Built by concatenation because QByteArray(const char *) stops at the first NUL, so a literal
    // could not carry it.
    QTest::newRow("NUL in value") << QByteArray("GET / HTTP/1.1\r\nA: v") + QByteArray(1, '\0') + "w\r\n\r\n"
                                  << State::Bad << QByteArray();
    QTest::newRow("lone CR in value")
        << QByteArray("GET / HTTP/1.1\r\nA: v\rw\r\n\r\n") << State::Bad << QByteArray();
    // Two empty lines with no request line are refused rather than waited on.
    QTest::newRow("only an empty head") << QByteArray("\r\n\r\n") << State::Bad << QByteArray();
    QByteArray manyHeaders = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 65; ++i)
      manyHeaders += "X-" + QByteArray::number(i) + ": v\r\n";
    // At about 9 bytes a header, 65 headers stay far under 8 KiB, so TooLarge here comes from the
    // count and not the size.
    QTest::newRow("65 headers") << manyHeaders + "\r\n" << State::TooLarge << QByteArray();
    // The head is complete, but 8200 bytes of target alone already pass 8192, so it is refused
    // anyway.
    QTest::newRow("head over 8 KiB, ended") << "GET /" + QByteArray(8200, 'a') + " HTTP/1.1\r\n\r\n"
                                            << State::TooLarge << QByteArray();
    // No line ever ends, yet the state is TooLarge rather than NeedMore: the size limit is
    // enforced while bytes are still arriving.
    QTest::newRow("head over 8 KiB, never ended")
        << "GET /" + QByteArray(9000, 'a') << State::TooLarge << QByteArray();
  }
  void heads() {
    QFETCH(QByteArray, bytes);
    QFETCH(State, state);
    QFETCH(QByteArray, target);
    // At once, and one byte at a time: where the bytes are split never matters.
    HttpRequestParser whole;
    QCOMPARE(whole.feed(bytes), state);
    HttpRequestParser bytewise;
    for (const char c : bytes)
      bytewise.feed(QByteArray(1, c));
    QCOMPARE(bytewise.state(), state);
    // When the state is Done, the byte-by-byte parser must also give the same header list as the
    // whole-input one.
    if (state == State::Done) {
      QCOMPARE(whole.request().target, target);
      QCOMPARE(bytewise.request().target, target);
      QCOMPARE(bytewise.request().headers, whole.request().headers);
    }
  }

  void fields() {
    HttpRequestParser parser;
    // The Host value has two leading spaces and one trailing space, and header() returns it
    // without them. X-A and x-a are both present, and a lookup in any case gives the first, "1".
    // The bytes after the blank line stay in rest().
    QCOMPARE(parser.feed(
                 "POST /t/name%20x?u=1&v HTTP/1.1\r\nHost:  127.0.0.1:80 \r\nX-A: 1\r\nx-a: 2\r\n\r\nBODY"),
             State::Done);
    const HttpRequest &r = parser.request();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.version, QByteArray("HTTP/1.1"));
    QCOMPARE(r.path(), QByteArray("/t/name%20x"));
    QCOMPARE(r.query(), QByteArray("u=1&v"));
    QCOMPARE(r.header("host"), std::optional<QByteArray>("127.0.0.1:80"));
    QCOMPARE(r.header("X-a"), std::optional<QByteArray>("1"));
    QCOMPARE(r.header("missing"), std::nullopt);
    QCOMPARE(parser.rest(), QByteArray("BODY"));
    // Once done, more bytes change nothing.
    QCOMPARE(parser.feed("GET / HTTP/1.1\r\n\r\n"), State::Done);
    QCOMPARE(parser.request().method, QByteArray("POST"));
  }

  // A head right at the limit is accepted or refused by its length alone, however TCP
  // splits it: every split into two pieces, and byte by byte, agree with the whole.
  void limitHoldsWhateverTheSplit_data() {
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QByteArray>("ending");
    QTest::newRow("small limit, CRLF") << qsizetype(64) << QByteArray("\r\n\r\n");
    QTest::newRow("small limit, bare LF") << qsizetype(64) << QByteArray("\n\n");
    QTest::newRow("8 KiB, CRLF") << qsizetype(8 * 1024) << QByteArray("\r\n\r\n");
  }
  // For each limit, tries five head sizes from limit-2 to limit+2. Each is fed whole, split into
  // two pieces, and, for the small limit, one byte at a time.
  void limitHoldsWhateverTheSplit() {
    QFETCH(qsizetype, limit);
    QFETCH(QByteArray, ending);
    HttpLimits limits;
    limits.maxHeadBytes = limit;
    for (qsizetype size = limit - 2; size <= limit + 2; ++size) {
      const QByteArray start = "GET /";
      const QByteArray tail = " HTTP/1.1" + ending;
      // Worked example for the 64-byte limit with a CRLF ending and size 62: start is 5 bytes and
      // tail is 13, so 44 'a's.
      const QByteArray head = start + QByteArray(size - start.size() - tail.size(), 'a') + tail;
      QCOMPARE(head.size(), size);
      // The size counts the whole head including its ending. A head exactly at the limit is
      // accepted.
      const State expected = size <= limit ? State::Done : State::TooLarge;
      HttpRequestParser whole(limits);
      // "BODY" follows the head. Since a head of exactly the limit size still gives Done, bytes
      // after the blank line do not count toward the limit.
      QCOMPARE(whole.feed(head + "BODY"), expected);
      // Every split for the small limit; near the end and a spread for the large one.
      QList<qsizetype> splits;
      // For the 8 KiB limit, testing every split would mean about 8000 parsers per size. Instead
      // the test keeps the last 8 positions, which fall inside the ending, plus every 509th
      // position.
      for (qsizetype at = 1; at < head.size(); ++at)
        if (limit <= 64 || at >= head.size() - 8 || at % 509 == 0)
          splits.append(at);
      for (const qsizetype at : splits) {
        HttpRequestParser parser(limits);
        parser.feed(head.left(at));
        parser.feed(head.mid(at));
        QVERIFY2(parser.state() == expected,
                 qPrintable(QStringLiteral("size %1 split at %2").arg(size).arg(at)));
      }
      if (limit <= 64) {
        HttpRequestParser bytewise(limits);
        for (const char c : head)
          bytewise.feed(QByteArray(1, c));
        QCOMPARE(bytewise.state(), expected);
      }
    }
  }

  void customLimits() {
    HttpLimits limits;
    limits.maxHeadBytes = 64;
    limits.maxHeaders = 1;
    HttpRequestParser small(limits);
    // This head is 30 bytes, under the 64-byte limit, so TooLarge comes only from the second
    // header passing maxHeaders.
    QCOMPARE(small.feed("GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\n\r\n"), State::TooLarge);
    HttpRequestParser fits(limits);
    QCOMPARE(fits.feed("GET / HTTP/1.1\r\nA: 1\r\n\r\n"), State::Done);
    HttpRequestParser longLine(limits);
    // The 75 bytes hold no line end at all, and they are refused as soon as they pass 64.
    QCOMPARE(longLine.feed("GET /" + QByteArray(70, 'a')), State::TooLarge);
  }
};

QTEST_GUILESS_MAIN(TestHttpRequestParser)
#include "test_http_request_parser.moc"
