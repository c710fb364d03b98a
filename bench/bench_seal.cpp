// Throughput of sealing and opening a tale file, beside what `openssl speed` measures for
// AES-256-GCM on 16 KiB blocks on the same machine in the same run (goal: at least 0.7 of
// it, files included), and the peak memory.
//
// Default: a 64 MiB tale, so the run stays short; "--full" uses 200 MiB. Files go to a
// temporary folder that is deleted at the end.

#include "features/send/sealed_tale_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/resource.h>

namespace {
constexpr qint64 kMiB = 1024 * 1024;

void writeTale(const QString &path, qint64 size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly))
    qFatal("cannot write %s", qPrintable(path));
  QByteArray chunk(kMiB, Qt::Uninitialized);
  quint32 x = 12345;
  for (qint64 done = 0; done < size; done += kMiB) {
    for (int i = 0; i < chunk.size(); i += 4) {
      x = x * 1664525u + 1013904223u;
      memcpy(chunk.data() + i, &x, 4);
    }
    f.write(chunk.constData(), qMin(kMiB, size - done));
  }
}

double seconds(const std::function<void()> &fn) {
  QElapsedTimer t;
  t.start();
  fn();
  return double(t.nsecsElapsed()) / 1e9;
}

// The same file read and written through one 1 MiB buffer with no cipher: the floor that
// the file work alone sets on this machine.
void plainCopy(const QString &from, const QString &to) {
  QFile in(from);
  QFile out(to);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
    qFatal("cannot copy %s", qPrintable(from));
  QByteArray buffer(kMiB, Qt::Uninitialized);
  qint64 n;
  while ((n = in.read(buffer.data(), kMiB)) > 0)
    out.write(buffer.constData(), n);
}

long peakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Bytes per second of `openssl speed -evp aes-256-gcm -bytes 16384`, or 0 when it cannot
// be run. Its last line reads e.g. "AES-256-GCM  4812345.67k" (thousands of bytes per
// second).
double opensslSpeed() {
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"),
                {"speed", "-evp", "aes-256-gcm", "-bytes", "16384", "-seconds", "2"});
  if (!openssl.waitForFinished(60000)) {
    openssl.kill();
    openssl.waitForFinished(5000);
    return 0;
  }
  const QList<QByteArray> lines = openssl.readAllStandardOutput().trimmed().split('\n');
  if (lines.isEmpty())
    return 0;
  const QList<QByteArray> fields = lines.last().simplified().split(' ');
  QByteArray last = fields.isEmpty() ? QByteArray() : fields.last();
  if (!last.endsWith('k'))
    return 0;
  last.chop(1);
  return last.toDouble() * 1000.0;
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const bool full = app.arguments().contains(QStringLiteral("--full"));
  const qint64 size = (full ? 200 : 64) * kMiB;
  QTemporaryDir tmp;
  const QString plain = tmp.filePath("tale.nvq");
  const QString sealed = tmp.filePath("tale.sealed");
  const QString back = tmp.filePath("tale.plain");
  writeTale(plain, size);
  const QByteArray key(32, '\x5a');
  const QByteArray nonce(12, '\x11');

  // Best of three rounds: the page cache is warm after the first.
  double seal = 1e9;
  double open = 1e9;
  double copy = 1e9;
  for (int round = 0; round < 3; ++round) {
    copy = std::min(copy, seconds([&] { plainCopy(plain, tmp.filePath("copy")); }));
    seal = std::min(seal, seconds([&] { _sealSync(plain, sealed, key, nonce); }));
    open = std::min(open, seconds([&] {
                      if (_openSync(sealed, back, key))
                        qFatal("the sealed file did not open");
                    }));
  }
  const double baseline = opensslSpeed();
  const double mib = double(size) / double(kMiB);
  std::printf("tale: %.0f MiB\n", mib);
  std::printf("plain file copy: %8.1f MiB/s (no cipher)\n", mib / copy);
  std::printf("seal:            %8.1f MiB/s\n", mib / seal);
  std::printf("open:            %8.1f MiB/s\n", mib / open);
  if (baseline > 0) {
    const double base = baseline / double(kMiB);
    std::printf("openssl speed:   %8.1f MiB/s (aes-256-gcm, 16 KiB blocks)\n", base);
    std::printf("seal / openssl:  %8.2f (goal >= 0.70)\n", mib / seal / base);
    std::printf("open / openssl:  %8.2f (goal >= 0.70)\n", mib / open / base);
  } else {
    std::printf("openssl speed:   not available\n");
  }
  std::printf("peak RSS:        %8ld KiB\n", peakRssKiB());
  return 0;
}
