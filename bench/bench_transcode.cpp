// Transcodes two 10-second 1080p clips with sound, a synthetic test picture and a
// camera-like one (fine noise that changes in every frame, as a phone's sensor gives),
// beside the ffmpeg program doing the same conversion with the same encoder settings.
// Runs alternate between the two (A B A B ...) so that other load on the machine hits
// both alike; the ratio is our time over the ffmpeg program's, per pair.
//   bench_transcode [rounds, default 5]

#include "host/media/video_transcoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {
constexpr int kSeconds = 10;
const char *const kBaseline = "the ffmpeg program";

bool runFfmpeg(const QStringList &args) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + args);
  if (!p.waitForStarted(10000))
    return false;
  if (!p.waitForFinished(1800000)) {
    p.kill();
    p.waitForFinished(5000);
    return false;
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
    return false;
  }
  return true;
}

struct Spread {
  double min, median, max;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

// Our encoder's settings on the ffmpeg program's command line: libx264 with its default
// preset at an average of 4,000,000 bit/s, 4:2:0, at most 4 threads and a 20-frame
// look-ahead; the native AAC encoder at 128 kbit/s (16,000 bytes/s).
QStringList cliArgs(const QString &source, const QString &output) {
  const unsigned threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
  return {"-i",
          source,
          "-c:v",
          "libx264",
          "-b:v",
          "4000000",
          "-pix_fmt",
          "yuv420p",
          "-threads",
          QString::number(threads),
          "-rc-lookahead",
          "20",
          "-c:a",
          "aac",
          "-b:a",
          "128000",
          output};
}

// Seconds of our transcode, or -1.
double ours(const QString &source) {
  QElapsedTimer t;
  t.start();
  QString output;
  if (!media::prepareVideo(source, output))
    return -1;
  const double seconds = double(t.nsecsElapsed()) / 1e9;
  QFile::remove(output);
  return seconds;
}

double theirs(const QString &source, const QString &output) {
  QElapsedTimer t;
  t.start();
  if (!runFfmpeg(cliArgs(source, output)))
    return -1;
  const double seconds = double(t.nsecsElapsed()) / 1e9;
  QFile::remove(output);
  return seconds;
}

bool compare(const char *name, const QString &source, const QString &scratch, int rounds) {
  std::printf("\n%s clip; baseline: %s %s\n", name, kBaseline,
              qPrintable(cliArgs(source, scratch).join(' ')));
  std::vector<double> a, b, ratios;
  for (int round = 1; round <= rounds; ++round) {
    double o, c;
    if (round % 2) {
      o = ours(source);
      c = theirs(source, scratch);
    } else {
      c = theirs(source, scratch);
      o = ours(source);
    }
    if (o < 0 || c < 0) {
      std::fprintf(stderr, "a transcode failed\n");
      return false;
    }
    a.push_back(o);
    b.push_back(c);
    ratios.push_back(o / c);
    std::printf("  round %d: ours %.2f s, %s %.2f s, ratio %.3f\n", round, o, kBaseline, c, o / c);
  }
  const Spread r = spread(ratios), sa = spread(a), sb = spread(b);
  std::printf("  ours %.2f/%.2f/%.2f s, %s %.2f/%.2f/%.2f s (min/median/max)\n", sa.min, sa.median, sa.max,
              kBaseline, sb.min, sb.median, sb.max);
  std::printf("  %s: time ratio vs %s min %.3f / median %.3f / max %.3f (goal <= 1.05)\n", name, kBaseline,
              r.min, r.median, r.max);
  return true;
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStandardPaths::setTestModeEnabled(true); // our output goes to a test folder
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  QTemporaryDir dir;
  if (!dir.isValid())
    return 1;
  const QString duration = QString::number(kSeconds);
  const QString synthetic = dir.filePath("synthetic.mp4"), camera = dir.filePath("camera.mp4");
  std::printf("making two %d s 1920x1080 30 fps clips with 48 kHz stereo sound...\n", kSeconds);
  const QStringList sound = {
      "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + duration, "-ac", "2"};
  if (!runFfmpeg(QStringList{"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=30:duration=" + duration} +
                 sound +
                 QStringList{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                             "-shortest", synthetic}) ||
      // Moving detail under sensor-like noise that differs in every frame, kept by a
      // high-quality encode, as a phone's clip arrives.
      !runFfmpeg(QStringList{"-f", "lavfi", "-i",
                             "testsrc2=size=1920x1080:rate=30:duration=" + duration +
                                 ",noise=c0s=14:c1s=6:c2s=6:allf=t+u"} +
                 sound +
                 QStringList{"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p",
                             "-c:a", "aac", "-shortest", camera})) {
    std::fprintf(stderr, "ffmpeg could not make the clips\n");
    return 1;
  }
  const QString scratch = dir.filePath("cli.mp4");
  if (!compare("synthetic", synthetic, scratch, rounds) || !compare("camera-like", camera, scratch, rounds))
    return 1;
  return 0;
}
