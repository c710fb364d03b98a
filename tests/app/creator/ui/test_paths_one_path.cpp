// The paths screen's one path on a tale whose path runs through a thousand pages: only the
// steps near the view are made, yet they stand in order wherever the author scrolls, the
// keyboard walks every button in reading order, and a pick far down keeps the keyboard.

#include "features/creator/ui/paths_one_path.h"
#include "features/creator/ui/paths_screen.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include "app/creator/test_flowchart_tales.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

bool spinUntil(const std::function<bool()> &done, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Layers of two pages, each page leading to both of the next layer: a path of about half
// the pages, every step but the last offering Left and Right.
Tale longTale() {
  return normalizeTale(flowtales::ladderTale(2000));
}

struct Opened {
  std::unique_ptr<PathsScreen> screen;
  PathsOnePath *path = nullptr;

  explicit Opened(QSize size) : screen(std::make_unique<PathsScreen>(longTale(), nullptr)) {
    screen->resize(size);
    screen->show();
    screen->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(screen.get()));
    path = screen->findChild<PathsOnePath *>(QStringLiteral("onePath"));
    QVERIFY(path);
  }
};

// The made rows stand one under the other with no gap or overlap, their titles in the
// path's order.
void checkRowsInOrder(PathsOnePath *path) {
  const QList<QWidget *> rows = path->madeRows();
  QVERIFY(!rows.isEmpty());
  for (qsizetype i = 1; i < rows.size(); ++i) {
    const qsizetype before = path->stepOf(rows[i - 1]), step = path->stepOf(rows[i]);
    QVERIFY(step > before);
    if (step == before + 1)
      QCOMPARE(rows[i]->geometry().top(), rows[i - 1]->geometry().bottom() + 1);
    else
      QVERIFY(rows[i]->geometry().top() > rows[i - 1]->geometry().bottom());
  }
}

// The widget lies wholly inside the path's view.
bool inView(PathsOnePath *path, QWidget *widget) {
  QWidget *view = path->viewport();
  return widget && widget->isVisible() &&
         view->rect().contains(QRect(widget->mapTo(view, QPoint(0, 0)), widget->size()));
}

// The names of the path's buttons in reading order.
QStringList buttonsInOrder(const TalePathReport &report) {
  QStringList names;
  for (qsizetype i = 0; i < report.path.size(); ++i)
    for (qsizetype b = 0; b < report.path[i].choices.value_or(QStringList()).size(); ++b)
      names << QStringLiteral("choice:%1:%2").arg(i).arg(b);
  return names;
}

} // namespace

class TestPathsOnePath : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void initTestCase() { NorvaneStyle::loadFonts(); }

  // Wherever the view stands, the steps there are made and in order, and most are not; the
  // same after the window turns upright, when every row is as tall as its words are there.
  void stepsNearTheViewAreMade() {
    Opened opened({800, 600});
    PathsOnePath *path = opened.path;
    const qsizetype steps = opened.screen->report().path.size();
    QVERIFY(steps > 900);
    QScrollBar *bar = path->verticalScrollBar();
    for (const QSize size : {QSize(800, 600), QSize(420, 900)}) {
      opened.screen->resize(size);
      QCoreApplication::processEvents();
      for (const double at : {0.0, 0.5, 1.0}) {
        bar->setValue(int(bar->maximum() * at));
        QCoreApplication::processEvents();
        QVERIFY(path->madeRows().size() < steps / 10);
        checkRowsInOrder(path);
        // Some made row covers the middle of the view.
        const int middle = path->viewport()->height() / 2;
        bool covered = false;
        for (QWidget *row : path->madeRows()) {
          const int top = row->mapTo(path->viewport(), QPoint(0, 0)).y();
          covered = covered || (top <= middle && top + row->height() > middle);
        }
        QVERIFY2(covered, qPrintable(QStringLiteral("nothing in view at %1").arg(at)));
      }
      // At the end the last step shows, and it ends.
      QVERIFY(bar->value() == bar->maximum());
      QWidget *last = path->madeRows().constLast();
      QCOMPARE(path->stepOf(last), steps - 1);
      QVERIFY(inView(path, last->findChild<QLabel *>(QStringLiteral("pathEnds"))));
    }
  }

  // Tab goes through every button in reading order, each scrolled into view, far past the
  // rows made at first; Shift+Tab comes back the same way; both ends lead out of the path
  // and back in.
  void keyboardWalksThePath() {
    Opened opened({800, 600});
    PathsOnePath *path = opened.path;
    const QStringList order = buttonsInOrder(opened.screen->report());
    const qsizetype walk = std::min<qsizetype>(order.size() - 1, 160);
    auto *first = path->findChild<QPushButton *>(order.first());
    QVERIFY(first);
    first->setFocus(Qt::TabFocusReason);
    for (const bool next : {true, false}) {
      for (qsizetype i = 1; i <= walk; ++i) {
        QTest::keyClick(QApplication::focusWidget(), next ? Qt::Key_Tab : Qt::Key_Backtab);
        QWidget *now = QApplication::focusWidget();
        QVERIFY(now);
        QCOMPARE(now->objectName(), order[next ? i : walk - i]);
        QVERIFY(inView(path, now));
      }
    }
    QVERIFY(path->madeRows().size() < order.size() / 10);
    // Back out of the path into the header, and in again at the first button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QWidget *outside = QApplication::focusWidget();
    QVERIFY(outside && !path->isAncestorOf(outside));
    QTest::keyClick(outside, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), order.first());
  }

  // A button keeps the keyboard while the view scrolls far from it, and Tab goes on from it.
  void focusedStepOutlivesScrolling() {
    Opened opened({800, 600});
    PathsOnePath *path = opened.path;
    auto *button = path->findChild<QPushButton *>(QStringLiteral("choice:0:1"));
    QVERIFY(button);
    button->setFocus(Qt::TabFocusReason);
    QScrollBar *bar = path->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), button);
    checkRowsInOrder(path);
    QTest::keyClick(button, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("choice:1:0"));
    QVERIFY(inView(path, QApplication::focusWidget()));
  }

  // A pick by keyboard far down the path makes the path again: the keyboard stays on the
  // picked button, in view, and the steps after it follow the pick.
  void pickFarDownKeepsTheKeyboard() {
    Opened opened({720, 1280});
    const qsizetype far = 400;
    const TalePathStep before = opened.screen->report().path[far];
    const QString nextBefore = opened.screen->report().path[far + 1].id;
    QVERIFY(before.choices && before.chosen == 0);
    QWidget *row = opened.path->showStep(far);
    QVERIFY(row);
    auto *right = row->findChild<QPushButton *>(QStringLiteral("choice:%1:1").arg(far));
    QVERIFY(right);
    right->setFocus(Qt::TabFocusReason);
    QTest::keyClick(right, Qt::Key_Space);
    QVERIFY(spinUntil([&] { return opened.screen->state().picks.value(before.id, 0) == 1; }));
    auto *path = opened.screen->findChild<PathsOnePath *>(QStringLiteral("onePath"));
    QVERIFY(spinUntil([&] { return path && path->isVisible(); }));
    QWidget *now = QApplication::focusWidget();
    QVERIFY(now);
    QCOMPARE(now->objectName(), QStringLiteral("choice:%1:1").arg(far));
    QVERIFY(qobject_cast<QPushButton *>(now)->isChecked());
    QVERIFY(inView(path, now));
    QCOMPARE(opened.screen->report().path[far].chosen, 1);
    QVERIFY(opened.screen->report().path[far + 1].id != nextBefore);
    checkRowsInOrder(path);
  }
};

QTEST_MAIN(TestPathsOnePath)
#include "test_paths_one_path.moc"
