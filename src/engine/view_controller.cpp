#include "engine/view_controller.h"

#include "engine/app_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLibrary>
#include <QWidget>
#include <QWindow>
#include <QtMath>

namespace engine {

Engine::Engine(QObject *parent) : QObject(parent) {}

Engine::~Engine() = default;

void Engine::setNextFrameCallback(std::function<void()> callback) {
  _nextFrame = std::move(callback);
}

void Engine::frameDrawn() {
  if (!_nextFrame)
    return;
  // Run after the paint has finished, never inside it.
  QMetaObject::invokeMethod(
      this,
      [this] {
        auto callback = std::exchange(_nextFrame, {});
        if (callback)
          callback();
      },
      Qt::QueuedConnection);
}

QString ViewController::appModulePath(const EngineProject &project) {
  QDir data(project.dataFolder);
  if (data.isRelative())
    data.setPath(QDir(QCoreApplication::applicationDirPath()).filePath(project.dataFolder));
  return data.filePath(project.appModuleName);
}

ViewController::ViewController(int width, int height, const EngineProject &project, QObject *parent)
    : QObject(parent) {
  const QString path = appModulePath(project);
  // The module stays loaded for the life of the process: its widgets and handlers may
  // still run while the view is torn down.
  // Each failure names the file, so a broken install can be told apart from a bad build.
  QLibrary module(path);
  if (!module.load()) {
    _error = QStringLiteral("Could not load the app module %1: %2").arg(path, module.errorString());
    return;
  }
  auto entry =
      reinterpret_cast<AppEntryFunction>(module.resolve(project.entryPointName.toUtf8().constData()));
  if (!entry) {
    _error = QStringLiteral("The app module %1 has no entry point %2.").arg(path, project.entryPointName);
    return;
  }
  _engine = std::make_unique<Engine>();

  AppEntry appEntry;
  appEntry.messenger = &_engine->messenger();
  appEntry.arguments = project.entryArguments;
  appEntry.version = project.version;
  appEntry.size = QSize(width, height);
  QWidget *view = entry(appEntry);
  if (!view) {
    _error = QStringLiteral("The app module %1 gave no view.").arg(path);
    return;
  }
  _view = view;
  _view->resize(width, height);
  _view->installEventFilter(this);
}

ViewController::~ViewController() {
  delete _view.data();
  _engine.reset();
}

bool ViewController::eventFilter(QObject *watched, QEvent *event) {
  if (!_engine)
    return false;
  // Drawn off screen, the view itself is painted. On screen its pages may cover it
  // completely, so Qt paints only them: a frame is then the window's update or expose,
  // which paints and flushes before the queued callback runs.
  if (watched == _view && event->type() == QEvent::Paint)
    _engine->frameDrawn();
  else if ((watched == _watchedTopLevel && event->type() == QEvent::UpdateRequest) ||
           (watched == _watchedWindow && event->type() == QEvent::Expose))
    _engine->frameDrawn();
  return false;
}

void ViewController::watchWindow() {
  // Widgets are painted when their top-level widget handles an update request, and
  // when its native window is first exposed.
  QWidget *topLevel = _view ? _view->window() : nullptr;
  if (topLevel && topLevel != _view && topLevel != _watchedTopLevel) {
    if (_watchedTopLevel)
      _watchedTopLevel->removeEventFilter(this);
    _watchedTopLevel = topLevel;
    topLevel->installEventFilter(this);
  }
  QWindow *handle = topLevel ? topLevel->windowHandle() : nullptr;
  if (handle && handle != _watchedWindow) {
    if (_watchedWindow)
      _watchedWindow->removeEventFilter(this);
    _watchedWindow = handle;
    handle->installEventFilter(this);
  }
}

void ViewController::forceRedraw() {
  if (!_view)
    return;
  if (_view->isVisible()) {
    watchWindow();
    _view->update();
    return;
  }
  if (_drawPending)
    return;
  _drawPending = true;
  QMetaObject::invokeMethod(this, &ViewController::drawOffScreen, Qt::QueuedConnection);
}

void ViewController::drawOffScreen() {
  _drawPending = false;
  if (!_view)
    return;
  if (_view->isVisible()) {
    watchWindow();
    _view->update();
    return;
  }
  if (_view->size().isEmpty())
    _view->resize(1, 1);
  // What counts is that the view is painted, not the pixels, which nobody sees: one pixel
  // of the view gives the same paint event as the whole view, without drawing it all.
  const qreal ratio = _view->devicePixelRatioF();
  const int side = qCeil(ratio);
  QImage frame(side, side, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(ratio);
  frame.fill(Qt::transparent);
  _view->render(&frame, QPoint(), QRegion(0, 0, 1, 1));
}

} // namespace engine
