#include "shared/ui/menu_button.h"

#include "shared/ui/accessible_roles.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

namespace {

// The item the keys start on: the checked one, else the first that can be chosen.
QAction *startingItem(const QMenu *menu) {
  QAction *first = nullptr;
  for (QAction *action : menu->actions()) {
    if (action->isSeparator() || !action->isVisible() || !action->isEnabled())
      continue;
    if (action->isChecked())
      return action;
    if (!first)
      first = action;
  }
  return first;
}

void popUp(QAbstractButton *button, QMenu *menu) {
  if (menu->isVisible())
    return;
  menu->ensurePolished();
  const QSize size = menu->sizeHint();
  const QPoint top = button->mapToGlobal(QPoint(0, 0));
  // Below the button; its right edge on the button's when it would pass the screen's, and
  // above the button when there is no room below.
  QPoint at(top.x(), top.y() + button->height());
  if (const QScreen *shown = button->screen()) {
    const QRect room = shown->availableGeometry();
    if (at.x() + size.width() > room.right())
      at.setX(top.x() + button->width() - size.width());
    if (at.y() + size.height() > room.bottom() && top.y() - size.height() >= room.top())
      at.setY(top.y() - size.height());
  }
  // A press on the button while the menu shows only closes it.
  menu->setNoReplayFor(button);
  menu->popup(at);
  if (QAction *start = startingItem(menu))
    menu->setActiveAction(start);
  button->update();
}

} // namespace

namespace MenuButton {

void attach(QAbstractButton *button, QMenu *menu) {
  if (auto *push = qobject_cast<QPushButton *>(button)) {
    push->setMenu(menu);
    // The toolkit opens a push button's menu on its press and waits there until the menu
    // closes: that press is let go, and the click opens the menu as for any other button.
    QObject::disconnect(push, &QAbstractButton::pressed, push, nullptr);
  }
  QObject::connect(button, &QAbstractButton::clicked, menu, [button, menu] { popUp(button, menu); });
  QObject::connect(menu, &QMenu::triggered, menu, [menu] { menu->hide(); });
  // A push button is held down while its menu shows; it comes up with the menu's close.
  QObject::connect(menu, &QMenu::aboutToHide, button, [button] {
    button->setDown(false);
    button->update();
  });
  AccessibleRoles::setPopupMenu(button, menu);
}

} // namespace MenuButton
