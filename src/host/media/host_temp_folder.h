#pragma once

#include <QString>

namespace media {

// The app's private temporary folder, where the transcoder leaves its output for the app.
// Empty when it cannot be made or is not ours.
QString appPrivateTempFolder();

} // namespace media
