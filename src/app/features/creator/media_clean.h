#pragma once
// What kind of medium a file is, the few facts a photo keeps when it enters a tale, and
// the cleaning that strips everything else. Photos and videos leave the author's hands
// inside shared tales, so these rewriters are where location, camera and owner data are
// removed; every reader here treats its input as hostile and never reads outside it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

enum class MediaKind { jpeg, png, webp, heic, heif, mp4, mov, other };

// "MediaKind." and the value's name.
QString mediaKindText(MediaKind kind);

// The cleaned file and its extension (".jpg", ".png", ".webp", ".mp4" or ".mov").
// A video prepared for a tale is not held in memory: then `file` names the cleaned
// file in the private temporary folder (the caller's to move or delete) and `bytes`
// is empty.
struct CleanedMedia {
  QByteArray bytes;
  QString extension;
  QString file;
  // Keeps `file` out of the sweep of leftovers for as long as any copy of this lives.
  std::shared_ptr<void> hold{};
};

// What a photo carries over into the tale; every field may be absent.
struct MediaKeep {
  std::optional<int> orientation;           // 1 to 8
  std::optional<QString> dateTime;          // "YYYY:MM:DD hh:mm:ss"
  std::optional<QString> dateTimeOriginal;  // same form
  std::optional<QString> dateTimeDigitized; // same form
  std::optional<QByteArray> iccProfile;     // never empty when present

  bool operator==(const MediaKeep &) const = default;
};

// Largest colour profile read or written: 255 profile segments of 60000 bytes is all a
// JPEG can number, and it bounds the inflation of a compressed profile.
inline constexpr qsizetype kMaxIccProfile = 255 * 60000;
// Largest movie box rewritten; the only part of a video held in memory while cleaning.
inline constexpr qint64 kMaxMovieBox = 33554432;

MediaKind mediaKind(QByteArrayView bytes);
// Never fails: what cannot be read is simply not kept.
MediaKeep readMediaKeep(QByteArrayView bytes);
// The bytes stripped of metadata except `keep`; uprightPixels writes a kept orientation
// as 1. None for kinds that are not cleaned (HEIC, HEIF, unknown) and for files whose
// structure is broken.
std::optional<CleanedMedia> cleanForTale(QByteArrayView bytes, const MediaKeep &keep = {},
                                         bool uprightPixels = false);

// A sound clip stripped of its tags before it enters a tale: MPEG-4 audio (M4A) loses its
// user-data and metadata boxes as a video does, an MP3 or AAC stream its ID3, APE and
// Lyrics3 tags, FLAC every block but its stream information and seek table, an Ogg stream
// its comments, a wave file every chunk but its format and sound. None for other kinds and
// when the structure is broken, so the tags cannot be told from the sound.
std::optional<QByteArray> cleanSound(QByteArrayView bytes);

// Whether an MPEG-4 file (an M4A too) holds sound: a sound track with at least one sample.
// A recording stopped before any sound arrived is a whole file whose track has none. Only
// the movie box and the fragment boxes are read.
bool mpeg4HasSound(QByteArrayView bytes);
bool mpeg4FileHasSound(const QString &path);

// The video cleaning from file to file: only the movie box is held in memory, the media
// data is copied in pieces. Writes `target` (a file of the caller's, made exclusively in
// the private folder) and answers the extension; none, with `target` removed, when the
// file cannot be cleaned or written.
std::optional<QString> cleanVideoFile(const QString &source, const QString &target);
