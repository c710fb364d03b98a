#include "shared/ui/accessible_roles.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QLabel>
#include <QTextDocument>
#include <QWidget>

namespace {

const char *kRoleProperty = "norvaneAccessibleRole";

// Holds the press of a widget that is not a button; a child, so it goes with it.
class PressHolder : public QObject {
public:
  PressHolder(QObject *parent, std::function<void()> press) : QObject(parent), press(std::move(press)) {
    setObjectName(QStringLiteral("norvanePressAction"));
  }
  std::function<void()> press;
};

PressHolder *pressOf(QWidget *w) {
  for (QObject *child : w->children())
    if (auto *holder = dynamic_cast<PressHolder *>(child))
      return holder;
  return nullptr;
}

QString plainText(const QString &text, Qt::TextFormat format) {
  if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text))) {
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
  }
  return text;
}

class RoleAccessible final : public QAccessibleWidget {
public:
  explicit RoleAccessible(QWidget *widget) : QAccessibleWidget(widget) {}

  QAccessible::Role role() const override {
    return AccessibleRoles::roleOf(widget()).value_or(QAccessibleWidget::role());
  }

  QString text(QAccessible::Text t) const override {
    QString own = QAccessibleWidget::text(t);
    if (t != QAccessible::Name || !own.isEmpty())
      return own;
    if (auto *button = qobject_cast<QAbstractButton *>(widget()))
      return QString(button->text()).remove(QLatin1Char('&'));
    if (auto *label = qobject_cast<QLabel *>(widget()))
      return plainText(label->text(), label->textFormat()).simplified();
    return own;
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (auto *button = qobject_cast<QAbstractButton *>(widget())) {
      s.checkable = button->isCheckable();
      s.checked = button->isChecked();
    }
    if (role() == QAccessible::Dialog || role() == QAccessible::AlertMessage)
      s.modal = true;
    return s;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (auto *button = qobject_cast<QAbstractButton *>(widget())) {
      names << pressAction();
      if (button->isCheckable())
        names << toggleAction();
    } else if (pressOf(widget())) {
      names << pressAction();
    }
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString &name) override {
    auto *button = qobject_cast<QAbstractButton *>(widget());
    if (button && (name == pressAction() || name == toggleAction())) {
      if (!button->isEnabled())
        return;
      // "Press" clicks, as the mouse does. "Toggle" only changes the state, as assistive
      // technology does on its own: the app hears it through toggled(), like every other
      // change of state. A radio part is chosen, never unchosen.
      if (name == pressAction())
        button->click();
      else if (role() == QAccessible::RadioButton)
        button->setChecked(true);
      else
        button->toggle();
      return;
    }
    if (PressHolder *holder = pressOf(widget()); holder && name == pressAction()) {
      if (widget()->isEnabled() && holder->press)
        holder->press();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

QAccessibleInterface *factory(const QString &, QObject *object) {
  if (!object || !object->isWidgetType() || !object->property(kRoleProperty).isValid())
    return nullptr;
  return new RoleAccessible(static_cast<QWidget *>(object));
}

void install() {
  static const bool installed = [] {
    QAccessible::installFactory(&factory);
    return true;
  }();
  Q_UNUSED(installed);
}

} // namespace

namespace AccessibleRoles {

void setRole(QWidget *widget, QAccessible::Role role) {
  install();
  widget->setProperty(kRoleProperty, int(role));
  // Setting a text announces it, and that makes and keeps the toolkit's own interface for
  // the widget (a button's text set in its constructor): that one goes, so the next ask
  // gets this one.
  QAccessibleInterface *kept = QAccessible::queryAccessibleInterface(widget);
  if (kept && !dynamic_cast<RoleAccessible *>(kept))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(kept));
}

void setPressAction(QWidget *widget, std::function<void()> press) {
  if (!roleOf(widget))
    setRole(widget, QAccessible::Button);
  if (PressHolder *holder = pressOf(widget))
    holder->press = std::move(press);
  else
    new PressHolder(widget, std::move(press));
}

std::optional<QAccessible::Role> roleOf(const QWidget *widget) {
  const QVariant value = widget ? widget->property(kRoleProperty) : QVariant();
  if (!value.isValid())
    return std::nullopt;
  return QAccessible::Role(value.toInt());
}

} // namespace AccessibleRoles
