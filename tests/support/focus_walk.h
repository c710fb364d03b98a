#pragma once
// Walks a shown screen with Tab (or Shift+Tab) the way a keyboard user does and reports
// every way the walk goes wrong: nothing has the keyboard, the keyboard lands on a hidden
// or disabled widget or leaves the window, Tab stays stuck on one control or goes round a
// loop that never comes back, the focus jumps against reading order (top to bottom, then
// left to right; the one step from the last control back to the first is allowed), or a
// control of the screen is never reached, however deep it sits (a button inside a card,
// a row inside a scrolled list).

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QKeySequence>
#include <QMap>
#include <QPointer>
#include <QSignalBlocker>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace FocusWalk {

inline QString describe(const QWidget *w) {
  if (!w)
    return QStringLiteral("nothing");
  QString name = w->accessibleName();
  if (name.isEmpty())
    name = w->objectName();
  return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), name);
}

// A control that keeps Tab for parts of its own says so itself with this property.
inline bool keepsTab(const QWidget *w) {
  return w->property("keepsTab").toBool();
}

inline QRect placeIn(const QWidget *w, const QWidget *window) {
  return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// True when b follows a in reading order: below it, or on the same line and to its right.
// Two controls on one line overlap vertically by at least half the smaller height.
inline bool follows(const QRect &a, const QRect &b) {
  // A control inside another (a help button inside its row, a card inside a scrolled view)
  // is read with it: either may come first.
  if (a.contains(b) || b.contains(a))
    return true;
  const int overlap = qMin(a.bottom(), b.bottom()) - qMax(a.top(), b.top());
  const bool sameLine = overlap >= qMin(a.height(), b.height()) / 2;
  if (sameLine)
    return b.center().x() >= a.center().x() - 2;
  return b.center().y() > a.center().y();
}

// The controls the keyboard should reach under root: shown, enabled, taking Tab, at any
// depth (inside cards, rows and scrolled views, scrolled out of sight or not). While a
// dialog is up only its own controls count.
inline QList<QWidget *> reachableControls(QWidget *root) {
  QList<QWidget *> controls;
  for (QWidget *w : root->findChildren<QWidget *>()) {
    if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled() || w->focusProxy())
      continue;
    if (w->inherits("DialogOverlay"))
      continue;
    controls.append(w);
  }
  return controls;
}

// Walks window forward (or backward) from the control that has the keyboard (the screen's
// first, so that only the step round from the last is allowed to go up) until the walk
// comes back to where it started, at most maxSteps presses. The problems found, each as a
// sentence naming the controls.
// reached, when given, receives every control the walk came to, in order.
inline QStringList walk(QWidget *window, bool forward, int maxSteps = 200,
                        QList<QWidget *> *reached = nullptr) {
  QStringList problems;
  QWidget *start = QApplication::focusWidget();
  if (!start || start->window() != window) {
    problems << QStringLiteral("nothing in the window has the keyboard");
    if (reached)
      reached->clear();
    return problems;
  }
  // Where Tab goes round: the dialog that holds the keyboard, else the window.
  QWidget *scope = window;
  for (QWidget *w = start; w; w = w->parentWidget())
    if (w->inherits("DialogOverlay")) {
      scope = w;
      break;
    }
  QList<QWidget *> seen{start};
  const auto done = [&](QStringList found) {
    if (reached)
      *reached = seen;
    return found;
  };
  QWidget *previous = start;
  int stuck = 0;
  for (int step = 0; step < maxSteps; ++step) {
    QTest::keyClick(previous, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    QWidget *now = QApplication::focusWidget();
    if (!now || now->window() != window) {
      problems
          << QStringLiteral("Tab from %1 left the window (to %2)").arg(describe(previous), describe(now));
      return done(problems);
    }
    if (!now->isVisible() || !now->isEnabled()) {
      problems << QStringLiteral("Tab from %1 went to %2, which is hidden or disabled")
                      .arg(describe(previous), describe(now));
      return done(problems);
    }
    if (now == previous && now == start && seen.size() == 1 && reachableControls(scope).size() <= 1) {
      // The only control there is (a message's "OK"): Tab comes round to it at once.
      return done(problems);
    }
    if (now == previous && seen.size() == 1 && keepsTab(now)) {
      // A control that says it keeps Tab for parts of its own (a page being played walks
      // its choices; Escape leaves it) holds the keyboard by design.
      return done(problems);
    }
    if (now == previous) {
      // A control that steps through parts of its own (the page stage) keeps the keyboard
      // for a few presses; it must let go in the end.
      if (++stuck > 24) {
        problems << QStringLiteral("Tab stays on %1").arg(describe(now));
        return done(problems);
      }
      continue;
    }
    stuck = 0;
    const QRect a = placeIn(previous, window), b = placeIn(now, window);
    const bool inOrder = forward ? follows(a, b) : follows(b, a);
    // The one step that may go back up: from the last control round to the first.
    const bool wrap = forward ? now == start : previous == start;
    if (!inOrder && !wrap) {
      problems << QStringLiteral("%1 from %2 at %3,%4 to %5 at %6,%7 goes against reading order")
                      .arg(forward ? QStringLiteral("Tab") : QStringLiteral("Shift+Tab"), describe(previous))
                      .arg(a.x())
                      .arg(a.y())
                      .arg(describe(now))
                      .arg(b.x())
                      .arg(b.y());
    }
    if (now == start)
      return done(problems);
    if (seen.contains(now)) {
      // Round a loop that leaves out where the walk began: the keyboard is trapped.
      problems << QStringLiteral("Tab from %1 went back to %2 and never comes round to %3")
                      .arg(describe(previous), describe(now), describe(start));
      return done(problems);
    }
    seen.append(now);
    previous = now;
  }
  problems << QStringLiteral("Tab did not come round in %1 presses").arg(maxSteps);
  return done(problems);
}

// Each control under root that a walk which reached reached left out, as a sentence.
inline QStringList unreached(QWidget *root, const QList<QWidget *> &reached) {
  QStringList problems;
  for (QWidget *w : reachableControls(root))
    if (!reached.contains(w))
      problems << QStringLiteral("Tab never reaches %1 at %2,%3")
                      .arg(describe(w))
                      .arg(w->mapTo(w->window(), QPoint(0, 0)).x())
                      .arg(w->mapTo(w->window(), QPoint(0, 0)).y());
  return problems;
}

// A button that assistive technology hears as a radio button: one part of a group.
inline bool isRadio(QAbstractButton *b) {
  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(b);
  return face && face->role() == QAccessible::RadioButton;
}

// Every control under root used by keys as a keyboard user would, the screen left as it
// was: a radio group's choice moves with each arrow key and comes back with the opposite
// one (the screen stays on top), a switch toggles with Space and back, a button goes down
// with Enter and with Space. The buttons' and switches' signals are held meanwhile, so
// nothing they would start runs; a radio group's choice is made for real. The problems
// found, each as a sentence.
inline QStringList useKeys(QWidget *root) {
  QStringList problems;
  const auto shown = [&](QAbstractButton *b) { return b->isVisible() && b->isEnabled(); };
  // Radio groups, each known by the name of the widget that holds its parts (a screen may
  // build a group again when its choice changes), its parts by their words.
  const auto radioGroups = [&] {
    QMap<QString, QList<QAbstractButton *>> groups;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
      if (shown(b) && isRadio(b) && b->parentWidget())
        groups[describe(b->parentWidget())].append(b);
    return groups;
  };
  const auto chosenIn = [&](const QString &group) -> QAbstractButton * {
    for (QAbstractButton *b : radioGroups().value(group))
      if (b->isChecked())
        return b;
    return nullptr;
  };
  const auto words = [](QAbstractButton *b) { return b ? b->text() + b->accessibleName() : QString(); };
  const auto press = [&](Qt::Key key) {
    QTest::keyClick(QApplication::focusWidget(), key);
    // A group built again comes from the event loop.
    QTest::qWait(1);
  };
  const QStringList names = radioGroups().keys();
  for (const QString &name : names) {
    if (radioGroups().value(name).size() < 2)
      continue;
    for (const auto &[on, back] :
         {std::pair{Qt::Key_Right, Qt::Key_Left}, std::pair{Qt::Key_Down, Qt::Key_Up},
          std::pair{Qt::Key_Left, Qt::Key_Right}, std::pair{Qt::Key_Up, Qt::Key_Down}}) {
      QAbstractButton *chosen = chosenIn(name);
      if (!chosen) {
        problems << QStringLiteral("the radio group %1 has no choice").arg(name);
        break;
      }
      const QString was = words(chosen);
      chosen->setFocus(Qt::TabFocusReason);
      press(on);
      if (!root->isVisible()) {
        problems << QStringLiteral("%1 on %2 took the screen away").arg(QKeySequence(on).toString(), name);
        return problems;
      }
      QAbstractButton *now = chosenIn(name);
      if (!now || words(now) == was) {
        problems
            << QStringLiteral("%1 does not move the choice of %2").arg(QKeySequence(on).toString(), name);
        continue;
      }
      if (QApplication::focusWidget() != now)
        problems << QStringLiteral("%1 moves the choice of %2 but not the keyboard with it")
                        .arg(QKeySequence(on).toString(), name);
      now->setFocus(Qt::TabFocusReason);
      press(back);
      if (words(chosenIn(name)) != was)
        problems << QStringLiteral("%1 does not bring the choice of %2 back")
                        .arg(QKeySequence(back).toString(), name);
    }
  }
  // Switches and buttons, with their signals held.
  QList<QPointer<QAbstractButton>> held;
  for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
    if (!shown(b) || !(b->focusPolicy() & Qt::TabFocus) || isRadio(b))
      continue;
    held.append(b);
    b->blockSignals(true);
    b->setFocus(Qt::TabFocusReason);
    if (b->isCheckable()) {
      const bool was = b->isChecked();
      QTest::keyClick(b, Qt::Key_Space);
      if (b->isChecked() == was)
        problems << QStringLiteral("Space does not toggle %1").arg(describe(b));
      else
        QTest::keyClick(b, Qt::Key_Space);
      continue;
    }
    // Enter last: its press stays down until its click comes.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
      QTest::keyPress(b, key);
      if (!b->isDown())
        problems << QStringLiteral("%1 does not press %2").arg(QKeySequence(key).toString(), describe(b));
      QTest::keyRelease(b, key);
    }
  }
  // Enter presses with a short animation; its click comes while the signals are held.
  (void)QTest::qWaitFor(
      [&] {
        for (const QPointer<QAbstractButton> &b : std::as_const(held))
          if (b && b->isDown())
            return false;
        return true;
      },
      5000);
  for (const QPointer<QAbstractButton> &b : std::as_const(held))
    if (b)
      b->blockSignals(false);
  return problems;
}

} // namespace FocusWalk
