#pragma once

#include <QString>

namespace media {

// True when a video capture device is present; false on any failure. devicesFolder is
// where the device nodes live ("/dev" unless a test says otherwise).
bool detectCamera(const QString &devicesFolder = QStringLiteral("/dev"));

} // namespace media
