// The kit's rules for keyboard and assistive technology: the keyboard is never left on a
// hidden cover, switches and exclusive parts answer accessibility actions as a click would,
// dialogs are announced as dialogs and keep what lies behind them from being pressed or
// changed, and texts take the colours of the look in force, not of the one in force when
// they were made.

#include "kit_test_screen.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/dialogs/ui/stay_message.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/accessible_roles.h"
#include "shared/ui/busy_cover.h"
#include "shared/ui/part_selector.h"
#include "shared/ui/switch_button.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

namespace {

QAccessibleActionInterface *actionsOf(QWidget *w) {
  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
  return face ? face->actionInterface() : nullptr;
}

void act(QWidget *w, const QString &action) {
  QAccessibleActionInterface *actions = actionsOf(w);
  QVERIFY2(actions, qPrintable(w->objectName()));
  QVERIFY2(actions->actionNames().contains(action), qPrintable(actions->actionNames().join(',')));
  actions->doAction(action);
}

// A control whose value assistive technology can change through the toolkit's own
// interfaces, and what a person sees of it.
struct ValueControl {
  QWidget *widget = nullptr;
  std::function<QString()> state;
};

ValueControl valueControl(const QString &kind, QWidget *parent) {
  if (kind == "choice list") {
    auto *combo = new QComboBox(parent);
    combo->addItems({QStringLiteral("Small"), QStringLiteral("Large"), QStringLiteral("Huge")});
    return {combo, [combo] {
              return QStringLiteral("%1 %2").arg(combo->currentIndex()).arg(combo->view()->isVisible());
            }};
  }
  if (kind == "slider") {
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, 10);
    slider->setValue(3);
    return {slider, [slider] { return QString::number(slider->value()); }};
  }
  if (kind == "number box") {
    auto *spin = new QSpinBox(parent);
    spin->setRange(0, 10);
    spin->setValue(3);
    return {spin, [spin] { return spin->text(); }};
  }
  if (kind == "text field") {
    auto *field = new QLineEdit(QStringLiteral("Fox"), parent);
    return {field, [field] { return field->text(); }};
  }
  auto *box = new QPlainTextEdit(QStringLiteral("Once"), parent);
  return {box, [box] { return box->toPlainText(); }};
}

// Every way assistive technology changes a value control, each tried once: each of its
// actions, a new value, text inserted, replaced and deleted, and a new value text. What
// the control showed after each.
QStringList afterEveryChange(const ValueControl &control) {
  QStringList seen;
  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control.widget);
  if (!face)
    return seen;
  const auto note = [&] {
    QCoreApplication::processEvents();
    seen << control.state();
  };
  if (QAccessibleActionInterface *actions = face->actionInterface())
    for (const QString &name : actions->actionNames()) {
      actions->doAction(name);
      note();
    }
  if (QAccessibleValueInterface *value = face->valueInterface()) {
    const bool atTop = value->currentValue() == value->maximumValue();
    value->setCurrentValue(atTop ? value->minimumValue() : value->maximumValue());
    note();
  }
  if (QAccessibleEditableTextInterface *editable = face->editableTextInterface()) {
    editable->insertText(0, QStringLiteral("1"));
    note();
    editable->replaceText(0, 1, QStringLiteral("2"));
    note();
    editable->deleteText(0, 1);
    note();
  }
  face->setText(QAccessible::Value, QStringLiteral("7"));
  note();
  return seen;
}

} // namespace

class TestKitAccess : public QObject {
  Q_OBJECT

private Q_SLOTS:
  // A control that had the keyboard went while the cover was up (a list rebuilt): once the
  // cover hides, a control of the screen has the keyboard and Tab moves it.
  void hiddenCoverHandsTheKeyboardOn() {
    auto screen = kitScreen();
    auto *box = new QVBoxLayout(screen.get());
    auto *first = new QLineEdit(screen.get());
    first->setObjectName(QStringLiteral("first"));
    auto *gone = new QPushButton(QStringLiteral("Gone"), screen.get());
    auto *last = new QPushButton(QStringLiteral("Last"), screen.get());
    box->addWidget(first);
    box->addWidget(gone);
    box->addWidget(last);
    auto *cover = new BusyCover(screen.get());
    QVERIFY(spinUntil([&] { return first->isVisible(); }));
    gone->setFocus();
    cover->setBusy(true, QStringLiteral("Saving"));
    QVERIFY(cover->hasFocus());
    delete gone;
    cover->setBusy(false);
    QWidget *now = QApplication::focusWidget();
    QVERIFY(now);
    QVERIFY(now != cover);
    QCOMPARE(now, first);
    QTest::keyClick(now, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), last);
  }

  // The page below a closed page gets the keyboard on a control of its own when the one it
  // had is gone.
  void closedPageHandsTheKeyboardToAControlBelow() {
    auto window = kitScreen();
    auto *box = new QVBoxLayout(window.get());
    box->setContentsMargins(0, 0, 0, 0);
    auto *stack = new PageStack(window.get());
    box->addWidget(stack);
    auto *below = new QWidget;
    auto *belowBox = new QVBoxLayout(below);
    auto *field = new QLineEdit(below);
    auto *opener = new QPushButton(QStringLiteral("Open"), below);
    belowBox->addWidget(field);
    belowBox->addWidget(opener);
    stack->push(below);
    QVERIFY(spinUntil([&] { return opener->isVisible(); }));
    opener->setFocus();
    auto *above = new QWidget;
    auto *aboveBox = new QVBoxLayout(above);
    aboveBox->addWidget(new QPushButton(QStringLiteral("Inside"), above));
    stack->push(above);
    delete opener;
    stack->pop();
    QVERIFY(spinUntil([&] { return QApplication::focusWidget() == field; }));
  }

  void switchAnswersEveryWayOfTurningIt() {
    auto screen = kitScreen(QStringLiteral("Light"));
    auto *box = new QVBoxLayout(screen.get());
    auto *on = new NorvaneSwitch(QStringLiteral("Choices"), screen.get());
    box->addWidget(on);
    QSignalSpy toggled(on, &QAbstractButton::toggled);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(on);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::CheckBox);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Choices"));
    QVERIFY(face->state().checkable);
    act(on, QAccessibleActionInterface::toggleAction());
    QVERIFY(on->isChecked());
    QVERIFY(face->state().checked);
    act(on, QAccessibleActionInterface::pressAction());
    QVERIFY(!on->isChecked());
    on->setFocus();
    QTest::keyClick(on, Qt::Key_Return);
    QVERIFY(on->isChecked());
    QCOMPARE(toggled.count(), 3);
  }

  // Two-part selectors are radio buttons: pressing the other part chooses it (and only it),
  // pressing the chosen part keeps it chosen, and the chosen part wears the filled look.
  void partsAreExclusiveRadioButtons() {
    auto screen = kitScreen();
    auto *box = new QVBoxLayout(screen.get());
    auto *selector = new PartSelector(QStringLiteral("Line"),
                                      {QStringLiteral("Bottom"), QStringLiteral("Top")}, 0, screen.get());
    box->addWidget(selector);
    QSignalSpy chosen(selector, &PartSelector::chosenChanged);
    QCOMPARE(QAccessible::queryAccessibleInterface(selector->part(1))->role(), QAccessible::RadioButton);
    QCOMPARE(selector->part(0)->property("norvaneButton").toString(), QStringLiteral("filled"));
    act(selector->part(1), QAccessibleActionInterface::toggleAction());
    QCOMPARE(selector->chosen(), 1);
    QVERIFY(!selector->part(0)->isChecked());
    QVERIFY(QAccessible::queryAccessibleInterface(selector->part(1))->state().checked);
    QCOMPARE(selector->part(1)->property("norvaneButton").toString(), QStringLiteral("filled"));
    QCOMPARE(selector->part(0)->property("norvaneButton").toString(), QStringLiteral("outlined"));
    act(selector->part(1), QAccessibleActionInterface::pressAction());
    QCOMPARE(selector->chosen(), 1);
    QVERIFY(selector->part(1)->isChecked());
    selector->setChosen(0);
    QCOMPARE(chosen.count(), 2);
    QCOMPARE(chosen.last().first().toInt(), 0);
  }

  // A dialog is announced as a dialog (a message as an alert) by its title or sentence, and
  // nothing behind it can be pressed through assistive technology while it shows.
  void dialogsAreAnnouncedAndHoldWhatIsBehind() {
    auto screen = kitScreen();
    auto *box = new QVBoxLayout(screen.get());
    auto *behind = new QPushButton(QStringLiteral("Apply"), screen.get());
    box->addWidget(behind);
    QSignalSpy pressed(behind, &QPushButton::clicked);
    QVERIFY(spinUntil([&] { return behind->isVisible(); }));
    // Known to assistive technology before the dialog opens.
    QVERIFY(actionsOf(behind));

    auto shown = showStayMessage(screen.get(), QStringLiteral("That file is not a tale."));
    QVERIFY(spinUntil([] { return DialogOverlay::top() != nullptr; }));
    DialogOverlay *layer = DialogOverlay::top();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(layer);
    QCOMPARE(face->role(), QAccessible::AlertMessage);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("That file is not a tale."));
    QAccessibleActionInterface *actions = actionsOf(behind);
    QVERIFY(actions);
    actions->doAction(QAccessibleActionInterface::pressAction());
    QTest::qWait(300); // a press would click at once; animateClick takes 100 ms
    QCOMPARE(pressed.count(), 0);
    layer->finish(DialogOverlay::dismissed);
    QVERIFY(spinUntil([&] { return shown.isReady(); }));
    QVERIFY(behind->isEnabled());
    actionsOf(behind)->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(spinUntil([&] { return pressed.count() == 1; }));

    auto *plain = new DialogOverlay(screen.get(), DialogOverlay::Place::center, true);
    plain->setAccessibleName(QStringLiteral("Save theme?"));
    auto open = plain->exec();
    QVERIFY(spinUntil([&] { return plain->isVisible(); }));
    QCOMPARE(QAccessible::queryAccessibleInterface(plain)->role(), QAccessible::Dialog);
    QCOMPARE(QAccessible::queryAccessibleInterface(plain)->text(QAccessible::Name),
             QStringLiteral("Save theme?"));
    plain->finish(1);
    QVERIFY(spinUntil([&] { return open.isReady(); }));
  }

  // Behind a dialog, choice lists, sliders, number boxes and text fields take no action
  // and no change of value or text through assistive technology either, whether the
  // toolkit knew them before the dialog opened or they were made behind it; reading them
  // goes on. Once the dialog is gone, the same changes act again.
  void valueControlsBehindADialogRefuseChanges_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("knownBefore");
    for (const char *kind : {"choice list", "slider", "number box", "text field", "text box"}) {
      QTest::newRow(qPrintable(QStringLiteral("%1, known before").arg(QLatin1String(kind))))
          << QString::fromLatin1(kind) << true;
      QTest::newRow(qPrintable(QStringLiteral("%1, made behind").arg(QLatin1String(kind))))
          << QString::fromLatin1(kind) << false;
    }
  }
  void valueControlsBehindADialogRefuseChanges() {
    QFETCH(QString, kind);
    QFETCH(bool, knownBefore);
    auto screen = kitScreen();
    // The screen's part behind the dialog, as a page stands in its window.
    auto *part = new QWidget(screen.get());
    (new QVBoxLayout(screen.get()))->addWidget(part);
    auto *box = new QVBoxLayout(part);
    ValueControl control;
    const auto make = [&] {
      control = valueControl(kind, part);
      box->addWidget(control.widget);
      return spinUntil([&] { return control.widget->isVisible(); });
    };
    if (knownBefore) {
      QVERIFY(make());
      QVERIFY(QAccessible::queryAccessibleInterface(control.widget));
    }
    auto shown = showStayMessage(screen.get(), QStringLiteral("That file is not a tale."));
    QVERIFY(spinUntil([] { return DialogOverlay::top() != nullptr; }));
    DialogOverlay *layer = DialogOverlay::top();
    if (!knownBefore)
      QVERIFY(make());
    const QString before = control.state();
    QWidget *focusBefore = QApplication::focusWidget();
    const QStringList refused = afterEveryChange(control);
    QVERIFY(!refused.isEmpty());
    QCOMPARE(refused, QStringList(refused.size(), before));
    QCOMPARE(QApplication::focusWidget(), focusBefore);
    QCOMPARE(DialogOverlay::top(), layer);
    // Reading goes on behind the dialog.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control.widget);
    QCOMPARE(face->object(), control.widget);
    QVERIFY(face->role() != QAccessible::NoRole);
    QCOMPARE(face->parent() ? face->parent()->object() : nullptr, part);

    layer->finish(DialogOverlay::dismissed);
    QVERIFY(spinUntil([&] { return shown.isReady(); }));
    const QStringList acted = afterEveryChange(control);
    QVERIFY2(acted != QStringList(acted.size(), before), qPrintable(acted.join(QStringLiteral(", "))));
    if (auto *combo = qobject_cast<QComboBox *>(control.widget))
      combo->hidePopup();
  }

  // Texts inside a dialog find the look of the screen that opened it, not the app's own.
  void dialogContentWearsTheScreensLook() {
    QWidget window;
    window.resize(600, 400);
    auto *screen = new QWidget(&window);
    screen->resize(600, 400);
    NorvaneStyle::apply(screen, QStringLiteral("Light"));
    window.show();
    auto *layer = new DialogOverlay(screen, DialogOverlay::Place::center, true);
    auto *label = NorvaneStyle::label(QStringLiteral("Files"),
                                      NorvaneTheme::dark().textTheme.bodyLarge.withColor(QColor()));
    layer->panelLayout()->addWidget(label);
    auto open = layer->exec();
    QVERIFY(spinUntil([&] { return label->isVisible(); }));
    const NorvaneTheme light = NorvaneTheme::forId(QStringLiteral("Light"));
    QCOMPARE(NorvaneStyle::themeOf(label).colorScheme.surface, light.colorScheme.surface);
    QCOMPARE(label->palette().color(QPalette::WindowText), light.colorScheme.onSurface);
    layer->finish(0);
    QVERIFY(spinUntil([&] { return open.isReady(); }));
  }

  // A text made while the screen wore one look takes the next look's colours when the screen
  // changes its look (a tale's theme known only after loading).
  void tonedTextsFollowTheLook() {
    auto screen = kitScreen();
    auto *box = new QVBoxLayout(screen.get());
    const NorvaneTheme dark = NorvaneStyle::themeOf(screen.get());
    QLabel *caption = NorvaneStyle::label(QStringLiteral("Title"), dark.textTheme.labelLarge,
                                          NorvaneStyle::TextTone::muted);
    box->addWidget(caption);
    QVERIFY(spinUntil([&] { return caption->isVisible(); }));
    QCOMPARE(caption->palette().color(QPalette::WindowText), dark.mutedOnSurface());
    NorvaneStyle::apply(screen.get(), QStringLiteral("Light"));
    const NorvaneTheme light = NorvaneTheme::forId(QStringLiteral("Light"));
    QCOMPARE(caption->palette().color(QPalette::WindowText), light.mutedOnSurface());
  }

  void headingsAreHeadings() {
    auto screen = kitScreen();
    auto *title = new QLabel(QStringLiteral("Settings"), screen.get());
    AccessibleRoles::markHeading(title);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(title);
    QCOMPARE(face->role(), QAccessible::Heading);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Settings"));
  }
};

QTEST_MAIN(TestKitAccess)
#include "test_kit_access.moc"
