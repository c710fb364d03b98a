#include "app.h"

#include "features/home/ui/home_screen.h"

QWidget *createFirstScreen(NorvaneApp &app) {
  return new HomeScreen(&app.messenger(), HomeStartupServices::standard(app.taleStore()));
}
