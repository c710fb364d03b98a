#include "shared/ui/accessible_roles.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTextDocument>
#include <QWidget>

namespace {

const char *kRoleProperty = "norvaneAccessibleRole";
const char *kRefusedProperty = "norvaneActionsRefused";
// A button served by this layer though it has no role of its own (it was behind a dialog).
const char *kServedProperty = "norvaneAccessibleServed";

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
    if (const std::optional<QAccessible::Role> own = AccessibleRoles::roleOf(widget()))
      return *own;
    // A plain button served here answers the role its class has.
    if (qobject_cast<const QCheckBox *>(widget()))
      return QAccessible::CheckBox;
    if (qobject_cast<const QRadioButton *>(widget()))
      return QAccessible::RadioButton;
    if (qobject_cast<const QAbstractButton *>(widget()))
      return QAccessible::Button;
    return QAccessibleWidget::role();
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
    // Behind a dialog nothing is acted on, whatever the action.
    if (AccessibleRoles::actionsRefused(widget()))
      return;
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
  if (!object || !object->isWidgetType())
    return nullptr;
  auto *widget = static_cast<QWidget *>(object);
  const bool served = widget->property(kRoleProperty).isValid() ||
                      widget->property(kServedProperty).toBool() ||
                      (qobject_cast<QAbstractButton *>(widget) && AccessibleRoles::actionsRefused(widget));
  if (!served)
    return nullptr;
  return new RoleAccessible(widget);
}

// The next ask for widget's interface comes to this layer: the toolkit's own one, if it
// was made already, goes.
void serve(QWidget *widget) {
  widget->setProperty(kServedProperty, true);
  QAccessibleInterface *kept = QAccessible::queryAccessibleInterface(widget);
  if (kept && !dynamic_cast<RoleAccessible *>(kept))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(kept));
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
  serve(widget);
}

void setActionsRefused(QWidget *widget, bool refused) {
  if (!widget)
    return;
  install();
  widget->setProperty(kRefusedProperty, refused);
  if (!refused)
    return;
  // The toolkit's own button interfaces act without asking this layer: the buttons inside
  // are served here from now on (they behave the same once the dialog is gone).
  QList<QAbstractButton *> buttons = widget->findChildren<QAbstractButton *>();
  if (auto *button = qobject_cast<QAbstractButton *>(widget))
    buttons.prepend(button);
  for (QAbstractButton *button : std::as_const(buttons))
    if (!button->property(kRoleProperty).isValid() && !button->property(kServedProperty).toBool())
      serve(button);
}

bool actionsRefused(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    if (w->property(kRefusedProperty).toBool())
      return true;
    if (w->isWindow())
      break;
  }
  return false;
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
