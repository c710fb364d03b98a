/*
 * Exposes the page stage to Qt's accessibility layer. The factory gives each ReaderStage a
 * StageAccessible, which reports the stage's painted controls as button children. Each child is a
 * ControlAccessible that holds only the stage and an index, and it reads its name, rect and press
 * action from controls() again on every query. Child interfaces are made and registered on first
 * request, cached by index, and unregistered when the stage's interface is destroyed. shown()
 * compares the current control names with the last ones stored on the stage and, when they differ,
 * sends a reorder event so screen readers fetch the children again.
 */
#include "features/reader/ui/reader_stage_accessible.h"

#include "features/reader/ui/reader_stage.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

namespace {

// Caches nothing about its control, so after a page change index i simply names whatever control
// now sits at i, or none.
class ControlAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
  ControlAccessible(ReaderStage *stage, int index) : _stage(stage), _index(index) {}

  // The index is never negative because StageAccessible::child checks it before creating one; once
  // controls() shrinks below it, every query below answers empty.
  bool isValid() const override { return _stage && _index < _stage->controls().size(); }
  // The control exists only as painted pixels, so there is no QObject behind it.
  QObject *object() const override { return nullptr; }
  QWindow *window() const override { return _stage ? _stage->window()->windowHandle() : nullptr; }
  QAccessibleInterface *parent() const override {
    return QAccessible::queryAccessibleInterface(_stage.data());
  }
  QAccessibleInterface *child(int) const override { return nullptr; }
  QAccessibleInterface *childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface *) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid())
      return {};
    return _stage->controls()[_index].name;
  }
  void setText(QAccessible::Text, const QString &) override {}
  // controls() gives widget coordinates, but accessibility wants screen coordinates: only the
  // corner is mapped and the size is kept.
  QRect rect() const override {
    if (!isValid())
      return {};
    const QRect r = _stage->controls()[_index].rect;
    return QRect(_stage->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  // Only the invalid flag is ever set, so a stale child reads as invalid rather than vanishing.
  QAccessible::State state() const override {
    QAccessible::State s;
    s.invalid = !isValid();
    return s;
  }
  void *interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString &name) override {
    if (name == pressAction() && isValid()) {
      // controls() returns a list by value, so the temporary list dies at the end of this
      // statement; copying the function keeps it alive for the call, even when pressing changes
      // the stage's controls.
      const auto press = _stage->controls()[_index].press;
      press();
    }
  }
  QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
  // Becomes null when the stage is destroyed, so isValid turns false instead of leaving a dangling
  // pointer.
  QPointer<ReaderStage> _stage;
  int _index;
};

class StageAccessible final : public QAccessibleWidget {
public:
  explicit StageAccessible(ReaderStage *stage) : QAccessibleWidget(stage, QAccessible::Grouping) {}
  ~StageAccessible() override {
    for (QAccessible::Id id : std::as_const(_children))
      QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return int(stage()->controls().size()); }
  QAccessibleInterface *child(int index) const override {
    if (index < 0 || index >= childCount())
      return nullptr;
    // One registered id per index, so repeated child(i) calls return the same interface.
    auto it = _children.find(index);
    if (it == _children.end())
      it = _children.insert(index,
                            QAccessible::registerAccessibleInterface(new ControlAccessible(stage(), index)));
    return QAccessible::accessibleInterface(*it);
  }
  // Only children already created through child() can be found; any other interface gives -1.
  int indexOfChild(const QAccessibleInterface *child) const override {
    for (auto it = _children.cbegin(); it != _children.cend(); ++it)
      if (QAccessible::accessibleInterface(it.value()) == child)
        return it.key();
    return -1;
  }
  QAccessibleInterface *childAt(int x, int y) const override {
    const QList<ReaderStage::Control> all = stage()->controls();
    // x and y are screen coordinates; the first control whose rect holds the mapped point wins.
    const QPoint local = stage()->mapFromGlobal(QPoint(x, y));
    for (int i = 0; i < all.size(); ++i)
      if (all[i].rect.contains(local))
        return child(i);
    return nullptr;
  }

private:
  ReaderStage *stage() const { return static_cast<ReaderStage *>(widget()); }
  // Mutable because child(), a const method, fills it on first use.
  mutable QHash<int, QAccessible::Id> _children;
};

} // namespace

namespace ReaderStageAccessible {

QAccessibleInterface *factory(const QString &className, QObject *object) {
  if (className == QLatin1String("ReaderStage") && object && object->isWidgetType())
    if (auto *stage = qobject_cast<ReaderStage *>(object))
      return new StageAccessible(stage);
  return nullptr;
}

// Runs on every paint, so it returns at once when no assistive tool is listening.
void shown(ReaderStage *stage) {
  if (!QAccessible::isActive())
    return;
  QStringList names;
  for (const ReaderStage::Control &control : stage->controls())
    names << control.name;
  static const char *kShownProperty = "norvaneShownControls";
  // The isValid test lets the very first call announce: an unset property also reads as an empty
  // list, so a first page with no controls would otherwise match and stay silent.
  if (stage->property(kShownProperty).toStringList() == names && stage->property(kShownProperty).isValid())
    return;
  stage->setProperty(kShownProperty, names);
  QAccessibleEvent event(stage, QAccessible::ObjectReorder);
  QAccessible::updateAccessibility(&event);
}

void install() {
  // The static's initializer runs once per process, so the factory is installed only once however
  // many stages call this.
  static const bool installed = [] {
    QAccessible::installFactory(&factory);
    return true;
  }();
  Q_UNUSED(installed);
}

} // namespace ReaderStageAccessible
