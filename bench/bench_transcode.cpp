// Transcodes two 10-second 1080p clips with sound, a synthetic test picture and a
// camera-like one (fine noise that changes in every frame, as a phone's sensor gives),
// beside the ffmpeg program doing the same conversion with the same encoder settings.
// Runs alternate between the two (A B A B ...) so that other load on the machine hits
// both alike; the ratio is our time over the ffmpeg program's, per pair.
//   bench_transcode [rounds, default 5]

#include "host/media/video_transcoder.h"
#include "video_clips.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {
using namespace bench_video;
constexpr int kSeconds = 10;
const char *const kBaseline = kFfmpegName;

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
  if (!runFfmpeg(ffmpegTranscodeArgs(source, output), 1800000))
    return -1;
  const double seconds = double(t.nsecsElapsed()) / 1e9;
  QFile::remove(output);
  return seconds;
}

bool compare(const char *name, const QString &source, const QString &scratch, int rounds) {
  std::printf("\n%s clip; baseline: %s %s\n", name, kBaseline,
              qPrintable(ffmpegTranscodeArgs(source, scratch).join(' ')));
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
  const QString synthetic = dir.filePath("synthetic.mp4"), camera = dir.filePath("camera.mp4");
  std::printf("making two %d s 1920x1080 30 fps clips with 48 kHz stereo sound...\n", kSeconds);
  if (!makeSyntheticClip(synthetic, kSeconds, QStringLiteral("veryfast")) ||
      !makeCameraLikeClip(camera, kSeconds)) {
    std::fprintf(stderr, "ffmpeg could not make the clips\n");
    return 1;
  }
  const QString scratch = dir.filePath("cli.mp4");
  if (!compare("synthetic", synthetic, scratch, rounds) || !compare("camera-like", camera, scratch, rounds))
    return 1;
  return 0;
}
