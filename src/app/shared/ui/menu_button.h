#pragma once
// A button that opens a menu. A click, Enter or Space, or assistive technology's "Press"
// pops the menu up below the button and returns at once: a menu that waited until it
// closed would hold a screen reader's press until then. The keys start on the checked
// item, else on the first one that can be chosen; Escape or a choice closes the menu and
// the keyboard is back on the button. An item chosen by assistive technology (which
// triggers it without the menu's own handling) closes the menu as a click does.
// Assistive technology sees a menu button and, while it is open, the menu with its items.

class QAbstractButton;
class QMenu;

namespace MenuButton {

// From now on button opens menu. A push button keeps the menu as its own (the style draws
// its menu mark, menu() answers it), without the toolkit's press that waits for the menu.
void attach(QAbstractButton *button, QMenu *menu);

} // namespace MenuButton
