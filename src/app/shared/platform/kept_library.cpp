/*
 * Resolves a function from a library that stays loaded for the program's life.
 */
#include "shared/platform/kept_library.h"

#include <QLibrary>

QFunctionPointer keptLibraryFunction(const QString &library, const char *name, const char *what) {
  QLibrary lib(library);
  // Blocks any later unload of this library, so the returned pointer stays valid.
  lib.setLoadHints(QLibrary::PreventUnloadHint);
  if (const QFunctionPointer function = lib.resolve(name))
    return function;
  qWarning("%s not loaded: %s", what, qPrintable(lib.errorString()));
  return nullptr;
}
