#include "app.h"

#include "features/home/ui/home_screen.h"

QWidget *createFirstScreen(NorvaneApp &app) {
  // Made inside the root it is pushed onto: made outside, its whole tree would take the
  // root's fonts, palette and style a second time when it moves in.
  return new HomeScreen(&app.messenger(), HomeStartupServices::standard(app.taleStore()), &app);
}
