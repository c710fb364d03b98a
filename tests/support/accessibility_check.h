#pragma once
// What a screen reader says for each control comes from its accessible name: a control
// the keyboard can reach without one is silent to a blind user. ACCESSIBLE_NAMES_CHECK walks
// a shown widget tree and fails, naming each such control.

#include <QAccessible>
#include <QStringList>
#include <QTest>
#include <QWidget>

// The name assistive technology hears for the widget (its accessible name, or what Qt
// derives from it, such as a button's text).
inline QString spokenName(QWidget *widget) {
  if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget)) {
    const QString name = face->text(QAccessible::Name).trimmed();
    if (!name.isEmpty())
      return name;
  }
  return widget->accessibleName().trimmed();
}

// Focusable, shown, enabled controls under root (root itself, a screen or a window, is
// not one) that have no name; each described by class, object name and place.
inline QStringList unnamedControls(QWidget *root) {
  QStringList missing;
  const QList<QWidget *> all = root->findChildren<QWidget *>();
  for (QWidget *w : std::as_const(all)) {
    if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled() || w->focusProxy())
      continue;
    if (!spokenName(w).isEmpty())
      continue;
    const QRect place(w->mapTo(root, QPoint(0, 0)), w->size());
    missing << QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
                   .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                   .arg(place.x())
                   .arg(place.y())
                   .arg(place.width())
                   .arg(place.height());
  }
  return missing;
}

#define ACCESSIBLE_NAMES_CHECK(root)                                                                         \
  do {                                                                                                       \
    const QStringList unnamed_ = unnamedControls(root);                                                      \
    if (!unnamed_.isEmpty())                                                                                 \
      QFAIL(qPrintable(QStringLiteral("focusable controls without an accessible name: ") +                   \
                       unnamed_.join(QStringLiteral("; "))));                                                \
  } while (false)
