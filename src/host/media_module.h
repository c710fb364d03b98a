#pragma once
// The media channel's handler sits in its own module (data/libnorvane_media.so) with the
// FFmpeg libraries. The host installs a stand-in that loads the module on the first call,
// so a start that never touches a video does not pay for loading them.

#include "engine/messenger.h"

#include <QString>

// Installs the stand-in on "norvane/windows_media". modulePath names the module; a module
// that cannot be loaded answers every call as not implemented (the app takes that as no
// answer).
void registerLazyMediaChannel(engine::Messenger &messenger, const QString &modulePath);

// <program folder>/data/libnorvane_media.so
QString defaultMediaModulePath();
