#pragma once
// The container readers and rewriters behind cleanForTale, shared by the photo and video
// cleaners and reachable by their tests.

#include "features/creator/media_clean.h"

#include <QList>
#include <functional>

namespace media_clean {

struct TiffTags {
  std::optional<int> orientation;
  std::optional<QString> dateTime;
  std::optional<QString> dateTimeOriginal;
  std::optional<QString> dateTimeDigitized;
};

struct PngChunk {
  QByteArray type;
  qint64 offset = 0; // of the chunk's length field
  qint64 length = 0; // data length + 12
};

struct WebpChunk {
  QByteArray fourcc;
  QByteArrayView data; // without header and padding
};

bool isDateTime(const QString &text);
std::optional<QByteArray> tiffFor(const MediaKeep &keep, bool uprightPixels);
std::optional<TiffTags> readTiffTags(QByteArrayView block);

bool isPng(QByteArrayView bytes);
QList<PngChunk> pngChunks(QByteArrayView bytes);
bool isWebp(QByteArrayView bytes);
std::optional<QList<WebpChunk>> webpChunks(QByteArrayView bytes);
// Visits the payload of every segment with the given marker before the first scan.
void eachJpegApp(QByteArrayView bytes, quint8 marker, const std::function<void(QByteArrayView)> &visit);
// A profile inflated from a PNG "iCCP" chunk's data; none past kMaxIccProfile.
std::optional<QByteArray> inflateIcc(QByteArrayView chunkData);

std::optional<QByteArray> rebuildJpeg(QByteArrayView bytes);
std::optional<QByteArray> cleanJpeg(QByteArrayView bytes, const MediaKeep &keep, bool upright);
std::optional<QByteArray> cleanPng(QByteArrayView bytes, const MediaKeep &keep, bool upright);
std::optional<QByteArray> cleanWebp(QByteArrayView bytes, const MediaKeep &keep, bool upright);
QByteArray pngChunk(QByteArrayView type, QByteArrayView data);
std::optional<QByteArray> iccpPayload(QByteArrayView profile);

std::optional<QByteArray> stripMp4(QByteArrayView bytes);

} // namespace media_clean
