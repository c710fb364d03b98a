#include "shared/ui/part_selector.h"

#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/accessible_roles.h"

#include <QButtonGroup>
#include <QHBoxLayout>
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
    _group->addButton(part, i);
    row->addWidget(part, 1);
    _parts.append(part);
  }
  connect(_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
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
  _parts[index]->setChecked(true);
}

// The chosen part wears the filled look, the others the outlined one.
void PartSelector::_dress() {
  for (int i = 0; i < _parts.size(); ++i) {
    QPushButton *part = _parts[i];
    const QString kind = i == _chosen ? QStringLiteral("filled") : QStringLiteral("outlined");
    if (part->property("norvaneButton").toString() == kind)
      continue;
    part->setProperty("norvaneButton", kind);
    part->style()->unpolish(part);
    part->style()->polish(part);
    part->update();
  }
}
