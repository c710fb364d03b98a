// Every control of every screen, acted on through assistive technology (its "Toggle" or
// "Press" action) on the app root as the program builds it, changes what the screen shows
// and what the app keeps exactly as the same click does. A control the app heard only
// through clicked() (a switch that shows on while nothing followed) fails here. While each
// dialog these screens open shows, every button of the dialog offers its "Press" action,
// and pressing every button behind it, or acting on and changing every choice list,
// slider, number box and text field behind it, through assistive technology changes
// nothing.

#include "support/screen_tour.h"

#include "shared/ui/accessible_roles.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

namespace {

// What a person (and the app) can tell of a screen: its shown controls and texts with their
// states, the dialog on top, the screen on top and what the preferences hold.
QStringList snapshot(ScreenTour &tour) {
  QStringList lines;
  QWidget *top = tour.top();
  lines << QStringLiteral("top ") + QString::fromLatin1(top ? top->metaObject()->className() : "none");
  if (DialogOverlay *layer = DialogOverlay::top())
    lines << QStringLiteral("dialog ") + layer->accessibleName();
  if (top)
    for (QWidget *w : top->findChildren<QWidget *>()) {
      if (!w->isVisible())
        continue;
      QString line = QString::fromLatin1(w->metaObject()->className());
      if (auto *button = qobject_cast<QAbstractButton *>(w))
        line += QStringLiteral(" \"%1\" %2%3")
                    .arg(button->text(), button->isChecked() ? QStringLiteral("on") : QStringLiteral("off"),
                         button->isEnabled() ? QString() : QStringLiteral(" disabled"));
      else if (auto *label = qobject_cast<QLabel *>(w))
        line += QStringLiteral(" \"%1\"").arg(label->text());
      else if (auto *combo = qobject_cast<QComboBox *>(w))
        line +=
            QStringLiteral(" \"%1\"%2")
                .arg(combo->currentText(), combo->view()->isVisible() ? QStringLiteral(" open") : QString());
      else if (auto *slider = qobject_cast<QSlider *>(w))
        line += QStringLiteral(" %1").arg(slider->value());
      else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
        line += QStringLiteral(" \"%1\"").arg(spin->text());
      else if (auto *field = qobject_cast<QLineEdit *>(w))
        line += QStringLiteral(" \"%1\"").arg(field->text());
      else if (auto *words = qobject_cast<QPlainTextEdit *>(w))
        line += QStringLiteral(" \"%1\"").arg(words->toPlainText());
      else if (auto *rich = qobject_cast<QTextEdit *>(w))
        line += QStringLiteral(" \"%1\"").arg(rich->toPlainText());
      else if (!w->accessibleName().isEmpty())
        line += QStringLiteral(" [%1]").arg(w->accessibleName());
      else
        continue;
      lines << line;
    }
  for (auto it = tour.preferences()->stored.cbegin(); it != tour.preferences()->stored.cend(); ++it)
    lines << QStringLiteral("kept %1=%2").arg(it.key(), it.value());
  return lines;
}

QString difference(const QStringList &a, const QStringList &b) {
  QStringList onlyA, onlyB;
  for (const QString &line : a)
    if (!b.contains(line))
      onlyA << line;
  for (const QString &line : b)
    if (!a.contains(line))
      onlyB << line;
  return QStringLiteral("through the action only: [%1]; by the click only: [%2]")
      .arg(onlyA.join(QStringLiteral("; ")), onlyB.join(QStringLiteral("; ")));
}

// Where a control stands, so it is found again after its screen rebuilt itself.
struct ControlKey {
  QByteArray className;
  QString name;
  int index = 0;
};

QString nameOf(QWidget *w) {
  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
  return face ? face->text(QAccessible::Name) : w->accessibleName();
}

QList<QAbstractButton *> checkables(QWidget *screen) {
  QList<QAbstractButton *> found;
  for (QAbstractButton *b : screen->findChildren<QAbstractButton *>())
    if (b->isCheckable() && b->isVisible() && b->isEnabled())
      found << b;
  return found;
}

QAbstractButton *find(QWidget *screen, const ControlKey &key) {
  int seen = 0;
  for (QAbstractButton *b : checkables(screen))
    if (b->metaObject()->className() == key.className && nameOf(b) == key.name && seen++ == key.index)
      return b;
  return nullptr;
}

void settle() {
  QTest::qWait(120);
}

// The control's own action: "Toggle" when it offers one, else "Press".
bool act(QWidget *w) {
  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
  QAccessibleActionInterface *actions = face ? face->actionInterface() : nullptr;
  if (!actions)
    return false;
  const QStringList names = actions->actionNames();
  const QString name = names.contains(QAccessibleActionInterface::toggleAction())
                           ? QAccessibleActionInterface::toggleAction()
                           : QAccessibleActionInterface::pressAction();
  if (!names.contains(name))
    return false;
  actions->doAction(name);
  return true;
}

// Controls whose value or text assistive technology changes: choice lists, sliders,
// number boxes and text fields.
bool isValueControl(QWidget *w) {
  return qobject_cast<QComboBox *>(w) || qobject_cast<QSlider *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
         qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w);
}

// Every change assistive technology makes to a value control, tried once: each of its
// actions, a new value, text inserted, replaced and deleted, a new value text. How many.
int tryEveryChange(QWidget *w) {
  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
  if (!face)
    return 0;
  int tried = 0;
  if (QAccessibleActionInterface *actions = face->actionInterface())
    for (const QString &name : actions->actionNames()) {
      actions->doAction(name);
      ++tried;
    }
  if (QAccessibleValueInterface *value = face->valueInterface()) {
    const bool atTop = value->currentValue() == value->maximumValue();
    value->setCurrentValue(atTop ? value->minimumValue() : value->maximumValue());
    ++tried;
  }
  if (QAccessibleEditableTextInterface *editable = face->editableTextInterface()) {
    editable->insertText(0, QStringLiteral("x"));
    editable->replaceText(0, 1, QStringLiteral("y"));
    editable->deleteText(0, 1);
    tried += 3;
  }
  face->setText(QAccessible::Value, QStringLiteral("changed"));
  return tried + 1;
}

// The part of an exclusive group that is on (the one to go back to).
QAbstractButton *chosenSibling(QAbstractButton *b) {
  if (QButtonGroup *group = b->group(); group && group->exclusive())
    return group->checkedButton();
  return nullptr;
}

} // namespace

class TestActionCheck : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void everyCheckableControlFollowsItsAction() {
    ScreenTour tour(QSize(1280, 720));
    QVERIFY(tour.isReady());
    QStringList problems;
    QStringList covered;
    int behindPressed = 0;
    int behindChanged = 0;
    tour.walk(
        [&](const QString &screenName, QWidget *) {
          QList<ControlKey> keys;
          QHash<QString, int> counts;
          for (QAbstractButton *b : checkables(tour.top())) {
            const QString name = nameOf(b);
            const QString id = QString::fromLatin1(b->metaObject()->className()) + name;
            keys.append({b->metaObject()->className(), name, counts[id]++});
          }
          for (const ControlKey &key : keys) {
            QAbstractButton *control = find(tour.top(), key);
            if (!control || (control->isChecked() && chosenSibling(control) == control))
              continue; // the chosen part of a selector: pressing it changes nothing either way
            covered << screenName + QStringLiteral(": ") + key.name;
            const QString was = chosenSibling(control) ? nameOf(chosenSibling(control)) : QString();
            const ControlKey back{key.className, was, 0};
            // Through the action.
            if (!act(control)) {
              problems << QStringLiteral("%1: %2 has no action").arg(screenName, key.name);
              continue;
            }
            settle();
            const QStringList byAction = snapshot(tour);
            // Back as it was, then the same change by a click.
            const auto undo = [&] {
              QAbstractButton *again = was.isEmpty() ? find(tour.top(), key) : find(tour.top(), back);
              if (again)
                QTest::mouseClick(again, Qt::LeftButton);
              settle();
            };
            undo();
            control = find(tour.top(), key);
            if (!control) {
              problems << QStringLiteral("%1: %2 is gone after going back").arg(screenName, key.name);
              continue;
            }
            QTest::mouseClick(control, Qt::LeftButton);
            settle();
            const QStringList byClick = snapshot(tour);
            if (byAction != byClick)
              problems
                  << QStringLiteral("%1: %2 — %3").arg(screenName, key.name, difference(byAction, byClick));
            undo();
          }
        },
        [&](const QString &dialogName, QWidget *layer) {
          for (QAbstractButton *b : layer->findChildren<QAbstractButton *>()) {
            if (!b->isVisible() || !b->isEnabled())
              continue;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(b);
            QAccessibleActionInterface *actions = face ? face->actionInterface() : nullptr;
            if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
              problems << QStringLiteral("%1: %2 has no press action").arg(dialogName, nameOf(b));
          }
          // Everything behind the dialog, pressed at once through assistive technology.
          const QStringList before = snapshot(tour);
          int tried = 0;
          for (QWidget *w : tour.top()->findChildren<QWidget *>()) {
            // Buttons and what presses like one (cards, drawn blocks).
            if (!w->isVisible() || !w->isEnabled() ||
                (!qobject_cast<QAbstractButton *>(w) && AccessibleRoles::roleOf(w) != QAccessible::Button))
              continue;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
            QAccessibleActionInterface *actions = face ? face->actionInterface() : nullptr;
            if (!actions)
              continue;
            for (const QString &action :
                 {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()})
              if (actions->actionNames().contains(action)) {
                actions->doAction(action);
                ++tried;
              }
          }
          // And every choice list, slider, number box and text field changed every way.
          for (QWidget *w : tour.top()->findChildren<QWidget *>())
            if (w->isVisible() && w->isEnabled() && isValueControl(w)) {
              tried += tryEveryChange(w);
              ++behindChanged;
            }
          settle();
          if (QWidget *focus = QApplication::focusWidget();
              focus && focus != layer && !layer->isAncestorOf(focus))
            problems << QStringLiteral("%1: an action behind it took the keyboard to %2")
                            .arg(dialogName, nameOf(focus));
          behindPressed += tried;
          if (DialogOverlay::top() != layer)
            problems << QStringLiteral("%1: a press behind it closed or covered the dialog").arg(dialogName);
          else if (snapshot(tour) != before)
            problems << QStringLiteral("%1: pressed behind it — %2")
                            .arg(dialogName, difference(snapshot(tour), before));
        });
    QVERIFY(!QTest::currentTestFailed());
    qInfo().noquote() << "checkable controls acted on:" << covered.join(QStringLiteral(", "));
    qInfo().noquote() << "dialogs held what lies behind:" << tour.dialogs().join(QStringLiteral(", ")) << "("
                      << behindPressed << "actions," << behindChanged << "value controls)";
    QVERIFY(tour.dialogs().size() >= 12);
    QVERIFY(covered.size() >= 6);
    QVERIFY2(problems.isEmpty(), qPrintable(QLatin1Char('\n') + problems.join(QLatin1Char('\n'))));
  }
};

QTEST_MAIN(TestActionCheck)
#include "test_action_check.moc"
