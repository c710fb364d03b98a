#include "media_kit/sound_recorder_qt.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCoroTimer>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>
#include <chrono>
#include <functional>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Starting and finishing a file take a moment on a busy machine, never this long.
constexpr auto kSettleBound = 10s;
// An input delivers within a fraction of a second; one silent this long has stalled.
constexpr auto kSoundBound = 5s;
constexpr auto kPoll = 20ms;

// Waits until the recorder has reached what is asked, has failed, or the bound has passed.
// Polls instead of awaiting a signal: the recorder may be deleted meanwhile, and a poll
// always comes back.
QCoro::Task<bool> pollUntil(QPointer<QMediaRecorder> recorder, std::chrono::milliseconds bound,
                            std::function<bool(const QMediaRecorder &)> reached) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (recorder && !reached(*recorder) && recorder->error() == QMediaRecorder::NoError &&
         std::chrono::steady_clock::now() < deadline) {
    auto pause = QCoro::sleepFor(kPoll);
    co_await std::move(pause);
  }
  co_return recorder &&reached(*recorder) && recorder->error() == QMediaRecorder::NoError;
}

QCoro::Task<bool> settled(QPointer<QMediaRecorder> recorder, QMediaRecorder::RecorderState wanted) {
  return pollUntil(std::move(recorder), kSettleBound,
                   [wanted](const QMediaRecorder &r) { return r.recorderState() == wanted; });
}

// The recorder counts as recording once sound has reached it: its state says so before the
// input delivers, and an input can stall without ever delivering.
QCoro::Task<bool> soundArrives(QPointer<QMediaRecorder> recorder) {
  return pollUntil(std::move(recorder), kSoundBound,
                   [](const QMediaRecorder &r) { return r.duration() > 0; });
}

} // namespace

QtSoundRecorder::QtSoundRecorder() = default;

QtSoundRecorder::~QtSoundRecorder() {
  *_alive = false;
  release();
}

bool QtSoundRecorder::hasMicrophone() {
  return !QMediaDevices::defaultAudioInput().isNull();
}

bool QtSoundRecorder::permitted() {
  // The desktop asks no permission to record.
  return true;
}

QCoro::Task<> QtSoundRecorder::start(QString file) {
  release();
  _session = new QMediaCaptureSession();
  _input = new QAudioInput(QMediaDevices::defaultAudioInput(), _session);
  _recorder = new QMediaRecorder(_session);
  _session->setAudioInput(_input);
  _session->setRecorder(_recorder);
  // The audio-only MPEG-4 container keeps the ".m4a" name (the general one appends ".mp4").
  QMediaFormat format(QMediaFormat::Mpeg4Audio);
  format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
  _recorder->setMediaFormat(format);
  _recorder->setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
  _recorder->setAudioBitRate(128000);
  _recorder->setAudioSampleRate(44100);
  _recorder->setAudioChannelCount(2);
  _recorder->setOutputLocation(QUrl::fromLocalFile(file));
  _recorder->record();
  const std::shared_ptr<bool> alive = _alive;
  auto starting = settled(_recorder, QMediaRecorder::RecordingState);
  bool started = co_await std::move(starting);
  if (!*alive)
    throw std::runtime_error("The recorder was released.");
  if (started) {
    auto arriving = soundArrives(_recorder);
    started = co_await std::move(arriving);
    if (!*alive)
      throw std::runtime_error("The recorder was released.");
  }
  if (!started) {
    QString why = _recorder ? _recorder->errorString() : QString();
    if (why.isEmpty())
      why = QStringLiteral("no sound came from the microphone.");
    release();
    throw std::runtime_error(("Recording did not start: " + why).toStdString());
  }
}

QCoro::Task<std::optional<QString>> QtSoundRecorder::stop() {
  QPointer<QMediaRecorder> recorder = _recorder;
  if (!recorder)
    co_return std::nullopt;
  recorder->stop();
  const std::shared_ptr<bool> alive = _alive;
  auto stopping = settled(recorder, QMediaRecorder::StoppedState);
  const bool done = co_await std::move(stopping);
  if (!*alive || !done || !recorder)
    co_return std::nullopt;
  const QUrl actual = recorder->actualLocation();
  const QString path = actual.isLocalFile() ? actual.toLocalFile() : recorder->outputLocation().toLocalFile();
  release();
  if (path.isEmpty() || QFileInfo(path).size() <= 0)
    co_return std::nullopt;
  co_return path;
}

void QtSoundRecorder::release() {
  if (_recorder && _recorder->recorderState() != QMediaRecorder::StoppedState)
    _recorder->stop();
  if (_session)
    _session->deleteLater(); // with its input and recorder
  _session = nullptr;
  _input = nullptr;
  _recorder = nullptr;
}
