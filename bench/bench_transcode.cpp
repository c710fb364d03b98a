// Transcodes a 10-second 1080p clip with sound and prints frames per second, next to the
// ffmpeg program doing the same conversion with the same encoder settings in this run.
// Runs alternate between the two so that other load on the machine hits both alike.

#include "host/media/video_transcoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {
constexpr int kFrames = 300; // 10 s at 30 frames per second
constexpr int kRounds = 3;

bool runFfmpeg(const QStringList &args) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + args);
  if (!p.waitForStarted(10000))
    return false;
  if (!p.waitForFinished(600000)) {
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

// CPU seconds used so far by this process or by its finished children.
double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStandardPaths::setTestModeEnabled(true); // our output goes to a test folder
  QTemporaryDir dir;
  if (!dir.isValid())
    return 1;
  const QString source = dir.filePath("source.mp4");
  std::printf("making a 10 s 1920x1080 30 fps clip with 48 kHz stereo sound...\n");
  if (!runFfmpeg({"-f",      "lavfi",    "-i",        "testsrc=size=1920x1080:rate=30:duration=10",
                  "-f",      "lavfi",    "-i",        "sine=frequency=440:sample_rate=48000:duration=10",
                  "-ac",     "2",        "-c:v",      "libx264",
                  "-preset", "veryfast", "-pix_fmt",  "yuv420p",
                  "-c:a",    "aac",      "-shortest", source})) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }

  // Same encoders and settings as ours: libx264 with its default preset at an average of
  // 4,000,000 bit/s, 4:2:0; the native AAC encoder at 128 kbit/s (16,000 bytes/s).
  const QStringList cliArgs = {"-i",
                               source,
                               "-c:v",
                               "libx264",
                               "-b:v",
                               "4000000",
                               "-pix_fmt",
                               "yuv420p",
                               "-c:a",
                               "aac",
                               "-b:a",
                               "128000",
                               dir.filePath("cli.mp4")};
  std::printf("ffmpeg %s\n\n", qPrintable(cliArgs.join(' ')));

  std::vector<double> ours, cli;
  for (int round = 1; round <= kRounds; ++round) {
    QElapsedTimer t;
    double cpu = cpuSeconds(RUSAGE_SELF);
    t.start();
    QString output;
    if (!media::prepareVideo(source, output)) {
      std::fprintf(stderr, "our transcode failed\n");
      return 1;
    }
    const double oursFps = kFrames / (t.nsecsElapsed() / 1e9);
    const double oursCpu = cpuSeconds(RUSAGE_SELF) - cpu;
    QFile::remove(output);

    cpu = cpuSeconds(RUSAGE_CHILDREN);
    t.restart();
    if (!runFfmpeg(cliArgs)) {
      std::fprintf(stderr, "the ffmpeg program failed\n");
      return 1;
    }
    const double cliFps = kFrames / (t.nsecsElapsed() / 1e9);
    const double cliCpu = cpuSeconds(RUSAGE_CHILDREN) - cpu;
    ours.push_back(oursFps);
    cli.push_back(cliFps);
    std::printf("round %d: ours %.1f fps (%.1f s CPU), ffmpeg %.1f fps (%.1f s CPU), ratio %.2f\n", round,
                oursFps, oursCpu, cliFps, cliCpu, oursFps / cliFps);
  }
  const double o = median(ours), c = median(cli);
  std::printf("\nmedian: ours %.1f fps, ffmpeg %.1f fps, ratio %.2f (goal 0.80)\n", o, c, o / c);
  return 0;
}
