#pragma once
// The seam between the engine and the app module: the module exports one C function
// named by EngineProject::entryPointName with the type AppEntryFunction. It builds its
// root view for the given size and returns it (null when it cannot); the engine owns the
// returned widget from then on.

#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace engine {

class Messenger;

struct AppEntry {
  Messenger *messenger = nullptr; // outlives the returned view
  QStringList arguments;          // the program's arguments after its own name
  QString version;                // the program's version, e.g. "1.1.0+113"
  QSize size;                     // the view's first size in logical pixels
};

using AppEntryFunction = QWidget *(*)(const AppEntry &entry);

} // namespace engine
