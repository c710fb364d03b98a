// The Wi-Fi share against real receivers on 127.0.0.1: curl and QNetworkAccessManager,
// two at once, a receiver that stops half-way, a slow one, a room of slow ones, one that
// pauses while others wait, a wrong path, stop during a transfer, and the request limits.
// Also the address choice over fake interface lists.

#include "app/send/paced_receiver.h"
#include "features/send/tale_links.h"
#include "features/send/tale_wifi_share.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using OptText = std::optional<QString>;

namespace {
// Spins the event loop until done() or the time runs out; the share serves on this thread.
bool waitUntil(const std::function<bool()> &done, int ms = 30000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

QByteArray pattern(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i)
    bytes[i] = char((i * 7 + i / 1021) & 0xFF);
  return bytes;
}

QByteArray load(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

NetInterface iface(const QString &name, const QStringList &addresses, bool wireless = false,
                   bool virt = false) {
  NetInterface i;
  i.name = name;
  i.addresses = addresses;
  i.wireless = wireless;
  i.virtualOrBridge = virt;
  return i;
}

// One share on 127.0.0.1 with its reports and log lines collected.
struct Share {
  QStringList log;
  QList<WifiSendStatus> statuses;
  QStringList remotes;
  std::unique_ptr<TaleWifiShare> share;
  QUrl url;

  explicit Share(HttpLimits limits = {}) {
    TaleWifiShare::Options options;
    options.address = QHostAddress(QHostAddress::LocalHost);
    options.log = [this](const QString &line) { log.append(line); };
    options.limits = limits;
    share = std::make_unique<TaleWifiShare>(options);
    share->onStatus = [this](WifiSendStatus status, const QString &remote) {
      statuses.append(status);
      remotes.append(remote);
    };
  }
  bool start(const QString &file, const QString &name) {
    const OptText link = share->start(file, name);
    if (!link)
      return false;
    const std::optional<QUrl> parsed = wifiFileUri(*link);
    if (!parsed)
      return false;
    url = *parsed;
    return true;
  }
  QString logLine(const QString &prefix) const {
    for (const QString &line : log)
      if (line.startsWith(prefix))
        return line;
    return {};
  }
};

// A raw receiver: sends a request, then reads as told.
struct RawReceiver {
  QTcpSocket socket;
  QByteArray received;
  void connectTo(quint16 port) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(5000));
  }
  void get(const QString &path) {
    socket.write("GET " + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    socket.flush();
  }
};

// Connections that never send a whole head, from one address other than the receivers'
// (127.0.0.2): half of them send nothing, half a first byte. Each one cut comes back at
// once, as a stranger flooding the share would, up to a bound.
struct HalfOpenFlood {
  std::vector<std::unique_ptr<QTcpSocket>> sockets;
  quint16 port = 0;
  int connected = 0;
  int reconnects = 0;
  int maxReconnects = 200000;
  bool running = true;

  void start(quint16 toPort, int count) {
    port = toPort;
    for (int i = 0; i < count; ++i) {
      sockets.push_back(std::make_unique<QTcpSocket>());
      QTcpSocket *socket = sockets.back().get();
      const bool drip = i % 2 == 1;
      QObject::connect(socket, &QTcpSocket::connected, socket, [this, socket, drip] {
        ++connected;
        if (drip)
          socket->write("G");
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
        if (!running || reconnects >= maxReconnects)
          return;
        ++reconnects;
        QMetaObject::invokeMethod(
            socket, [this, socket] { open(socket); }, Qt::QueuedConnection);
      });
      open(socket);
    }
  }
  void open(QTcpSocket *socket) {
    if (!running || socket->state() != QAbstractSocket::UnconnectedState)
      return;
    socket->bind(QHostAddress(QStringLiteral("127.0.0.2")));
    socket->connectToHost(QHostAddress::LocalHost, port);
  }
  void stop() {
    running = false;
    for (auto &socket : sockets)
      socket->abort();
  }
};

// A receiver on a raw socket: sends its GET, then checks every body byte against the
// pattern as it comes, holding nothing.
struct CheckingReceiver {
  QTcpSocket socket;
  QByteArray head;
  qint64 bodyBytes = 0;
  bool headDone = false;
  bool mismatch = false;
  const QByteArray *expected = nullptr;

  void start(quint16 port, const QByteArray &path, const QByteArray *body) {
    expected = body;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { take(); });
    QObject::connect(&socket, &QTcpSocket::connected, &socket,
                     [this, path] { socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); });
    socket.connectToHost(QHostAddress::LocalHost, port);
  }
  void take() {
    QByteArray bytes = socket.readAll();
    if (!headDone) {
      head += bytes;
      const qsizetype end = head.indexOf("\r\n\r\n");
      if (end < 0)
        return;
      bytes = head.mid(end + 4);
      head.truncate(end + 4);
      headDone = true;
    }
    if (bodyBytes + bytes.size() > expected->size() ||
        std::memcmp(bytes.constData(), expected->constData() + bodyBytes, size_t(bytes.size())) != 0)
      mismatch = true;
    bodyBytes += bytes.size();
  }
  bool ended() const { return socket.state() == QAbstractSocket::UnconnectedState && headDone; }
  bool whole() const {
    return head.startsWith("HTTP/1.1 200 OK\r\n") && !mismatch && bodyBytes == expected->size();
  }
};

QString writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    return {};
  return path;
}

struct CurlRun {
  int exitCode = -1;
  QByteArray out;
};

// Runs curl without blocking the event loop (the share answers on it); killed by its id
// when it overruns.
CurlRun curl(const QStringList &args) {
  QProcess process;
  process.start(QStringLiteral("curl"), QStringList{"-s", "-S", "--max-time", "30"} + args);
  CurlRun run;
  if (!process.waitForStarted(10000))
    return run;
  if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 40000)) {
    process.kill();
    process.waitForFinished(5000);
    return run;
  }
  run.exitCode = process.exitCode();
  run.out = process.readAllStandardOutput();
  return run;
}
} // namespace

class TestWifiShare : public QObject {
  Q_OBJECT
  QTemporaryDir dir;

private slots:
  void addressChoice_data() {
    QTest::addColumn<QList<NetInterface>>("interfaces");
    QTest::addColumn<OptText>("expected");
    QTest::newRow("Wi-Fi adapter wins over wired 192.168")
        << QList<NetInterface>{iface("Ethernet", {"192.168.0.10"}), iface("Wi-Fi", {"10.0.0.5"})}
        << OptText("10.0.0.5");
    QTest::newRow("wlan name") << QList<NetInterface>{iface("eth0", {"192.168.0.10"}),
                                                      iface("wlan0", {"172.20.0.9"})}
                               << OptText("172.20.0.9");
    QTest::newRow("wireless by the system's mark")
        << QList<NetInterface>{iface("enp3s0", {"192.168.1.2"}),
                               iface("wlp2s0", {"fe80::1", "10.0.0.7"}, true)}
        << OptText("10.0.0.7");
    QTest::newRow("172.16/12 before 10/8")
        << QList<NetInterface>{iface("eth0", {"10.1.1.1"}), iface("eth1", {"172.20.1.5"})}
        << OptText("172.20.1.5");
    QTest::newRow("192.168 before 172.16/12")
        << QList<NetInterface>{iface("eth0", {"172.20.1.5"}), iface("eth1", {"192.168.5.5"})}
        << OptText("192.168.5.5");
    QTest::newRow("public only") << QList<NetInterface>{iface("eth0", {"8.8.4.4", "2001:db8::1"})}
                                 << OptText();
    QTest::newRow("Wi-Fi with a public address")
        << QList<NetInterface>{iface("wlan0", {"8.8.8.8"}), iface("eth0", {"10.1.1.1"})}
        << OptText("10.1.1.1");
    QTest::newRow("docker bridge never wins")
        << QList<NetInterface>{iface("docker0", {"172.17.0.1"}, false, true), iface("eth0", {"10.0.0.3"})}
        << OptText("10.0.0.3");
    QTest::newRow("virbr never wins") << QList<NetInterface>{iface("virbr0", {"192.168.122.1"}, false, true),
                                                             iface("enp1s0", {"172.20.0.2"})}
                                      << OptText("172.20.0.2");
    QTest::newRow("only virtual") << QList<NetInterface>{iface("veth1", {"10.0.0.2"}, false, true)}
                                  << OptText();
    QTest::newRow("loopback") << QList<NetInterface>{iface("lo", {"127.0.0.1"})} << OptText();
    QTest::newRow("first of a kind") << QList<NetInterface>{iface("eth0", {"192.168.1.7", "192.168.1.8"})}
                                     << OptText("192.168.1.7");
    QTest::newRow("nothing") << QList<NetInterface>{} << OptText();
  }
  void addressChoice() {
    QFETCH(QList<NetInterface>, interfaces);
    QFETCH(OptText, expected);
    QCOMPARE(_lanAddress(interfaces), expected);
  }

  void private172() {
    QVERIFY(_isPrivate172("172.16.0.1"));
    QVERIFY(_isPrivate172("172.31.255.1"));
    QVERIFY(!_isPrivate172("172.15.0.1"));
    QVERIFY(!_isPrivate172("172.32.0.1"));
    QVERIFY(!_isPrivate172("172.16.0"));
    QVERIFY(!_isPrivate172("0172.16.0.1"));
    QVERIFY(!_isPrivate172("172.x.0.1"));
  }

  void headerName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("quotes") << "My \"Best\" Tale.nvq"
                            << "My Best Tale.nvq";
    QTest::newRow("accents") << QString::fromUtf8("Café Noël.nvq") << "Caf- No-l.nvq";
    QTest::newRow("outside the basic plane") << QString::fromUtf8("a\xF0\x9F\x90\xB1.nvq") << "a--.nvq";
    QTest::newRow("controls") << "a\tb\nc\x7F"
                              << "a-b-c-";
  }
  void headerName() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(wifiHeaderName(name), expected);
  }

  // Interface kinds read from a sysfs-shaped folder.
  void interfaceKinds() {
    QTemporaryDir sys;
    const QDir root(sys.path());
    QVERIFY(root.mkpath("class/net/wlp2s0/wireless"));
    QVERIFY(root.mkpath("class/net/br0/bridge"));
    QVERIFY(root.mkpath("class/net/enp3s0"));
    QVERIFY(root.mkpath("devices/virtual/net/tun0"));
    QVERIFY(QFile::link(root.filePath("devices/virtual/net/tun0"), root.filePath("class/net/tun0")));
    const QString net = root.filePath("class/net");
    const auto kind = [&](const QString &name) {
      const NetInterfaceKind k = linuxInterfaceKind(net, name);
      return QPair<bool, bool>(k.wireless, k.virtualOrBridge);
    };
    QCOMPARE(kind("wlp2s0"), qMakePair(true, false));
    QCOMPARE(kind("br0"), qMakePair(false, true));
    QCOMPARE(kind("enp3s0"), qMakePair(false, false));
    QCOMPARE(kind("tun0"), qMakePair(false, true));
    QCOMPARE(kind("docker0"), qMakePair(false, true));
    QCOMPARE(kind("veth12ab"), qMakePair(false, true));
    QCOMPARE(kind("../net/wlp2s0"), qMakePair(false, false));
  }

  // The system listing leaves out loopback and link-local addresses, and never offers
  // this machine's loopback interface as a place to announce.
  void systemListing() {
    const QList<NetInterface> all = systemNetworkInterfaces();
    for (const NetInterface &i : all)
      for (const QString &address : i.addresses) {
        const QHostAddress ip(address);
        QVERIFY2(!ip.isNull() && !ip.isLoopback() && !ip.isLinkLocal(), qPrintable(i.name + " " + address));
      }
    const OptText chosen = _lanAddress(all);
    if (chosen)
      QVERIFY(_isPrivateLan(*chosen) && !chosen->startsWith("127."));
  }

  void startRefuses() {
    Share share;
    QVERIFY(!share.share->start(dir.filePath("missing.nvq"), "x.nvq"));
    QVERIFY(!share.share->isServing());
    TaleWifiShare::Options publicOnly;
    publicOnly.interfaces = [] { return QList<NetInterface>{iface("eth0", {"8.8.4.4"})}; };
    publicOnly.log = [](const QString &) {};
    TaleWifiShare noAddress(publicOnly);
    QFile file(dir.filePath("there.nvq"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    QVERIFY(!noAddress.start(dir.filePath("there.nvq"), "x.nvq"));
    QVERIFY(!noAddress.isServing());
    noAddress.stop();
    noAddress.stop();
  }

  void twoReceiversAtOnce() {
    const QByteArray body = pattern(3 * 1024 * 1024 + 7);
    const QString path = dir.filePath("two.nvq");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body);
    file.close();
    Share share;
    QVERIFY(share.start(path, QString::fromUtf8("Tale \"Café\".nvq")));
    QCOMPARE(share.url.host(), QString("127.0.0.1"));
    QVERIFY(share.url.path().endsWith("/Tale Caf-.nvq"));
    QCOMPARE(share.log.value(0), "wifi listening 127.0.0.1:" + QString::number(share.url.port()));

    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> a(manager.get(QNetworkRequest(share.url)));
    std::unique_ptr<QNetworkReply> b(manager.get(QNetworkRequest(share.url)));
    QVERIFY(waitUntil([&] { return a->isFinished() && b->isFinished(); }));
    for (QNetworkReply *reply : {a.get(), b.get()}) {
      QCOMPARE(reply->error(), QNetworkReply::NoError);
      QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
      QCOMPARE(reply->rawHeader("Content-Type"), QByteArray("application/octet-stream"));
      QCOMPARE(reply->rawHeader("Content-Disposition"), QByteArray("attachment; filename=\"Tale Caf-.nvq\""));
      QCOMPARE(reply->rawHeader("Content-Length"), QByteArray::number(body.size()));
      QVERIFY(reply->readAll() == body);
    }
    QVERIFY(waitUntil([&] { return share.statuses.size() == 4; }, 5000));
    // Each receiver is told sending, then sent; on a slow machine the first may end before
    // the second starts.
    QList<WifiSendStatus> seen = share.statuses;
    std::sort(seen.begin(), seen.end());
    QCOMPARE(seen, (QList<WifiSendStatus>{WifiSendStatus::sending, WifiSendStatus::sending,
                                          WifiSendStatus::sent, WifiSendStatus::sent}));
    QCOMPARE(share.statuses.first(), WifiSendStatus::sending);
    QCOMPARE(share.remotes, QStringList(4, "127.0.0.1"));
    QCOMPARE(share.log.filter("wifi sending 127.0.0.1").size(), 2);
    QCOMPARE(share.log.filter("wifi sent 127.0.0.1").size(), 2);
    share.share->stop();
    share.share->stop();
    QVERIFY(!share.share->isServing());
  }

  void curlReceives() {
    if (QStandardPaths::findExecutable("curl").isEmpty())
      QSKIP("curl is not installed (scripts/setup.sh installs it)");
    const QByteArray body = pattern(1024 * 1024 + 3);
    const QString path = dir.filePath("curl.nvq");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body);
    file.close();
    Share share;
    QVERIFY(share.start(path, "My Tale.nvq"));
    const QString address = share.url.toString(QUrl::FullyEncoded);
    // The same address twice: each request gets the whole file again.
    for (const QString &out : {dir.filePath("got1"), dir.filePath("got2")}) {
      const CurlRun run = curl({"-o", out, "-D", out + ".head", address});
      QCOMPARE(run.exitCode, 0);
      QVERIFY(load(out) == body);
      QVERIFY(load(out + ".head").contains("Content-Disposition: attachment; filename=\"My Tale.nvq\""));
    }
    QVERIFY(waitUntil([&] { return share.statuses.size() == 4; }, 5000));
    QCOMPARE(share.statuses.count(WifiSendStatus::sent), 2);

    // Anything but the link's token path is not found, and is no receiver.
    const QString origin = "http://127.0.0.1:" + QString::number(share.url.port());
    const QString token = share.url.path().section('/', 1, 1);
    for (const QString &wrong :
         {origin + "/", origin + "/My%20Tale.nvq", origin + "/" + token.left(31) + "/x",
          origin + "/" + token + "x/My%20Tale.nvq"}) {
      const CurlRun run = curl({"-o", "/dev/null", "-w", "%{http_code}", wrong});
      QCOMPARE(run.out, QByteArray("404"));
    }
    // Headers alone for HEAD.
    const CurlRun head = curl({"-I", address});
    QCOMPARE(head.exitCode, 0);
    QVERIFY(head.out.contains("Content-Length: " + QByteArray::number(body.size())));
    QCOMPARE(share.statuses.size(), 4);
  }

  void receiverStopsHalfway() {
    const qint64 size = 48LL * 1024 * 1024;
    const QString path = dir.filePath("big.nvq");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
    file.close();
    Share share;
    QVERIFY(share.start(path, "big.nvq"));
    {
      RawReceiver receiver;
      receiver.connectTo(share.url.port());
      receiver.get(share.url.path(QUrl::FullyEncoded));
      QVERIFY(waitUntil([&] {
        receiver.received += receiver.socket.readAll();
        return receiver.received.size() >= 64 * 1024;
      }));
      QVERIFY(receiver.received.startsWith("HTTP/1.1 200 OK\r\n"));
      receiver.socket.abort();
    }
    QVERIFY(waitUntil([&] { return share.statuses.size() == 2; }));
    QCOMPARE(share.statuses, (QList<WifiSendStatus>{WifiSendStatus::sending, WifiSendStatus::stopped}));
    const QString line = share.logLine("wifi short 127.0.0.1 ") + share.logLine("wifi stopped ");
    QVERIFY2(!line.isEmpty(), qPrintable(share.log.join('\n')));
    if (line.startsWith("wifi short"))
      QVERIFY(line.endsWith(" of " + QString::number(size)));
    // The share goes on serving.
    RawReceiver next;
    next.connectTo(share.url.port());
    next.get(share.url.path(QUrl::FullyEncoded));
    QVERIFY(waitUntil([&] { return next.socket.bytesAvailable() > 0; }));
    QVERIFY(next.socket.readAll().startsWith("HTTP/1.1 200 OK"));
  }

  // A receiver that reads slowly gets everything; one that reads nothing is cut by stop,
  // which closes the port.
  void slowReceiverAndStop() {
    const QByteArray body = pattern(2 * 1024 * 1024);
    const QString path = dir.filePath("slow.nvq");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body);
    file.close();
    const QString bigPath = dir.filePath("stalled.nvq");
    QFile big(bigPath);
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(64LL * 1024 * 1024));
    big.close();

    Share share;
    QVERIFY(share.start(path, "slow.nvq"));
    RawReceiver slow;
    slow.socket.setReadBufferSize(8 * 1024);
    slow.connectTo(share.url.port());
    slow.get(share.url.path(QUrl::FullyEncoded));
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] { slow.received += slow.socket.read(32 * 1024); });
    drip.start(1);
    QVERIFY(waitUntil([&] { return slow.socket.state() == QAbstractSocket::UnconnectedState; }));
    drip.stop();
    slow.received += slow.socket.readAll();
    const qsizetype headEnd = slow.received.indexOf("\r\n\r\n");
    QVERIFY(headEnd > 0);
    QVERIFY(slow.received.mid(headEnd + 4) == body);
    QVERIFY(waitUntil([&] { return share.statuses.size() == 2; }, 5000));
    QCOMPARE(share.statuses.last(), WifiSendStatus::sent);
    share.share->stop();

    Share cut;
    QVERIFY(cut.start(bigPath, "stalled.nvq"));
    const quint16 port = quint16(cut.url.port());
    RawReceiver stalled;
    stalled.socket.setReadBufferSize(1024);
    stalled.connectTo(port);
    stalled.get(cut.url.path(QUrl::FullyEncoded));
    QVERIFY(waitUntil([&] { return cut.statuses.size() == 1; }));
    cut.share->stop();
    QCOMPARE(cut.statuses, (QList<WifiSendStatus>{WifiSendStatus::sending, WifiSendStatus::stopped}));
    QVERIFY(!cut.logLine("wifi short 127.0.0.1 ").isEmpty());
    QVERIFY(waitUntil([&] {
      stalled.socket.readAll();
      return stalled.socket.state() == QAbstractSocket::UnconnectedState;
    }));
    cut.share->stop();
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!refused.waitForConnected(5000));
  }

  // A receiver that takes nothing for too long is cut, freeing its place; a file that
  // shrinks under a transfer ends it short rather than hanging.
  void stalledAndShrinking() {
    const QString path = dir.filePath("stall.nvq");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(64LL * 1024 * 1024));
    file.close();
    HttpLimits limits;
    limits.sendIdleTime = std::chrono::milliseconds(300);
    Share share(limits);
    QVERIFY(share.start(path, "stall.nvq"));
    RawReceiver stalled;
    stalled.socket.setReadBufferSize(1024);
    stalled.connectTo(share.url.port());
    stalled.get(share.url.path(QUrl::FullyEncoded));
    QVERIFY(waitUntil([&] { return share.statuses.size() == 2; }, 10000));
    QCOMPARE(share.statuses.last(), WifiSendStatus::stopped);
    QVERIFY(!share.logLine("wifi short 127.0.0.1 ").isEmpty());

    RawReceiver slow;
    slow.socket.setReadBufferSize(1024);
    slow.connectTo(share.url.port());
    slow.get(share.url.path(QUrl::FullyEncoded));
    QVERIFY(waitUntil([&] { return share.statuses.size() == 3; }));
    QVERIFY(file.resize(1024 * 1024));
    QVERIFY(waitUntil([&] {
      slow.socket.readAll();
      return share.statuses.size() == 4;
    }));
    QCOMPARE(share.statuses.last(), WifiSendStatus::stopped);
  }

  // Only GET and HEAD are served; other methods get 405 with the allowed ones, and are
  // no receivers.
  void otherMethodsAreRefused_data() {
    QTest::addColumn<QByteArray>("method");
    for (const char *m : {"POST", "PUT", "DELETE", "OPTIONS", "TRACE", "CONNECT", "PATCH", "BREW"})
      QTest::newRow(m) << QByteArray(m);
  }
  void otherMethodsAreRefused() {
    QFETCH(QByteArray, method);
    const QString path = writeFile(dir.filePath("methods.nvq"), pattern(100000));
    QVERIFY(!path.isEmpty());
    Share share;
    QVERIFY(share.start(path, "methods.nvq"));
    RawReceiver r;
    r.connectTo(share.url.port());
    r.socket.write(method + ' ' + share.url.path(QUrl::FullyEncoded).toLatin1() +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc");
    QVERIFY(waitUntil([&] {
      r.received += r.socket.readAll();
      return r.received.contains("\r\n\r\n") && r.received.endsWith("\n") &&
             r.received.size() > r.received.indexOf("\r\n\r\n") + 4;
    }));
    QVERIFY2(r.received.startsWith("HTTP/1.1 405 Method Not Allowed\r\n"), r.received.left(200).constData());
    QVERIFY(r.received.contains("\r\nAllow: GET, HEAD\r\n"));
    QVERIFY(r.received.size() < 1000);
    QVERIFY(share.statuses.isEmpty());

    // HEAD: the head of the file's answer, no body.
    RawReceiver head;
    head.connectTo(share.url.port());
    head.socket.write("HEAD " + share.url.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\n\r\n");
    QVERIFY(waitUntil([&] {
      head.received += head.socket.readAll();
      return head.socket.state() == QAbstractSocket::UnconnectedState;
    }));
    QVERIFY(head.received.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(head.received.contains("Content-Length: 100000\r\n"));
    QVERIFY(head.received.endsWith("\r\n\r\n"));
    QVERIFY(share.statuses.isEmpty());
  }

  // Many connections that never send a whole head, kept up by a stranger who comes back
  // each time one is cut, never keep a receiver out: each receiver in a row gets the
  // whole file. (bench_wifi_share --flood runs the full-size attack.)
  void halfOpenFloodKeepsNoReceiverOut() {
    const QByteArray body = pattern(1024 * 1024 + 5);
    const QString path = writeFile(dir.filePath("flood.nvq"), body);
    QVERIFY(!path.isEmpty());
    Share share;
    QVERIFY(share.start(path, "flood.nvq"));
    const quint16 port = quint16(share.url.port());
    HalfOpenFlood flood;
    flood.start(port, 200);
    QVERIFY(waitUntil([&] { return flood.connected >= 200; }, 20000));
    for (int round = 0; round < 5; ++round) {
      CheckingReceiver receiver;
      receiver.start(port, share.url.path(QUrl::FullyEncoded).toLatin1(), &body);
      QVERIFY(waitUntil([&] { return receiver.ended(); }, 20000));
      QVERIFY2(receiver.whole(), qPrintable(QStringLiteral("round %1: %2 bytes, head %3")
                                                .arg(round)
                                                .arg(receiver.bodyBytes)
                                                .arg(QString::fromLatin1(receiver.head.left(40)))));
    }
    QVERIFY2(flood.reconnects > 0, "the flood was never cut");
    flood.stop();
  }

  // Receivers beyond the transfer slots wait for one instead of being turned away: thirty
  // at once against a 20 MiB tale all get it whole.
  void thirtyReceiversAtOnce() {
#if defined(__SANITIZE_ADDRESS__)
    // Checked code moves bytes many times slower: a smaller tale keeps the same crowd
    // within the queue's wait.
    const QByteArray body = pattern(2 * 1024 * 1024);
#else
    const QByteArray body = pattern(20 * 1024 * 1024);
#endif
    const QString path = writeFile(dir.filePath("thirty.nvq"), body);
    QVERIFY(!path.isEmpty());
    Share share;
    QVERIFY(share.start(path, "thirty.nvq"));
    std::vector<std::unique_ptr<CheckingReceiver>> receivers;
    for (int i = 0; i < 30; ++i) {
      receivers.push_back(std::make_unique<CheckingReceiver>());
      receivers.back()->start(quint16(share.url.port()), share.url.path(QUrl::FullyEncoded).toLatin1(),
                              &body);
    }
    const bool ended = waitUntil(
        [&] {
          return std::all_of(receivers.begin(), receivers.end(), [](const auto &r) { return r->ended(); });
        },
        60000);
    if (!ended)
      for (const auto &r : receivers)
        qWarning() << r->socket.state() << r->headDone << r->bodyBytes << r->head.left(30)
                   << share.log.size();
    QVERIFY(ended);
    for (const auto &r : receivers)
      QVERIFY2(r->whole(), qPrintable(QString::fromLatin1(r->head.left(40)) + QLatin1Char(' ') +
                                      QString::number(r->bodyBytes)));
    QVERIFY(waitUntil([&] { return share.statuses.count(WifiSendStatus::sent) == 30; }, 5000));
  }

  // Holders of the link that connect and never read give their slots up once others wait.
  void stalledTransfersGiveUpTheirSlots() {
    const QString path = dir.filePath("held.nvq");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(64LL * 1024 * 1024));
    file.close();
    HttpLimits limits;
    limits.stallTime = std::chrono::milliseconds(300);
    limits.maxActive = 8;
    Share share(limits);
    QVERIFY(share.start(path, "held.nvq"));
    std::vector<std::unique_ptr<RawReceiver>> holders;
    for (int i = 0; i < limits.maxActive; ++i) {
      holders.push_back(std::make_unique<RawReceiver>());
      holders.back()->socket.setReadBufferSize(1024);
      holders.back()->connectTo(share.url.port());
      holders.back()->get(share.url.path(QUrl::FullyEncoded));
    }
    QVERIFY(waitUntil([&] { return share.statuses.count(WifiSendStatus::sending) == limits.maxActive; }));
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(share.url)));
    qint64 got = 0;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { got += reply->readAll().size(); });
    QVERIFY(waitUntil([&] { return reply->isFinished(); }, 60000));
    got += reply->readAll().size();
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(got, 64LL * 1024 * 1024);
    QVERIFY(share.statuses.count(WifiSendStatus::stopped) >= 1);
    QCOMPARE(share.statuses.count(WifiSendStatus::sent), 1);
  }

  // A connection that sends nothing at all is closed after the first-byte time, with no
  // answer; one that starts a head has the rest of the head time.
  void silentConnectionsGoSoon() {
    const QString path = writeFile(dir.filePath("silent.nvq"), pattern(1000));
    HttpLimits limits;
    limits.firstByteTime = std::chrono::milliseconds(200);
    limits.headTime = std::chrono::milliseconds(1500);
    Share share(limits);
    QVERIFY(share.start(path, "silent.nvq"));
    RawReceiver silent;
    silent.connectTo(share.url.port());
    RawReceiver started;
    started.connectTo(share.url.port());
    started.socket.write("GET /");
    QVERIFY(waitUntil([&] { return silent.socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
    QVERIFY(silent.socket.readAll().isEmpty());
    QCOMPARE(started.socket.state(), QAbstractSocket::ConnectedState);
    QVERIFY(waitUntil(
        [&] {
          started.received += started.socket.readAll();
          return started.socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000));
    QVERIFY(started.received.startsWith("HTTP/1.1 408 "));
  }

  void requestLimits() {
    const QString path = dir.filePath("limits.nvq");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(64LL * 1024 * 1024));
    file.close();
    HttpLimits limits;
    limits.headTime = std::chrono::milliseconds(200);
    limits.maxActive = 1;
    limits.maxWaiting = 1;
    Share share(limits);
    QVERIFY(share.start(path, "limits.nvq"));
    const quint16 port = quint16(share.url.port());
    const auto answer = [&](RawReceiver &r) {
      waitUntil([&] {
        r.received += r.socket.readAll();
        return r.socket.state() == QAbstractSocket::UnconnectedState;
      });
      r.received += r.socket.readAll();
      return r.received.left(r.received.indexOf("\r\n"));
    };

    RawReceiver silent; // sends half a head and waits
    silent.connectTo(port);
    silent.socket.write("GET / HT");
    QCOMPARE(answer(silent), QByteArray("HTTP/1.1 408 Request Timeout"));

    RawReceiver huge;
    huge.connectTo(port);
    huge.socket.write("GET /" + QByteArray(20000, 'a') + " HTTP/1.1\r\n\r\n");
    QCOMPARE(answer(huge), QByteArray("HTTP/1.1 431 Request Header Fields Too Large"));

    RawReceiver garbage;
    garbage.connectTo(port);
    garbage.socket.write("\x16\x03\x01 hello\r\n\r\n");
    QCOMPARE(answer(garbage), QByteArray("HTTP/1.1 400 Bad Request"));

    // One transfer at a time and one place in the queue here: a second receiver waits,
    // past the head time, while the first holds on (not yet long enough to count as
    // stalled); a third finds the queue full and is turned away at once.
    RawReceiver holder;
    holder.socket.setReadBufferSize(1024);
    holder.connectTo(port);
    holder.get(share.url.path(QUrl::FullyEncoded));
    QVERIFY(waitUntil([&] { return share.statuses.size() == 1; }));
    RawReceiver second;
    second.connectTo(port);
    second.get(share.url.path(QUrl::FullyEncoded));
    QVERIFY(waitUntil([&] { return share.statuses.size() == 2; }));
    RawReceiver third;
    third.connectTo(port);
    third.get(share.url.path(QUrl::FullyEncoded));
    QCOMPARE(answer(third), QByteArray("HTTP/1.1 503 Service Unavailable"));
    QCOMPARE(share.statuses, (QList<WifiSendStatus>{WifiSendStatus::sending, WifiSendStatus::sending,
                                                    WifiSendStatus::sending, WifiSendStatus::stopped}));
    QVERIFY(!share.logLine("wifi stopped Turned away with 503").isEmpty());
    QCOMPARE(second.socket.state(), QAbstractSocket::ConnectedState);
    QVERIFY(second.socket.readAll().isEmpty());
    share.share->stop();
    QCOMPARE(share.statuses.size(), 6);
    QCOMPARE(share.statuses.mid(4),
             (QList<WifiSendStatus>{WifiSendStatus::stopped, WifiSendStatus::stopped}));
  }

  // A room of slow receivers, each reading steadily through a small receive buffer, all
  // get the tale whole, however long the transfers take: past the head time, and past as
  // many slots as there are (the rest wait for one, never turned away). The tale is
  // larger than what the system's send queue holds, so a transfer lasts as long as its
  // receiver takes; to keep the test short each one reads slowly for a while, then fast.
  void slowRoomGetsTheWholeTale_data() {
    QTest::addColumn<int>("receivers");
    QTest::addColumn<int>("slotCount"); // 0: as many as the share has
    QTest::addColumn<int>("slowMs");
    QTest::newRow("sixteen at once") << 16 << 0 << 2000;
    QTest::newRow("three slots for nine") << 9 << 3 << 1200;
  }
  void slowRoomGetsTheWholeTale() {
    QFETCH(int, receivers);
    QFETCH(int, slotCount);
    QFETCH(int, slowMs);
    const QByteArray body = pattern(8 * 1024 * 1024 + 11);
    const QString path = writeFile(dir.filePath("room.nvq"), body);
    QVERIFY(!path.isEmpty());
    HttpLimits limits;
    // Shorter than a slow transfer, let alone a wait for a slot.
    limits.firstByteTime = std::chrono::milliseconds(1000);
    limits.headTime = std::chrono::milliseconds(1000);
    if (slotCount > 0)
      limits.maxActive = slotCount;
    Share share(limits);
    QVERIFY(share.start(path, "room.nvq"));
    std::vector<std::unique_ptr<PacedReceiver>> room;
    for (int i = 0; i < receivers; ++i) {
      room.push_back(std::make_unique<PacedReceiver>());
      // 300 to 400 KB/s, as phones differ.
      const qint64 pace = 300000 + 100000 * (i % 5) / 4;
      QVERIFY(room.back()->start(quint16(share.url.port()), share.url.path(QUrl::FullyEncoded).toLatin1(),
                                 &body, PacedReceiver::Pace{pace, 0, 0, slowMs}, 16 * 1024));
    }
    QVERIFY(waitUntil(
        [&] { return std::all_of(room.begin(), room.end(), [](const auto &r) { return r->ended(); }); },
        60000));
    for (const auto &r : room)
      QVERIFY2(r->whole(), qPrintable(QStringLiteral("status %1, %2 bytes after %3 s")
                                          .arg(r->status())
                                          .arg(r->bodyBytes())
                                          .arg(r->seconds())));
    QVERIFY(waitUntil([&] { return share.statuses.count(WifiSendStatus::sent) == receivers; }, 5000));
    QCOMPARE(share.statuses.count(WifiSendStatus::stopped), 0);
  }

  // A receiver that reads in bursts with pauses between them keeps its slot while another
  // waits for it: it moves, though the share's send queue stays full through each pause.
  // Once it has it all, the waiting one is served.
  void pausingReceiverKeepsItsSlot() {
    const qint64 size = 16 * 1024 * 1024;
    const QString path = dir.filePath("pausing.nvq");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
    file.close();
    const QByteArray body(size, '\0');
    HttpLimits limits;
    limits.maxActive = 1;
    // Stalled: fewer than 32 KiB taken in a second. The pausing one takes 64 KiB, then
    // rests a quarter of a second.
    limits.stallTime = std::chrono::milliseconds(1000);
    Share share(limits);
    QVERIFY(share.start(path, "pausing.nvq"));
    const QByteArray target = share.url.path(QUrl::FullyEncoded).toLatin1();
    PacedReceiver pausing;
    QVERIFY(pausing.start(quint16(share.url.port()), target, &body, PacedReceiver::Pace{0, 64 * 1024, 250},
                          16 * 1024));
    QVERIFY(waitUntil([&] { return pausing.bodyBytes() > 0; }));
    PacedReceiver waiting;
    QVERIFY(waiting.start(quint16(share.url.port()), target, &body, PacedReceiver::Pace{}, 256 * 1024));
    QVERIFY(waitUntil([&] { return share.statuses.count(WifiSendStatus::sending) == 2; }));
    // Three stall times with someone waiting.
    QVERIFY(!waitUntil([&] { return pausing.ended() || waiting.ended(); }, 3000));
    QVERIFY(pausing.bodyBytes() > 3 * 64 * 1024);
    QCOMPARE(waiting.bodyBytes(), 0);
    pausing.setPace(PacedReceiver::Pace{});
    QVERIFY(waitUntil([&] { return pausing.ended() && waiting.ended(); }, 30000));
    QVERIFY2(pausing.whole(), qPrintable(QString::number(pausing.bodyBytes())));
    QVERIFY2(waiting.whole(), qPrintable(QString::number(waiting.bodyBytes())));
    QVERIFY(waitUntil([&] { return share.statuses.count(WifiSendStatus::sent) == 2; }, 5000));
    QCOMPARE(share.statuses.count(WifiSendStatus::stopped), 0);
  }
};

QTEST_GUILESS_MAIN(TestWifiShare)
#include "test_wifi_share.moc"
