#include "app.h"

#include "features/home/ui/app_help_ui.h"
#include "features/home/ui/home_screen.h"

QWidget *createFirstScreen(NorvaneApp &app) {
  // The help screen is a page of the app like any other.
  AppHelpNavigation::install(
      [](QWidget *from, QWidget *screen) {
        if (NorvaneApp *root = NorvaneApp::of(from))
          root->push(screen);
        else
          delete screen;
      },
      [](QWidget *screen) {
        NorvaneApp *root = NorvaneApp::of(screen);
        if (root && root->top() == screen)
          root->pop();
      });
  return new HomeScreen(&app.messenger());
}
