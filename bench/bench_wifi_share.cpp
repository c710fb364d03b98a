// The Wi-Fi share sending a tale file to curl over loopback, beside a plain loopback TCP
// copy of the same file to the same curl (a blocking thread that writes a minimal HTTP
// head and then the file), measured in the same run; goal: at least 0.7 of the plain
// copy, with a peak RSS under 64 MiB.
//
// Default: a 256 MiB file, so the run stays short; "--full" sends 1 GiB.

#include "features/send/tale_links.h"
#include "features/send/tale_wifi_share.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr qint64 kMiB = 1024 * 1024;

long peakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Seconds curl needs to fetch url into /dev/null; the event loop keeps running meanwhile
// (the share answers on it). Negative on failure.
double curlSeconds(const QString &url) {
  QProcess curl;
  QElapsedTimer timer;
  timer.start();
  curl.start(QStringLiteral("curl"), {"-s", "-S", "--max-time", "300", "-o", "/dev/null", url});
  if (!curl.waitForStarted(10000))
    return -1;
  QDeadlineTimer deadline(310000);
  while (curl.state() != QProcess::NotRunning && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  if (curl.state() != QProcess::NotRunning) {
    curl.kill();
    curl.waitForFinished(5000);
    return -1;
  }
  const double s = double(timer.nsecsElapsed()) / 1e9;
  return curl.exitCode() == 0 ? s : -1;
}

// A plain copy: one blocking connection, a minimal HTTP head, then read() and write().
struct PlainServer {
  int listener = -1;
  quint16 port = 0;
  std::thread thread;

  PlainServer(const QString &path, qint64 size) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
      qFatal("plain server failed");
    port = ntohs(addr.sin_port);
    const QByteArray file = QFile::encodeName(path);
    thread = std::thread([this, file, size] {
      const int peer = ::accept(listener, nullptr, nullptr);
      if (peer < 0)
        return;
      char head[8192];
      QByteArray got;
      while (!got.contains("\r\n\r\n")) {
        const ssize_t n = ::read(peer, head, sizeof head);
        if (n <= 0)
          break;
        got.append(head, n);
      }
      const QByteArray answer =
          "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\nConnection: close\r\n\r\n";
      if (::write(peer, answer.constData(), size_t(answer.size())) < 0) {
        ::close(peer);
        return;
      }
      const int in = ::open(file.constData(), O_RDONLY);
      std::unique_ptr<char[]> buffer(new char[256 * 1024]);
      ssize_t n;
      while ((n = ::read(in, buffer.get(), 256 * 1024)) > 0) {
        for (ssize_t off = 0; off < n;) {
          const ssize_t w = ::write(peer, buffer.get() + off, size_t(n - off));
          if (w <= 0)
            break;
          off += w;
        }
      }
      ::close(in);
      ::close(peer);
    });
  }
  ~PlainServer() {
    thread.join();
    ::close(listener);
  }
};
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const bool full = app.arguments().contains(QStringLiteral("--full"));
  const qint64 size = (full ? 1024 : 256) * kMiB;
  QTemporaryDir tmp;
  const QString path = tmp.filePath("share.nvq");
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
      qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk(kMiB, '\x42');
    for (qint64 done = 0; done < size; done += kMiB)
      f.write(chunk);
  }

  double plain = 0;
  {
    PlainServer server(path, size);
    plain = curlSeconds(QStringLiteral("http://127.0.0.1:%1/x").arg(server.port));
  }

  TaleWifiShare::Options options;
  options.address = QHostAddress(QHostAddress::LocalHost);
  options.log = [](const QString &) {};
  TaleWifiShare share(options);
  const std::optional<QString> link = share.start(path, QStringLiteral("share.nvq"));
  const std::optional<QUrl> url = link ? wifiFileUri(*link) : std::nullopt;
  if (!url)
    qFatal("the share did not start");
  bool sent = false;
  share.onStatus = [&sent](WifiSendStatus status, const QString &) {
    sent = sent || status == WifiSendStatus::sent;
  };
  const double shared = curlSeconds(url->toString(QUrl::FullyEncoded));
  share.stop();

  const double mib = double(size) / double(kMiB);
  std::printf("file: %.0f MiB\n", mib);
  if (plain <= 0 || shared <= 0 || !sent) {
    std::printf("a transfer failed (plain %.3f s, share %.3f s, reported sent: %d)\n", plain, shared, sent);
    return 1;
  }
  std::printf("plain loopback copy: %8.1f MiB/s\n", mib / plain);
  std::printf("wifi share:          %8.1f MiB/s\n", mib / shared);
  std::printf("share / plain:       %8.2f (goal >= 0.70)\n", plain / shared);
  std::printf("peak RSS:            %8ld KiB (goal < 65536)\n", peakRssKiB());
  return 0;
}
