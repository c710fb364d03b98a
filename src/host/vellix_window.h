#pragma once
// The program's main window: starts the engine with the app module, registers the
// host's channels, shows itself once the app has drawn its first frame and passes the
// open notice of a second start to the app.

#include "engine/engine_project.h"
#include "host/platform/platform_window.h"

#include <QDeadlineTimer>
#include <QStringList>
#include <functional>
#include <memory>

namespace engine {
class ViewController;
}

class VellixWindow : public PlatformWindow {
public:
  explicit VellixWindow(const engine::EngineProject &project);
  ~VellixWindow() override;

  // A second start handed over (or just asked for the window): come to the front and
  // call "opened" on "norvane/windows_open".
  void openNoticed();

  // Called once, after the window's first frame has reached the screen: work that the
  // first frame does not need waits until then.
  void setAfterFirstFrame(std::function<void()> then) { _afterFirstFrame = std::move(then); }

  engine::ViewController *viewController() const { return _viewController.get(); }

  // Tale files dropped on the window take the road of a tale handed over by the desktop:
  // one by one through the hand-off file, each followed by the open notice.
  void openDropped(const QStringList &paths);

protected:
  bool onWindowCreated() override;
  bool handleMessage(QEvent *event) override;
  void onWindowDestroyed() override;

private:
  engine::EngineProject _project;
  std::unique_ptr<engine::ViewController> _viewController;
  bool _openChannel = false;
  bool _revealed = false;
  std::function<void()> _afterFirstFrame;
  QStringList _dropped;
  bool _dropWaiting = false;
  QDeadlineTimer _dropDeadline;

  void _feedDropped();
};
