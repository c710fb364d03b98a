#pragma once
// The engine's view controller: loads the app module, asks it for its root view and
// reports when that view has drawn a frame.

#include "engine/engine_project.h"
#include "engine/messenger.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>

namespace engine {

// A running app module: its messenger and the frame notifications of its view.
class NORVANE_ENGINE_API Engine : public QObject {
  Q_OBJECT
public:
  explicit Engine(QObject *parent = nullptr);
  ~Engine() override;

  Messenger &messenger() { return _messenger; }

  // Called once, after the view's next drawn frame; replaces an earlier callback.
  void setNextFrameCallback(std::function<void()> callback);

private:
  friend class ViewController;
  void frameDrawn();

  Messenger _messenger;
  std::function<void()> _nextFrame;
};

class NORVANE_ENGINE_API ViewController : public QObject {
  Q_OBJECT
public:
  // Loads the project's app module and asks it for a view of width × height logical
  // pixels. On failure engine() or view() is null and errorString() names the module's
  // file and says why.
  ViewController(int width, int height, const EngineProject &project, QObject *parent = nullptr);
  // Deletes the view, then the engine (the app's handlers go with its messenger).
  ~ViewController() override;

  Engine *engine() const { return _engine.get(); }
  QWidget *view() const { return _view.data(); }
  QString errorString() const { return _error; }

  // Draws the view again. While the view is not on screen it is drawn off screen, so a
  // window that waits for the first frame before it shows still gets one.
  void forceRedraw();

  // The module path a project names, resolved against the program's folder.
  static QString appModulePath(const EngineProject &project);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void drawOffScreen();
  void watchWindow();

  std::unique_ptr<Engine> _engine;
  QPointer<QWidget> _view;
  QPointer<QWidget> _watchedTopLevel;
  QPointer<QWindow> _watchedWindow;
  QString _error;
  bool _drawPending = false;
};

} // namespace engine
