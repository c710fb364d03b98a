// The Wi-Fi share against real receivers on 127.0.0.1: curl and QNetworkAccessManager,
// two at once, a receiver that stops half-way, a slow one, a wrong path, stop during a
// transfer, and the request limits. Also the address choice over fake interface lists.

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
#include <functional>
#include <memory>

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
    QCOMPARE(share.statuses, (QList<WifiSendStatus>{WifiSendStatus::sending, WifiSendStatus::sending,
                                                    WifiSendStatus::sent, WifiSendStatus::sent}));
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

  void requestLimits() {
    const QString path = dir.filePath("limits.nvq");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(64LL * 1024 * 1024));
    file.close();
    HttpLimits limits;
    limits.headTime = std::chrono::milliseconds(200);
    limits.maxActive = 1;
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

    // One transfer at a time here: a second receiver is turned away while the first holds on.
    RawReceiver holder;
    holder.socket.setReadBufferSize(1024);
    holder.connectTo(port);
    holder.get(share.url.path(QUrl::FullyEncoded));
    QVERIFY(waitUntil([&] { return share.statuses.size() == 1; }));
    RawReceiver second;
    second.connectTo(port);
    second.get(share.url.path(QUrl::FullyEncoded));
    QCOMPARE(answer(second), QByteArray("HTTP/1.1 503 Service Unavailable"));
    QCOMPARE(share.statuses.size(), 1);
    share.share->stop();
    QCOMPARE(share.statuses.last(), WifiSendStatus::stopped);
  }
};

QTEST_GUILESS_MAIN(TestWifiShare)
#include "test_wifi_share.moc"
