#pragma once
// What the engine is started with: where the app module lies, its entry point, the
// arguments it receives and the program's version.

#include <QString>
#include <QStringList>

namespace engine {

struct EngineProject {
  // Folder of the app module; a relative folder lies next to the program.
  QString dataFolder = QStringLiteral("data");
  QString appModuleName = QStringLiteral("libapp.so");
  QString entryPointName = QStringLiteral("norvane_app_main");
  // The whole argument list of the program; the app module receives it.
  QStringList entryArguments;
  QString version;
};

} // namespace engine
