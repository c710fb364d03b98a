/*
 * Answers calls on the media channel. The camera check runs on Qt's global thread pool. The still
 * and transcode calls need a non-empty string path and run on a two-thread pool that is a child of
 * the messenger. That pool is found again by its object name, so registering a second time reuses
 * it. Every queued job gets a shared stop flag, which the pool's destructor sets before it waits
 * for running work. The installed handler holds the pool through a QPointer and answers not
 * implemented once the pool is gone.
 */
#include "host/media/windows_media_channel.h"
#include "engine/channel_names.h"

#include "host/media/camera_check.h"
#include "host/media/video_still.h"
#include "host/media/video_transcoder.h"

#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <memory>

namespace media {

namespace {

// Worker threads of the media channel, owned by the messenger. Two at a time: a still
// can be made while a long transcode runs, and the process-wide pool stays free for the
// app. When the messenger goes, running work is told to stop and is waited for.
class MediaWorkers : public QObject {
public:
  explicit MediaWorkers(QObject *parent) : QObject(parent) {
    // registerWindowsMediaChannel finds this pool again on the messenger by this name.
    setObjectName(QStringLiteral("norvane-media-workers"));
    _pool.setMaxThreadCount(2);
  }
  ~MediaWorkers() override {
    // The flag is set before the wait, so a transcode handed the flag can see the request while
    // waitForDone blocks the messenger's destruction.
    _stop->store(true);
    _pool.waitForDone();
  }

  template <typename Fn> void run(Fn fn) {
    // The job holds its own copy of the shared_ptr, so the flag pointer it receives stays valid
    // for the whole run.
    auto stop = _stop;
    _pool.start([fn = std::move(fn), stop] { fn(stop.get()); });
  }

private:
  QThreadPool _pool;
  // One flag serves all jobs, and nothing clears it once it is set.
  std::shared_ptr<std::atomic_bool> _stop = std::make_shared<std::atomic_bool>(false);
};

void handleMediaCall(MediaWorkers *workers, const QString &method, const QVariant &arguments,
                     engine::Reply reply) {
  if (method == engine::channels::hasCamera) {
    // Quick, and never queued behind a long transcode.
    QThreadPool::globalInstance()->start([reply] { reply(engine::MethodResult::success(detectCamera())); });
    return;
  }
  // This check runs before the method is matched, so an unknown method with no path answers
  // bad_args, not notImplemented.
  if (arguments.typeId() != QMetaType::QString || arguments.toString().isEmpty()) {
    reply(
        engine::MethodResult::error(QStringLiteral("bad_args"), QStringLiteral("A file path is required.")));
    return;
  }
  const QString path = arguments.toString();
  if (method == engine::channels::videoStill) {
    workers->run([reply, path](const std::atomic_bool *) {
      QByteArray bytes;
      // An empty buffer counts as a failure even when extraction reports success.
      if (extractVideoStill(path, bytes) && !bytes.isEmpty())
        reply(engine::MethodResult::success(bytes));
      else
        reply(engine::MethodResult::error(QStringLiteral("still"),
                                          QStringLiteral("Could not read the first frame.")));
    });
    return;
  }
  if (method == engine::channels::prepareVideo) {
    workers->run([reply, path](const std::atomic_bool *stop) {
      QString output;
      // On success, output holds the string sent back to the app; the flag is the one
      // MediaWorkers' destructor sets.
      if (prepareVideo(path, output, stop))
        reply(engine::MethodResult::success(output));
      else
        reply(engine::MethodResult::error(QStringLiteral("video"),
                                          QStringLiteral("Could not prepare that video.")));
    });
    return;
  }
  reply(engine::MethodResult::notImplemented());
}

} // namespace
} // namespace media

void registerWindowsMediaChannel(engine::Messenger &messenger) {
  // Only MediaWorkers carries this object name.
  auto *workers = static_cast<media::MediaWorkers *>(
      messenger.findChild<QObject *>(QStringLiteral("norvane-media-workers"), Qt::FindDirectChildrenOnly));
  // A pool from an earlier registration is reused, so registering twice does not create a second
  // pool.
  if (!workers)
    workers = new media::MediaWorkers(&messenger);
  // The guard becomes null when the messenger deletes the pool; the handler then answers not
  // implemented instead of using the deleted pointer.
  QPointer<media::MediaWorkers> guard(workers);
  messenger.setMethodHandler(QString(engine::channels::windowsMedia),
                             [guard](const QString &method, const QVariant &arguments, engine::Reply reply) {
                               if (!guard) {
                                 reply(engine::MethodResult::notImplemented());
                                 return;
                               }
                               media::handleMediaCall(guard.data(), method, arguments, std::move(reply));
                             });
}

extern "C" void norvane_media_register(engine::Messenger *messenger) {
  // A null messenger is ignored.
  if (messenger)
    registerWindowsMediaChannel(*messenger);
}
