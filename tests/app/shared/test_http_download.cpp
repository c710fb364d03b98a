/*
 * Runs httpDownload against a local TinyHttpServer and a raw-socket EndlessSender on its own
 * thread, and checks the outcomes. Whole bodies land in the target file and replace older content.
 * Each refusal maps to an HttpDownloadError kind and leaves no file. Redirects are not followed,
 * stalls end at their deadlines, and error texts never carry the address. A fast endless sender
 * cannot make the receiver hold much in memory. init gives every test a fresh directory and target
 * path, and failureOf turns an expected failure into its kind.
 */
#include "app/reader/tiny_http_server.h"
#include "features/send/drive_public_download.h"
#include "features/tale/tale.h"
#include "shared/net/address_free_text.h"
#include "shared/net/http_download.h"
#include "support/await_task.h"
#include "support/resident_memory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using Kind = HttpDownloadError::Kind;
// Declaring Kind as a metatype is what lets it be a QTest data column in the tables below.
Q_DECLARE_METATYPE(HttpDownloadError::Kind)

namespace {

// A sender on a thread of its own, as another machine is: it answers the first request
// with endless 64 KiB chunks as fast as the receiver's system takes them, up to limit
// bytes, and counts what it handed over.
class EndlessSender {
public:
  // Written by the sender thread and read by the sampling timer on the test's thread, hence
  // atomic.
  std::atomic<qint64> sent{0};

  // The address has port 0, so the system picks a free loopback port and getsockname reads it
  // back. If any step fails, _port stays 0 and the download fails to connect. The thread starts
  // last, once the listener is ready.
  explicit EndlessSender(qint64 limit) {
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::listen(_listener, 4) == 0 &&
        ::getsockname(_listener, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
      _port = ntohs(addr.sin_port);
    _thread = std::thread([this, limit] { _serve(limit); });
  }
  // Setting _stop ends every _ready loop within a tenth of a second, so join returns even when the
  // receiver stopped reading. The listener is closed only after join because the thread may still
  // be polling it.
  ~EndlessSender() {
    _stop = true;
    _thread.join();
    ::close(_listener);
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/tale.nvq").arg(_port)); }

private:
  // Waits for fd to be ready for events, a tenth of a second at a time, until told to stop.
  bool _ready(int fd, short events) {
    // The 100 ms poll timeout is what lets _stop be noticed ten times a second.
    while (!_stop) {
      pollfd p{fd, events, 0};
      const int n = ::poll(&p, 1, 100);
      // A bare hang-up counts as ready, so the following send or recv reports the end itself. An
      // error or invalid descriptor counts only when the wanted event is also set.
      if (n > 0)
        return !(p.revents & (POLLERR | POLLNVAL)) || (p.revents & events);
    }
    return false;
  }
  bool _sendAll(int fd, const QByteArray &bytes) {
    for (qsizetype at = 0; at < bytes.size();) {
      if (!_ready(fd, POLLOUT))
        return false;
      // MSG_NOSIGNAL keeps a receiver that hung up from raising SIGPIPE and ending the test
      // process. MSG_DONTWAIT keeps send from blocking past _ready, so _stop is still honoured.
      const ssize_t n =
          ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR))
        continue;
      if (n <= 0)
        return false;
      at += n;
      // Only bytes the system accepted are counted, so sent is what left this side.
      sent += n;
    }
    return true;
  }
  void _serve(qint64 limit) {
    if (!_ready(_listener, POLLIN))
      return;
    // Only one connection is ever accepted; any later request gets no answer.
    const int peer = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
      return;
    QByteArray head;
    char buffer[4096];
    // Reads until the blank line that ends the request head; the request itself is never looked
    // at.
    while (!head.contains("\r\n\r\n") && _ready(peer, POLLIN)) {
      const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      head.append(buffer, n);
    }
    // Chunked framing: the hex size 10000 is 65536 bytes, followed by CRLF after the data.
    const QByteArray chunk = "10000\r\n" + QByteArray(64 * 1024, 'e') + "\r\n";
    // No closing zero-size chunk is ever sent. The limit is checked before each chunk, so sent can
    // pass limit by up to one chunk before the peer is closed mid-body.
    if (_sendAll(peer, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"))
      while (sent < limit && _sendAll(peer, chunk)) {
      }
    ::close(peer);
  }

  int _listener = -1;
  quint16 _port = 0;
  std::atomic<bool> _stop{false};
  std::thread _thread;
};

} // namespace

class TestHttpDownload : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> _dir;
  // Target path, reset by init for every test; unwritableFileFails points it into a missing
  // folder.
  QString _file;

  // A repeating alphabet, so a shifted, dropped or doubled byte shows in the comparison;
  // pattern(28) is "a" to "z" followed by "ab".
  static QByteArray pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
      bytes[i] = char('a' + i % 26);
    return bytes;
  }

  // Runs a download that must fail and answers its kind; the file must be gone.
  std::optional<Kind> failureOf(const QUrl &url, HttpDownloadLimits limits = {}) {
    // Only HttpDownloadError is caught; any other exception propagates and fails the test. A file
    // left behind after a failure yields nullopt, so the caller's comparison fails as it would for
    // a success.
    try {
      awaitTask(httpDownload(url, _file, limits));
    } catch (const HttpDownloadError &e) {
      if (QFile::exists(_file))
        return std::nullopt;
      return e.kind();
    }
    return std::nullopt;
  }

private slots:
  // Runs before each test function, so no test sees another's file.
  void init() {
    _dir = std::make_unique<QTemporaryDir>();
    _file = _dir->filePath(QStringLiteral("get.tmp"));
  }

  void wholeBodiesArrive_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("withLength");
    // 300000 bytes sent with a Content-Length, and 70000 bytes with none, where the body ends when
    // the server hangs up.
    QTest::newRow("with length") << 300000 << true;
    QTest::newRow("no length, sender hangs up at the end") << 70000 << false;
  }
  void wholeBodiesArrive() {
    QFETCH(int, size);
    QFETCH(bool, withLength);
    TinyHttpServer server;
    QVERIFY(server.listening());
    server.answer(200, pattern(size), std::nullopt, withLength);
    // The old file is made 100 bytes longer than the body, so a download that overwrote without
    // truncating would leave trailing x bytes and fail the comparison.
    QFile::remove(_file);
    QFile old(_file);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(size + 100, 'x')); // an older, longer file is replaced
    old.close();
    const HttpDownloadResult result = awaitTask(httpDownload(server.url(), _file));
    QCOMPARE(result.bytes, qint64(size));
    // contentLength is present only in the row whose answer carried a length.
    QCOMPARE(result.contentLength.has_value(), withLength);
    QFile got(_file);
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCOMPARE(got.readAll(), pattern(size));
  }

  void refusedAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<Kind>("kind");
    // announced -1 passes no length of its own, and -2 also turns the length off. The 5000-byte
    // row therefore arrives unannounced, and only the received count can pass the 1000-byte cap.
    // The short-body row announces 100 but sends 50. The over-cap row announces 5000 yet sends
    // only 50, so the announcement alone is refused.
    QTest::newRow("not found") << 404 << QByteArray("gone") << qint64(-1) << qint64(1000) << Kind::Status;
    QTest::newRow("server error") << 500 << QByteArray() << qint64(-1) << qint64(1000) << Kind::Status;
    QTest::newRow("short body") << 200 << pattern(50) << qint64(100) << qint64(1000) << Kind::WrongSize;
    QTest::newRow("announced over the cap")
        << 200 << pattern(50) << qint64(5000) << qint64(1000) << Kind::TooLarge;
    QTest::newRow("received over the cap")
        << 200 << pattern(5000) << qint64(-2) << qint64(1000) << Kind::TooLarge;
  }
  void refusedAnswers() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(qint64, announced);
    QFETCH(qint64, cap);
    QFETCH(Kind, kind);
    TinyHttpServer server;
    server.answer(status, body, announced >= 0 ? std::optional<qint64>(announced) : std::nullopt,
                  announced != -2);
    HttpDownloadLimits limits;
    limits.maxBytes = cap;
    QCOMPARE(failureOf(server.url(), limits), std::optional<Kind>(kind));
  }

  void redirectsAreNotFollowed() {
    TinyHttpServer elsewhere;
    elsewhere.answer(200, pattern(10));
    TinyHttpServer server;
    // The whole reply head is given raw; elsewhere.requests staying 0 proves the Location was
    // never visited.
    server.head =
        "HTTP/1.1 302 Found\r\nLocation: " + elsewhere.url().toEncoded() + "\r\nContent-Length: 0\r\n";
    QCOMPARE(failureOf(server.url()), std::optional<Kind>(Kind::Redirect));
    QCOMPARE(elsewhere.requests, 0);
  }

  void stallsEndAtTheirDeadline_data() {
    QTest::addColumn<bool>("silent");
    QTest::newRow("no answer") << true;
    QTest::newRow("body stops") << false;
  }
  void stallsEndAtTheirDeadline() {
    QFETCH(bool, silent);
    TinyHttpServer server;
    // 1000 bytes are announced but only 100 are sent, and hangUp false keeps the connection open.
    // A silent server trips the 300 ms head deadline; otherwise the idle deadline trips after the
    // 100 bytes.
    server.answer(200, pattern(100), 1000);
    server.hangUp = false;
    server.silent = silent;
    HttpDownloadLimits limits;
    limits.headDeadline = std::chrono::milliseconds(300);
    limits.idleDeadline = std::chrono::milliseconds(300);
    QCOMPARE(failureOf(server.url(), limits), std::optional<Kind>(Kind::TimedOut));
  }

  void nobodyListening() {
    QUrl url;
    {
      // The server is destroyed at the end of this block, so its port refuses the connection.
      TinyHttpServer gone;
      url = gone.url();
    }
    QCOMPARE(failureOf(url), std::optional<Kind>(Kind::Network));
  }

  // Wi-Fi and web tale addresses carry their key in the path; failures reach the log.
  void failuresNeverQuoteTheAddress_data() {
    QTest::addColumn<int>("status"); // 0 nobody listening, -1 the head below, -2 a local file address
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<Kind>("kind");
    QTest::newRow("nobody listening") << 0 << QByteArray() << Kind::Network;
    QTest::newRow("missing local file (quoted by Qt)") << -2 << QByteArray() << Kind::Network;
    QTest::newRow("not found") << 404 << QByteArray() << Kind::Status;
    QTest::newRow("hang-up inside the head")
        << -1 << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << Kind::Network;
    QTest::newRow("hang-up inside the body")
        << -1 << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n") << Kind::WrongSize;
  }
  void failuresNeverQuoteTheAddress() {
    QFETCH(int, status);
    QFETCH(QByteArray, head);
    QFETCH(Kind, kind);
    // The key sits in the URL path, and no failure text may contain it, including Qt's own message
    // for a missing local file.
    const QString key = QStringLiteral("k7Q9zSecretKey");
    QUrl url;
    std::optional<TinyHttpServer> server;
    if (status == -2) {
      // A local file address under the temporary directory, in a folder that does not exist.
      url = QUrl::fromLocalFile(_dir->filePath(key + "/tale.nvq"));
    } else if (status == 0) {
      TinyHttpServer gone;
      url = gone.url(QStringLiteral("/%1/tale.nvq").arg(key));
    } else {
      server.emplace();
      if (status > 0)
        server->answer(status, "gone");
      else
        server->head = head;
      url = server->url(QStringLiteral("/%1/tale.nvq").arg(key));
    }
    try {
      awaitTask(httpDownload(url, _file));
      QFAIL("the download succeeded");
    } catch (const HttpDownloadError &e) {
      QCOMPARE(e.kind(), kind);
      // e.what() is the failure message, so a leaking text is shown when the check fails.
      QVERIFY2(!QString::fromStdString(e.what()).contains(key), e.what());
    }
  }

  void addressesLeaveTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The rows expect the whole address, encoded or decoded, to become "the server", and a bare
    // path with query to become "...?...". Text without an address stays as it is.
    const QString url = QStringLiteral("http://127.0.0.1:8080/a%20key/t.nvq?token=s3cr3t");
    QTest::newRow("whole, encoded")
        << QStringLiteral("Error transferring %1 - server replied: Not Found").arg(url)
        << QStringLiteral("Error transferring the server - server replied: Not Found");
    QTest::newRow("whole, decoded")
        << QStringLiteral("Error transferring http://127.0.0.1:8080/a key/t.nvq?token=s3cr3t - oops")
        << QStringLiteral("Error transferring the server - oops");
    QTest::newRow("path and query alone")
        << QStringLiteral("GET /a%20key/t.nvq?token=s3cr3t failed") << QStringLiteral("GET ...?... failed");
    QTest::newRow("no address") << QStringLiteral("Connection refused")
                                << QStringLiteral("Connection refused");
  }
  void addressesLeaveTexts() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(addressFreeText(text, QUrl(QStringLiteral("http://127.0.0.1:8080/a%20key/t.nvq?token=s3cr3t"))),
             expected);
  }

  // A sender pushing endless chunks at full loopback speed into a receiver whose thread is
  // busy most of the time (as a UI thread is) never makes it hold much: what the sender got
  // rid of is, but for a small buffer and the systems' socket queues, in the file; the
  // size cap then ends the download, leaving no file. By Wi-Fi link and by tale link.
  void fastEndlessSenderHoldsLittle_data() {
    QTest::addColumn<bool>("taleLink");
    QTest::newRow("Wi-Fi link") << false;
    QTest::newRow("tale link") << true;
  }
  // The sender's 512 MiB limit is far above the 48 MiB cap, so only the cap can end the download.
  // mostHeld is what the sender got rid of but the file does not yet hold, sampled every 5 ms.
  void fastEndlessSenderHoldsLittle() {
    QFETCH(bool, taleLink);
    constexpr qint64 kMiB = 1024 * 1024;
    EndlessSender sender(512 * kMiB);
    const qint64 before = residentBytes();
    qint64 mostHeld = 0;
    qint64 mostResident = before;
    QTimer sample;
    // Captures by reference and runs on this thread between the download's steps while it is
    // awaited.
    QObject::connect(&sample, &QTimer::timeout, [&] {
      const QFileInfo file(_file);
      if (file.exists())
        mostHeld = std::max(mostHeld, sender.sent - file.size());
      mostResident = std::max(mostResident, residentBytes());
    });
    sample.start(5);
    // Busy a tenth of a second in every 150 ms.
    QTimer busy;
    // Spins this thread for 100 ms in every 150 ms, so the receiver reads only in bursts, as a
    // busy UI thread would.
    QObject::connect(&busy, &QTimer::timeout, [] {
      QElapsedTimer spin;
      spin.start();
      while (spin.elapsed() < 100) {
      }
    });
    busy.start(150);
    QString failure;
    if (taleLink) {
      PublicDownloadOptions options;
      options.endpoint = sender.url();
      options.maxBytes = 48 * kMiB;
      try {
        // The tale link turns any failure into a TaleFileException with a generic message, so only
        // that message is checked here.
        awaitTask(downloadSharedTaleFile(QStringLiteral("F1"), _file, options));
      } catch (const TaleFileException &e) {
        failure = e.message();
      }
      QCOMPARE(failure, QStringLiteral("Could not download that tale."));
    } else {
      HttpDownloadLimits limits;
      limits.maxBytes = 48 * kMiB;
      QCOMPARE(failureOf(sender.url(), limits), std::optional<Kind>(Kind::TooLarge));
    }
    busy.stop();
    sample.stop();
    QVERIFY(!QFile::exists(_file));
    // 64 MiB is the one-chunk overshoot on top of the small buffer and socket queues allowed by
    // the comment above.
    QVERIFY2(mostHeld < 64 * kMiB, qPrintable(QStringLiteral("%1 MiB held").arg(mostHeld / kMiB)));
#if !defined(__SANITIZE_ADDRESS__)
    // A checked build keeps freed memory aside for a while; its resident size says little.
    QVERIFY2(mostResident - before < 256 * kMiB,
             qPrintable(QStringLiteral("%1 MiB more resident").arg((mostResident - before) / kMiB)));
#endif
  }

  void unwritableFileFails() {
    TinyHttpServer server;
    server.answer(200, pattern(10));
    _file = _dir->filePath(QStringLiteral("missing-folder/get.tmp"));
    QCOMPARE(failureOf(server.url()), std::optional<Kind>(Kind::WriteFailed));
    // No request reaching the server shows the target file is opened before anything is sent.
    QCOMPARE(server.requests, 0);
  }
};

QTEST_GUILESS_MAIN(TestHttpDownload)
#include "test_http_download.moc"
