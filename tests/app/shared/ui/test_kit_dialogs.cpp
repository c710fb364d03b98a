// The kit's dialogs and layers: question and text dialogs answer what was chosen, the
// progress dialog and the busy cover hold the screen, the brief notice keeps its time,
// and the next-frame wait ends.

#include "kit_test_screen.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/dialogs/ui/stay_message.h"
#include "shared/platform/clock.h"
#include "shared/ui/brief_notice.h"
#include "shared/ui/busy_cover.h"
#include "shared/ui/next_frame.h"
#include "shared/ui/progress_dialog.h"
#include "shared/ui/question_dialog.h"
#include "shared/ui/spinner.h"
#include "support/await_task.h"
#include "support/screen_shots.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// Returns the first button under the layer whose text matches exactly, or nullptr when there is
// none; a renamed button in a dialog therefore makes callers find nothing rather than the wrong
// button.
QPushButton *buttonNamed(DialogOverlay *layer, const QString &text) {
  for (QPushButton *b : layer->findChildren<QPushButton *>())
    if (b->text() == text)
      return b;
  return nullptr;
}

// A press outside the dialog's panel, on the dimmed backdrop.
void tapOutside(DialogOverlay *layer) {
  // The point (3, 3) is in the layer's own coordinates, near its top-left corner. It lands on the
  // backdrop only while the centred panel keeps clear of that corner.
  QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3));
}

// Pixels of the image near the colour: how much of a text in that colour is drawn.
int pixelsNear(const QImage &image, const QColor &color) {
  // Counts a pixel when the summed red, green and blue distances are under 60, and ignores alpha.
  // For example, against (200, 200, 200), a pixel of (180, 210, 200) scores 30 and counts, but
  // (140, 200, 200) scores 60 and does not.
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (qAbs(c.red() - color.red()) + qAbs(c.green() - color.green()) + qAbs(c.blue() - color.blue()) < 60)
        ++count;
    }
  return count;
}

// A screen that counts the Escapes that reach it.
class EscapeCounter : public QWidget {
public:
  // Raised only by Escape presses that reach this widget's own handler, so a test can show that a
  // cover or dialog passed the key up to the screen.
  int escapes = 0;

protected:
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() == Qt::Key_Escape)
      ++escapes;
    // The key still goes on to the default handling after counting, so counting does not change
    // what else happens to it.
    QWidget::keyPressEvent(event);
  }
};

} // namespace

// Each test makes its own screen. The dialogs are found through DialogOverlay::top(), so a test
// expects no other layer to be left on top from an earlier one.
class TestKitDialogs : public QObject {
  Q_OBJECT
private slots:
  // Both hooks install null, so the FixedClock from noticeKeepsItsTimeOnTheClock never carries
  // into the tests before or after it.
  void init() { Clock::install(nullptr); }
  void cleanup() { Clock::install(nullptr); }

  // How the user leaves the "Save theme?" question, and its answer.
  void questionAnswersTheChosenValue_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("dismissible");
    // The answer is compared after value_or("-"), so "-" means the question ended with no value.
    QTest::addColumn<QString>("answer"); // "-" for none
    // Steps are split on ", " and run in order. A step that names no key or gesture is read as
    // "click " followed by the button text.
    QTest::newRow("first") << "click Cancel" << true << "cancel";
    QTest::newRow("middle") << "click Discard" << true << "discard";
    QTest::newRow("last") << "click Apply" << true << "apply";
    QTest::newRow("escape") << "escape" << true << "-";
    QTest::newRow("tap outside") << "outside" << true << "-";
    QTest::newRow("keyboard: focus starts on the first button") << "space" << true << "cancel";
    QTest::newRow("keyboard: tab to the next") << "tab space" << true << "discard";
    // Held rows turn off dismissing, so Escape and the outside tap must leave the dialog up; the
    // check in the loop catches it if they close it early.
    QTest::newRow("held: escape then a button") << "escape, click Apply" << false << "apply";
    QTest::newRow("held: outside then a button") << "outside, click Discard" << false << "discard";
  }
  void questionAnswersTheChosenValue() {
    QFETCH(QString, action);
    QFETCH(bool, dismissible);
    QFETCH(QString, answer);
    auto screen = kitScreen();
    // The three buttons answer different strings, so the answer shows which button was used, not
    // only that one was.
    auto asked = Question<QString>()
                     .title(QStringLiteral("Save theme?"))
                     .text(QStringLiteral("Apply saves this theme on this phone."))
                     .button(QStringLiteral("Cancel"), QStringLiteral("cancel"))
                     .button(QStringLiteral("Discard"), QStringLiteral("discard"))
                     .button(QStringLiteral("Apply"), QStringLiteral("apply"))
                     .dismissible(dismissible)
                     .ask(screen.get());
    // Read straight after ask() with no wait, so ask() must put its layer on top before it
    // returns.
    DialogOverlay *layer = DialogOverlay::top();
    QVERIFY(layer);
    QVERIFY(layer->findChild<QLabel *>(QStringLiteral("dialogTitle")));
    // Before each step the dialog must still be the top layer; this is how the held rows prove
    // that Escape or the tap did nothing.
    for (const QString &step : action.split(QStringLiteral(", "))) {
      QVERIFY2(DialogOverlay::top() == layer, "the dialog closed too early");
      if (step == QLatin1String("escape"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      else if (step == QLatin1String("outside"))
        tapOutside(layer);
      else if (step == QLatin1String("space"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
      else if (step == QLatin1String("tab space")) {
        // Tab moves the keyboard from the first button to the next one. The focus widget is read
        // again for Space, so Space goes to the newly focused button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
      } else {
        // mid(6) drops the six characters of "click ", for example "click Apply" becomes "Apply".
        QPushButton *b = buttonNamed(layer, step.mid(6));
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
      }
    }
    // awaitTask gives an empty optional when the question ended with no value.
    const std::optional<QString> got = awaitTask(std::move(asked));
    QCOMPARE(got.value_or(QStringLiteral("-")), answer);
    // Closing may finish after the answer arrives, so the test waits for the layer to leave the
    // top.
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
  }

  // Notes and gaps between buttons do not shift which value a button answers.
  void notesBetweenButtonsKeepTheValues() {
    auto screen = kitScreen();
    // A gap and a note sit between the two buttons. If they took up value slots, "Later" would
    // answer something other than 20.
    auto asked = Question<int>()
                     .title(QStringLiteral("Share"))
                     .button(QStringLiteral("On this Wi-Fi"), 10)
                     .gap()
                     .note(QStringLiteral("Link Google Drive in Settings to share outside this Wi-Fi."))
                     .button(QStringLiteral("Later"), 20)
                     .ask(screen.get());
    DialogOverlay *layer = DialogOverlay::top();
    QVERIFY(layer);
    auto *note = layer->findChild<QLabel *>(QStringLiteral("questionNote"));
    QVERIFY(note);
    QCOMPARE(note->text(), QStringLiteral("Link Google Drive in Settings to share outside this Wi-Fi."));
    // This calls buttonNamed with no null check, so the "Later" button must exist under that exact
    // text.
    QTest::mouseClick(buttonNamed(layer, QStringLiteral("Later")), Qt::LeftButton);
    QCOMPARE(awaitTask(std::move(asked)), std::optional<int>(20));
  }

  // Stacked full-width buttons; a question left without buttons can still be dismissed.
  void questionButtonsAreStackedAndNamed() {
    // A tall 720 by 1280 screen, so the panel is narrow enough for its buttons to stack and take
    // full width.
    auto screen = kitScreen(QStringLiteral("Light"), {720, 1280});
    auto asked = Question<bool>()
                     .title(QStringLiteral("Delete this tale?"))
                     .text(QStringLiteral("The lantern"))
                     .button(QStringLiteral("Keep"), false)
                     .button(QStringLiteral("Delete"), true)
                     .ask(screen.get());
    DialogOverlay *layer = DialogOverlay::top();
    QVERIFY(layer);
    // The panel's layout settles after it is first shown. Geometry is compared only once the panel
    // is taller than 150, which rules out a panel that is not yet laid out.
    QVERIFY(spinUntil([layer] { return layer->panel()->height() > 150; }));
    QPushButton *keep = buttonNamed(layer, QStringLiteral("Keep"));
    QPushButton *del = buttonNamed(layer, QStringLiteral("Delete"));
    QVERIFY(keep->geometry().bottom() < del->geometry().top());
    // The buttons fill the panel's content width less 48 in total. For example, a content width of
    // 600 gives buttons 552 wide.
    const int inner = layer->panel()->contentsRect().width() - 48;
    QCOMPARE(keep->width(), inner);
    QCOMPARE(del->width(), inner);
    QVERIFY(keep->hasFocus()); // the harmless answer takes the keyboard first
    QCOMPARE(layer->accessibleName(), QStringLiteral("Delete this tale?"));
    // Every control in the dialog must carry an accessible name.
    QVERIFY(unnamedControls(layer).isEmpty());
    QTest::mouseClick(del, Qt::LeftButton);
    QCOMPARE(awaitTask(std::move(asked)), std::optional<bool>(true));

    // Has no buttons and is not dismissible. Escape still ends it with no answer, so a question
    // without buttons cannot trap the screen.
    auto stuck =
        Question<bool>().text(QStringLiteral("Nothing to choose")).dismissible(false).ask(screen.get());
    QVERIFY(DialogOverlay::top());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(awaitTask(std::move(stuck)), std::optional<bool>());
  }

  // The screen going away while the question is up answers none.
  void questionOnAClosedScreenAnswersNone() {
    auto screen = kitScreen();
    auto asked = Question<bool>()
                     .title(QStringLiteral("Clean Drive"))
                     .button(QStringLiteral("Continue"), true)
                     .ask(screen.get());
    QVERIFY(DialogOverlay::top());
    // Destroys the screen while the question is up. The task must then finish with no value
    // instead of waiting forever.
    screen.reset();
    QCOMPARE(awaitTask(std::move(asked)), std::optional<bool>());
    // With no screen to show on, the question answers none at once.
    auto none = Question<bool>().button(QStringLiteral("Continue"), true).ask(nullptr);
    QCOMPARE(awaitTask(std::move(none)), std::optional<bool>());
  }

  void textDialogAnswersTheText_data() {
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("answer"); // "-" for none
    // The hint "First fire" is also typed here, so this row shows that the placeholder is not
    // taken as the answer.
    QTest::newRow("create") << ""
                            << "First fire"
                            << "confirm"
                            << "First fire";
    QTest::newRow("enter submits") << ""
                                   << "The cave"
                                   << "enter"
                                   << "The cave";
    // Typing replaces the initial text, which starts selected.
    QTest::newRow("typing replaces") << "Old title"
                                     << "New"
                                     << "confirm"
                                     << "New";
    // Nothing is typed, so the initial text, still selected, comes back unchanged.
    QTest::newRow("initial kept") << "Old title"
                                  << ""
                                  << "confirm"
                                  << "Old title";
    // Spaces are the caller's to trim; an empty field is an answer, not a refusal.
    QTest::newRow("spaces kept") << ""
                                 << "  x  "
                                 << "confirm"
                                 << "  x  ";
    // An empty field confirmed answers "", which differs from the "-" used for refusals.
    QTest::newRow("empty is an answer") << ""
                                        << ""
                                        << "confirm"
                                        << "";
    // The last three rows type text first and then leave. Text typed into the field is never
    // returned when the dialog is not confirmed.
    QTest::newRow("cancel") << ""
                            << "Lost"
                            << "cancel"
                            << "-";
    QTest::newRow("escape") << ""
                            << "Lost"
                            << "escape"
                            << "-";
    QTest::newRow("tap outside") << ""
                                 << "Lost"
                                 << "outside"
                                 << "-";
  }
  void textDialogAnswersTheText() {
    QFETCH(QString, initial);
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(QString, answer);
    auto screen = kitScreen();
    TextQuestion question;
    question.title = QStringLiteral("Tale title");
    question.initialText = initial;
    question.hint = QStringLiteral("First fire");
    question.confirmText = QStringLiteral("Create");
    auto asked = askText(screen.get(), question);
    DialogOverlay *layer = DialogOverlay::top();
    QVERIFY(layer);
    auto *field = layer->findChild<QLineEdit *>(QStringLiteral("textDialogField"));
    QVERIFY(field);
    QCOMPARE(field->placeholderText(), QStringLiteral("First fire"));
    // The field must get the keyboard by itself when the dialog opens; typing into it starts only
    // then.
    QVERIFY(spinUntil([field] { return field->hasFocus(); }));
    // keyClicks with an empty string would send nothing anyway. Skipping it keeps the initial
    // selection untouched for the "initial kept" row.
    if (!typed.isEmpty())
      QTest::keyClicks(field, typed);
    if (action == QLatin1String("confirm"))
      QTest::mouseClick(buttonNamed(layer, QStringLiteral("Create")), Qt::LeftButton);
    else if (action == QLatin1String("cancel"))
      QTest::mouseClick(buttonNamed(layer, QStringLiteral("Cancel")), Qt::LeftButton);
    else if (action == QLatin1String("enter"))
      QTest::keyClick(field, Qt::Key_Return);
    else if (action == QLatin1String("escape"))
      QTest::keyClick(field, Qt::Key_Escape);
    else
      tapOutside(layer);
    const std::optional<QString> got = awaitTask(std::move(asked));
    QCOMPARE(got.value_or(QStringLiteral("-")), answer);
  }

  void cancelAndCreateAreStackedCancelFirst() {
    auto screen = kitScreen();
    TextQuestion question;
    question.title = QStringLiteral("Tale title");
    question.confirmText = QStringLiteral("Create");
    auto asked = askText(screen.get(), question);
    DialogOverlay *layer = DialogOverlay::top();
    QVERIFY(layer);
    // The test waits for layout before comparing geometry, as in the question test, here with the
    // smaller bound of 100.
    QVERIFY(spinUntil([layer] { return layer->panel()->height() > 100; }));
    QPushButton *cancel = buttonNamed(layer, QStringLiteral("Cancel"));
    QPushButton *create = buttonNamed(layer, QStringLiteral("Create"));
    QVERIFY(cancel && create);
    // Cancel is placed above Create, and both are the same width.
    QVERIFY(cancel->geometry().bottom() < create->geometry().top());
    QCOMPARE(cancel->width(), create->width());
    QVERIFY(unnamedControls(layer).isEmpty());
    // Ending the layer as dismissed makes askText answer none, the same as Cancel.
    layer->finish(DialogOverlay::dismissed);
    QCOMPARE(awaitTask(std::move(asked)), std::optional<QString>());
  }

  void progressDialogCannotBeDismissed() {
    auto screen = kitScreen();
    {
      // Scoped so that the handle's destruction is what closes the layer.
      ProgressDialog progress(screen.get(), QStringLiteral("Sending…"));
      DialogOverlay *layer = progress.layer();
      QVERIFY(layer);
      QVERIFY(progress.isOpen());
      QCOMPARE(layer->findChild<QLabel *>(QStringLiteral("progressText"))->text(),
               QStringLiteral("Sending…"));
      QVERIFY(layer->findChild<Spinner *>());
      // Without a bar only a spinner shows, so there is no value at all, not even 0.
      QVERIFY(!progress.value());
      // Falls back to the layer when nothing holds the keyboard, so Escape is still sent
      // somewhere.
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : layer, Qt::Key_Escape);
      tapOutside(layer);
      // This short wait lets any deferred close run before the test checks that the dialog is
      // still open.
      QTest::qWait(20);
      QVERIFY(progress.isOpen());
      QCOMPARE(DialogOverlay::top(), layer);
      progress.setText(QStringLiteral("Getting the tale…"));
      QCOMPARE(layer->findChild<QLabel *>(QStringLiteral("progressText"))->text(),
               QStringLiteral("Getting the tale…"));
      // Changing the text also renames the layer for assistive technology.
      QCOMPARE(layer->accessibleName(), QStringLiteral("Getting the tale…"));
    }
    // Leaving the scope closed it.
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));

    ProgressDialog withBar(screen.get(), QStringLiteral("Opening the tale…"), true);
    // The third argument asks for a bar, which starts at 0.
    QCOMPARE(withBar.value(), std::optional<double>(0.0));
    // Values above 1 are clamped: 1.7 reads back as 1.0.
    withBar.setValue(1.7);
    QCOMPARE(withBar.value(), std::optional<double>(1.0));
    withBar.setValue(0.25);
    QCOMPARE(withBar.value(), std::optional<double>(0.25));
    withBar.close();
    QVERIFY(!withBar.isOpen());
    // Closing twice must be harmless.
    withBar.close(); // a second close does nothing
  }

  // The window closing under a running progress leaves a handle that is safe to use.
  void progressOutlivesItsScreen() {
    auto screen = kitScreen();
    ProgressDialog progress(screen.get(), QStringLiteral("Sending…"));
    // The layer goes with its screen. The handle must then report closed and accept setText and
    // close without acting.
    screen.reset();
    QVERIFY(!progress.isOpen());
    progress.setText(QStringLiteral("x"));
    progress.close();
    // With no screen, the handle never opens.
    ProgressDialog none(nullptr, QStringLiteral("x"));
    QVERIFY(!none.isOpen());
  }

  void busyCoverHoldsTheBody() {
    auto screen = std::make_unique<EscapeCounter>();
    // Applies the look with no named theme.
    NorvaneStyle::apply(screen.get(), std::nullopt);
    screen->resize(640, 480);
    auto *box = new QVBoxLayout(screen.get());
    auto *top = new QPushButton(QStringLiteral("Outside"));
    auto *body = new QWidget;
    box->addWidget(top);
    box->addWidget(body, 1);
    auto *bodyBox = new QVBoxLayout(body);
    auto *inside = new QPushButton(QStringLiteral("Clone"));
    auto *inside2 = new QPushButton(QStringLiteral("Export"));
    bodyBox->addWidget(inside);
    bodyBox->addWidget(inside2);
    screen->show();
    // Activating the window makes focus and key clicks reach its widgets.
    QApplication::setActiveWindow(screen.get());
    QSignalSpy clicks(inside, &QPushButton::clicked);
    inside->setFocus(Qt::TabFocusReason);
    QVERIFY(spinUntil([inside] { return inside->hasFocus(); }));

    // The cover is a child of the body only, so "Outside" above it stays free.
    auto *cover = new BusyCover(body);
    QVERIFY(!cover->isBusy());
    cover->setBusy(true, QStringLiteral("Cloning"));
    QVERIFY(cover->isBusy());
    // The cover spans exactly the body's rectangle.
    QCOMPARE(cover->geometry(), body->rect());
    QCOMPARE(cover->text(), QStringLiteral("Cloning"));
    QCOMPARE(cover->accessibleName(), QStringLiteral("Cloning"));
    // Focus moved off the button behind; Space, Enter and Tab reach nothing.
    QVERIFY(cover->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(cover->hasFocus());
    // The click lands on the cover at the point where "Clone" sits behind it, mapped from body
    // into cover coordinates. The click count staying at 0 proves the cover took it.
    QTest::mouseClick(cover, Qt::LeftButton, {}, cover->mapFrom(body, inside->geometry().center()));
    QCOMPARE(clicks.count(), 0);
    // Tab from outside the body does not slip behind the cover.
    top->setFocus(Qt::TabFocusReason);
    QTest::keyClick(top, Qt::Key_Tab);
    // Tab from "Outside" must not land on either body button.
    QVERIFY(!inside->hasFocus() && !inside2->hasFocus());
    // Escape is left to the screen's back action.
    cover->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(cover, Qt::Key_Escape);
    // The cover passes Escape up, where EscapeCounter counts exactly one.
    QCOMPARE(screen->escapes, 1);
    // It follows the body's size.
    screen->resize(500, 700);
    // The cover's size is followed after layout runs, not at once, so the test waits.
    QVERIFY(spinUntil([&] { return cover->geometry() == body->rect(); }));

    cover->setBusy(false);
    QVERIFY(!cover->isBusy());
    // Lifting the cover gives the keyboard back to the button that had it before.
    QVERIFY(inside->hasFocus());
    QTest::mouseClick(inside, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
  }

  // With the app's clock held still, the notice's time moves only when the test moves it.
  void noticeKeepsItsTimeOnTheClock() {
    // Only the offsets added to this start matter.
    const QDateTime start(QDate(2026, 3, 1), QTime(10, 0));
    auto clock = std::make_shared<FixedClock>(start);
    Clock::install(clock);
    auto screen = kitScreen(std::nullopt, {720, 1280});
    BriefNotice *notice = showBriefNotice(screen.get(), QStringLiteral("Saved"));
    QVERIFY(notice);
    QSignalSpy ended(notice, &BriefNotice::ended);
    QCOMPARE(notice->text(), QStringLiteral("Saved"));
    // A fresh notice checks again after its full 4000 ms.
    QCOMPARE(notice->nextCheck(), std::optional<std::chrono::milliseconds>(4000ms));
    // At the bottom, 16 up, centred, no wider than 560.
    QCOMPARE(notice->geometry().bottom() + 1, screen->height() - 16);
    // Halving the width rounds down, so the centres may differ by one pixel.
    QVERIFY(qAbs(notice->geometry().center().x() - screen->width() / 2) <= 1);
    QVERIFY(notice->width() <= 560);
    // Mouse presses pass through the notice to the screen.
    QVERIFY(notice->testAttribute(Qt::WA_TransparentForMouseEvents));

    // At 3999 ms one millisecond is left: the text is kept, and the next check is due in 1 ms.
    clock->set(start.addMSecs(3999));
    notice->refresh();
    QCOMPARE(notice->text(), QStringLiteral("Saved"));
    QCOMPARE(notice->nextCheck(), std::optional<std::chrono::milliseconds>(1ms));
    // A second notice replaces the first and starts the time again, on the same strip.
    QCOMPARE(showBriefNotice(screen.get(), QStringLiteral("Linked a@b.c.")), notice);
    // Only 3000 ms have passed since the restart, so the second text stays and nothing has ended.
    clock->set(start.addMSecs(3999 + 3000));
    notice->refresh();
    QCOMPARE(notice->text(), QStringLiteral("Linked a@b.c."));
    QCOMPARE(ended.count(), 0);
    // 4000 ms after the restart the notice hides, clears its text and emits ended exactly once.
    clock->set(start.addMSecs(3999 + 4000));
    notice->refresh();
    QVERIFY(notice->isHidden());
    QCOMPARE(notice->text(), QString());
    QCOMPARE(ended.count(), 1);
    // Once hidden, no further check is scheduled.
    QVERIFY(!notice->nextCheck());
  }

  // On the real clock the notice's own timer hides it.
  void noticeHidesByItself() {
    auto screen = kitScreen();
    auto *notice = new BriefNotice(screen.get());
    // A short length lets the notice's own timer fire quickly.
    notice->setLength(60ms);
    QSignalSpy ended(notice, &BriefNotice::ended);
    notice->showNotice(QStringLiteral("Saved"));
    QVERIFY(notice->isVisible());
    // Up to 3000 ms are allowed for the timer to end the notice.
    QVERIFY(ended.wait(3000));
    QVERIFY(notice->isHidden());
  }

  // A dialog over a screen leaves the screen's buttons with their words, and gives them
  // back as they were drawn once it closes.
  void buttonsBehindADialogKeepTheirWords_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("outlined") << "outlined";
    QTest::newRow("filled") << "filled";
  }
  void buttonsBehindADialogKeepTheirWords() {
    QFETCH(QString, kind);
    auto window = kitScreen();
    auto *screen = new QWidget(window.get());
    // The screen takes its own look, so the button's colours come from the screen.
    NorvaneStyle::apply(screen, QStringLiteral("Norvane"));
    screen->setGeometry(window->rect());
    auto *layout = new QVBoxLayout(screen);
    QPushButton *button = kind == QLatin1String("outlined")
                              ? NorvaneStyle::outlinedButton(QStringLiteral("Paths"))
                              : NorvaneStyle::filledButton(QStringLiteral("Paths"));
    layout->addWidget(button);
    layout->addStretch(1);
    screen->show();
    // The window must be exposed before grabbing, or the grab would not show the button as drawn
    // on screen.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const NorvaneTheme theme = NorvaneStyle::themeOf(screen);
    // The colour of the words for the kind under test.
    const QColor words =
        kind == QLatin1String("outlined") ? theme.outlinedButton.foreground : theme.filledButton.foreground;
    // Without focus, no focus frame can make the later grabs differ from this first one.
    button->setFocusPolicy(Qt::NoFocus);
    const QImage look = button->grab().toImage();
    const int before = pixelsNear(look, words);
    // More than 20 pixels near the word colour means the words were drawn.
    QVERIFY(before > 20);
    saveShot(window.get(), QStringLiteral("dialog_behind_%1_before").arg(kind));
    // Assistive technology has known the button since before the dialog.
    QSignalSpy pressed(button, &QAbstractButton::clicked);
    QVERIFY(QAccessible::queryAccessibleInterface(button));

    auto telling = showStayMessage(screen, QStringLiteral("Could not save this tale."));
    QVERIFY(spinUntil([] { return DialogOverlay::top() != nullptr; }));
    // Gives the dialog time to draw before the screenshot.
    QTest::qWait(50);
    saveShot(window.get(), QStringLiteral("dialog_behind_%1_open").arg(kind));
    // Behind the dialog the button looks as it did (the backdrop dims it), yet nothing
    // presses it, not even assistive technology.
    QVERIFY(button->isEnabled());
    // The button's own image matches the earlier one exactly; any dimming shows only in the
    // window, not in the button's grab.
    QCOMPARE(button->grab().toImage(), look);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
    QVERIFY(face && face->actionInterface());
    QCOMPARE(face->role(), QAccessible::Button);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Paths"));
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Waits for 300 ms, well beyond the 100 ms an animated click takes.
    QTest::qWait(300); // a press clicks at once, an animated click within 100 ms
    QCOMPARE(pressed.count(), 0);

    DialogOverlay::top()->finish(0);
    awaitTask(std::move(telling));
    // After the dialog closes, the button draws exactly as before.
    QCOMPARE(button->grab().toImage(), look);
    QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    // The same accessibility press clicks once the dialog is gone.
    QVERIFY(spinUntil([&] { return pressed.count() == 1; }));
  }

  void theScreenKeepsTheKeyboardWhenItsFocusWentAway_data() {
    QTest::addColumn<bool>("removeFocused");
    QTest::newRow("focused control removed meanwhile") << true;
    QTest::newRow("nothing focused before") << false;
  }
  void theScreenKeepsTheKeyboardWhenItsFocusWentAway() {
    // A list rebuilt while a message shows takes the focused control with it: after the
    // message the keys must still reach the screen, or Escape does nothing.
    QFETCH(bool, removeFocused);
    // EscapeCounter shows whether Escape still reaches the screen once the message has closed.
    auto screen = std::make_unique<EscapeCounter>();
    NorvaneStyle::apply(screen.get(), QStringLiteral("Norvane"));
    screen->resize(800, 600);
    auto *layout = new QVBoxLayout(screen.get());
    auto *card = NorvaneStyle::outlinedButton(QStringLiteral("Export"));
    layout->addWidget(card);
    screen->show();
    QApplication::setActiveWindow(screen.get());
    // The window must be active for focus to be set and keys to arrive.
    QVERIFY(QTest::qWaitForWindowActive(screen.get()));
    if (removeFocused)
      card->setFocus(Qt::OtherFocusReason);
    else
      card->setFocusPolicy(Qt::NoFocus);

    auto telling = showStayMessage(screen.get(), QStringLiteral("Saved"));
    QVERIFY(spinUntil([] { return DialogOverlay::top() != nullptr; }));
    if (removeFocused)
      delete card;
    // Return goes to whatever holds the keyboard in the message, and awaitTask then waits for the
    // message to end.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    awaitTask(std::move(telling));
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));

    QWidget *focused = QApplication::focusWidget();
    // Something must hold the keyboard after the message, or the Escape below would have nowhere
    // to go.
    QVERIFY(focused);
    QTest::keyClick(focused, Qt::Key_Escape);
    QCOMPARE(screen->escapes, 1);
  }

  void nextFrameWaitEnds() {
    auto screen = kitScreen();
    auto drawn = nextFrameDrawn(screen.get());
    // A shown screen gets painted, so the wait ends true.
    QCOMPARE(awaitTask(std::move(drawn)), true);

    // A hidden widget is never painted: the bound ends the wait.
    auto hidden = std::make_unique<QWidget>();
    // The 100 ms bound is what ends this wait, with false.
    auto never = nextFrameDrawn(hidden.get(), 100ms);
    QCOMPARE(awaitTask(std::move(never)), false);

    // A screen that goes away during the wait ends it too.
    auto gone = kitScreen();
    auto lost = nextFrameDrawn(gone.get(), 5000ms);
    // The screen is destroyed long before the 5000 ms bound, and this alone ends the wait with
    // false.
    gone.reset();
    QCOMPARE(awaitTask(std::move(lost)), false);

    // With no widget there is nothing to wait for, so the answer is false.
    auto none = nextFrameDrawn(nullptr);
    QCOMPARE(awaitTask(std::move(none)), false);
  }
};

// Creates the application and runs each private slot as a test, with init and cleanup around each
// one.
QTEST_MAIN(TestKitDialogs)
#include "test_kit_dialogs.moc"
