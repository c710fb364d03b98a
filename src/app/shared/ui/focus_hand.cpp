#include "shared/ui/focus_hand.h"

#include <QWidget>

bool focusFirstControl(QWidget *root, const QWidget *skip) {
  if (!root || !root->isVisible())
    return false;
  // The chain is a ring through the whole window: bounded in case it is broken.
  int steps = 0;
  for (QWidget *w = root->nextInFocusChain(); w && w != root && steps < 100000;
       w = w->nextInFocusChain(), ++steps) {
    if (!root->isAncestorOf(w) || (skip && (w == skip || skip->isAncestorOf(w))))
      continue;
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
