#pragma once
// Libraries opened on first use and kept for the life of the program: what is resolved from
// one may be kept, so it is never unloaded.

#include <QFunctionPointer>
#include <QString>

// The function named in library; none, with the reason logged under what, when the library
// cannot be opened or lacks it.
QFunctionPointer keptLibraryFunction(const QString &library, const char *name, const char *what);
