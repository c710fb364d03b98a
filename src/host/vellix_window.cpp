#include "host/vellix_window.h"
#include "engine/channel_names.h"

#include "engine/app_data.h"
#include "engine/view_controller.h"
#include "host/host_entry.h"
#include "host/host_trace.h"
#include "host/media_module.h"
#include "host/platform/user_lock.h"

#include <QDeadlineTimer>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <utility>

namespace {
const QString kOpenChannel = engine::channels::windowsOpen;

// Registers the host's method channels on the engine's messenger.
void registerHostChannels(engine::Messenger &messenger) {
  (void)messenger;
  // --- host channels: one line per channel, in this order ---
  registerLazyMediaChannel(messenger, defaultMediaModulePath());
  // --- end of host channels ---
}

// Runs after the first frame has reached the screen: the window's first expose paints
// and flushes it, and the queued call comes once that has finished.
class AfterFirstFrame : public QObject {
public:
  AfterFirstFrame(QWindow *window, std::function<void()> then) : QObject(window), _then(std::move(then)) {
    window->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
      watched->removeEventFilter(this);
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (_then)
              _then();
            deleteLater();
          },
          Qt::QueuedConnection);
    }
    return false;
  }

private:
  std::function<void()> _then;
};
} // namespace

namespace {
// The local tale files among what is dragged over the window.
QStringList droppedTales(const QMimeData *data) {
  QStringList tales;
  if (!data || !data->hasUrls())
    return tales;
  for (const QUrl &url : data->urls()) {
    if (!url.isLocalFile())
      continue;
    const QString path = url.toLocalFile();
    if (path.endsWith(QStringLiteral(".nvq"), Qt::CaseInsensitive) && QFileInfo(path).isFile())
      tales.append(QFileInfo(path).absoluteFilePath());
  }
  return tales;
}
} // namespace

VellixWindow::VellixWindow(const engine::EngineProject &project) : _project(project) {}

VellixWindow::~VellixWindow() {
  _viewController.reset();
}

bool VellixWindow::onWindowCreated() {
  if (!PlatformWindow::onWindowCreated())
    return false;
  const QRect client = clientRect();
  _viewController = std::make_unique<engine::ViewController>(client.width(), client.height(), _project);
  engine::Engine *engine = _viewController->engine();
  QWidget *view = _viewController->view();
  if (!engine || !view) {
    // The program then ends without a window: standard error is where the user learns why.
    const QString error = _viewController->errorString();
    std::fprintf(stderr, "norvane_tales: %s\n", error.toLocal8Bit().constData());
    std::fflush(stderr);
    hostTrace(QStringLiteral("no view: %1").arg(error));
    return false;
  }
  registerHostChannels(engine->messenger());
  _openChannel = true;
  window()->setAcceptDrops(true);
  attachContent(view);
  engine->setNextFrameCallback([this] {
    _revealed = true;
    window()->winId(); // the native window, so its first expose can be watched
    new AfterFirstFrame(window()->windowHandle(), [this] {
      hostTrace(QStringLiteral("first-frame %1").arg(hostClockMs()));
      if (auto then = std::exchange(_afterFirstFrame, {}))
        then();
    });
    reveal();
  });
  _viewController->forceRedraw();
  return true;
}

bool VellixWindow::handleMessage(QEvent *event) {
  switch (event->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto *drag = static_cast<QDropEvent *>(event);
    if (droppedTales(drag->mimeData()).isEmpty()) {
      drag->ignore();
    } else {
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
    }
    return true;
  }
  case QEvent::Drop: {
    auto *drop = static_cast<QDropEvent *>(event);
    const QStringList tales = droppedTales(drop->mimeData());
    if (tales.isEmpty()) {
      drop->ignore();
      return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    openDropped(tales);
    return true;
  }
  default:
    return PlatformWindow::handleMessage(event);
  }
}

void VellixWindow::openDropped(const QStringList &paths) {
  _dropped.append(paths);
  if (_dropWaiting)
    return;
  _dropDeadline = QDeadlineTimer(10000);
  _feedDropped();
}

// The hand-off file holds one path: the next goes in once the app has taken the one
// before, as a second start waits for it. A file the app never takes is given up after a
// while, so drops never wait for ever.
void VellixWindow::_feedDropped() {
  _dropWaiting = false;
  QWidget *holder = window();
  if (_dropped.isEmpty() || !holder)
    return;
  if (QFile::exists(engine::handOffFilePath()) && !_dropDeadline.hasExpired()) {
    _dropWaiting = true;
    // The window is the timer's context: no call comes once it is gone.
    QTimer::singleShot(20, holder, [this] { _feedDropped(); });
    return;
  }
  {
    // Second starts writing at this moment hold the same lock.
    UserLock lock(QStringLiteral("hand-off.lock"));
    lock.take(std::chrono::milliseconds(200));
    WriteOpenRequest(_dropped.takeFirst().toUtf8());
  }
  openNoticed();
  if (!_dropped.isEmpty()) {
    _dropDeadline = QDeadlineTimer(10000);
    _dropWaiting = true;
    QTimer::singleShot(20, holder, [this] { _feedDropped(); });
  }
}

void VellixWindow::onWindowDestroyed() {
  // Stops the app: its view and then its messenger.
  _viewController.reset();
  _openChannel = false;
}

void VellixWindow::openNoticed() {
  QWidget *w = window();
  if (w && _revealed) {
    if (w->isMinimized() || !w->isVisible())
      w->showNormal();
    w->raise();
    w->activateWindow();
  }
  if (!_openChannel || !_viewController || !_viewController->engine())
    return;
  engine::Reply reply;
  if (hostTracing())
    reply = [](const engine::MethodResult &result) {
      hostTrace(result.isSuccess() ? QStringLiteral("opened answered")
                : result.kind == engine::MethodResult::Kind::NotImplemented
                    ? QStringLiteral("opened not implemented")
                    : QStringLiteral("opened failed"));
    };
  _viewController->engine()->messenger().invokeMethod(kOpenChannel, QString(engine::channels::opened), {},
                                                      reply);
}
