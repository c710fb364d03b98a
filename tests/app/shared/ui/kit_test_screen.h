#pragma once
// A themed stand-in screen for the kit's widget tests, and a bounded spin.

#include "shared/theme/ui/norvane_theme_style.h"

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

// Names of the shown, focusable widgets under root that a screen reader could not name.
inline QStringList unnamedControls(QWidget *root) {
  QStringList unnamed;
  const QList<QWidget *> widgets = root->findChildren<QWidget *>();
  for (QWidget *w : widgets) {
    if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus)
      continue;
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
      unnamed << QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()),
                                             w->objectName());
  }
  return unnamed;
}
