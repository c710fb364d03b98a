#pragma once
// A screen under test shown as the app shows it: the top of a page stack in an active window.

#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/navigation/ui/page_stack.h"

#include <QApplication>
#include <QTest>

inline void showOnStack(PageStack &stack, QWidget *screen, QSize size) {
  stack.resize(size);
  stack.push(screen);
  stack.show();
  QApplication::setActiveWindow(&stack);
}

// Dismisses every dialog still open, top first, so none outlives the screen it covers;
// false when dialogs kept coming back.
inline bool dismissOpenDialogs() {
  for (int i = 0; i < 50; ++i) {
    DialogOverlay *layer = DialogOverlay::top();
    if (!layer)
      return true;
    layer->finish(DialogOverlay::dismissed);
    QTest::qWait(5);
  }
  return !DialogOverlay::top();
}
