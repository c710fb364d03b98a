#pragma once
// The app side of the host's media channel "norvane/windows_media": the first frame of a
// video and a transcoded copy of a video. Every failure of the channel (an error answer,
// no handler, a wrong answer type) is taken as no answer.

#include "engine/messenger.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <optional>

// Where the app reaches the host's channels from code that holds no screen. The app
// module sets it once at start with the engine's messenger; null (the default) makes
// every call answer none.
class MediaChannel {
public:
  static void setMessenger(engine::Messenger *messenger);
  static engine::Messenger *messenger();

  // One call on "norvane/windows_media": the host's answer, or none when no messenger is
  // set or the answer was lost (the messenger went away).
  static QCoro::Task<std::optional<engine::MethodResult>> call(QString method, QVariant arguments = {});
};

class WindowsMedia {
public:
  // JPEG bytes of the video's first frame; none when the host gives none.
  static QCoro::Task<std::optional<QByteArray>> videoStill(QString path);
  // Path of the host's transcoded MP4 (the caller's to read and delete); none when the
  // host gives none.
  static QCoro::Task<std::optional<QString>> prepareVideo(QString path);
};
