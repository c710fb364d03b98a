/*
 * Builds the page editor's sound recorder from the media kit module. When the module loads, its
 * recorder is wrapped so that each call passes straight through except stop, which also reads the
 * finished file and reports no recording when the file holds no sound sample. When the module does
 * not load, the recorder given claims a microphone and permission and throws on start, so the user
 * learns of it the same way as any failed start.
 */
#include "features/creator/ui/sound_recorder_qt.h"

#include "features/creator/media_clean.h"

#include <QCoroFuture>
#include <QtConcurrent>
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

// The module's recorder, whose finished file counts only when it holds a sound sample: a
// recording stopped before any sound arrived is a whole file without one.
class SoundCheckedRecorder final : public SoundRecorder {
public:
  explicit SoundCheckedRecorder(std::unique_ptr<SoundRecorder> recorder) : _recorder(std::move(recorder)) {}
  bool hasMicrophone() override { return _recorder->hasMicrophone(); }
  bool permitted() override { return _recorder->permitted(); }
  QCoro::Task<> start(QString file) override { return _recorder->start(std::move(file)); }
  QCoro::Task<std::optional<QString>> stop() override {
    auto stopping = _recorder->stop();
    const std::optional<QString> path = co_await std::move(stopping);
    if (!path)
      co_return std::nullopt;
    // The file is read on a worker thread so the interface keeps running; a file without sound
    // ends as nullopt, exactly like a stop that produced nothing.
    auto checking = QtConcurrent::run([path = *path] { return mpeg4FileHasSound(path); });
    const bool sound = co_await std::move(checking);
    if (!sound)
      co_return std::nullopt;
    co_return path;
  }
  void release() override { _recorder->release(); }

private:
  std::unique_ptr<SoundRecorder> _recorder;
};

} // namespace

std::unique_ptr<SoundRecorder> makeQtSoundRecorder(const QString &modulePath) {
  if (mediakit::Kit *kit = mediakit::load(modulePath))
    return std::make_unique<SoundCheckedRecorder>(kit->makeRecorder());
  return std::make_unique<MissingSoundRecorder>();
}
