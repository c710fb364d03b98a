#pragma once
// The page editor's sound recorder: the media kit module's recorder on the default audio
// input. Without the module a recorder is still given, one whose start says that
// recording cannot start, so the user hears of it as of any other failed start.

#include "features/creator/page_media.h"
#include "shared/media_kit/media_kit.h"

#include <memory>

std::unique_ptr<SoundRecorder> makeQtSoundRecorder(const QString &modulePath = mediakit::defaultModulePath());
