#pragma once
// Walks a shown screen with Tab (or Shift+Tab) the way a keyboard user does and reports
// every way the walk goes wrong: nothing has the keyboard, the keyboard lands on a hidden
// or disabled widget or leaves the window, Tab stays stuck on one control or goes round a
// loop that never comes back, the focus jumps against reading order (top to bottom, then
// left to right; the one step from the last control back to the first is allowed), or a
// control of the screen is never reached, however deep it sits (a button inside a card,
// a row inside a scrolled list).

#include <QApplication>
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

} // namespace FocusWalk
