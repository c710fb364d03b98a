#pragma once
// Where the keyboard goes when the control that had it is gone (a list rebuilt while a
// dialog or another screen was up): the first control of the screen that Tab would reach,
// so Tab, Enter and Escape keep working from there.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <Qt>

// Focuses the first shown, enabled, Tab-reachable control inside root (in the window's
// Tab order), skipping skip and what lies inside it. False when there is none.
bool focusFirstControl(QWidget *root, const QWidget *skip = nullptr);

// Focuses the first shown, enabled, Tab-reachable control after from in the window's Tab
// order (before it, going back), passing over skip and what lies inside it: the way out of
// a list whose rows stand in the chain where they were made. False when there is none.
bool focusNextOutside(QWidget *from, const QWidget *skip, bool next, Qt::FocusReason reason);

// True when the control uses the arrow keys itself (a text field, a list, a drop-down, a
// slider, a part of a radio group): keys that a screen gives the arrows (page turning)
// leave them to it.
bool usesArrowKeys(const QObject *control);

// Where the keyboard was, kept while a dialog or a page is over its screen: the control,
// and its object name for when the screen rebuilt it meanwhile.
struct FocusMark {
  QPointer<QWidget> widget;
  QString name;
};
FocusMark markFocus(QWidget *focused);

// Hands the keyboard back inside screen once what covered it has gone: to the control that
// had it, or (rebuilt meanwhile) to the shown, enabled control of the same object name, or
// else to the screen's first control, so Tab, Enter and Escape keep working from there.
// False when screen has no control at all.
bool handFocusBack(QWidget *screen, const FocusMark &mark);
