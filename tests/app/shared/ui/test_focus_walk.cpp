// Every screen the app shows, and every dialog they open, walked by keyboard on the app
// root as the program builds it: some control has the keyboard on arrival, Tab and
// Shift+Tab go round the screen (or the dialog) in reading order without leaving the
// window and reach every control in it, however deep, every radio group's choice moves by
// the arrow keys, every switch toggles by Space and every button presses by Enter and
// Space, and after the actions that used to leave the keyboard nowhere (back from the page
// editor, "Clone", a tale theme picked) Tab still moves it; after "Clone" the keyboard is
// on the copy. A tale file waits in the downloads folder, so the get-a-tale dialog is
// walked with a file row between its "Get" and its folder and file buttons.

#include "support/focus_walk.h"
#include "support/screen_tour.h"

#include "shared/platform/app_folders.h"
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
    QVERIFY(tour.keepTaleInDownloads(QStringLiteral("Kept tale.nvq")));
    QStringList problems;
    QStringList visited;
    QStringList counts;
    // The file rows the walks came to, in the get-a-tale dialog.
    QStringList fileRowsReached;
    // Walks root (a screen, or a dialog's layer) both ways from its first control; every
    // control under it, however deep, is reached.
    const auto walkAll = [&](const QString &name, QWidget *root) {
      visited << name;
      QWidget *now = QApplication::focusWidget();
      if (!now || now->window() != tour.app())
        problems << name + QStringLiteral(": nothing has the keyboard on arrival");
      QVERIFY2(focusFirstControl(root), qPrintable(name));
      for (const bool forward : {true, false}) {
        focusFirstControl(root);
        QList<QWidget *> reached;
        for (const QString &problem : FocusWalk::walk(tour.app(), forward, 200, &reached))
          problems << name + QStringLiteral(": ") + problem;
        for (const QString &problem : FocusWalk::unreached(root, reached))
          problems << name + (forward ? QStringLiteral(" (Tab): ") : QStringLiteral(" (Shift+Tab): ")) +
                          problem;
        if (forward)
          counts << QStringLiteral("%1 %2").arg(name).arg(reached.size());
        for (QWidget *w : std::as_const(reached))
          if (w->property("filePath").isValid())
            fileRowsReached << name + QStringLiteral(": ") + w->accessibleName();
      }
      for (const QString &problem : FocusWalk::useKeys(root))
        problems << name + QStringLiteral(" (keys): ") + problem;
      focusFirstControl(root);
    };
    tour.walk(walkAll, walkAll);
    QVERIFY(!QTest::currentTestFailed());
    qInfo().noquote() << "controls reached by Tab:" << counts.join(QStringLiteral(", "));
    QCOMPARE(visited.size() - tour.dialogs().size(), 12);
    QVERIFY(tour.dialogs().size() >= 12);
    // The row was walked both ways, where it shows.
    QCOMPARE(fileRowsReached, QStringList(2, QStringLiteral("reader list: get a tale: Kept tale.nvq")));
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
    QStringList idsBefore;
    for (TaleListCard *card : list->findChildren<TaleListCard *>())
      idsBefore << card->property("taleId").toString();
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
    // The keyboard is on the copy just made, once its card is built (the list builds its
    // cards a few at a time: on a busy machine that may come after the cover has gone).
    TaleListCard *copy = nullptr;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                   copy = qobject_cast<TaleListCard *>(QApplication::focusWidget());
                   return copy && !idsBefore.contains(copy->property("taleId").toString());
                 },
                 ScreenTour::kWaitMs),
             qPrintable(FocusWalk::describe(QApplication::focusWidget())));
    alive = keyboardAlive(tour.app());
    QVERIFY2(alive.isEmpty(), qPrintable(QStringLiteral("after Clone: ") + alive));
  }

  // A tale opened by mouse from the Creator's list: the keyboard lands on the editor's
  // first control, but no ring marks it, neither the kit's nor the control's own, until a
  // key is used.
  void aTaleOpenedByMouseShowsNoFocusRing() {
    ScreenTour tour;
    QVERIFY(tour.isReady());
    QVERIFY(tour.press(QStringLiteral("CreatorButton")));
    QVERIFY(tour.waitFor<CreatorTaleListScreen>());
    QVERIFY(tour.createTale());
    QVERIFY(tour.back());
    auto *list = tour.waitFor<CreatorTaleListScreen>();
    QVERIFY(list);
    TaleListCard *card = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (TaleListCard *c : list->findChildren<TaleListCard *>())
            if (c->title() == QStringLiteral("First fire") && c->isVisible())
              card = c;
          return card != nullptr;
        },
        ScreenTour::kWaitMs));
    // The person used the keyboard before, then takes the mouse.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 8));
    auto *editor = tour.waitFor<TaleEditorScreen>();
    QVERIFY(editor);
    QVERIFY(QTest::qWaitFor([&] { return editor->addPageButton()->isEnabled(); }, ScreenTour::kWaitMs));
    QTest::qWait(50);
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused && editor->isAncestorOf(focused));
    QVERIFY2(!NorvaneStyle::focusRing(), qPrintable(FocusWalk::describe(focused)));
    const QColor primary = NorvaneStyle::themeOf(focused).colorScheme.primary;
    const auto ringPixels = [&] {
      const QImage image = focused->grab().toImage();
      int near = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const QColor c = image.pixelColor(x, y);
          if (qAbs(c.red() - primary.red()) + qAbs(c.green() - primary.green()) +
                  qAbs(c.blue() - primary.blue()) <
              40)
            ++near;
        }
      return near;
    };
    QVERIFY2(ringPixels() == 0, qPrintable(FocusWalk::describe(focused)));
    // The keyboard in use again: Tab shows where it is.
    QTest::keyClick(focused, Qt::Key_Tab);
    QVERIFY(NorvaneStyle::focusRing());
  }
};

QTEST_MAIN(TestFocusWalk)
#include "test_focus_walk.moc"
