// The Wi-Fi share sending a tale file to curl over loopback, beside a plain loopback TCP
// copy of the same file to the same curl (a blocking thread that writes a minimal HTTP
// head and then the file), in paired rounds (plain, share, plain, share...) in the same
// run; goal: at least 0.7 of the plain copy, with a peak RSS under 64 MiB.
//
//   bench_wifi_share [--full] [--rounds N] [--flood [seconds]] [--crowd [N]] [--receive]
//                    [--size MiB]
//
// Default: a 256 MiB file and 5 rounds; "--full" sends 1 GiB. "--flood" keeps 200
// connections that never send a whole head open from 127.0.0.2 (each one cut comes back
// at once) for 30 seconds, while curl fetches the tale 10 times in a row, and counts the
// whole ones. "--crowd" is a room: 30 receivers (or N) at once, each reading 16 KiB at a
// time at 300 to 400 KB/s through a 16 KiB receive buffer, fetch a 24 MiB tale (or
// "--size" MiB); it prints how many got it whole (200, identical bytes) and how long the
// slowest took. "--receive" is the other side: the app's own download takes a 1 GiB tale
// (or "--size" MiB) from the share at full loopback speed while its thread is busy 100 ms
// in every 150 ms, as a UI thread may be; it prints the time and how much the resident
// memory grew (goal: at most 256 MiB).

#include "../tests/app/send/paced_receiver.h"
#include "../tests/support/resident_memory.h"
#include "features/reader/wifi_receiver.h"
#include "features/send/tale_links.h"
#include "features/send/tale_wifi_share.h"
#include "shared/net/http_download.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr qint64 kMiB = 1024 * 1024;

long peakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

struct CurlResult {
  double seconds = -1; // negative on failure
  qint64 bytes = 0;
  int status = 0;
};

// Runs curls on url at once into /dev/null; the event loop keeps running meanwhile (the
// share answers on it).
std::vector<CurlResult> curlAll(const QString &url, int count) {
  std::vector<std::unique_ptr<QProcess>> curls;
  std::vector<CurlResult> results(static_cast<size_t>(count), CurlResult{});
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < count; ++i) {
    curls.push_back(std::make_unique<QProcess>());
    curls.back()->start(QStringLiteral("curl"), {"-s", "-S", "--max-time", "300", "-o", "/dev/null", "-w",
                                                 "%{http_code} %{size_download}", url});
    if (!curls.back()->waitForStarted(10000))
      return results;
  }
  QDeadlineTimer deadline(310000);
  std::vector<bool> done(static_cast<size_t>(count), false);
  for (;;) {
    bool all = true;
    for (int i = 0; i < count; ++i) {
      if (done[size_t(i)])
        continue;
      if (curls[size_t(i)]->state() == QProcess::NotRunning) {
        done[size_t(i)] = true;
        const QList<QByteArray> out = curls[size_t(i)]->readAllStandardOutput().split(' ');
        CurlResult &r = results[size_t(i)];
        r.status = out.value(0).toInt();
        r.bytes = out.value(1).toLongLong();
        r.seconds = curls[size_t(i)]->exitCode() == 0 ? double(timer.nsecsElapsed()) / 1e9 : -1;
      } else {
        all = false;
      }
    }
    if (all || deadline.hasExpired())
      break;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  for (auto &curl : curls)
    if (curl->state() != QProcess::NotRunning) {
      curl->kill();
      curl->waitForFinished(5000);
    }
  return results;
}

// The share sends a sparse file of size bytes from a thread of its own, as another machine
// would; the app's download takes it into tmp, its thread free or busy 100 ms in every
// 150 ms.
int receiveOnce(const QTemporaryDir &tmp, qint64 size, bool busyThread) {
  const QString path = tmp.filePath("big.nvq");
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
    qFatal("cannot write %s", qPrintable(path));
  f.close();
  std::promise<std::optional<QUrl>> started;
  std::atomic<bool> stop{false};
  std::unique_ptr<QThread> sender(QThread::create([&] {
    TaleWifiShare::Options options;
    options.address = QHostAddress(QHostAddress::LocalHost);
    options.log = [](const QString &) {};
    TaleWifiShare share(options);
    const std::optional<QString> link = share.start(path, QStringLiteral("big.nvq"));
    started.set_value(link ? wifiFileUri(*link) : std::nullopt);
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      if (stop)
        loop.quit();
    });
    check.start(50);
    loop.exec();
    share.stop();
  }));
  sender->start();
  const std::optional<QUrl> url = started.get_future().get();
  if (!url)
    qFatal("the share did not start");
  const QString got = tmp.filePath("got.nvq");
  const qint64 before = residentBytes();
  qint64 peak = before;
  QTimer sample;
  QObject::connect(&sample, &QTimer::timeout, [&] { peak = std::max(peak, residentBytes()); });
  sample.start(10);
  QTimer busy;
  QObject::connect(&busy, &QTimer::timeout, [] {
    QElapsedTimer spin;
    spin.start();
    while (spin.elapsed() < 100) {
    }
  });
  if (busyThread)
    busy.start(150);
  bool done = false;
  qint64 bytes = 0;
  QString failure;
  QElapsedTimer timer;
  timer.start();
  auto receive = [&]() -> QCoro::Task<> {
    try {
      auto downloading = httpDownload(*url, got, wifiReceiveLimits());
      bytes = (co_await std::move(downloading)).bytes;
    } catch (const std::exception &e) {
      failure = QString::fromUtf8(e.what());
    }
    done = true;
  };
  QCoro::Task<> running = receive();
  while (!done)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  const double seconds = double(timer.nsecsElapsed()) / 1e9;
  busy.stop();
  sample.stop();
  stop = true;
  sender->wait();
  QFile::remove(got);
  if (!failure.isEmpty()) {
    std::printf("the download failed: %s\n", qPrintable(failure));
    return 1;
  }
  std::printf("received %lld MiB from the share in %.1f s (%.0f MiB/s), the thread %s\n",
              static_cast<long long>(bytes / kMiB), seconds, double(bytes) / double(kMiB) / seconds,
              busyThread ? "busy 100 ms in every 150 ms" : "free");
  std::printf("resident memory: %lld MiB before, %lld MiB at most (+%lld MiB; goal at most +256)\n",
              static_cast<long long>(before / kMiB), static_cast<long long>(peak / kMiB),
              static_cast<long long>((peak - before) / kMiB));
  return bytes == size && peak - before <= 256 * kMiB ? 0 : 1;
}

int receiveBench(const QTemporaryDir &tmp, qint64 size) {
  const int free = receiveOnce(tmp, size, false);
  return receiveOnce(tmp, size, true) | free;
}

double curlSeconds(const QString &url) {
  return curlAll(url, 1).front().seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Connections that never send a whole head, from 127.0.0.2, on a thread of their own as
// another machine would be: half send nothing, half one byte; each one the server cuts is
// opened again at once.
struct HalfOpenFlood {
  std::atomic<bool> stop{false};
  std::atomic<long> reconnects{0};
  std::thread thread;

  HalfOpenFlood(quint16 port, int count) {
    thread = std::thread([this, port, count] {
      std::vector<int> fds(static_cast<size_t>(count), -1);
      const auto open = [port](int i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000002);
        ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
        if (i % 2 == 1) {
          pollfd p{fd, POLLOUT, 0};
          if (::poll(&p, 1, 1000) > 0)
            (void)::send(fd, "G", 1, MSG_NOSIGNAL);
        }
        return fd;
      };
      for (int i = 0; i < count; ++i)
        fds[size_t(i)] = open(i);
      std::vector<pollfd> polls(static_cast<size_t>(count));
      while (!stop) {
        for (int i = 0; i < count; ++i)
          polls[size_t(i)] = pollfd{fds[size_t(i)], POLLIN, 0};
        if (::poll(polls.data(), polls.size(), 100) <= 0)
          continue;
        for (int i = 0; i < count; ++i) {
          if (!(polls[size_t(i)].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
          char sink[256];
          if (::recv(fds[size_t(i)], sink, sizeof sink, MSG_DONTWAIT) > 0)
            continue;
          ::close(fds[size_t(i)]);
          fds[size_t(i)] = open(i);
          ++reconnects;
        }
      }
      for (const int fd : fds)
        ::close(fd);
    });
  }
  ~HalfOpenFlood() {
    stop = true;
    thread.join();
  }
};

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
  const QStringList args = app.arguments();
  const bool full = args.contains(QStringLiteral("--full"));
  const int roundsAt = int(args.indexOf(QStringLiteral("--rounds")));
  const int rounds = roundsAt > 0 ? std::max(1, args.value(roundsAt + 1).toInt()) : 5;
  const int floodAt = int(args.indexOf(QStringLiteral("--flood")));
  const int crowdAt = int(args.indexOf(QStringLiteral("--crowd")));
  const bool crowd = crowdAt > 0;
  const int sizeAt = int(args.indexOf(QStringLiteral("--size")));
  QTemporaryDir tmp;

  if (args.contains(QStringLiteral("--receive")))
    return receiveBench(tmp, (sizeAt > 0 ? std::max(1, args.value(sizeAt + 1).toInt()) : 1024) * kMiB);

  if (floodAt > 0 || crowd) {
    const qint64 size =
        crowd ? (sizeAt > 0 ? std::max(1, args.value(sizeAt + 1).toInt()) : 24) * kMiB : 4 * kMiB;
    const QString path = tmp.filePath("tale.nvq");
    // Bytes that differ along the file, so a receiver can tell a misplaced piece.
    QByteArray body(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
      body[i] = char((i * 7 + i / 1021) & 0xFF);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(body) != size)
      qFatal("cannot write %s", qPrintable(path));
    f.close();
    TaleWifiShare::Options options;
    options.address = QHostAddress(QHostAddress::LocalHost);
    options.log = [](const QString &) {};
    TaleWifiShare share(options);
    const std::optional<QString> link = share.start(path, QStringLiteral("tale.nvq"));
    const std::optional<QUrl> url = link ? wifiFileUri(*link) : std::nullopt;
    if (!url)
      qFatal("the share did not start");
    const QString address = url->toString(QUrl::FullyEncoded);
    if (crowd) {
      const int count =
          std::max(1, args.value(crowdAt + 1).toInt() > 0 ? args.value(crowdAt + 1).toInt() : 30);
      const QByteArray target = url->path(QUrl::FullyEncoded).toLatin1();
      std::vector<std::unique_ptr<PacedReceiver>> room;
      for (int i = 0; i < count; ++i) {
        room.push_back(std::make_unique<PacedReceiver>());
        const qint64 pace = 300000 + 100000 * i / std::max(1, count - 1);
        if (!room.back()->start(quint16(url->port()), target, &body, PacedReceiver::Pace{pace, 0, 0, 0},
                                16 * 1024))
          qFatal("a receiver could not connect");
      }
      // At 300 KB/s the tale takes size / 300 KB; twice that, and a minute more.
      QDeadlineTimer deadline(qint64(double(size) / 300000.0 * 2000) + 60000);
      while (!std::all_of(room.begin(), room.end(), [](const auto &r) { return r->ended(); }) &&
             !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
      long whole = 0;
      int refused = 0;
      double slowest = 0;
      double fastest = 1e9;
      for (const auto &r : room) {
        whole += r->whole() ? 1 : 0;
        refused += r->status() == 503 ? 1 : 0;
        if (r->ended()) {
          slowest = std::max(slowest, r->seconds());
          fastest = std::min(fastest, r->seconds());
        }
      }
      const long unfinished =
          std::count_if(room.begin(), room.end(), [](const auto &r) { return !r->ended(); });
      std::printf(
          "%d paced receivers at once (300-400 KB/s, 16 KiB reads, 16 KiB receive buffer), %lld MiB tale:\n",
          count, static_cast<long long>(size / kMiB));
      std::printf(
          "whole (200, identical bytes): %ld of %d (goal %d of %d); turned away: %d; unfinished: %ld\n",
          whole, count, count, count, refused, unfinished);
      std::printf("fastest %.1f s, slowest %.1f s (the tale at 300 KB/s: %.1f s)\n", fastest, slowest,
                  double(size) / 300000.0);
      std::printf("peak RSS: %ld KiB\n", peakRssKiB());
      return whole == count ? 0 : 1;
    }
    const int seconds =
        std::max(1, args.value(floodAt + 1).toInt() > 0 ? args.value(floodAt + 1).toInt() : 30);
    HalfOpenFlood flood(quint16(url->port()), 200);
    QElapsedTimer timer;
    timer.start();
    int whole = 0;
    int tries = 0;
    std::vector<double> times;
    // Ten receivers spread over the attack.
    for (int i = 0; i < 10; ++i) {
      const qint64 at = qint64(seconds) * 1000 * i / 10;
      while (timer.elapsed() < at)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
      const CurlResult r = curlAll(address, 1).front();
      ++tries;
      if (r.status == 200 && r.bytes == size) {
        ++whole;
        times.push_back(r.seconds);
      }
    }
    while (timer.elapsed() < qint64(seconds) * 1000)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    const long cut = flood.reconnects;
    std::printf("200 half-open connections from one address for %d s (%ld cut and opened again):\n", seconds,
                cut);
    std::printf("receivers with the whole 4 MiB tale: %d of %d (goal 10 of 10); median %.3f s, max %.3f s\n",
                whole, tries, median(times),
                times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()));
    return whole == tries ? 0 : 1;
  }

  const qint64 size = (full ? 1024 : 256) * kMiB;
  const QString path = tmp.filePath("share.nvq");
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
      qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk(kMiB, '\x42');
    for (qint64 done = 0; done < size; done += kMiB)
      f.write(chunk);
  }

  TaleWifiShare::Options options;
  options.address = QHostAddress(QHostAddress::LocalHost);
  options.log = [](const QString &) {};
  TaleWifiShare share(options);
  const std::optional<QString> link = share.start(path, QStringLiteral("share.nvq"));
  const std::optional<QUrl> url = link ? wifiFileUri(*link) : std::nullopt;
  if (!url)
    qFatal("the share did not start");
  int sent = 0;
  share.onStatus = [&sent](WifiSendStatus status, const QString &) {
    sent += status == WifiSendStatus::sent ? 1 : 0;
  };

  // Paired rounds: the baseline and the share alternate, so a busy moment tilts both.
  std::vector<double> plains;
  std::vector<double> shares;
  for (int round = 0; round < rounds; ++round) {
    double plain = 0;
    {
      PlainServer server(path, size);
      plain = curlSeconds(QStringLiteral("http://127.0.0.1:%1/x").arg(server.port));
    }
    const double shared = curlSeconds(url->toString(QUrl::FullyEncoded));
    if (plain <= 0 || shared <= 0) {
      std::printf("a transfer failed in round %d (plain %.3f s, share %.3f s)\n", round + 1, plain, shared);
      return 1;
    }
    plains.push_back(plain);
    shares.push_back(shared);
  }
  share.stop();
  if (sent != rounds) {
    std::printf("the share reported %d of %d transfers sent\n", sent, rounds);
    return 1;
  }

  const double mib = double(size) / double(kMiB);
  const auto rates = [mib](const std::vector<double> &seconds) {
    std::vector<double> r;
    for (const double s : seconds)
      r.push_back(mib / s);
    std::sort(r.begin(), r.end());
    return r;
  };
  const std::vector<double> plainRates = rates(plains);
  const std::vector<double> shareRates = rates(shares);
  std::printf("file: %.0f MiB, %d paired rounds (MiB/s: min / median / max)\n", mib, rounds);
  std::printf("plain loopback copy: %8.1f / %8.1f / %8.1f\n", plainRates.front(), median(plainRates),
              plainRates.back());
  std::printf("wifi share:          %8.1f / %8.1f / %8.1f\n", shareRates.front(), median(shareRates),
              shareRates.back());
  std::vector<double> ratios;
  for (size_t i = 0; i < plains.size(); ++i)
    ratios.push_back(plains[i] / shares[i]);
  std::sort(ratios.begin(), ratios.end());
  std::printf("share / plain loopback copy, per round: %.2f / %.2f / %.2f (goal >= 0.70)\n", ratios.front(),
              median(ratios), ratios.back());
  std::printf("peak RSS:            %8ld KiB (goal < 65536)\n", peakRssKiB());
  return 0;
}
