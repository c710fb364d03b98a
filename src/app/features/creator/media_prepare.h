#pragma once
// Turning a picked or recorded photo or video into a tale's medium: a photo is shrunk to
// a size a tale can carry and stripped of metadata but its orientation, dates and colour
// profile; a video is transcoded by the host and stripped of its tags.

#include "features/creator/media_clean.h"

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class FileHolds;

// A preparation that did not give a medium; what() is the sentence to show.
class MediaPrepareError : public std::runtime_error {
public:
  explicit MediaPrepareError(const QString &sentence) : std::runtime_error(sentence.toStdString()) {}
  QString sentence() const { return QString::fromStdString(what()); }
};

// The picked photo as a cleaned PNG. Throws MediaPrepareError, or the file system's own
// error when the file cannot be read.
QCoro::Task<CleanedMedia> preparePhoto(QString path);
// The picked or recorded video transcoded and cleaned. The answer's `file` is a new file in
// the private temporary folder, the caller's to move into place or delete, and held in
// holds (the library's, from its sweep) while the answer lives; the host's own output is
// deleted. Throws MediaPrepareError.
QCoro::Task<CleanedMedia> prepareVideo(QString path, std::shared_ptr<FileHolds> holds);

namespace media_prepare {

// Photo widths tried, largest first, and the size a prepared photo may have.
inline constexpr int kPhotoWidths[] = {1920, 1440, 1080, 810, 608};
inline constexpr qsizetype kMaxPhotoBytes = 2097152;

// Decodes image bytes at a width and encodes them as PNG, or none.
using PhotoShrinker = std::function<std::optional<QByteArray>(const QByteArray &bytes, int width)>;
// The host's transcode: the path of its output file, or none.
using VideoTranscoder = std::function<QCoro::Task<std::optional<QString>>(QString path)>;

// A photo decoded upright: the picture at the width asked, and the upright size of the
// whole source, from which every narrower width takes its height.
struct UprightPhoto {
  QImage frame;
  QSize source;
};
// Decodes image bytes at a width (height in proportion), turned upright by their EXIF
// orientation whatever the kind. None when the bytes do not decode or the source or the
// result is over the pixel budget.
std::optional<UprightPhoto> decodeUpright(const QByteArray &bytes, int width);
// The shrinker of one photo: it decodes once, at the first width asked, and scales every
// narrower width from that picture. PNG at a compression level chosen for speed.
PhotoShrinker uprightShrinker();

// The first PNG of an acceptable size, trying the widths in order. Throws
// MediaPrepareError("That photo is still too large to add.").
QByteArray shrinkPhoto(const QByteArray &bytes, const PhotoShrinker &shrinker);
// Reading, shrinking and cleaning of one photo; runs off the UI thread.
CleanedMedia preparePhotoBytes(const QByteArray &bytes, const PhotoShrinker &shrinker);

QCoro::Task<CleanedMedia> preparePhoto(QString path, PhotoShrinker shrinker);
QCoro::Task<CleanedMedia> prepareVideo(QString path, VideoTranscoder transcoder,
                                       std::shared_ptr<FileHolds> holds);

} // namespace media_prepare
