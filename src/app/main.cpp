#include "app.h"

#include "engine/app_entry.h"

// The app module's entry point, looked up by name by the engine. Widgets need no
// binding set-up, the video player comes with Qt Multimedia and a desktop window has
// no orientation to ask for, so starting the app is all there is to do.
extern "C" Q_DECL_EXPORT QWidget *norvane_app_main(const engine::AppEntry &entry) {
  return runNorvaneApp(entry);
}
