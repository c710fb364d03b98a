// An app module that loads and has its entry point, but whose entry gives no view: what
// a module broken at run time looks like to the engine.

#include "engine/app_entry.h"

extern "C" Q_DECL_EXPORT QWidget *norvane_app_main(const engine::AppEntry &entry) {
  (void)entry;
  return nullptr;
}
