#pragma once
// Where the keyboard goes when the control that had it is gone (a list rebuilt while a
// dialog or another screen was up): the first control of the screen that Tab would reach,
// so Tab, Enter and Escape keep working from there.

#include <Qt>

class QWidget;

// Focuses the first shown, enabled, Tab-reachable control inside root (in the window's
// Tab order), skipping skip and what lies inside it. False when there is none.
bool focusFirstControl(QWidget *root, const QWidget *skip = nullptr);

// Focuses the first shown, enabled, Tab-reachable control after from in the window's Tab
// order (before it, going back), passing over skip and what lies inside it: the way out of
// a list whose rows stand in the chain where they were made. False when there is none.
bool focusNextOutside(QWidget *from, const QWidget *skip, bool next, Qt::FocusReason reason);
