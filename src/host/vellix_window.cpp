#include "host/vellix_window.h"
#include "engine/channel_names.h"

#include "engine/view_controller.h"
#include "host/host_trace.h"
#include "host/media_module.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>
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
    hostTrace(QStringLiteral("no view: %1").arg(_viewController->errorString()));
    return false;
  }
  registerHostChannels(engine->messenger());
  _openChannel = true;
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
