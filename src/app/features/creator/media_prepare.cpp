#include "features/creator/media_prepare.h"

#include "features/tale/tale_image.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/file_holds.h"
#include "shared/platform/file_system.h"
#include "shared/platform/windows_media.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>
#include <QtConcurrent>
#include <climits>
#include <cmath>
#include <variant>

namespace {

const QString tooLarge = QStringLiteral("That photo is still too large to add.");
const QString photoNotStripped = QStringLiteral("Could not strip that photo.");
const QString videoNotPrepared = QStringLiteral("Could not prepare that video.");
const QString videoNotStripped = QStringLiteral("Could not strip that video.");

// What the worker hands back: the medium, a sentence, or a file-system failure.
struct FileFailure {
  QString message;
  QString path;
};
using PhotoOutcome = std::variant<CleanedMedia, QString, FileFailure>;

PhotoOutcome preparePhotoFile(const QString &path, const media_prepare::PhotoShrinker &shrinker) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return FileFailure{file.errorString(), path};
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    return FileFailure{file.errorString(), path};
  try {
    return media_prepare::preparePhotoBytes(bytes, shrinker);
  } catch (const MediaPrepareError &error) {
    return error.sentence();
  }
}

void removeQuietly(const QString &path) {
  if (!path.isEmpty())
    QFile::remove(path); // a file that stays is swept with the other leftovers
}

// zlib level 4, in the writer's quality scale (100 - quality) * 9 / 91. Measured on
// 12-megapixel photos at 1920 wide: about a third of the default level's time (6) for
// files 5-9 % larger; levels 1-2 save little more time but grow files by 15-33 %, which
// would push photos to a narrower width.
constexpr int kPngQuality = 57;

std::optional<QByteArray> encodePng(const QImage &frame) {
  return encodeFrame(frame, "png", kPngQuality);
}

qint64 heightFor(QSize upright, int width) {
  return std::max<qint64>(1, std::llround(double(upright.height()) * width / upright.width()));
}

} // namespace

namespace media_prepare {

std::optional<UprightPhoto> decodeUpright(const QByteArray &bytes, int width) {
  // The decoder turns JPEG itself; PNG and WebP take the orientation the cleaning keeps.
  const auto kept = [&bytes] {
    const MediaKind kind = mediaKind(bytes);
    if (kind != MediaKind::png && kind != MediaKind::webp)
      return 1;
    return readMediaKeep(bytes).orientation.value_or(1);
  };
  std::optional<UprightFrame> decoded = decodeUprightAt(bytes, width, kept);
  if (!decoded)
    return std::nullopt;
  return UprightPhoto{std::move(decoded->frame), decoded->upright};
}

PhotoShrinker uprightShrinker() {
  struct Held {
    QByteArray bytes; // shares the caller's data, so its address stays this photo's
    std::optional<UprightPhoto> photo;
  };
  auto held = std::make_shared<Held>();
  return [held](const QByteArray &bytes, int width) -> std::optional<QByteArray> {
    try {
      std::optional<UprightPhoto> *decoded = &held->photo;
      const bool samePhoto =
          held->bytes.constData() == bytes.constData() && held->bytes.size() == bytes.size();
      // Decoded once; another photo, a width the held picture cannot give, or a width
      // after a failed decode (which a narrower width may pass) decodes again.
      if (!samePhoto || !*decoded || (*decoded)->frame.width() < width) {
        held->bytes = bytes;
        *decoded = decodeUpright(bytes, width);
      }
      if (!*decoded)
        return std::nullopt;
      const UprightPhoto &photo = **decoded;
      if (photo.frame.width() == width)
        return encodePng(photo.frame);
      const qint64 height = heightFor(photo.source, width);
      if (height > INT_MAX)
        return std::nullopt;
      const QImage scaled =
          photo.frame.scaled(width, int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      if (scaled.isNull())
        return std::nullopt;
      return encodePng(scaled);
    } catch (...) {
      return std::nullopt;
    }
  };
}

QByteArray shrinkPhoto(const QByteArray &bytes, const PhotoShrinker &shrinker) {
  for (const int width : kPhotoWidths) {
    const auto png = shrinker(bytes, width);
    if (png && !png->isEmpty() && png->size() <= kMaxPhotoBytes)
      return *png;
  }
  throw MediaPrepareError(tooLarge);
}

CleanedMedia preparePhotoBytes(const QByteArray &bytes, const PhotoShrinker &shrinker) {
  const MediaKeep keep = readMediaKeep(bytes);
  const QByteArray png = shrinkPhoto(bytes, shrinker);
  // The shrunk pixels are upright, so a kept orientation is written as 1.
  auto cleaned = cleanForTale(png, keep, true);
  if (!cleaned)
    throw MediaPrepareError(photoNotStripped);
  return *cleaned;
}

QCoro::Task<CleanedMedia> preparePhoto(QString path, PhotoShrinker shrinker) {
  auto work = QtConcurrent::run([path, shrinker] { return preparePhotoFile(path, shrinker); });
  const PhotoOutcome outcome = co_await std::move(work);
  if (const auto *failure = std::get_if<FileFailure>(&outcome))
    throw FileSystemException(failure->message, failure->path);
  if (const auto *sentence = std::get_if<QString>(&outcome))
    throw MediaPrepareError(*sentence);
  co_return std::get<CleanedMedia>(outcome);
}

QCoro::Task<CleanedMedia> prepareVideo(QString path, VideoTranscoder transcoder,
                                       std::shared_ptr<FileHolds> holds) {
  auto transcode = transcoder(path);
  const std::optional<QString> hostFile = co_await std::move(transcode);
  // The host's file is ours once answered: it goes in every case below.
  if (!hostFile || hostFile->isEmpty() || !QFileInfo(*hostFile).isFile() ||
      QFileInfo(*hostFile).size() == 0) {
    if (hostFile)
      removeQuietly(*hostFile);
    throw MediaPrepareError(videoNotPrepared);
  }
  QString target;
  try {
    target = FileSystem::createUniqueFile(AppFolders::privateTemp(), QStringLiteral("nvq_prepared-"),
                                          QStringLiteral(".video"));
  } catch (...) {
    removeQuietly(*hostFile);
    throw;
  }
  // The sweep of an import meanwhile deletes every unheld "nvq_" file of the private
  // temporary folder. Sweeps run on this thread, so holding right after the creation
  // leaves no gap.
  std::shared_ptr<void> hold = holdUntilDropped(std::move(holds), target);
  // Cleaning streams from file to file: a long video never sits in memory whole.
  auto clean = QtConcurrent::run([source = *hostFile, target] { return cleanVideoFile(source, target); });
  const std::optional<QString> extension = co_await std::move(clean);
  removeQuietly(*hostFile);
  if (!extension) {
    removeQuietly(target);
    throw MediaPrepareError(videoNotStripped);
  }
  co_return CleanedMedia{{}, *extension, target, std::move(hold)};
}

} // namespace media_prepare

QCoro::Task<CleanedMedia> preparePhoto(QString path) {
  return media_prepare::preparePhoto(std::move(path), media_prepare::uprightShrinker());
}

QCoro::Task<CleanedMedia> prepareVideo(QString path, std::shared_ptr<FileHolds> holds) {
  return media_prepare::prepareVideo(
      std::move(path), [](QString source) { return WindowsMedia::prepareVideo(source); }, std::move(holds));
}
