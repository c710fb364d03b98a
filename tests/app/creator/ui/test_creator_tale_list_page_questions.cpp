// The page questions the creator's screens share: the kind of a new page and deleting a page.
#include "features/creator/ui/page_questions.h"
#include "support/dialog_text.h"

#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "support/accessibility_check.h"
#include "support/await_task.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Polls up to 300 times at 10 ms, about three seconds, then returns the last check so a timeout
// fails the QVERIFY.
template <typename F> bool spinUntil(F done) {
  for (int i = 0; i < 300 && !done(); ++i)
    QTest::qWait(10);
  return done();
}

QString dialogText() {
  return openDialogText();
}

// A styled 800 by 600 window, shown and made active so keyboard events such as Escape reach the
// dialog it opens.
std::unique_ptr<QWidget> screen() {
  auto w = std::make_unique<QWidget>();
  NorvaneStyle::apply(w.get(), QStringLiteral("Norvane"));
  w->resize(800, 600);
  w->show();
  QApplication::setActiveWindow(w.get());
  return w;
}

} // namespace

// Lets std::optional<PageKind> be used as a QTest data column.
Q_DECLARE_METATYPE(std::optional<PageKind>)

class TestPageQuestions : public QObject {
  Q_OBJECT
private slots:
  // Pressing Text or Media picks that kind; Escape dismisses and gives no kind.
  void pageKind_data() {
    QTest::addColumn<QString>("press"); // a button, or "escape"
    QTest::addColumn<std::optional<PageKind>>("kind");
    QTest::newRow("text") << "Text" << std::optional<PageKind>(PageKind::Text);
    QTest::newRow("media") << "Media" << std::optional<PageKind>(PageKind::Media);
    QTest::newRow("dismissed") << "escape" << std::optional<PageKind>();
  }
  void pageKind() {
    QFETCH(QString, press);
    QFETCH(std::optional<PageKind>, kind);
    auto w = screen();
    auto asking = askPageKind(w.get());
    // The dialog appears after the call returns, so the test waits for its Media button before
    // reading the dialog.
    QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("Media")) != nullptr; }));
    QVERIFY(dialogText().contains(QStringLiteral("New page")));
    QVERIFY(dialogText().contains(QStringLiteral("What is this page?")));
    // Checks the accessible names of the topmost dialog overlay.
    ACCESSIBLE_NAMES_CHECK(DialogOverlay::top());
    // Escape goes to whichever widget has focus inside the dialog.
    if (press == QLatin1String("escape"))
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
      QTest::mouseClick(openDialogButton(press), Qt::LeftButton);
    QCOMPARE(awaitTask(std::move(asking)), kind);
  }

  // Pages that lead here are listed and always asked about; "Keep" or dismissing keeps.
  void deleteQuestion_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("confirmSetting");
    QTest::addColumn<QString>("press"); // "" when no question may show
    QTest::addColumn<bool>("deletes");
    // With no pages pointing at it and the setting off, no question shows and the task answers
    // true at once.
    QTest::newRow("no pointers, setting off: no question") << QStringList{} << false << "" << true;
    QTest::newRow("no pointers, setting on: delete") << QStringList{} << true << "Delete" << true;
    QTest::newRow("pointers, setting off: still asked, keep")
        << QStringList{"Page 1", "Page 3 \u2014 Cave"} << false << "Keep" << false;
    QTest::newRow("pointers: dismissed") << QStringList{"Page 1"} << true << "escape" << false;
  }
  void deleteQuestion() {
    QFETCH(QStringList, lines);
    QFETCH(bool, confirmSetting);
    QFETCH(QString, press);
    QFETCH(bool, deletes);
    auto w = screen();
    auto asking = confirmPageDelete(w.get(), lines, confirmSetting);
    // When no question may show, no overlay is open and the task must resolve without any input.
    if (press.isEmpty()) {
      QVERIFY(DialogOverlay::top() == nullptr);
    } else {
      QVERIFY(spinUntil([] { return openDialogButton(QStringLiteral("Keep")) != nullptr; }));
      QVERIFY(dialogText().contains(QStringLiteral("Delete this page?")));
      for (const QString &line : lines)
        QVERIFY(dialogText().contains(line));
      // The heading for pointing pages appears exactly when there are lines to list.
      QCOMPARE(dialogText().contains(QStringLiteral("These pages point at it:")), !lines.isEmpty());
      if (press == QLatin1String("escape"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      else
        QTest::mouseClick(openDialogButton(press), Qt::LeftButton);
    }
    QCOMPARE(awaitTask(std::move(asking)), deletes);
  }
};

// A full QApplication is needed here because the dialogs are real widgets.
QTEST_MAIN(TestPageQuestions)
#include "test_creator_tale_list_page_questions.moc"
