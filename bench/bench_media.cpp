// Adding a video to a tale (the host's transcode, the cleaning from file to file, and the
// hand-over of the prepared file into a pending folder) beside the ffmpeg program doing
// the transcode with the same encoder settings; preparing a 12-megapixel photo beside
// ImageMagick's convert doing the same steps; cleaning a 20 MB JPEG file beside a plain
// copy of the same file. Each in paired rounds (A B A B ...), with min/median/max.
//   bench_media [seconds of video, default 10; 600 for ten minutes] [rounds, default 5]
// Peak memory is measured in child processes of their own (this program again, with
// --add, --clean or --clean-whole), so that one measurement does not hide another.

#include "features/creator/media_clean.h"
#include "features/creator/media_prepare.h"
#include "host/media/video_transcoder.h"
#include "shared/platform/file_system.h"
#include "video_clips.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace bench_video;

void printRatios(const char *what, const char *baseline, const std::vector<double> &ours,
                 const std::vector<double> &theirs, const char *goal) {
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size(); ++i)
    ratios.push_back(ours[i] / theirs[i]);
  const Spread r = spread(ratios), a = spread(ours), b = spread(theirs);
  std::printf("%s: ours %.3f/%.3f/%.3f s, %s %.3f/%.3f/%.3f s (min/median/max)\n", what, a.min, a.median,
              a.max, baseline, b.min, b.median, b.max);
  std::printf("%s: time ratio vs %s min %.3f / median %.3f / max %.3f (goal %s)\n\n", what, baseline, r.min,
              r.median, r.max, goal);
}

// The high-water mark of this process's own memory, in MiB: unlike the usage figure, it
// is not carried over from the parent that started it.
double ownPeakMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return -1;
}

// ImageMagick's own convert program (a script of the same name standing in for it is
// passed over): the first ELF executable called "convert" on the path.
QString imageMagickConvert() {
  for (const QString &dir : qEnvironmentVariable("PATH").split(':', Qt::SkipEmptyParts)) {
    QFile f(QDir(dir).filePath("convert"));
    if (f.open(QIODevice::ReadOnly) && f.read(4) == "\x7f"
                                                    "ELF")
      return f.fileName();
  }
  return {};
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

// A 12-megapixel photo-like JPEG: gradients under sensor-like noise, at camera quality.
QByteArray cameraJpeg() {
  QImage image(4000, 3000, QImage::Format_RGB32);
  QRandomGenerator random(11);
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int n = int(random.bounded(24));
      line[x] = qRgb((x / 16 + n) & 0xFF, (y / 12 + n) & 0xFF, ((x + y) / 28 + n) & 0xFF);
    }
  }
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(92);
  writer.write(image);
  return out;
}

// The child of the memory run: adds the video at `in` as the app does (transcode, then
// cleaning from file to file into `folder`) and prints its own peak.
int addChild(const QString &in, const QString &folder) {
  QStandardPaths::setTestModeEnabled(true);
  QString output;
  if (!media::prepareVideo(in, output))
    return 1;
  const QString prepared = FileSystem::createUniqueFile(folder, "nvq_prepared-", ".video");
  const auto extension = cleanVideoFile(output, prepared);
  QFile::remove(output);
  if (!extension)
    return 1;
  QFile::remove(prepared);
  std::printf("peak %.1f\n", ownPeakMiB());
  return 0;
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
  std::printf("peak %.1f\n", ownPeakMiB());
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
  if (argc == 4 && qstrcmp(argv[1], "--add") == 0)
    return addChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  QStandardPaths::setTestModeEnabled(true);
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  QTemporaryDir dir;
  if (!dir.isValid())
    return 1;

  // ---- adding a video ----
  const QString source = dir.filePath("source.mp4");
  std::printf("making a %d s 1920x1080 30 fps clip with sound...\n", seconds);
  if (!makeSyntheticClip(source, seconds, QStringLiteral("ultrafast"))) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }
  const QString pending = dir.filePath("tale.pending");
  QDir().mkpath(pending);
  const char *ffmpegName = kFfmpegName;
  std::printf("baseline: %s %s\n", ffmpegName, qPrintable(ffmpegTranscodeArgs(source, "cli.mp4").join(' ')));
  const QString cliOut = dir.filePath("cli.mp4");
  const auto transcodeByFfmpeg = [&]() -> double {
    QElapsedTimer t;
    t.start();
    if (!runFfmpeg(ffmpegTranscodeArgs(source, cliOut), 3600 * 1000))
      return -1;
    const double s = double(t.nsecsElapsed()) / 1e9;
    QFile::remove(cliOut);
    return s;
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
    const double s = double(t.nsecsElapsed()) / 1e9;
    QFile::remove(target);
    QFile::remove(transcoded);
    QFile::rename(output, transcoded); // kept for the memory runs below
    return s;
  };
  std::vector<double> adding, byFfmpeg;
  for (int round = 1; round <= rounds; ++round) {
    // The order alternates, so that load that comes and goes hits both alike.
    double ours, theirs;
    if (round % 2) {
      ours = addVideo();
      theirs = transcodeByFfmpeg();
    } else {
      theirs = transcodeByFfmpeg();
      ours = addVideo();
    }
    if (ours < 0 || theirs < 0)
      return 1;
    std::printf("round %d: adding %.2f s, %s %.2f s, ratio %.3f\n", round, ours, ffmpegName, theirs,
                ours / theirs);
    adding.push_back(ours);
    byFfmpeg.push_back(theirs);
  }
  printRatios("adding a video", ffmpegName, adding, byFfmpeg,
              "<= 1.05 for the transcode; this adds the cleaning");
  const double added = childPeakMiB("--add", source, pending);
  std::printf("peak RSS of adding a 1080p video (transcode + cleaning), own process: %.0f MiB (goal < 512)\n",
              added);
  std::printf("transcoded file: %.1f MB\n", double(QFileInfo(transcoded).size()) / 1e6);
  const double streamed = childPeakMiB("--clean", transcoded, pending);
  std::printf("peak RSS of cleaning + pending write, file to file: %.0f MiB (goal < 256)\n", streamed);
  const double whole = childPeakMiB("--clean-whole", transcoded, pending);
  std::printf("peak RSS of the same with the whole video in memory: %.0f MiB\n\n", whole);

  // ---- preparing a 12-megapixel photo ----
  const QString convert = imageMagickConvert();
  const QString photoPath = dir.filePath("camera.jpg");
  if (!writeAll(photoPath, cameraJpeg()))
    return 1;
  std::printf("12 MP JPEG of %.1f MB\n", double(QFileInfo(photoPath).size()) / 1e6);
  if (convert.isEmpty()) {
    std::printf("ImageMagick's convert is not installed: photo comparison skipped\n\n");
  } else {
    const char *magickName = "ImageMagick's convert";
    std::printf("baseline: %s (%s): -resize <width>x to PNG at 1920, then 1440, 1080, 810, 608 while over "
                "2 MiB\n",
                magickName, qPrintable(convert));
    int ourWidth = 0, theirWidth = 0;
    const auto prepareOurs = [&]() -> double {
      QElapsedTimer t;
      t.start();
      try {
        const CleanedMedia media =
            media_prepare::preparePhotoBytes(readAll(photoPath), media_prepare::uprightShrinker());
        if (!writeAll(dir.filePath("ours.png"), media.bytes))
          return -1;
        const double s = double(t.nsecsElapsed()) / 1e9;
        ourWidth = QImageReader(dir.filePath("ours.png")).size().width();
        return s;
      } catch (...) {
        return -1;
      }
    };
    const auto prepareTheirs = [&]() -> double {
      QElapsedTimer t;
      t.start();
      const QString out = dir.filePath("theirs.png");
      for (const int width : media_prepare::kPhotoWidths) {
        QProcess p;
        p.start(convert, {photoPath, "-resize", QStringLiteral("%1x").arg(width), out});
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
          return -1;
        theirWidth = width;
        if (QFileInfo(out).size() <= media_prepare::kMaxPhotoBytes)
          break;
      }
      return double(t.nsecsElapsed()) / 1e9;
    };
    std::vector<double> ours, theirs;
    for (int round = 1; round <= rounds; ++round) {
      double a, b;
      if (round % 2) {
        a = prepareOurs();
        b = prepareTheirs();
      } else {
        b = prepareTheirs();
        a = prepareOurs();
      }
      if (a < 0 || b < 0)
        return 1;
      std::printf("round %d: ours %.3f s (%d wide), %s %.3f s (%d wide), ratio %.3f\n", round, a, ourWidth,
                  magickName, b, theirWidth, a / b);
      ours.push_back(a);
      theirs.push_back(b);
    }
    printRatios("preparing a 12 MP photo", magickName, ours, theirs, "<= 1.5");
  }

  // ---- cleaning a 20 MB JPEG beside a plain copy ----
  const QString jpegPath = dir.filePath("photo.jpg");
  if (!writeAll(jpegPath, bigJpeg()))
    return 1;
  std::printf("JPEG of %.1f MB\n", double(QFileInfo(jpegPath).size()) / 1e6);
  std::vector<double> copyS, cleanS;
  for (int round = 1; round <= 7; ++round) {
    QElapsedTimer t;
    t.start();
    if (!writeAll(dir.filePath("copy.jpg"), readAll(jpegPath)))
      return 1;
    const double copy = double(t.nsecsElapsed()) / 1e9;
    t.restart();
    const QByteArray bytes = readAll(jpegPath);
    const auto cleaned = cleanForTale(bytes, readMediaKeep(bytes));
    if (!cleaned || !writeAll(dir.filePath("clean.jpg"), cleaned->bytes))
      return 1;
    cleanS.push_back(double(t.nsecsElapsed()) / 1e9);
    copyS.push_back(copy);
  }
  printRatios("JPEG read + clean + write", "a plain copy", cleanS, copyS, "<= 2");
  return 0;
}
