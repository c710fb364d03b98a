#include "app.h"

// Entry point the engine looks up in the module.
extern "C" Q_DECL_EXPORT QWidget *norvane_app_root(QWidget *parent) { return new NorvaneApp(parent); }
