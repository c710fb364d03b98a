#pragma once
// What the video benchmarks share: the ffmpeg program run as a child, the clips it makes
// to transcode, the ffmpeg command line with our encoder's settings, and min/median/max.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace bench_video {

inline const char *const kFfmpegName = "the ffmpeg program";

// Runs the ffmpeg program quietly; true when it ended by itself with success. Its errors
// go to our standard error.
inline bool runFfmpeg(const QStringList &args, int timeoutMs) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + args);
  if (!p.waitForStarted(10000))
    return false;
  if (!p.waitForFinished(timeoutMs)) {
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

// Making a clip may take long on a loaded machine (ten minutes of 1080p and more).
constexpr int kMakeTimeoutMs = 3600 * 1000;

inline QStringList stereoSine(int seconds) {
  return {"-f",  "lavfi",
          "-i",  QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds),
          "-ac", "2"};
}

// A 1920x1080 30 fps clip of the synthetic test picture with 48 kHz stereo sound, encoded
// with the given libx264 preset.
inline bool makeSyntheticClip(const QString &path, int seconds, const QString &preset) {
  return runFfmpeg(QStringList{"-f", "lavfi", "-i",
                               QStringLiteral("testsrc=size=1920x1080:rate=30:duration=%1").arg(seconds)} +
                       stereoSine(seconds) +
                       QStringList{"-c:v", "libx264", "-preset", preset, "-pix_fmt", "yuv420p", "-c:a", "aac",
                                   "-shortest", path},
                   kMakeTimeoutMs);
}

// A camera-like 1920x1080 30 fps clip with sound: moving detail under sensor-like noise that
// differs in every frame, kept by a high-quality encode, as a phone's clip arrives.
inline bool makeCameraLikeClip(const QString &path, int seconds) {
  return runFfmpeg(QStringList{"-f", "lavfi", "-i",
                               QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=%1,"
                                              "noise=c0s=14:c1s=6:c2s=6:allf=t+u")
                                   .arg(seconds)} +
                       stereoSine(seconds) +
                       QStringList{"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt",
                                   "yuv420p", "-c:a", "aac", "-shortest", path},
                   kMakeTimeoutMs);
}

// Our encoder's settings on the ffmpeg program's command line: libx264 with its default
// preset at an average of 4,000,000 bit/s, 4:2:0, at most 4 threads and a 20-frame
// look-ahead; the native AAC encoder at 128 kbit/s (16,000 bytes/s).
inline QStringList ffmpegTranscodeArgs(const QString &source, const QString &output) {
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

struct Spread {
  double min, median, max;
};
inline Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

} // namespace bench_video
