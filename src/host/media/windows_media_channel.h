#pragma once
// The host's native media services for the app on the method channel
// "norvane/windows_media": the camera check, the first frame of a video as JPEG bytes and
// a transcoded copy of a video. The work runs on worker threads; the window stays live.

#include "engine/messenger.h"

// Installs the channel's handler on the messenger, replacing an earlier one.
Q_DECL_EXPORT void registerWindowsMediaChannel(engine::Messenger &messenger);

// The same, by a plain C name: what the host looks up when it loads the media module.
extern "C" Q_DECL_EXPORT void norvane_media_register(engine::Messenger *messenger);
