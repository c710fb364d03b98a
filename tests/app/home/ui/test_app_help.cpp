// The help button, its sheet and the help screen.

#include "app.h"
#include "features/home/ui/app_help_ui.h"
#include "features/home/ui/other_apps_card.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/title_bar.h"
#include "support/accessibility_check.h"
#include "support/screen_shots.h"

#include <QApplication>
#include <QCoroSignal>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Polls up to 300 times, with a 10 ms qWait between checks that processes events, about 3 seconds
// in all. It returns one last check, so a success on the final wait still counts.
template <typename F> bool spinUntil(F done) {
  for (int i = 0; i < 300 && !done(); ++i)
    QTest::qWait(10);
  return done();
}

// Its signal is emitted by hand, which lets the test choose when a version lookup gets its answer.
class VersionGate : public QObject {
  Q_OBJECT
Q_SIGNALS:
  void answer(QString version);
};
} // namespace

class TestAppHelp : public QObject {
  Q_OBJECT
private:
  std::unique_ptr<QWidget> _screen;
  // QPointer entries turn null when a screen deletes itself, which the Escape check relies on.
  // cleanup deletes only the ones still alive.
  QList<QPointer<QWidget>> _pushed;

  // Help screens opened outside a page stack come up as windows of their own: keep them
  // for the test to look at.
  void collectOpened() {
    // Adds only AppHelpScreen windows not already held, so calling it twice adds nothing new.
    for (QWidget *w : QApplication::topLevelWidgets())
      if (qobject_cast<AppHelpScreen *>(w) && !_pushed.contains(QPointer<QWidget>(w)))
        _pushed << w;
  }

  // Returns the first button with that exact text, or nullptr. Callers dereference the result
  // directly.
  QPushButton *button(QWidget *in, const QString &text) {
    for (QPushButton *b : in->findChildren<QPushButton *>())
      if (b->text() == text)
        return b;
    return nullptr;
  }

private Q_SLOTS:
  void initTestCase() {
    NorvaneStyle::loadFonts();
    // No network: the card on the help screen shows its fallback.
    OtherApps::overrideWebHostForTests(QUrl(QStringLiteral("http://127.0.0.1:1")));
  }
  void init() {
    // Every test gets a fresh, light-styled 400 by 720 screen. The sheet-height check against 720
    // * 0.7 assumes this height.
    _screen = std::make_unique<QWidget>();
    NorvaneStyle::apply(_screen.get(), QStringLiteral("Light"));
    _screen->resize(400, 720);
    _pushed.clear();
  }
  void cleanup() {
    // data() is null for screens that have already closed themselves, and deleting null does
    // nothing.
    for (auto &w : _pushed)
      delete w.data();
    _screen.reset();
  }

  // F1 presses the help button of the screen's title bar.
  void f1OpensTheScreensHelp() {
    auto *box = new QVBoxLayout(_screen.get());
    auto *bar = new TitleBar(QStringLiteral("Edit tale"), TitleBar::Leading::back);
    bar->addActionWidget(new HelpInfoButton(QStringLiteral("page_marks")));
    box->addWidget(bar);
    box->addStretch();
    _screen->show();
    QApplication::setActiveWindow(_screen.get());
    // The window must be active for the F1 key event to reach the title bar's help button.
    QVERIFY(QTest::qWaitForWindowActive(_screen.get()));
    // No overlay before the key press, so the check after it proves that F1 opened the sheet.
    QVERIFY(!DialogOverlay::top());
    QTest::keyClick(_screen.get(), Qt::Key_F1);
    QTRY_VERIFY(DialogOverlay::top());
    // Dismissed so the sheet does not stay open into later tests.
    DialogOverlay::top()->finish(DialogOverlay::dismissed);
  }

  void helpButtonOpensItsSheet() {
    auto *box = new QVBoxLayout(_screen.get());
    auto *help = new HelpInfoButton(QStringLiteral("confirm_delete"));
    box->addWidget(help, 0, Qt::AlignRight);
    box->addStretch();
    _screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(_screen.get()));
    QCOMPARE(help->toolTip(), QStringLiteral("Help"));
    // Several help buttons share a screen: a screen reader names each by its topic.
    QCOMPARE(help->accessibleName(), QStringLiteral("Help: Confirm before delete"));
    // A click target of at least 32 by 32.
    QVERIFY(help->width() >= 32 && help->height() >= 32);
    QTest::mouseClick(help, Qt::LeftButton);
    DialogOverlay *sheet = DialogOverlay::top();
    QVERIFY(sheet);
    QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("helpTitle"))->text(),
             QStringLiteral("Confirm before delete"));
    QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("helpBody"))
                ->text()
                .contains(QStringLiteral("This starts on.")));
    QVERIFY(spinUntil([&] { return button(sheet, QStringLiteral("Close"))->isVisible(); }));
    // The sheet sits on the bottom edge; "See all help" above "Close", 12 apart.
    QCOMPARE(sheet->panel()->geometry().bottom(), _screen->height() - 1);
    QPushButton *all = button(sheet, QStringLiteral("See all help"));
    QPushButton *close = button(sheet, QStringLiteral("Close"));
    // The extra 1 is there because bottom() is inclusive, which makes this the empty gap between
    // the two buttons.
    QCOMPARE(close->geometry().top() - all->geometry().bottom() - 1, 12);
    // The button is 48 narrower than the panel it sits in.
    QCOMPARE(all->width(), sheet->panel()->width() - 48);
    saveShot(_screen.get(), QStringLiteral("help-sheet-light"));
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
    // Closing the sheet must not also open the help screen.
    collectOpened();
    QVERIFY(_pushed.isEmpty());
  }

  void unknownIdsShowNothing() {
    _screen->show();
    // The sheet has no entry for this id, so no overlay opens and the task finishes by itself.
    QCoro::waitFor(showControlHelpSheet(_screen.get(), QStringLiteral("windows_hotkeys")));
    QVERIFY(!DialogOverlay::top());
  }

  void longEntriesScrollInsideTheSheet() {
    _screen->show();
    // The task is kept and awaited only after the sheet is finished, since it waits for the
    // sheet's answer.
    auto task = showControlHelpSheet(_screen.get(), QStringLiteral("creator"));
    DialogOverlay *sheet = DialogOverlay::top();
    QVERIFY(sheet);
    QVERIFY(spinUntil([&] { return button(sheet, QStringLiteral("Close"))->isVisible(); }));
    // The panel is capped at 70% of the 720 height, which is 504, and the rest of the text scrolls
    // inside it.
    QVERIFY(sheet->panel()->height() <= int(720 * 0.7));
    QScrollArea *scroll = sheet->findChild<QScrollArea *>();
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    saveShot(_screen.get(), QStringLiteral("help-sheet-creator"));
    sheet->finish(DialogOverlay::dismissed);
    QCoro::waitFor(std::move(task));
  }

  // _screen sits in no page stack, so See all help opens the help screen as a window of its own,
  // scrolled to the entry.
  void seeAllHelpOpensTheScreenAtTheEntry() {
    _screen->show();
    auto task = showControlHelpSheet(_screen.get(), QStringLiteral("paths"));
    DialogOverlay *sheet = DialogOverlay::top();
    QTest::mouseClick(button(sheet, QStringLiteral("See all help")), Qt::LeftButton);
    QCoro::waitFor(std::move(task));
    collectOpened();
    QCOMPARE(_pushed.size(), 1);
    auto *help = qobject_cast<AppHelpScreen *>(_pushed.first().data());
    QVERIFY(help);
    QSignalSpy scrolled(help, &AppHelpScreen::scrolled);
    help->resize(400, 720);
    help->show();
    // scrolled is emitted once the screen has placed its entry, so the positions read below are
    // final.
    QVERIFY(scrolled.wait(3000));
    QWidget *heading = help->headingFor(QStringLiteral("paths"));
    QScrollArea *scroll = help->scrollArea();
    const int top = heading->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    // 5% of the viewport's height: a 700 high viewport gives 35.
    const int wanted = int(scroll->viewport()->height() * 0.05);
    // At 5 % of the view, or as near as the list can scroll (it may end first).
    QVERIFY2(qAbs(top - wanted) <= 1 ||
                 scroll->verticalScrollBar()->value() == scroll->verticalScrollBar()->maximum(),
             qPrintable(QString::number(top)));
    QVERIFY(top >= 0 && top < scroll->viewport()->height());
    saveShot(help, QStringLiteral("help-screen-paths"));

    // A middle entry lands exactly at 5 %.
    auto *middle = new AppHelpScreen(QStringLiteral("1.0+1"), QStringLiteral("page_marks"));
    _pushed << middle;
    QSignalSpy scrolledMiddle(middle, &AppHelpScreen::scrolled);
    middle->resize(400, 720);
    middle->show();
    QVERIFY(scrolledMiddle.wait(3000));
    QCOMPARE(middle->headingFor(QStringLiteral("page_marks"))
                 ->mapTo(middle->scrollArea()->viewport(), QPoint())
                 .y(),
             int(middle->scrollArea()->viewport()->height() * 0.05));
  }

  void aboutShowsTheVersionAtOnceAndScrollsNowhere() {
    // With no entry given, the screen opens at the top and shows the version it was handed without
    // a lookup.
    openAppHelpScreen(_screen.get(), std::nullopt, QStringLiteral("1.1.0+113"));
    collectOpened();
    auto *help = qobject_cast<AppHelpScreen *>(_pushed.value(0).data());
    QVERIFY(help);
    QCOMPARE(help->findChild<QLabel *>(QStringLiteral("versionLabel"))->text(),
             QStringLiteral("Version: 1.1.0+113"));
    QCOMPARE(help->findChild<TitleBar *>()->title(), QStringLiteral("About Norvane Varev"));
    QSignalSpy scrolled(help, &AppHelpScreen::scrolled);
    help->resize(400, 720);
    help->show();
    QVERIFY(scrolled.wait(3000));
    QCOMPARE(help->scrollArea()->verticalScrollBar()->value(), 0);
    // Every entry is listed, the keys entry last, with the card after "what_is".
    QVERIFY(help->headingFor(QStringLiteral("windows_hotkeys")));
    QVERIFY(help->headingFor(QStringLiteral("what_is")));
    // The card sits between the what_is and other_apps headings.
    auto *card = help->findChild<OtherAppsCard *>();
    QVERIFY(card);
    QVERIFY(card->y() > help->headingFor(QStringLiteral("what_is"))->y());
    QVERIFY(card->y() < help->headingFor(QStringLiteral("other_apps"))->y());
    // The web host is unreachable, so the card settles on its fallback sentence.
    QVERIFY(spinUntil([&] { return card->sentence() == QStringLiteral("Check out our other apps"); }));
    saveShot(help, QStringLiteral("help-screen-top"));
    // Escape leaves the screen.
    QTest::keyClick(help, Qt::Key_Escape);
    // Escape closes and deletes the window, which turns its QPointer null.
    QVERIFY(spinUntil([&] { return _pushed.first().isNull(); }));
  }

  // Until the lookup answers, the label shows a placeholder. It shows the looked-up version once
  // the gate emits.
  void versionWaitsForTheLookup() {
    VersionGate gate;
    auto *help = new AppHelpScreen({}, std::nullopt, [&gate]() -> QCoro::Task<QString> {
      co_return co_await qCoro(&gate, &VersionGate::answer);
    });
    _pushed << help;
    help->show();
    QTest::qWait(20);
    QCOMPARE(help->findChild<QLabel *>(QStringLiteral("versionLabel"))->text(),
             QString::fromUtf8("Version: \xe2\x80\xa6"));
    Q_EMIT gate.answer(QStringLiteral("2.0.0+7"));
    QVERIFY(spinUntil([&] {
      return help->findChild<QLabel *>(QStringLiteral("versionLabel"))->text() == "Version: 2.0.0+7";
    }));
  }

  // Inside the app, the help screen is pushed onto its page stack, not opened as a window, and
  // Escape pops it back to home.
  void helpScreenGoesOnTheAppsPageStack() {
    engine::Messenger messenger;
    NorvaneApp app(messenger);
    app.resize(400, 720);
    auto *home = new QWidget;
    NorvaneStyle::apply(home, std::nullopt);
    app.push(home);
    app.show();
    openAppHelpScreen(home, std::nullopt, QStringLiteral("1.0+1"));
    QCOMPARE(app.depth(), 2);
    auto *help = qobject_cast<AppHelpScreen *>(app.top());
    QVERIFY(help);
    QTest::keyClick(help, Qt::Key_Escape);
    QCOMPARE(app.depth(), 1);
    QCOMPARE(app.top(), home);
  }

  void theVersionIsTheProgramsOwn() {
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7+6"));
    // A screen built with no arguments shows the application's version. The version is reset
    // afterwards so later tests see none.
    auto *help = new AppHelpScreen();
    _pushed << help;
    help->show();
    QVERIFY(spinUntil([&] {
      return help->findChild<QLabel *>(QStringLiteral("versionLabel"))->text() == "Version: 9.8.7+6";
    }));
    QCoreApplication::setApplicationVersion(QString());
  }

  // Landscape, portrait and a small window, so the keys are checked whatever the layout.
  void theKeysScrollAsSoonAsItOpens_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("720x1280") << QSize(720, 1280);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void theKeysScrollAsSoonAsItOpens() {
    QFETCH(QSize, size);
    PageStack stack;
    stack.resize(size);
    auto *home = new QWidget;
    NorvaneStyle::apply(home, std::nullopt);
    stack.push(home);
    stack.show();
    QVERIFY(QTest::qWaitForWindowActive(&stack));
    openAppHelpScreen(home, std::nullopt, QStringLiteral("1.1.0+113"));
    auto *help = qobject_cast<AppHelpScreen *>(stack.top());
    QVERIFY(help);
    QScrollBar *bar = help->scrollArea()->verticalScrollBar();
    // The scroll area takes focus as the screen opens, so the keys below scroll it with no click
    // first.
    QTRY_VERIFY(QApplication::focusWidget() == help->scrollArea());
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    QVERIFY(bar->value() > 0);
    saveShot(&stack,
             QStringLiteral("help-screen-after-page-down-%1x%2").arg(size.width()).arg(size.height()));
    const int afterPage = bar->value();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QVERIFY(bar->value() > afterPage);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QCOMPARE(bar->value(), bar->maximum());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    QVERIFY(bar->value() < bar->maximum());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QCOMPARE(bar->value(), 0);
    ACCESSIBLE_NAMES_CHECK(&stack);

    // Tab reaches the back arrow and the other-apps card, each with the focus ring.
    QSet<QString> ringed;
    // Six presses must keep focus inside the help screen. The names of focused widgets are
    // gathered only while the focus ring shows.
    for (int i = 0; i < 6; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget *now = QApplication::focusWidget();
      QVERIFY(now && help->isAncestorOf(now));
      if (NorvaneStyle::focusRing())
        ringed << now->objectName();
    }
    QVERIFY2(ringed.contains(QStringLiteral("backButton")),
             qPrintable(QStringList(ringed.values()).join(",")));
    QVERIFY2(ringed.contains(QStringLiteral("otherAppsCard")),
             qPrintable(QStringList(ringed.values()).join(",")));
    // Enter on the back arrow leaves the screen.
    help->findChild<QWidget *>(QStringLiteral("backButton"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(stack.depth(), 1);
  }

  void theSheetIsNamedForScreenReaders() {
    _screen->show();
    QVERIFY(QTest::qWaitForWindowActive(_screen.get()));
    auto task = showControlHelpSheet(_screen.get(), QStringLiteral("creator"));
    DialogOverlay *sheet = DialogOverlay::top();
    QVERIFY(sheet);
    QVERIFY(spinUntil([&] { return button(sheet, QStringLiteral("Close"))->isVisible(); }));
    ACCESSIBLE_NAMES_CHECK(_screen.get());
    // Tab stays in the sheet; Enter on "Close" closes it.
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QVERIFY(sheet->isAncestorOf(QApplication::focusWidget()));
    }
    button(sheet, QStringLiteral("Close"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoro::waitFor(std::move(task));
    QVERIFY(!DialogOverlay::top());
  }

  // Paired ** become a bold span, and a lone ** stays as text. The spacing factor becomes a
  // percentage, 1.35 giving 135%. HTML in the source is escaped. The caller owns the returned
  // label and deletes it.
  void boldRunsAreBold() {
    QLabel *label = helpBodyText(QStringLiteral("**New tale** starts a tale. ** x"),
                                 NorvaneTheme::dark().textTheme.bodyLarge, 1.35);
    QVERIFY(label->text().contains(QStringLiteral("font-weight:700;\">New tale</span> starts a tale. ** x")));
    QVERIFY(label->text().contains(QStringLiteral("line-height:135%")));
    delete label;
    QLabel *escaped =
        helpBodyText(QStringLiteral("<b>x</b> & y"), NorvaneTheme::dark().textTheme.bodyLarge, 1.4);
    QVERIFY(escaped->text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y")));
    delete escaped;
  }
};

QTEST_MAIN(TestAppHelp)
#include "test_app_help.moc"
