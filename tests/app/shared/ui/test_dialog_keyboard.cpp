// Dialogs hold the keyboard; Enter presses buttons everywhere; the focus ring shows for
// the keyboard only.

#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "support/accessibility_check.h"
#include "support/screen_shots.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared between the test and the dialog's coroutine: done is set only after value has been
// written, so a test polls done and only then reads value.
struct Answer {
  bool done = false;
  int value = 0;
};

// Starts the dialog and awaits its result; callers never await this task, so the answer arrives
// only while events are processed. The shared_ptr parameter is held in the coroutine frame, so the
// Answer outlives the scope that called run.
QCoro::Task<> run(DialogOverlay *layer, std::shared_ptr<Answer> answer) {
  auto shown = layer->exec();
  // exec() is called before the co_await, so the dialog is already shown when run returns to its
  // caller.
  answer->value = co_await std::move(shown);
  answer->done = true;
}

// A window with a screen behind (a button and a field) and, on demand, a dialog with a
// field and two buttons.
struct Scene {
  QWidget window;
  QPushButton *behind;
  QLineEdit *behindField;
  // A QPointer, so it turns null once the overlay is deleted; focusInDialog and the tests' checks
  // of layer rely on that.
  QPointer<DialogOverlay> layer;
  QLineEdit *field = nullptr;
  QPushButton *first = nullptr;
  QPushButton *second = nullptr;
  std::shared_ptr<Answer> answer = std::make_shared<Answer>();
  int behindClicks = 0;

  // The look is applied to the window before any child exists; the window is shown here, but each
  // test still waits for it to become active before sending keys.
  Scene() {
    NorvaneStyle::apply(&window, std::nullopt);
    auto *box = new QVBoxLayout(&window);
    behind = new QPushButton(QStringLiteral("Behind"));
    behindField = new QLineEdit;
    behindField->setAccessibleName(QStringLiteral("Behind field"));
    box->addWidget(behind);
    box->addWidget(behindField);
    // Counts presses of the button behind, so the Tab test can show that a key pressed while the
    // dialog is open never reaches it.
    QObject::connect(behind, &QPushButton::clicked, [this] { ++behindClicks; });
    window.resize(640, 480);
    window.show();
  }

  // Each call builds a fresh overlay with three controls. The default button (second) differs from
  // the initially focused one (first), so Enter in the field can be told apart from Enter on a
  // focused button.
  void open(bool dismissible) {
    layer = new DialogOverlay(&window, DialogOverlay::Place::center, dismissible);
    field = new QLineEdit;
    field->setAccessibleName(QStringLiteral("Name"));
    first = NorvaneStyle::filledButton(QStringLiteral("First"));
    second = NorvaneStyle::outlinedButton(QStringLiteral("Second"));
    layer->panelLayout()->addWidget(field);
    layer->panelLayout()->addWidget(first);
    layer->panelLayout()->addWidget(second);
    // The click handlers hold a guard, so a click that arrives after the overlay is gone does
    // nothing.
    QPointer<DialogOverlay> guard = layer;
    QObject::connect(first, &QPushButton::clicked, [guard] {
      if (guard)
        guard->finish(1);
    });
    QObject::connect(second, &QPushButton::clicked, [guard] {
      if (guard)
        guard->finish(2);
    });
    layer->setDefaultButton(second);
    layer->setInitialFocus(first);
    // Not awaited: answer stays undone until the dialog finishes and events have been processed.
    run(layer, answer);
  }

  // True when the focus is on the layer itself or on anything inside it; false when the layer has
  // been deleted.
  bool focusInDialog() const {
    QWidget *f = QApplication::focusWidget();
    return f && layer && (f == layer || layer->isAncestorOf(f));
  }
};

// Pumps events in 20 ms slices until done() holds or the deadline (5000 ms by default) passes,
// then asks once more, so a condition met just at the deadline still counts.
bool spinUntil(const std::function<bool()> &done, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

} // namespace

class TestDialogKeyboard : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void tabGoesRoundInsideTheDialog() {
    Scene s;
    QVERIFY(QTest::qWaitForWindowActive(&s.window));
    s.behind->setFocus();
    s.open(true);
    // setInitialFocus(first) must win over the focus that was on the button behind before the
    // dialog opened.
    QTRY_VERIFY(s.first->hasFocus());
    ACCESSIBLE_NAMES_CHECK(&s.window);
    QList<QWidget *> forward;
    // Six Tabs make two full rounds of the three controls. Starting on first, the order second,
    // field, first shows that Tab wraps from the last control back to the field instead of leaving
    // the dialog.
    for (int i = 0; i < 6; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QVERIFY2(s.focusInDialog(), "Tab left the dialog");
      forward << QApplication::focusWidget();
    }
    QCOMPARE(forward, (QList<QWidget *>{s.second, s.field, s.first, s.second, s.field, s.first}));
    saveShot(&s.window, QStringLiteral("dialog-keyboard-focus"));
    // The last Tab ended on first, so Shift+Tab from there must land on field, the control before
    // it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), s.field);
    // Something behind that grabs the focus gives it back.
    s.behindField->setFocus();
    QTRY_VERIFY(s.focusInDialog());
    // Keys never reach the screen behind.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(s.behindClicks, 0);
    // Closed, the dialog hands the focus back to where it was.
    s.layer->finish(0);
    QTRY_VERIFY(s.behind->hasFocus());
  }

  void enterPressesTheFocusedOrTheDefaultButton_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("answer");
    QTest::newRow("Return on First") << "first" << int(Qt::Key_Return) << 1;
    QTest::newRow("Enter on First") << "first" << int(Qt::Key_Enter) << 1;
    QTest::newRow("Return on Second") << "second" << int(Qt::Key_Return) << 2;
    QTest::newRow("Return in the field: default") << "field" << int(Qt::Key_Return) << 2;
    QTest::newRow("keypad Enter in the field: default") << "field" << int(Qt::Key_Enter) << 2;
  }
  void enterPressesTheFocusedOrTheDefaultButton() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, answer);
    Scene s;
    QVERIFY(QTest::qWaitForWindowActive(&s.window));
    s.open(true);
    // "first" and "second" pick the buttons; any other value picks the field, whose rows expect
    // the default button's answer, 2.
    QWidget *target = focus == "first"    ? static_cast<QWidget *>(s.first)
                      : focus == "second" ? static_cast<QWidget *>(s.second)
                                          : static_cast<QWidget *>(s.field);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    // The keypad's Enter is sent with KeypadModifier, the way a real keypad key arrives; Return is
    // sent with no modifier.
    const Qt::KeyboardModifiers mods = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(target, Qt::Key(key), mods);
    QVERIFY(spinUntil([&] { return s.answer->done; }));
    QCOMPARE(s.answer->value, answer);
  }

  void escapeClosesOnlyWhereAllowed_data() {
    QTest::addColumn<bool>("dismissible");
    QTest::newRow("dismissible") << true;
    QTest::newRow("not dismissible") << false;
  }
  void escapeClosesOnlyWhereAllowed() {
    QFETCH(bool, dismissible);
    Scene s;
    QVERIFY(QTest::qWaitForWindowActive(&s.window));
    s.open(dismissible);
    QTRY_VERIFY(s.first->hasFocus());
    // Escape is sent to first, the initially focused control, so the test covers the key as it
    // arrives inside the dialog.
    QTest::keyClick(s.first, Qt::Key_Escape);
    if (dismissible) {
      QVERIFY(spinUntil([&] { return s.answer->done; }));
      QCOMPARE(s.answer->value, DialogOverlay::dismissed);
    } else {
      // A dialog that stays open can't be polled for, so the test waits a fixed 50 ms, then checks
      // it is still open and finishes it by hand so the awaited task completes.
      QTest::qWait(50);
      QVERIFY(!s.answer->done);
      QVERIFY(s.layer && s.layer->isVisible());
      s.layer->finish(0);
      QVERIFY(spinUntil([&] { return s.answer->done; }));
    }
  }

  void escapeInADialogNeverLeavesThePageBehind_data() {
    QTest::addColumn<bool>("dismissible");
    QTest::newRow("dismissible") << true;
    QTest::newRow("not dismissible") << false;
  }
  void escapeInADialogNeverLeavesThePageBehind() {
    QFETCH(bool, dismissible);
    // Two pages, so a back action would drop the depth from 2 to 1; the dialog opens on the top
    // page.
    PageStack stack;
    stack.push(new QWidget);
    auto *page = new QWidget;
    NorvaneStyle::apply(page, std::nullopt);
    stack.push(page);
    stack.resize(640, 480);
    stack.show();
    QVERIFY(QTest::qWaitForWindowActive(&stack));
    auto *layer = new DialogOverlay(page, DialogOverlay::Place::center, dismissible);
    QPushButton *ok = NorvaneStyle::filledButton(QStringLiteral("OK"));
    layer->panelLayout()->addWidget(ok);
    layer->setInitialFocus(ok);
    auto answer = std::make_shared<Answer>();
    run(layer, answer);
    QTRY_VERIFY(ok->hasFocus());
    QTest::keyClick(ok, Qt::Key_Escape);
    QTest::qWait(50);
    // The dialog took the Escape (closing or not); the page under it stays.
    QCOMPARE(stack.depth(), 2);
    // A dismissible dialog closes on the Escape; a dialog that can't be dismissed keeps it, and is
    // finished by hand below.
    QCOMPARE(answer->done, dismissible);
    if (!dismissible) {
      layer->finish(0);
      QVERIFY(spinUntil([&] { return answer->done; }));
    }
    // With the dialog gone, Escape is the page's back action again.
    QTRY_VERIFY(page->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == page);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(stack.depth(), 1);
  }

  // Among the six widgets, the test expects only the tool button with neither text nor accessible
  // name to be reported: named has an accessible name, texted has text, hidden is hidden, disabled
  // is disabled, and the label is not a control.
  void theNameCheckFindsSilentControls() {
    QWidget screen;
    auto *box = new QVBoxLayout(&screen);
    auto *silent = new QToolButton;
    silent->setObjectName(QStringLiteral("silentIcon"));
    auto *named = NorvaneStyle::iconButton(QIcon(), QStringLiteral("Delete"));
    auto *texted = new QPushButton(QStringLiteral("OK"));
    auto *hidden = new QToolButton;
    auto *disabled = new QToolButton;
    disabled->setEnabled(false);
    auto *label = new QLabel(QStringLiteral("Words"));
    for (QWidget *w :
         {static_cast<QWidget *>(silent), static_cast<QWidget *>(named), static_cast<QWidget *>(texted),
          static_cast<QWidget *>(hidden), static_cast<QWidget *>(disabled), static_cast<QWidget *>(label)})
      box->addWidget(w);
    screen.show();
    hidden->hide();
    const QStringList missing = unnamedControls(&screen);
    QCOMPARE(missing.size(), 1);
    QVERIFY2(missing.first().contains(QStringLiteral("QToolButton \"silentIcon\"")),
             qPrintable(missing.first()));
    QCOMPARE(spokenName(named), QStringLiteral("Delete"));
    QCOMPARE(spokenName(texted), QStringLiteral("OK"));
  }

  void enterPressesAFocusedButtonAnywhere_data() {
    QTest::addColumn<bool>("toolButton");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("clicks");
    QTest::newRow("push button, Return") << false << int(Qt::Key_Return) << 1;
    QTest::newRow("push button, Enter") << false << int(Qt::Key_Enter) << 1;
    QTest::newRow("push button, Space") << false << int(Qt::Key_Space) << 1;
    QTest::newRow("tool button, Return") << true << int(Qt::Key_Return) << 1;
    QTest::newRow("tool button, Enter") << true << int(Qt::Key_Enter) << 1;
    QTest::newRow("push button, a letter") << false << int(Qt::Key_A) << 0;
  }
  // Return, keypad Enter and Space each give one click on either button kind; a letter gives none.
  void enterPressesAFocusedButtonAnywhere() {
    QFETCH(bool, toolButton);
    QFETCH(int, key);
    QFETCH(int, clicks);
    QWidget screen;
    NorvaneStyle::apply(&screen, QStringLiteral("Light"));
    auto *box = new QVBoxLayout(&screen);
    QAbstractButton *button = nullptr;
    if (toolButton)
      button = NorvaneStyle::iconButton(QIcon(), QStringLiteral("Settings"));
    else
      button = new QPushButton(QStringLiteral("Go"));
    box->addWidget(button);
    screen.show();
    QVERIFY(QTest::qWaitForWindowActive(&screen));
    button->setFocus();
    QTRY_VERIFY(button->hasFocus());
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    const Qt::KeyboardModifiers mods = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(button, Qt::Key(key), mods);
    if (clicks)
      QTRY_COMPARE(clicked.count(), clicks);
    else {
      // Since no click can't be polled for, the test waits 150 ms and then expects the count to
      // still be 0.
      QTest::qWait(150);
      QCOMPARE(clicked.count(), 0);
    }
  }

  void theFocusRingShowsForTheKeyboardOnly() {
    Scene s;
    QVERIFY(QTest::qWaitForWindowActive(&s.window));
    // A click gives focus without a ring.
    QTest::mouseClick(s.behind, Qt::LeftButton);
    QTRY_VERIFY(s.behind->hasFocus());
    // A mouse click gives the focus without showing the ring.
    QVERIFY(!NorvaneStyle::focusRing());
    // Tab brings the ring, around the control that has the focus.
    QTest::keyClick(s.behind, Qt::Key_Tab);
    QTRY_VERIFY(s.behindField->hasFocus());
    QWidget *ring = NorvaneStyle::focusRing();
    QVERIFY(ring);
    QCOMPARE(ring->window(), &s.window);
    QTest::keyClick(s.behindField, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(s.behind->hasFocus());
    // Shift+Tab is keyboard use too, so the ring stays and moves back to the button.
    QVERIFY(NorvaneStyle::focusRing());
    // The ring is drawn in the look's colour just outside the button, never inside it.
    const QImage shot = s.window.grab().toImage();
    const QRect area(s.behind->mapTo(&s.window, QPoint(0, 0)), s.behind->size());
    const QColor ringColor = NorvaneStyle::themeOf(s.behind).colorScheme.primary;
    // A pixel counts as ring when its summed channel difference from the primary colour is under
    // 60; points are scaled by the image's device pixel ratio so that high-density screens sample
    // the same spot.
    const auto near = [&](QPoint p) {
      const QColor c = shot.pixelColor(p * shot.devicePixelRatio());
      return qAbs(c.red() - ringColor.red()) + qAbs(c.green() - ringColor.green()) +
                 qAbs(c.blue() - ringColor.blue()) <
             60;
    };
    const int midY = area.center().y();
    // Samples 3 and 4 pixels left of the button's edge at its vertical middle; either one is
    // enough, which allows for the ring's exact offset.
    QVERIFY2(near(QPoint(area.left() - 3, midY)) || near(QPoint(area.left() - 4, midY)), "no ring left");
    // A click elsewhere takes the ring away.
    QTest::mouseClick(s.behindField, Qt::LeftButton);
    // A mouse click elsewhere moves the focus and must take the ring away.
    QTRY_VERIFY(!NorvaneStyle::focusRing());
  }

  // A screen that learns its look after the keyboard reached it (a list over the library's
  // theme) has the ring redrawn in the new look's colour.
  void theFocusRingTakesALookAppliedLater() {
    QWidget window;
    NorvaneStyle::apply(&window, std::nullopt);
    // Placed by hand, as a bar's icons are: the new look moves nothing.
    auto *screen = new QWidget(&window);
    screen->setGeometry(0, 0, 640, 480);
    auto *first = new QPushButton(QStringLiteral("First"), screen);
    auto *second = new QPushButton(QStringLiteral("Second"), screen);
    first->setGeometry(20, 20, 120, 48);
    second->setGeometry(20, 100, 120, 48);
    window.resize(640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab);
    QTRY_VERIFY(second->hasFocus() && NorvaneStyle::focusRing());
    const QRect area(second->mapTo(&window, QPoint(0, 0)), second->size());
    const auto ringIs = [&](const QColor &want) {
      const QImage shot = window.grab().toImage();
      // Probes the same two offsets outside the button's left edge as the ring test above.
      for (const int dx : {3, 4}) {
        const QColor c =
            shot.pixelColor(QPoint(area.left() - dx, area.center().y()) * shot.devicePixelRatio());
        if (qAbs(c.red() - want.red()) + qAbs(c.green() - want.green()) + qAbs(c.blue() - want.blue()) < 60)
          return true;
      }
      return false;
    };
    QVERIFY(ringIs(NorvaneStyle::themeOf(second).colorScheme.primary));
    // The new look is applied to the screen alone after the ring is already shown; the ring must
    // repaint in the new primary colour without a focus change.
    NorvaneStyle::apply(screen, QStringLiteral("Light"));
    const QColor light = NorvaneStyle::themeOf(second).colorScheme.primary;
    QTRY_VERIFY2(ringIs(light), "the ring kept the old look's colour");
  }
};

QTEST_MAIN(TestDialogKeyboard)
#include "test_dialog_keyboard.moc"
