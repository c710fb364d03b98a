// Every control of every screen, acted on through assistive technology (its "Toggle" or
// "Press" action) on the app root as the program builds it, changes what the screen shows
// and what the app keeps exactly as the same click does. A control the app heard only
// through clicked() (a switch that shows on while nothing followed) fails here. While each
// dialog these screens open shows, every button of the dialog offers its "Press" action,
// and pressing every button behind it, or acting on and changing every choice list,
// slider, number box and text field behind it, through assistive technology changes
// nothing, and assistive technology sees every control behind it as unavailable (disabled,
// not focusable) while its look stays; once the dialog is gone they are available again.
// Every control of a dialog that takes the keyboard (buttons, file rows) offers "Press".
//
// Every press and toggle through assistive technology returns within a second (a screen
// reader's call that waits for a menu to close times out). Every button that opens a menu
// is pressed: the menu shows among the application's children with its items named and
// pressable, and an item pressed closes the menu as a click does (and, in a menu of
// choices, is the chosen one). The page editor's "Replace" and "Audio" menus are among
// them (the walk gives its media page a photo and a sound). Every
// page stage shows its painted controls (choices, arrows, close) as its children, from the
// first frame of the first play of the process on.

#include "support/screen_tour.h"

#include "features/reader/ui/reader_stage.h"
#include "shared/platform/app_folders.h"
#include "shared/ui/accessible_roles.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QButtonGroup>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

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

// What a screen reader's call may take at most.
constexpr qint64 kActionMs = 1000;

// An action done through assistive technology, and how long the call took. A call that
// waits (a menu running a loop of its own) is let go by closing the menu after a while,
// so the check reports it instead of hanging.
qint64 timedAction(QAccessibleActionInterface *actions, const QString &name) {
  QTimer release;
  release.setSingleShot(true);
  QObject::connect(&release, &QTimer::timeout, [] {
    if (QWidget *popup = QApplication::activePopupWidget())
      popup->close();
  });
  release.start(3 * kActionMs);
  QElapsedTimer clock;
  clock.start();
  actions->doAction(name);
  return clock.elapsed();
}

// Every call that took too long, where and what.
QStringList &slowCalls() {
  static QStringList calls;
  return calls;
}

void doTimed(QAccessibleActionInterface *actions, const QString &name, const QString &what) {
  const qint64 ms = timedAction(actions, name);
  if (ms > kActionMs)
    slowCalls() << QStringLiteral("%1 (%2) returned after %3 ms").arg(what, name).arg(ms);
}

QMenu *shownMenu() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *menu = qobject_cast<QMenu *>(w); menu && menu->isVisible())
      return menu;
  return nullptr;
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
  doTimed(actions, name, w->accessibleName());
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
      doTimed(actions, name, w->accessibleName());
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

// Every button of screen that opens a menu, pressed through assistive technology: the menu
// shows, the application lists it with its items named and pressable, and an item pressed
// closes the menu and, in a menu of choices (an order), is the chosen one. The choice the
// screen had is chosen again after.
void checkMenuButtons(const QString &screenName, QWidget *screen, QStringList &problems, QStringList &menus) {
  // Found first: a chosen order builds the screen's list again. A button that holds a menu
  // of its own is one too, and must say so.
  QList<QPointer<QWidget>> found;
  for (QWidget *w : screen->findChildren<QWidget *>()) {
    if (!w->isVisible() || !w->isEnabled())
      continue;
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
    const bool announced = face && (face->role() == QAccessible::ButtonMenu ||
                                    face->role() == QAccessible::ButtonDropDown || face->state().hasPopup);
    auto *push = qobject_cast<QPushButton *>(w);
    auto *tool = qobject_cast<QToolButton *>(w);
    const bool holdsMenu = (push && push->menu()) || (tool && tool->menu());
    if (holdsMenu && !announced)
      problems << screenName + QStringLiteral(": ") + nameOf(w) +
                      QStringLiteral(" opens a menu but is not announced as a menu button");
    if (announced || holdsMenu)
      found << w;
  }
  for (const QPointer<QWidget> &w : std::as_const(found)) {
    QAccessibleInterface *face = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    if (!face)
      continue;
    const QString where = screenName + QStringLiteral(": ") + face->text(QAccessible::Name);
    menus << where;
    QAccessibleActionInterface *actions = face->actionInterface();
    // "ShowMenu", when offered, opens it without waiting too.
    if (actions && actions->actionNames().contains(QAccessibleActionInterface::showMenuAction())) {
      doTimed(actions, QAccessibleActionInterface::showMenuAction(), where);
      if (!QTest::qWaitFor([] { return shownMenu() != nullptr; }, 500))
        problems << where + QStringLiteral(": no menu shows after its show-menu action");
      if (QMenu *shown = shownMenu())
        shown->close();
      settle();
    }
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction())) {
      problems << where + QStringLiteral(" has no press action");
      continue;
    }
    doTimed(actions, QAccessibleActionInterface::pressAction(), where);
    QPointer<QMenu> menu;
    (void)QTest::qWaitFor([&] { return (menu = shownMenu()) != nullptr; }, 500);
    if (!menu) {
      problems << where + QStringLiteral(": no menu shows after its press");
      continue;
    }
    QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
    QAccessibleInterface *menuFace = nullptr;
    for (int i = 0; app && i < app->childCount(); ++i)
      if (QAccessibleInterface *child = app->child(i); child && child->object() == menu)
        menuFace = child;
    QStringList texts;
    QPointer<QAction> chosen;
    for (QAction *action : menu->actions())
      if (action->isVisible() && !action->isSeparator()) {
        texts << action->text().remove(QLatin1Char('&'));
        if (action->isChecked())
          chosen = action;
      }
    QStringList names;
    QAccessibleInterface *other = nullptr;
    for (int i = 0; menuFace && i < menuFace->childCount(); ++i) {
      QAccessibleInterface *item = menuFace->child(i);
      if (!item || item->role() == QAccessible::Separator) // a divider, not an item
        continue;
      names << item->text(QAccessible::Name);
      QAccessibleActionInterface *press = item->actionInterface();
      if (!press || !press->actionNames().contains(QAccessibleActionInterface::pressAction()))
        problems << where + QStringLiteral(": the item %1 has no press action").arg(names.last());
      else if (!item->state().checked && !other)
        other = item;
    }
    if (!menuFace)
      problems << where + QStringLiteral(": its open menu is not among the application's children");
    else if (names != texts)
      problems << where + QStringLiteral(": the open menu says [%1] for [%2]")
                              .arg(names.join(QStringLiteral(", ")), texts.join(QStringLiteral(", ")));
    if (other) {
      const QString name = other->text(QAccessible::Name);
      doTimed(other->actionInterface(), QAccessibleActionInterface::pressAction(),
              where + QStringLiteral(" ") + name);
      if (!QTest::qWaitFor([&] { return !menu || !menu->isVisible(); }, 1000))
        problems << where + QStringLiteral(": the menu stays open after %1 was pressed").arg(name);
      QAction *picked = nullptr;
      for (QAction *action : menu ? menu->actions() : QList<QAction *>())
        if (action->text().remove(QLatin1Char('&')) == name)
          picked = action;
      if (!picked || (picked->isCheckable() && !picked->isChecked()))
        problems << where + QStringLiteral(": %1 pressed is not the chosen item").arg(name);
    }
    if (menu && menu->isVisible())
      menu->close();
    settle();
    if (chosen && !chosen->isChecked())
      chosen->trigger();
    settle();
  }
}

// Every page stage on screen shows the controls it paints as its children, by name.
void checkStages(const QString &screenName, QWidget *screen, QStringList &problems, QStringList &stages) {
  for (ReaderStage *stage : screen->findChildren<ReaderStage *>()) {
    if (!stage->isVisible())
      continue;
    QStringList painted;
    for (const ReaderStage::Control &control : stage->controls())
      painted << control.name;
    QStringList children;
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(stage);
    for (int i = 0; face && i < face->childCount(); ++i)
      if (QAccessibleInterface *child = face->child(i))
        children << child->text(QAccessible::Name);
    stages << screenName + QStringLiteral(" [") + painted.join(QStringLiteral(", ")) + QLatin1Char(']');
    if (children != painted)
      problems << QStringLiteral("%1: the page stage shows [%2] to assistive technology for [%3]")
                      .arg(screenName, children.join(QStringLiteral(", ")),
                           painted.join(QStringLiteral(", ")));
  }
}

// Controls are what assistive technology can act on or give the keyboard to.
bool isAccessibleControl(QWidget *w) {
  if (isValueControl(w) || qobject_cast<QAbstractButton *>(w) ||
      AccessibleRoles::roleOf(w) == QAccessible::Button)
    return true;
  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
  return face && (face->state().focusable ||
                  (face->actionInterface() && !face->actionInterface()->actionNames().isEmpty()));
}

} // namespace

class TestActionCheck : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void everyCheckableControlFollowsItsAction() {
    ScreenTour tour(QSize(1280, 720));
    QVERIFY(tour.isReady());
    // A tale file in the downloads folder, so the get-a-tale dialog lists a row.
    QVERIFY(tour.keepTaleInDownloads(QStringLiteral("Kept tale.nvq")));
    QStringList problems;
    QStringList covered;
    QStringList menus, stages, dialogPresses;
    // The controls held behind the last dialog: available again at the next stop.
    QList<QPointer<QWidget>> held;
    const auto checkAvailableAgain = [&](const QString &where) {
      for (const QPointer<QWidget> &w : std::as_const(held)) {
        if (!w || !w->isVisible() || !w->isEnabled() || AccessibleRoles::actionsRefused(w))
          continue;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
        if (face && face->state().disabled)
          problems
              << QStringLiteral("%1: %2 is still unavailable after the dialog closed").arg(where, nameOf(w));
      }
      held.clear();
    };
    int behindPressed = 0;
    int behindChanged = 0;
    tour.walk(
        [&](const QString &screenName, QWidget *) {
          checkAvailableAgain(screenName);
          checkStages(screenName, tour.top(), problems, stages);
          checkMenuButtons(screenName, tour.top(), problems, menus);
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
          checkAvailableAgain(dialogName);
          // Every button, and whatever else takes the keyboard and is not a field (a file
          // row), presses.
          for (QWidget *b : layer->findChildren<QWidget *>()) {
            if (!b->isVisible() || !b->isEnabled() || isValueControl(b) ||
                (!qobject_cast<QAbstractButton *>(b) && !(b->focusPolicy() & Qt::TabFocus)))
              continue;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(b);
            QAccessibleActionInterface *actions = face ? face->actionInterface() : nullptr;
            if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
              problems << QStringLiteral("%1: %2 has no press action").arg(dialogName, nameOf(b));
            else
              dialogPresses << dialogName + QStringLiteral(": ") + nameOf(b);
          }
          // Everything behind the dialog is unavailable to assistive technology.
          for (QWidget *w : tour.top()->findChildren<QWidget *>()) {
            if (!w->isVisible() || !w->isEnabled() || layer->isAncestorOf(w) || !isAccessibleControl(w))
              continue;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
            const QAccessible::State state = face ? face->state() : QAccessible::State();
            if (face && (!state.disabled || state.focusable))
              problems << QStringLiteral("%1: %2 %3 behind it is available to assistive technology")
                              .arg(dialogName, QString::fromLatin1(w->metaObject()->className()), nameOf(w));
            held << w;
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
    checkAvailableAgain(QStringLiteral("the end"));
    QVERIFY(!QTest::currentTestFailed());
    qInfo().noquote() << "checkable controls acted on:" << covered.join(QStringLiteral(", "));
    qInfo().noquote() << "menus opened:" << menus.join(QStringLiteral(", "));
    qInfo().noquote() << "page stages:" << stages.join(QStringLiteral("; "));
    qInfo().noquote() << "dialog controls that press:" << dialogPresses.join(QStringLiteral(", "));
    problems << slowCalls();
    qInfo().noquote() << "dialogs held what lies behind:" << tour.dialogs().join(QStringLiteral(", ")) << "("
                      << behindPressed << "actions," << behindChanged << "value controls)";
    // The message of a failed check is cut short: every problem is also said in full.
    for (const QString &problem : std::as_const(problems))
      qWarning().noquote() << problem;
    QVERIFY2(problems.isEmpty(), qPrintable(QLatin1Char('\n') + problems.join(QLatin1Char('\n'))));
    QVERIFY(tour.dialogs().size() >= 12);
    QVERIFY(covered.size() >= 6);
    // Both tale lists' sort buttons, the page editor's media menus, the play screen's stage,
    // the get-a-tale dialog's row.
    QVERIFY(menus.size() >= 4);
    for (const char *menu : {"Replace", "Audio"})
      QVERIFY2(!menus.filter(QStringLiteral("with a photo and a sound: ") + QLatin1String(menu)).isEmpty(),
               menu);
    QVERIFY(!stages.filter(QStringLiteral("play [")).isEmpty());
    QVERIFY(!dialogPresses.filter(QStringLiteral("Kept tale.nvq")).isEmpty());
  }
};

QTEST_MAIN(TestActionCheck)
#include "test_action_check.moc"
