#include "features/creator/ui/sound_recorder_qt.h"

#include <stdexcept>

namespace {

class MissingSoundRecorder final : public SoundRecorder {
public:
  bool hasMicrophone() override { return true; } // unknown: the start tells what is wrong
  bool permitted() override { return true; }
  QCoro::Task<> start(QString) override {
    throw std::runtime_error("Recording did not start: the recording module could not be loaded.");
    co_return;
  }
  QCoro::Task<std::optional<QString>> stop() override { co_return std::nullopt; }
  void release() override {}
};

} // namespace

std::unique_ptr<SoundRecorder> makeQtSoundRecorder(const QString &modulePath) {
  if (mediakit::Kit *kit = mediakit::load(modulePath))
    return kit->makeRecorder();
  return std::make_unique<MissingSoundRecorder>();
}
