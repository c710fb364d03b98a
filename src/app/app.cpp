#include "app.h"

#include "engine/app_entry.h"

#include <QLocale>

QWidget *runNorvaneApp(const engine::AppEntry &entry) {
  if (!entry.messenger)
    return nullptr;
  // Screens ask the platform for the program's version through the application object.
  QCoreApplication::setApplicationVersion(entry.version);
  // The app speaks English (United States) only: numbers and dates follow it too.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  auto *app = new NorvaneApp(*entry.messenger);
  app->resize(entry.size);
  app->push(createFirstScreen(*app));
  return app;
}
