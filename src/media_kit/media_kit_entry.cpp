// The module's one entry point, looked up by name by the app (shared/media_kit).

#include "media_kit/camera_qt.h"
#include "media_kit/sound_recorder_qt.h"
#include "media_kit/video_qt.h"

#include <QMediaDevices>

namespace {

// Hands out the Qt players, recorder and camera, each a new object owned by the caller's
// unique_ptr.
class QtKit final : public mediakit::Kit {
public:
  std::unique_ptr<mediakit::Video> makeVideo() override { return std::make_unique<QtVideo>(); }
  std::unique_ptr<mediakit::Audio> makeAudio() override { return std::make_unique<QtAudio>(); }
  std::unique_ptr<SoundRecorder> makeRecorder() override { return std::make_unique<QtSoundRecorder>(); }
  std::unique_ptr<mediakit::Camera> makeCamera(bool video) override {
    return std::make_unique<QtCamera>(QMediaDevices::defaultVideoInput(), video);
  }
};

} // namespace

// C linkage keeps the exported name unmangled. The function-local static builds one kit on the
// first call and returns that same kit on every call.
extern "C" Q_DECL_EXPORT mediakit::Kit *norvane_media_kit() {
  static QtKit kit;
  return &kit;
}
