#include "shared/ui/accessible_roles.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace {

const char *kRoleProperty = "norvaneAccessibleRole";
const char *kRefusedProperty = "norvaneActionsRefused";
// A button or value control served by this layer though it has no role of its own (it was
// behind a dialog).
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

// Holds the menu a button opens; a child, so it goes with it.
class MenuHolder : public QObject {
public:
  MenuHolder(QObject *parent, QMenu *menu) : QObject(parent), menu(menu) {
    setObjectName(QStringLiteral("norvanePopupMenu"));
  }
  QPointer<QMenu> menu;
};

QMenu *menuOf(const QWidget *w) {
  for (QObject *child : w->children())
    if (auto *holder = dynamic_cast<MenuHolder *>(child))
      return holder->menu;
  return nullptr;
}

// Unavailable to assistive technology while a dialog covers it; the look stays.
void markRefused(const QWidget *widget, QAccessible::State &s) {
  if (!AccessibleRoles::actionsRefused(widget))
    return;
  s.disabled = true;
  s.focusable = false;
  s.focused = false;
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
    if (menuOf(widget()))
      s.hasPopup = true;
    if (role() == QAccessible::Dialog || role() == QAccessible::AlertMessage)
      s.modal = true;
    markRefused(widget(), s);
    return s;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (auto *button = qobject_cast<QAbstractButton *>(widget())) {
      names << pressAction();
      if (button->isCheckable())
        names << toggleAction();
      if (menuOf(button))
        names << showMenuAction();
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
    if (button && name == showMenuAction() && menuOf(button)) {
      // The click opens the menu and returns: the caller never waits for the menu.
      if (button->isEnabled())
        button->click();
      return;
    }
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

// Controls whose value or text assistive technology changes through the toolkit's own
// interfaces: a choice list, a slider, a number box, a text field.
bool isValueControl(const QWidget *w) {
  return qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSlider *>(w) ||
         qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QLineEdit *>(w) ||
         qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w);
}

// What refuses assistive actions behind a dialog though it has no role of its own: buttons,
// value controls and whatever else takes the keyboard (a scrolling form, a drag handle).
bool isHeldKind(const QWidget *w) {
  return qobject_cast<const QAbstractButton *>(w) || isValueControl(w) || w->focusPolicy() != Qt::NoFocus;
}

// The toolkit's own interface of a value control, everything passed on to it, except that
// acting on the control and changing its value or text are refused while a dialog covers
// it. Reading (names, values, text, cursor) goes on as before.
class GuardedAccessible final : public QAccessibleInterface,
                                public QAccessibleActionInterface,
                                public QAccessibleValueInterface,
                                public QAccessibleEditableTextInterface {
public:
  GuardedAccessible(QWidget *widget, QAccessibleInterface *own)
      : _widget(widget), _own(own), _ownId(QAccessible::uniqueId(own)) {}
  ~GuardedAccessible() override {
    // The toolkit's interface is kept for the widget under an id of its own: it goes with
    // this one (unless it went already, as everything does when the program ends).
    if (QAccessible::accessibleInterface(_ownId) == _own)
      QAccessible::deleteAccessibleInterface(_ownId);
  }

  bool isValid() const override { return _own->isValid(); }
  QObject *object() const override { return _own->object(); }
  QWindow *window() const override { return _own->window(); }
  QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
  relations(QAccessible::Relation match) const override {
    return _own->relations(match);
  }
  QAccessibleInterface *focusChild() const override { return _own->focusChild(); }
  QAccessibleInterface *childAt(int x, int y) const override { return _own->childAt(x, y); }
  QAccessibleInterface *parent() const override { return _own->parent(); }
  QAccessibleInterface *child(int index) const override { return _own->child(index); }
  int childCount() const override { return _own->childCount(); }
  int indexOfChild(const QAccessibleInterface *child) const override { return _own->indexOfChild(child); }
  QString text(QAccessible::Text t) const override { return _own->text(t); }
  void setText(QAccessible::Text t, const QString &text) override {
    if (!refused())
      _own->setText(t, text);
  }
  QRect rect() const override { return _own->rect(); }
  QAccessible::Role role() const override { return _own->role(); }
  QAccessible::State state() const override {
    QAccessible::State s = _own->state();
    if (_widget)
      markRefused(_widget, s);
    return s;
  }
  QColor foregroundColor() const override { return _own->foregroundColor(); }
  QColor backgroundColor() const override { return _own->backgroundColor(); }
  void virtual_hook(int id, void *data) override { _own->virtual_hook(id, data); }

  void *interface_cast(QAccessible::InterfaceType type) override {
    void *own = _own->interface_cast(type);
    if (!own)
      return nullptr;
    switch (type) {
    case QAccessible::ActionInterface:
      return static_cast<QAccessibleActionInterface *>(this);
    case QAccessible::ValueInterface:
      return static_cast<QAccessibleValueInterface *>(this);
    case QAccessible::EditableTextInterface:
      return static_cast<QAccessibleEditableTextInterface *>(this);
    default:
      return own;
    }
  }

  // Actions.
  QStringList actionNames() const override { return ownActions()->actionNames(); }
  QString localizedActionName(const QString &name) const override {
    return ownActions()->localizedActionName(name);
  }
  QString localizedActionDescription(const QString &name) const override {
    return ownActions()->localizedActionDescription(name);
  }
  QStringList keyBindingsForAction(const QString &name) const override {
    return ownActions()->keyBindingsForAction(name);
  }
  void doAction(const QString &name) override {
    if (!refused())
      ownActions()->doAction(name);
  }

  // Value.
  QVariant currentValue() const override { return ownValue()->currentValue(); }
  void setCurrentValue(const QVariant &value) override {
    if (!refused())
      ownValue()->setCurrentValue(value);
  }
  QVariant maximumValue() const override { return ownValue()->maximumValue(); }
  QVariant minimumValue() const override { return ownValue()->minimumValue(); }
  QVariant minimumStepSize() const override { return ownValue()->minimumStepSize(); }

  // Editable text.
  void deleteText(int startOffset, int endOffset) override {
    if (!refused())
      ownEditable()->deleteText(startOffset, endOffset);
  }
  void insertText(int offset, const QString &text) override {
    if (!refused())
      ownEditable()->insertText(offset, text);
  }
  void replaceText(int startOffset, int endOffset, const QString &text) override {
    if (!refused())
      ownEditable()->replaceText(startOffset, endOffset, text);
  }

private:
  bool refused() const { return !_widget || AccessibleRoles::actionsRefused(_widget); }
  QAccessibleActionInterface *ownActions() const { return _own->actionInterface(); }
  QAccessibleValueInterface *ownValue() const { return _own->valueInterface(); }
  QAccessibleEditableTextInterface *ownEditable() const { return _own->editableTextInterface(); }

  QPointer<QWidget> _widget;
  QAccessibleInterface *_own;
  QAccessible::Id _ownId;
};

// The toolkit's own interface for widget, made by asking past this layer, wrapped.
QAccessibleInterface *guarded(QWidget *widget) {
  static QWidget *asking = nullptr;
  if (asking == widget)
    return nullptr;
  QWidget *const outer = std::exchange(asking, widget);
  QAccessibleInterface *own = QAccessible::queryAccessibleInterface(widget);
  asking = outer;
  if (!own || dynamic_cast<GuardedAccessible *>(own))
    return nullptr;
  return new GuardedAccessible(widget, own);
}

// Shown menus that are windows of their own (a button's popup menu).
QList<QWidget *> shownMenus() {
  QList<QWidget *> menus;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (qobject_cast<QMenu *>(w) && w->isVisible())
      menus << w;
  return menus;
}

// The application as assistive technology walks it: its windows and, after them, the
// menus shown now. The toolkit leaves popups out of the application's children, so a menu
// opened by a button would be reachable only through the events it sends.
class ApplicationAccessible final : public QAccessibleApplication {
public:
  int childCount() const override { return QAccessibleApplication::childCount() + int(shownMenus().size()); }
  QAccessibleInterface *child(int index) const override {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows)
      return QAccessibleApplication::child(index);
    const QList<QWidget *> menus = shownMenus();
    return index - windows < menus.size() ? QAccessible::queryAccessibleInterface(menus[index - windows])
                                          : nullptr;
  }
  int indexOfChild(const QAccessibleInterface *child) const override {
    const int own = QAccessibleApplication::indexOfChild(child);
    if (own >= 0 || !child)
      return own;
    const int at = int(shownMenus().indexOf(qobject_cast<QWidget *>(child->object())));
    return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
  }
};

QAccessibleInterface *factory(const QString &, QObject *object) {
  if (object && object == qApp)
    return new ApplicationAccessible;
  if (!object || !object->isWidgetType())
    return nullptr;
  auto *widget = static_cast<QWidget *>(object);
  const bool ownRole = widget->property(kRoleProperty).isValid();
  const bool served = ownRole || widget->property(kServedProperty).toBool() ||
                      (isHeldKind(widget) && AccessibleRoles::actionsRefused(widget));
  if (!served)
    return nullptr;
  // Buttons answer as this layer's own; everything else keeps the toolkit's interface,
  // guarded.
  if (!ownRole && !qobject_cast<QAbstractButton *>(widget))
    return guarded(widget);
  return new RoleAccessible(widget);
}

// The next ask for widget's interface comes to this layer: the toolkit's own one, if it
// was made already, goes.
void serve(QWidget *widget) {
  widget->setProperty(kServedProperty, true);
  QAccessibleInterface *kept = QAccessible::queryAccessibleInterface(widget);
  if (kept && !dynamic_cast<RoleAccessible *>(kept) && !dynamic_cast<GuardedAccessible *>(kept))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(kept));
}

void install() {
  static const bool installed = [] {
    QAccessible::installFactory(&factory);
    // The application's interface made before (by the screen reader's bridge) goes, so
    // the next ask gets the one that lists open menus.
    if (qApp) {
      QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
      if (app && !dynamic_cast<ApplicationAccessible *>(app))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(app));
    }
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
  QList<QWidget *> inside = widget->findChildren<QWidget *>();
  inside.prepend(widget);
  if (refused) {
    // The toolkit's own interfaces of buttons and value controls act without asking this
    // layer: the ones inside are served here from now on (they behave the same once the
    // dialog is gone).
    for (QWidget *w : std::as_const(inside))
      if (isHeldKind(w) && !w->property(kRoleProperty).isValid() && !w->property(kServedProperty).toBool())
        serve(w);
  }
  // A screen reader listening hears that the controls became unavailable (or available
  // again).
  if (!QAccessible::isActive())
    return;
  QAccessible::State changed;
  changed.disabled = true;
  changed.focusable = true;
  for (QWidget *w : std::as_const(inside))
    if (w->property(kRoleProperty).isValid() || w->property(kServedProperty).toBool()) {
      QAccessibleStateChangeEvent event(w, changed);
      QAccessible::updateAccessibility(&event);
    }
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

void setPopupMenu(QWidget *button, QMenu *menu) {
  for (QObject *child : button->children())
    if (auto *holder = dynamic_cast<MenuHolder *>(child)) {
      holder->menu = menu;
      menu = nullptr;
    }
  if (menu)
    new MenuHolder(button, menu);
  setRole(button, QAccessible::ButtonMenu);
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
