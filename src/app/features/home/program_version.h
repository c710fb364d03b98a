#pragma once
// The program's version and build number ("1.1.0+113"), as the host hands them to the
// application object at start. The one place the home screen's start-up and the help
// screen read it from.

#include <QCoreApplication>
#include <QString>

inline QString programVersion() {
  return QCoreApplication::applicationVersion();
}
