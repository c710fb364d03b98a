/*
 * Moves the keyboard focus by walking the window's focus chain, which Qt keeps as a ring of every
 * widget in Tab order. focusFirstControl and focusNextOutside step along that ring and stop on the
 * first shown, enabled control that takes Tab focus. handFocusBack uses a FocusMark made earlier
 * by markFocus. It tries the marked widget first, then a widget of the same object name, then
 * focusFirstControl. usesArrowKeys only checks what type of control it is given.
 */
#include "shared/ui/focus_hand.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

bool focusFirstControl(QWidget *root, const QWidget *skip) {
  if (!root || !root->isVisible())
    return false;
  // The chain is a ring through the whole window: bounded in case it is broken.
  int steps = 0;
  // The walk starts after root, so root itself is never chosen. It ends when it comes back round
  // to root, or after 100000 steps.
  for (QWidget *w = root->nextInFocusChain(); w && w != root && steps < 100000;
       w = w->nextInFocusChain(), ++steps) {
    // Widgets outside root are passed over rather than ending the walk, because the ring runs
    // through the whole window.
    if (!root->isAncestorOf(w) || (skip && (w == skip || skip->isAncestorOf(w))))
      continue;
    // A widget with a focus proxy is passed over, since focusing it would land on the proxy
    // instead.
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && !w->focusProxy()) {
      w->setFocus(Qt::OtherFocusReason);
      return true;
    }
  }
  return false;
}

bool focusNextOutside(QWidget *from, const QWidget *skip, bool next, Qt::FocusReason reason) {
  QWidget *w = from;
  for (int guard = 0; w && guard < 100000; ++guard) {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    // A full circle back to from means no other widget qualified. A widget outside from's parent
    // counts too, unlike in focusFirstControl.
    if (!w || w == from)
      break;
    if ((skip && skip->isAncestorOf(w)) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() ||
        !w->isEnabled())
      continue;
    w->setFocus(reason);
    return true;
  }
  return false;
}

bool usesArrowKeys(const QObject *control) {
  if (qobject_cast<const QLineEdit *>(control) || qobject_cast<const QPlainTextEdit *>(control) ||
      qobject_cast<const QTextEdit *>(control) || qobject_cast<const QAbstractSpinBox *>(control) ||
      qobject_cast<const QComboBox *>(control) || qobject_cast<const QAbstractSlider *>(control) ||
      qobject_cast<const QAbstractItemView *>(control))
    return true;
  // A button of an exclusive group moves the group's choice with the arrows.
  if (auto *button = qobject_cast<const QAbstractButton *>(control))
    return button->autoExclusive() || (button->group() && button->group()->exclusive());
  return false;
}

FocusMark markFocus(QWidget *focused) {
  return {focused, focused ? focused->objectName() : QString()};
}

bool handFocusBack(QWidget *screen, const FocusMark &mark) {
  if (!screen)
    return false;
  const auto usable = [](QWidget *w) {
    return w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
  };
  QWidget *again = nullptr;
  // The QPointer is null once the widget is deleted, so a destroyed control falls through to the
  // name search.
  if (mark.widget && screen->isAncestorOf(mark.widget) && usable(mark.widget))
    again = mark.widget;
  // An empty name never matches. When several children share the name, the first usable one in
  // findChildren order wins.
  if (!again && !mark.name.isEmpty())
    for (QWidget *w : screen->findChildren<QWidget *>())
      if (w->objectName() == mark.name && usable(w)) {
        again = w;
        break;
      }
  if (again) {
    again->setFocus(Qt::OtherFocusReason);
    return true;
  }
  // Neither the widget nor its name was usable, so focus goes to the first Tab-reachable control
  // of the screen.
  return focusFirstControl(screen);
}
