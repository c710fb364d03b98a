#pragma once
// Roles assistive technology announces beyond what a widget's class tells it: a layer is a
// dialog (or an alert when it only tells something), a label is a heading, a pair of
// buttons are radio buttons, a switch is a check box. The role is read each time it is
// asked for, so a widget may get it after it was made.
//
// A button with a role answers its "Press" action with a click and, when checkable, its
// "Toggle" action with a change of state alone (toggled(), not clicked()), as assistive
// technology does: screens listen to toggled().

#include <QAccessible>
#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace AccessibleRoles {

void setRole(QWidget *widget, QAccessible::Role role);
// The role set with setRole, if any.
std::optional<QAccessible::Role> roleOf(const QWidget *widget);

// A widget that is pressed without being a button (a card, a drawn block): assistive
// technology sees a button whose "Press" action runs press, as a tap would.
void setPressAction(QWidget *widget, std::function<void()> press);

// A button that opens menu (and waits for nothing: the menu pops up): assistive technology
// sees a menu button whose "Press" and "ShowMenu" actions click it, and the open menu,
// with its items, among the application's windows.
void setPopupMenu(QWidget *button, QMenu *menu);

// While a dialog covers widget (a screen's part behind it), assistive technology cannot
// act on it or on any button inside it, nor change the value or text of a choice list,
// slider, number box or text field inside it, and it keeps its look: a disabled screen
// would wear the disabled colours behind every dialog. Controls made inside it meanwhile
// are held too. To assistive technology they are unavailable meanwhile (disabled, not
// focusable).
void setActionsRefused(QWidget *widget, bool refused);
// Whether widget or a widget around it refuses actions now.
bool actionsRefused(const QWidget *widget);

// Shorthands for the kit's usual cases.
inline void markHeading(QWidget *widget) {
  setRole(widget, QAccessible::Heading);
}

} // namespace AccessibleRoles
