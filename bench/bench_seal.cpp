// Sealing and opening a tale file, file to file, beside Python's `cryptography` package
// doing the same AES-256-GCM work file to file (1 MiB chunks, a new output file, the tag
// appended or checked, the opened file renamed into place), timed in paired rounds
// (baseline, ours, baseline, ours...); each line gives the ratio's min / median / max and
// the baseline's name. Then what `openssl speed` measures for the cipher alone, and the
// peak memory.
//
// Default: a 256 MiB tale; "--small" uses 64 MiB. BENCH_ROUNDS sets the rounds (default 5,
// at least 5). Files go to a temporary folder that is deleted at the end.

#include "features/send/sealed_tale_file.h"
#include "shared/platform/file_system.h"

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

long peakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The baseline: the same layout ("NVQ1", nonce, ciphertext, tag) sealed and opened with
// the streaming AES-GCM of Python's `cryptography`; prints the seconds of the file work
// alone (the interpreter's start is not counted).
const char *kPythonBaseline = R"PY(
import os, sys, time
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
mode, src, dst, key, nonce = sys.argv[1], sys.argv[2], sys.argv[3], bytes.fromhex(sys.argv[4]), bytes.fromhex(sys.argv[5])
chunk = 1 << 20
start = time.perf_counter()
if mode == "seal":
    enc = Cipher(algorithms.AES(key), modes.GCM(nonce)).encryptor()
    with open(src, "rb") as i, open(dst, "xb") as o:
        o.write(b"NVQ1" + nonce)
        while True:
            block = i.read(chunk)
            if not block:
                break
            o.write(enc.update(block))
        o.write(enc.finalize() + enc.tag)
else:
    size = os.path.getsize(src)
    with open(src, "rb") as i:
        head = i.read(16)
        i.seek(size - 16)
        tag = i.read(16)
        i.seek(16)
        dec = Cipher(algorithms.AES(key), modes.GCM(head[4:16], tag)).decryptor()
        temp = dst + ".part"
        with open(temp, "xb") as o:
            left = size - 32
            while left > 0:
                block = i.read(min(chunk, left))
                left -= len(block)
                o.write(dec.update(block))
            dec.finalize()
        os.rename(temp, dst)
print(time.perf_counter() - start)
)PY";

// Seconds the baseline took, or a negative number when it cannot run here.
double python(const QString &mode, const QString &from, const QString &to, const QByteArray &key,
              const QByteArray &nonce) {
  QProcess p;
  p.start(QStringLiteral("python3"), {"-c", QString::fromLatin1(kPythonBaseline), mode, from, to,
                                      QString::fromLatin1(key.toHex()), QString::fromLatin1(nonce.toHex())});
  if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    p.kill();
    p.waitForFinished(5000);
    std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
    return -1;
  }
  return p.readAllStandardOutput().trimmed().toDouble();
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

struct Paired {
  QList<double> base, ours, ratio;
  void add(double b, double o) {
    base << b;
    ours << o;
    ratio << o / b;
  }
  static double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  void print(const char *what, double mib) const {
    const auto [lo, hi] = std::minmax_element(ratio.cbegin(), ratio.cend());
    std::printf(
        "%-6s ours %7.1f MiB/s, baseline Python cryptography AES-GCM file to file %7.1f MiB/s (medians)\n",
        what, mib / median(ours), mib / median(base));
    std::printf("       time ratio min / median / max %.2fx / %.2fx / %.2fx over %lld paired rounds; goal <= "
                "1.00x: %s\n",
                *lo, median(ratio), *hi, static_cast<long long>(ratio.size()),
                median(ratio) <= 1.0 ? "met" : "NOT met");
  }
};
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const bool small = app.arguments().contains(QStringLiteral("--small"));
  const qint64 size = (small ? 64 : 256) * kMiB;
  const int rounds = std::max(5, qEnvironmentVariableIntValue("BENCH_ROUNDS"));
  QTemporaryDir tmp;
  const QString plain = tmp.filePath("tale.nvq");
  const QString back = tmp.filePath("tale.plain");
  const QString pySealed = tmp.filePath("py.sealed");
  const QString pyBack = tmp.filePath("py.plain");
  writeTale(plain, size);
  const QByteArray key(32, '\x5a');
  const QByteArray nonce(12, '\x11');
  const double mib = double(size) / double(kMiB);

  // Warm the page cache and the interpreter's own caches once, untimed.
  if (python("seal", plain, pySealed, key, nonce) < 0) {
    std::printf("Python's cryptography package is not available: no baseline.\n");
    return 1;
  }
  QFile::remove(pySealed);

  Paired seal, open;
  QString sealed;
  for (int round = 0; round < rounds; ++round) {
    QFile::remove(pySealed);
    if (!sealed.isEmpty())
      QFile::remove(sealed);
    const double pySeal = python("seal", plain, pySealed, key, nonce);
    const double ourSeal = seconds([&] {
      // As a send makes it: a new file, written through the descriptor that made it.
      FileSystem::UniqueFile out(tmp.path(), QStringLiteral("tale.sealed-"), QStringLiteral(".tmp"));
      sealed = out.path();
      _sealInto(plain, out, key, nonce);
    });
    seal.add(pySeal, ourSeal);

    QFile::remove(pyBack);
    QFile::remove(back);
    const double pyOpen = python("open", pySealed, pyBack, key, nonce);
    const double ourOpen = seconds([&] {
      if (_openSync(sealed, back, key))
        qFatal("the sealed file did not open");
    });
    open.add(pyOpen, ourOpen);
  }
  std::printf("tale: %.0f MiB, %d rounds\n", mib, rounds);
  seal.print("seal", mib);
  open.print("open", mib);
  const double baseline = opensslSpeed();
  if (baseline > 0)
    std::printf("cipher alone (openssl speed, aes-256-gcm, 16 KiB blocks): %.1f MiB/s\n",
                baseline / double(kMiB));
  std::printf("peak RSS: %ld KiB\n", peakRssKiB());
  return 0;
}
