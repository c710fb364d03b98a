#include "app.h"

#include "features/home/ui/home_screen.h"

HomeScreen *createFirstScreen(NorvaneApp &app) {
  const AppServices &services = app.roads().services();
  HomeStartupServices startup =
      services.startup ? *services.startup : HomeStartupServices::standard(services.taleStore);
  // Made inside the root it is pushed onto: made outside, its whole tree would take the
  // root's fonts, palette and style a second time when it moves in.
  return new HomeScreen(&app.messenger(), std::move(startup), app.roads().home(), &app);
}
