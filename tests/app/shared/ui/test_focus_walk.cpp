// Every screen the app shows, walked by keyboard on the app root as the program builds it:
// some control has the keyboard on arrival, Tab and Shift+Tab go round the screen in
// reading order without leaving the window, and after the actions that used to leave the
// keyboard nowhere (back from the page editor, "Clone", a tale theme picked) Tab still
// moves it.

#include "support/focus_walk.h"
#include "support/screen_tour.h"

#include "shared/theme/ui/tale_theme_picker.h"
#include "shared/ui/busy_cover.h"
#include "shared/ui/focus_hand.h"
#include "shared/ui/icon_button.h"

#include <QComboBox>
#include <QTest>

namespace {

// Some shown, enabled control of the window has the keyboard, and Tab moves it on.
QString keyboardAlive(QWidget *window) {
  QWidget *now = QApplication::focusWidget();
  if (!now || now->window() != window)
    return QStringLiteral("nothing in the window has the keyboard");
  if (!now->isVisible() || !now->isEnabled() || dynamic_cast<BusyCover *>(now))
    return QStringLiteral("the keyboard is on %1, which is hidden or disabled").arg(FocusWalk::describe(now));
  QTest::keyClick(now, Qt::Key_Tab);
  QWidget *next = QApplication::focusWidget();
  if (!next || next == now)
    return QStringLiteral("Tab does not move the keyboard from %1").arg(FocusWalk::describe(now));
  return {};
}

} // namespace

class TestFocusWalk : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void everyScreenWalksInReadingOrder_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("landscape") << QSize(1280, 720);
    QTest::newRow("small") << QSize(800, 600);
  }
  void everyScreenWalksInReadingOrder() {
    QFETCH(QSize, size);
    ScreenTour tour(size);
    QVERIFY(tour.isReady());
    QStringList problems;
    QStringList visited;
    tour.walk([&](const QString &name, QWidget *screen) {
      visited << name;
      QWidget *now = QApplication::focusWidget();
      if (!now || now->window() != tour.app())
        problems << name + QStringLiteral(": nothing has the keyboard on arrival");
      QVERIFY(focusFirstControl(screen));
      for (const bool forward : {true, false}) {
        focusFirstControl(screen);
        for (const QString &problem : FocusWalk::walk(tour.app(), forward))
          problems << name + QStringLiteral(": ") + problem;
      }
      focusFirstControl(screen);
    });
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(visited.size(), 9);
    QVERIFY2(problems.isEmpty(), qPrintable(QLatin1Char('\n') + problems.join(QLatin1Char('\n'))));
  }

  void keyboardSurvivesTheActionsThatLostIt() {
    ScreenTour tour;
    QVERIFY(tour.isReady());
    QVERIFY(tour.press(QStringLiteral("CreatorButton")));
    QVERIFY(tour.waitFor<CreatorTaleListScreen>());
    QVERIFY(tour.createTale());
    auto *editor = tour.waitFor<TaleEditorScreen>();
    QVERIFY(editor);
    QVERIFY(QTest::qWaitFor([&] { return editor->addPageButton()->isEnabled(); }, ScreenTour::kWaitMs));

    // Back from the page editor to the tale editor.
    QVERIFY(tour.press(QStringLiteral("AddPageButton")));
    QVERIFY(tour.answerDialog(QStringLiteral("Text")));
    auto *page = tour.waitFor<PageEditorScreen>();
    QVERIFY(page);
    QTest::keyClicks(page->findChild<QPlainTextEdit *>(), QStringLiteral("Once upon a time"));
    QVERIFY(tour.back());
    editor = tour.waitFor<TaleEditorScreen>();
    QVERIFY(editor);
    QVERIFY(QTest::qWaitFor([&] { return !editor->session()->saving() && editor->tiles().size() == 1; },
                            ScreenTour::kWaitMs));
    QTest::qWait(50);
    QString alive = keyboardAlive(tour.app());
    QVERIFY2(alive.isEmpty(), qPrintable(QStringLiteral("back from the page editor: ") + alive));

    // A tale theme picked in the drop-down by keyboard.
    auto *picker = editor->findChild<TaleThemePicker *>();
    QVERIFY(picker);
    QComboBox *combo = picker->comboBox();
    combo->setFocus(Qt::TabFocusReason);
    const QString before = picker->shownThemeId();
    QTest::keyClick(combo, Qt::Key_Down);
    QVERIFY(QTest::qWaitFor(
        [&] {
          return editor->findChild<TaleThemePicker *>()->shownThemeId() != before &&
                 !editor->session()->saving();
        },
        ScreenTour::kWaitMs));
    QTest::qWait(50);
    alive = keyboardAlive(tour.app());
    QVERIFY2(alive.isEmpty(), qPrintable(QStringLiteral("after picking a theme: ") + alive));

    // "Clone" in the Creator's list.
    QVERIFY(tour.back());
    auto *list = tour.waitFor<CreatorTaleListScreen>();
    QVERIFY(list);
    IconButton *clone = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (IconButton *b : list->findChildren<IconButton *>())
            if (b->label() == QStringLiteral("Clone") && b->isVisible())
              clone = b;
          return clone != nullptr;
        },
        ScreenTour::kWaitMs));
    const qsizetype cards = list->findChildren<TaleListCard *>().size();
    clone->setFocus(Qt::TabFocusReason);
    QTest::keyClick(clone, Qt::Key_Space);
    QVERIFY(QTest::qWaitFor([&] { return list->findChildren<TaleListCard *>().size() == cards + 1; },
                            ScreenTour::kWaitMs));
    QVERIFY(QTest::qWaitFor(
        [&] {
          auto *cover = list->findChild<BusyCover *>();
          return cover && !cover->isVisible();
        },
        ScreenTour::kWaitMs));
    QTest::qWait(50);
    alive = keyboardAlive(tour.app());
    QVERIFY2(alive.isEmpty(), qPrintable(QStringLiteral("after Clone: ") + alive));
  }
};

QTEST_MAIN(TestFocusWalk)
#include "test_focus_walk.moc"
