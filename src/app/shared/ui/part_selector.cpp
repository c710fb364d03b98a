/*
 * Builds one checkable outlined button per part in an exclusive QButtonGroup and keeps _chosen in
 * step with whichever button the group reports switched on. Every change of choice, whether a
 * click, setChosen or an arrow key, goes through the group's idToggled handler, which stores the
 * index, restyles the row through _dress and emits chosenChanged. An event filter on each button
 * turns arrow keys into a click on the neighbouring part.
 */
#include "shared/ui/part_selector.h"

#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/accessible_roles.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>

PartSelector::PartSelector(const QString &name, const QStringList &parts, int chosen, QWidget *parent)
    : QWidget(parent), _chosen(qBound(0, chosen, int(parts.size()) - 1)) {
  setAccessibleName(name);
  AccessibleRoles::setRole(this, QAccessible::Grouping);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  _group = new QButtonGroup(this);
  _group->setExclusive(true);
  for (int i = 0; i < parts.size(); ++i) {
    QPushButton *part = NorvaneStyle::outlinedButton(parts[i], this);
    part->setObjectName(parts[i]);
    part->setCheckable(true);
    part->setChecked(i == _chosen);
    part->setMinimumHeight(44);
    AccessibleRoles::setRole(part, QAccessible::RadioButton);
    // The group id equals the index in _parts, so the id idToggled reports can be stored as
    // _chosen directly.
    _group->addButton(part, i);
    row->addWidget(part, 1);
    // The filter lets eventFilter see each key press before the button itself handles it.
    part->installEventFilter(this);
    _parts.append(part);
  }
  connect(_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    // A change toggles twice, off for the old id and on for the new one; only the switch-on of a
    // different id goes on, so chosenChanged fires once per change.
    if (!on || id == _chosen)
      return;
    _chosen = id;
    _dress();
    Q_EMIT chosenChanged(id);
  });
  _dress();
}

void PartSelector::setChosen(int index) {
  if (index < 0 || index >= _parts.size())
    return;
  // Checking the button goes through the group, so setChosen takes the same path as a click; an
  // already chosen index emits nothing.
  _parts[index]->setChecked(true);
}

bool PartSelector::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
  auto *key = static_cast<QKeyEvent *>(event);
  const int at = int(_parts.indexOf(static_cast<QPushButton *>(watched)));
  // Only this row's buttons are handled, and only without modifiers; the keypad flag is masked out
  // so keypad arrows count too.
  if (at < 0 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
    return QWidget::eventFilter(watched, event);
  // Qt's own arrow handling moves only along the row and stops at the ends.
  int step = 0;
  switch (key->key()) {
  case Qt::Key_Left:
  case Qt::Key_Up:
    // In a right-to-left row Left points towards the next part, so it steps on; Up always steps
    // back.
    step = layoutDirection() == Qt::RightToLeft && key->key() == Qt::Key_Left ? 1 : -1;
    break;
  case Qt::Key_Right:
  case Qt::Key_Down:
    step = layoutDirection() == Qt::RightToLeft && key->key() == Qt::Key_Right ? -1 : 1;
    break;
  default:
    return QWidget::eventFilter(watched, event);
  }
  const int n = int(_parts.size());
  // The double modulo wraps both ends: at 0 with step -1 and three parts gives (-1 % 3 + 3) % 3 =
  // 2.
  const int to = ((at + step) % n + n) % n;
  if (to != at) {
    // Focus moves first, then click() drives the group as a user's click would; with a single part
    // to equals at and the key is swallowed without effect.
    _parts[to]->setFocus(Qt::TabFocusReason);
    _parts[to]->click();
  }
  return true;
}

// The chosen part wears the filled look, the others the outlined one.
void PartSelector::_dress() {
  for (int i = 0; i < _parts.size(); ++i) {
    QPushButton *part = _parts[i];
    const QString kind = i == _chosen ? QStringLiteral("filled") : QStringLiteral("outlined");
    // Buttons already wearing the right look are skipped; for the others unpolish and polish make
    // the style re-read the changed property.
    if (part->property("norvaneButton").toString() == kind)
      continue;
    part->setProperty("norvaneButton", kind);
    part->style()->unpolish(part);
    part->style()->polish(part);
    part->update();
  }
}
