#pragma once
// The first frame of a video as JPEG bytes.

#include <QByteArray>
#include <QString>

namespace media {

// False when the file cannot be read, has no video stream, no frame size, or gives no
// frame within 60 reads.
bool extractVideoStill(const QString &path, QByteArray &bytes);

} // namespace media
