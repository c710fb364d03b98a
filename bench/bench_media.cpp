// Adding a video to a tale (the host's transcode, the cleaning from file to file, and the
// hand-over of the prepared file into a pending folder) beside the host's transcode alone,
// in paired rounds; the process's peak memory; and cleaning a 20 MB JPEG file beside a
// plain copy of the same file.
//   bench_media [seconds of video, default 10; 600 for ten minutes] [rounds, default 3]
// The memory of the cleaning and the pending write is measured in a child process of
// its own (this program again, with --clean or --clean-whole), so that the transcoder's
// memory does not hide it.

#include "features/creator/media_clean.h"
#include "host/media/video_transcoder.h"
#include "shared/platform/file_system.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

bool runFfmpeg(const QStringList &args, int timeoutMs) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + args);
  if (!p.waitForStarted(10000))
    return false;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(5000);
    return false;
  }
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double peakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0; // kilobytes on Linux
}

QByteArray readAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// A photo-like JPEG of about 20 MB: a gradient under fine noise, at high quality.
QByteArray bigJpeg() {
  QImage image(6000, 4000, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int n = int(random.bounded(64));
      line[x] = qRgb((x / 24 + n) & 0xFF, (y / 16 + n) & 0xFF, ((x + y) / 40 + n) & 0xFF);
    }
  }
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(93);
  writer.write(image);
  // Camera-style metadata in front of the picture.
  QByteArray exif("\xFF\xE1\x00\x20"
                  "Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0",
                  34);
  return out.left(2) + exif + out.mid(2);
}

// The child: cleans `in` into a new file and moves it into `folder`, from file to file
// or (--clean-whole, for comparison) with the whole video in memory.
int cleanChild(bool whole, const QString &in, const QString &folder) {
  const QString prepared = FileSystem::createUniqueFile(folder, "nvq_prepared-", ".video");
  if (whole) {
    const auto cleaned = cleanForTale(readAll(in));
    if (!cleaned || !writeAll(prepared, cleaned->bytes))
      return 1;
  } else if (!cleanVideoFile(in, prepared)) {
    return 1;
  }
  FileSystem::commitReplacing(prepared, QDir(folder).filePath("assets-p1.mp4"));
  // The high-water mark of this process's own memory: unlike the usage figure, it is not
  // carried over from the parent that started it.
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return 1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      std::printf("peak %.1f\n", line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0);

  return 0;
}

// Peak memory of one child run, in MiB, or -1.
double childPeakMiB(const QString &mode, const QString &in, const QString &folder) {
  QProcess p;
  p.start(QCoreApplication::applicationFilePath(), {mode, in, folder});
  if (!p.waitForFinished(600000)) {
    p.kill();
    p.waitForFinished(5000);
    return -1;
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return -1;
  // The child's own figure: this process's children include the ffmpeg program.
  const QByteArray out = p.readAllStandardOutput().trimmed();
  if (!out.startsWith("peak "))
    return -1;
  return out.mid(5).toDouble();
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc == 4 && (qstrcmp(argv[1], "--clean") == 0 || qstrcmp(argv[1], "--clean-whole") == 0))
    return cleanChild(qstrcmp(argv[1], "--clean-whole") == 0, QString::fromLocal8Bit(argv[2]),
                      QString::fromLocal8Bit(argv[3]));
  QStandardPaths::setTestModeEnabled(true);
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
  QTemporaryDir dir;
  if (!dir.isValid())
    return 1;

  // ---- adding a video ----
  const QString source = dir.filePath("source.mp4");
  std::printf("making a %d s 1920x1080 30 fps clip with sound...\n", seconds);
  if (!runFfmpeg(
          {"-f",        "lavfi",
           "-i",        QStringLiteral("testsrc=size=1920x1080:rate=30:duration=%1").arg(seconds),
           "-f",        "lavfi",
           "-i",        QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds),
           "-ac",       "2",
           "-c:v",      "libx264",
           "-preset",   "ultrafast",
           "-pix_fmt",  "yuv420p",
           "-c:a",      "aac",
           "-shortest", source},
          3600 * 1000)) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }
  const QString pending = dir.filePath("tale.pending");
  QDir().mkpath(pending);
  const double peakBefore = peakMiB();
  std::vector<double> ratios, alone, adding;
  // The host's transcode alone.
  const auto transcodeAlone = [&]() -> double {
    QElapsedTimer t;
    t.start();
    QString output;
    if (!media::prepareVideo(source, output))
      return -1;
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    QFile::remove(output);
    return seconds;
  };
  // Adding: the transcode, the cleaning from file to file, and the pending write, which
  // takes the prepared file (flushed, then renamed into place).
  const QString transcoded = dir.filePath("transcoded.mp4");
  const auto addVideo = [&]() -> double {
    QElapsedTimer t;
    t.start();
    QString output;
    if (!media::prepareVideo(source, output))
      return -1;
    const QString prepared = FileSystem::createUniqueFile(dir.path(), "nvq_prepared-", ".video");
    const auto extension = cleanVideoFile(output, prepared);
    if (!extension)
      return -1;
    const QString target = QDir(pending).filePath("assets-p1" + *extension);
    FileSystem::commitReplacing(prepared, target);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    QFile::remove(target);
    QFile::remove(transcoded);
    QFile::rename(output, transcoded); // kept for the memory runs below
    return seconds;
  };
  for (int round = 1; round <= rounds; ++round) {
    // The order alternates, so that load that comes and goes hits both alike.
    double transcodeOnly, whole;
    if (round % 2) {
      transcodeOnly = transcodeAlone();
      whole = addVideo();
    } else {
      whole = addVideo();
      transcodeOnly = transcodeAlone();
    }
    if (transcodeOnly < 0 || whole < 0)
      return 1;
    std::printf("round %d: transcode alone %.2f s, adding %.2f s, ratio %.3f\n", round, transcodeOnly, whole,
                whole / transcodeOnly);
    alone.push_back(transcodeOnly);
    adding.push_back(whole);
    ratios.push_back(whole / transcodeOnly);
  }
  std::printf("\nvideo: transcode alone %.2f s, adding %.2f s; median of paired ratios %.3f (goal <= 1.1)\n",
              median(alone), median(adding), median(ratios));
  std::printf(
      "peak RSS of this process, host transcoder included: %.0f MiB (%.0f MiB before the video rounds)\n",
      peakMiB(), peakBefore);
  std::printf("transcoded file: %.1f MB\n", double(QFileInfo(transcoded).size()) / 1e6);
  const double streamed = childPeakMiB("--clean", transcoded, pending);
  std::printf("peak RSS of cleaning + pending write, file to file: %.0f MiB (goal < 256)\n", streamed);
  const double whole = childPeakMiB("--clean-whole", transcoded, pending);
  std::printf("peak RSS of the same with the whole video in memory: %.0f MiB\n\n", whole);

  // ---- cleaning a 20 MB JPEG beside a plain copy ----
  const QString jpegPath = dir.filePath("photo.jpg");
  if (!writeAll(jpegPath, bigJpeg()))
    return 1;
  std::printf("JPEG of %.1f MB\n", double(QFileInfo(jpegPath).size()) / 1e6);
  std::vector<double> jpegRatios, copyMs, cleanMs;
  for (int round = 1; round <= 7; ++round) {
    QElapsedTimer t;
    t.start();
    if (!writeAll(dir.filePath("copy.jpg"), readAll(jpegPath)))
      return 1;
    const double copy = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    const QByteArray bytes = readAll(jpegPath);
    const auto cleaned = cleanForTale(bytes, readMediaKeep(bytes));
    if (!cleaned || !writeAll(dir.filePath("clean.jpg"), cleaned->bytes))
      return 1;
    const double clean = double(t.nsecsElapsed()) / 1e6;
    copyMs.push_back(copy);
    cleanMs.push_back(clean);
    jpegRatios.push_back(clean / copy);
  }
  std::printf(
      "JPEG: plain copy %.1f ms, read + clean + write %.1f ms; median of paired ratios %.2f (goal <= 2)\n\n",
      median(copyMs), median(cleanMs), median(jpegRatios));

  return 0;
}
