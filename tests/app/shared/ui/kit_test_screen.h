#pragma once
// A themed stand-in screen for the kit's widget tests, and a bounded spin; the check for
// unnamed controls comes with it.

#include "shared/theme/ui/norvane_theme_style.h"
#include "support/accessibility_check.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <memory>
#include <optional>

inline std::unique_ptr<QWidget> kitScreen(const std::optional<QString> &themeId = std::nullopt,
                                          QSize size = {800, 600}) {
  auto w = std::make_unique<QWidget>();
  NorvaneStyle::apply(w.get(), themeId);
  w->resize(size);
  w->show();
  QApplication::setActiveWindow(w.get());
  return w;
}

// Spins the event loop until done() holds, at most about 2 s.
template <typename F> bool spinUntil(F done) {
  for (int i = 0; i < 200 && !done(); ++i)
    QTest::qWait(10);
  return done();
}
