// The tale editor's page list on long tales: only the rows in view and about a screen
// around them are made, and the keyboard, the page editor's return and moving pages still
// reach every page as if all rows were there.
#include "app/creator/creator_tales.h"
#include "features/creator/ui/page_editor_screen.h"
#include "features/creator/ui/tale_editor_screen.h"
#include "features/home/ui/app_help_ui.h"

#include "shared/ui/icon_button.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

template <typename F> bool spinUntil(F done) {
  // Loading a long tale on a busy two-core machine takes a while; still bounded.
  for (int i = 0; i < 1500 && !done(); ++i)
    QTest::qWait(10);
  return done();
}

QList<TaleScene> pagesOf(int count) {
  QList<TaleScene> pages;
  for (int i = 1; i <= count; ++i) {
    TaleScene page = creatorPage(QStringLiteral("s%1").arg(i), QStringLiteral("text"),
                                 QStringLiteral("Words of page %1").arg(i));
    // Rows of several heights: a label now and then, long words that take two lines.
    if (i % 3 == 0)
      page.label = QStringLiteral("Stop %1").arg(i);
    if (i % 4 == 0)
      page.text = QStringLiteral("The fox looks back at the river, counts the stones one by one, and goes "
                                 "on over the hill towards the wood where the owl waits. ")
                      .repeated(3);
    pages << page;
  }
  return pages;
}

// A store in memory, every call answered at once.
class MemoryEditStore final : public TaleEditStore {
public:
  Tale stored;
  QCoro::Task<Tale> load(QString) override {
    Tale copy = stored;
    co_return copy;
  }
  // As the library: stored normalised.
  QCoro::Task<Tale> saveWords(Tale tale) override {
    stored = normalizeTale(tale);
    Tale copy = stored;
    co_return copy;
  }
  QCoro::Task<Tale> save(Tale tale) override { return saveWords(std::move(tale)); }
  QCoro::Task<> writePending(QString, QString, QByteArray) override { co_return; }
  QCoro::Task<> deletePending(QString, QString) override { co_return; }
  QCoro::Task<QStringList> pendingPaths(QString) override { co_return QStringList(); }
  QCoro::Task<QMap<QString, QByteArray>> readSceneMedia(QString, TaleScene, bool) override {
    co_return QMap<QString, QByteArray>();
  }
  QCoro::Task<std::optional<QString>> videoFile(QString, TaleScene) override { co_return std::nullopt; }
  void beginEditing(const QString &) override {}
  void endEditing(const QString &) override {}
};

// The page editor, scripted: it takes the keyboard as a shown screen would, stores its
// page changed, and goes on to the next pages it is given, then closes.
struct ScriptedPageEditor {
  QStringList opened;
  QStringList nextPages;
  QWidget *takesFocus = nullptr;

  TaleEditorScreen::Roads roads() {
    return {[this](QWidget *, PageEditorRequest request,
                   PageEditorActions actions) -> QCoro::Task<std::optional<PageEditResult>> {
              opened << request.page.id;
              if (takesFocus)
                takesFocus->setFocus(Qt::OtherFocusReason);
              TaleScene page = request.page;
              page.text = QStringLiteral("Edited ") + page.id;
              auto saving = actions.onSave(page);
              co_await std::move(saving);
              std::optional<PageEditResult> answer;
              if (!nextPages.isEmpty())
                answer = PageEditResult{page, nextPages.takeFirst()};
              co_return answer;
            },
            {}};
  }
};

struct Fixture {
  std::shared_ptr<MemoryEditStore> store = std::make_shared<MemoryEditStore>();
  std::unique_ptr<TaleEditorScreen> screen;

  explicit Fixture(QList<TaleScene> pages, TaleEditorScreen::Roads roads = {}) {
    store->stored = normalizeTale(creatorTale(std::move(pages), QStringLiteral("Long walk")));
    TaleEditorScreen::Sources sources;
    sources.edits = store;
    screen = std::make_unique<TaleEditorScreen>(std::move(sources), store->stored.id, std::move(roads));
    screen->resize(800, 600);
    screen->show();
    QApplication::setActiveWindow(screen.get());
  }
  bool loaded() {
    return spinUntil([&] { return screen->session()->tale().has_value() && !screen->tiles().isEmpty(); });
  }
  QScrollArea *scroll() const { return screen->findChild<QScrollArea *>(); }
  int yInView(QWidget *widget) const { return widget->mapTo(scroll()->viewport(), QPoint(0, 0)).y(); }
  // The first row seen from the view's top edge down.
  TalePageTile *rowAtViewTop() const {
    for (TalePageTile *row : screen->tiles())
      if (yInView(row) + row->height() > 0)
        return row;
    return nullptr;
  }
  // The row widgets that exist, made rows dropped on the way out included until they go.
  int rowWidgets() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return int(screen->findChildren<TalePageTile *>().size());
  }
  bool inView(QWidget *widget) const {
    QWidget *view = scroll()->viewport();
    const QRect place(widget->mapTo(view, QPoint(0, 0)), widget->size());
    return view->rect().contains(place);
  }
  // Not under the floating "Add page", so its focus can be seen.
  bool clearOfAddPage(QWidget *widget) const {
    QPushButton *add = screen->addPageButton();
    const QRect place(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    return !place.intersects(QRect(add->mapToGlobal(QPoint(0, 0)), add->size()));
  }
  TalePageTile *rowOfFocus() const {
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
      if (auto *row = qobject_cast<TalePageTile *>(w))
        return row;
    return nullptr;
  }
};

void mouseAt(QWidget *target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
  const QPointF global = target->mapToGlobal(QPointF(local));
  QMouseEvent event(type, QPointF(local), global, Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Made rows lie one under the other in page order, each as tall as its contents ask.
QString placingProblem(const QList<TalePageTile *> &rows) {
  for (qsizetype i = 0; i < rows.size(); ++i) {
    TalePageTile *row = rows[i];
    if (row->height() < row->heightForWidth(row->width()))
      return QStringLiteral("%1 is cut short").arg(row->pageId());
    if (i > 0 && rows[i - 1]->index() + 1 == row->index() && row->y() <= rows[i - 1]->geometry().bottom())
      return QStringLiteral("%1 overlaps the row above").arg(row->pageId());
  }
  return {};
}

} // namespace

class TestTaleEditorRows : public QObject {
  Q_OBJECT
private slots:
  // A thousand pages open with a few rows made, the list as long as all of them; at its
  // end the last pages' rows are made and the first ones gone, in order and unbroken.
  void longTaleMakesRowsInView() {
    Fixture f(pagesOf(1000));
    QVERIFY(f.loaded());
    QVERIFY2(f.rowWidgets() <= 30, qPrintable(QString::number(f.rowWidgets())));
    const QList<TalePageTile *> opening = f.screen->tiles();
    QCOMPARE(opening.first()->nameText(), QStringLiteral("Page 1 of 1000"));
    QVERIFY2(placingProblem(opening).isEmpty(), qPrintable(placingProblem(opening)));
    QScrollBar *bar = f.scroll()->verticalScrollBar();
    QVERIFY(bar->maximum() > 1000 * 60);

    // To the end, where row heights measured on the way may move the end: bounded.
    QVERIFY(spinUntil([&] {
      bar->setValue(bar->maximum());
      const QList<TalePageTile *> rows = f.screen->tiles();
      return !rows.isEmpty() && rows.last()->pageId() == QStringLiteral("s1000") && f.inView(rows.last());
    }));
    const QList<TalePageTile *> end = f.screen->tiles();
    QCOMPARE(end.last()->nameText(), QStringLiteral("Page 1000 of 1000"));
    QVERIFY(end.first()->index() > 900);
    QVERIFY2(placingProblem(end).isEmpty(), qPrintable(placingProblem(end)));
    QVERIFY2(f.rowWidgets() <= 30, qPrintable(QString::number(f.rowWidgets())));

    // A narrower window measures the rows again: taller words, still no overlap.
    f.screen->resize(420, 600);
    QVERIFY(spinUntil([&] { return f.screen->tiles().first()->width() < 400; }));
    bar->setValue(bar->maximum() / 2);
    QVERIFY(
        spinUntil([&] { return !f.screen->tiles().isEmpty() && f.screen->tiles().first()->index() > 300; }));
    QVERIFY2(placingProblem(f.screen->tiles()).isEmpty(), qPrintable(placingProblem(f.screen->tiles())));
  }

  // Pages whose words look alike by length but take one line or two: rows made above the
  // view as it scrolls up turn out taller or shorter than judged, and the rows in view move
  // by the scroll alone.
  void rowsInViewMoveOnlyWithTheScroll() {
    QList<TaleScene> pages = pagesOf(400);
    for (int i = 0; i < pages.size(); ++i) {
      pages[i].label.reset();
      pages[i].text = (i % 2 ? QStringLiteral("WWW ") : QStringLiteral("iii ")).repeated(15);
    }
    Fixture f(pages);
    QVERIFY(f.loaded());
    QScrollBar *bar = f.scroll()->verticalScrollBar();
    QVERIFY(spinUntil([&] {
      bar->setValue(bar->maximum());
      const QList<TalePageTile *> rows = f.screen->tiles();
      return !rows.isEmpty() && rows.last()->pageId() == QStringLiteral("s400") && f.inView(rows.last());
    }));
    for (int step = 0; step < 40; ++step) {
      TalePageTile *top = f.rowAtViewTop();
      QVERIFY(top);
      const QString id = top->pageId();
      const int y = f.yInView(top);
      bar->setValue(bar->value() - 150);
      TalePageTile *again = nullptr;
      for (TalePageTile *row : f.screen->tiles())
        if (row->pageId() == id)
          again = row;
      QVERIFY2(again, qPrintable(id));
      QCOMPARE(f.yInView(again), y + 150);
    }
    QVERIFY2(placingProblem(f.screen->tiles()).isEmpty(), qPrintable(placingProblem(f.screen->tiles())));
  }

  // Tab reaches every control of every row in reading order, rows far beyond the first
  // screen included, each scrolled into view as it gets the keyboard; Shift+Tab from "Add
  // page" comes to the last page, and Tab from the paths row to the first page wherever
  // the list stands.
  void tabWalksRowsBeyondTheFirstScreen() {
    Fixture f(pagesOf(1000));
    QVERIFY(f.loaded());
    TalePageTile *first = f.screen->showRow(0);
    first->setFocus(Qt::TabFocusReason);
    const QStringList parts{QString(), QStringLiteral("Move page"), QStringLiteral("Copy page"),
                            QStringLiteral("Delete page")};
    for (int step = 1; step < 40 * 4; ++step) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      TalePageTile *row = f.rowOfFocus();
      QVERIFY2(row, qPrintable(QString::number(step)));
      QCOMPARE(row->pageId(), QStringLiteral("s%1").arg(step / 4 + 1));
      if (step % 4)
        QCOMPARE(QApplication::focusWidget()->accessibleName(), parts[step % 4]);
      else
        QCOMPARE(QApplication::focusWidget(), row);
      QVERIFY2(f.inView(QApplication::focusWidget()), qPrintable(row->pageId()));
      QVERIFY2(f.clearOfAddPage(QApplication::focusWidget()), qPrintable(row->pageId()));
    }
    QVERIFY2(f.rowWidgets() <= 30, qPrintable(QString::number(f.rowWidgets())));

    f.screen->addPageButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.screen->addPageButton(), Qt::Key_Backtab);
    QVERIFY(f.rowOfFocus());
    QCOMPARE(f.rowOfFocus()->pageId(), QStringLiteral("s1000"));
    QCOMPARE(QApplication::focusWidget(), f.rowOfFocus()->deleteButton());
    QVERIFY(f.inView(QApplication::focusWidget()));
    // On from "Add page", past the rows made meanwhile.
    f.screen->addPageButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.screen->addPageButton(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != f.screen->addPageButton());
    QVERIFY(!f.rowOfFocus());

    // From the title forward, the paths row, then the first page's row.
    f.screen->titleField()->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 10 && !f.rowOfFocus(); ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(f.rowOfFocus());
    QCOMPARE(f.rowOfFocus()->pageId(), QStringLiteral("s1"));
    QVERIFY(f.inView(f.rowOfFocus()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QVERIFY(qobject_cast<HelpInfoButton *>(QApplication::focusWidget()));
  }

  // Back from the page editor, the keyboard is on the row of the page it showed last, in
  // view, far down a long tale too; the row shows what was stored.
  void focusReturnsToEditedRow_data() {
    QTest::addColumn<bool>("pressed"); // through assistive technology, else clicked
    QTest::addColumn<int>("nextPages");
    QTest::addColumn<QString>("lastShown");
    QTest::newRow("clicked, closed") << false << 0 << "s701";
    QTest::newRow("clicked, two next pages") << false << 2 << "s703";
    QTest::newRow("pressed, closed") << true << 0 << "s701";
  }
  void focusReturnsToEditedRow() {
    QFETCH(bool, pressed);
    QFETCH(int, nextPages);
    QFETCH(QString, lastShown);
    ScriptedPageEditor editor;
    for (int i = 1; i <= nextPages; ++i)
      editor.nextPages << QStringLiteral("s%1").arg(701 + i);
    Fixture f(pagesOf(1000), editor.roads());
    editor.takesFocus = f.screen->titleField();
    QVERIFY(f.loaded());
    TalePageTile *row = f.screen->showRow(700);
    if (pressed) {
      QAccessibleInterface *face = QAccessible::queryAccessibleInterface(row);
      QVERIFY(face && face->actionInterface());
      QCOMPARE(face->role(), QAccessible::Button);
      face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    } else {
      QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, 6));
    }
    QVERIFY(spinUntil([&] { return editor.opened.size() == nextPages + 1 && f.rowOfFocus(); }));
    QVERIFY(spinUntil([&] { return !f.screen->session()->saving(); }));
    QCOMPARE(f.rowOfFocus()->pageId(), lastShown);
    QCOMPARE(QApplication::focusWidget(), f.rowOfFocus());
    QVERIFY(f.inView(f.rowOfFocus()));
    QCOMPARE(f.rowOfFocus()->wordsText(), QStringLiteral("Edited ") + lastShown);
  }

  // A page moved far down a long tale lands where it was moved, by keyboard (keeping the
  // keyboard, in view) and by dragging; every row around it says its new place.
  void movedRowStaysRight() {
    Fixture f(pagesOf(1000));
    QVERIFY(f.loaded());
    f.screen->showRow(700)->handle()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QVERIFY(spinUntil([&] { return f.screen->session()->tale()->scenes[699].id == QStringLiteral("s701"); }));
    QVERIFY(spinUntil([&] { return f.rowOfFocus() && f.rowOfFocus()->pageId() == QStringLiteral("s701"); }));
    QCOMPARE(QApplication::focusWidget(), f.rowOfFocus()->handle());
    QCOMPARE(f.rowOfFocus()->nameText(), QStringLiteral("Page 700 of 1000"));
    QVERIFY(f.inView(f.rowOfFocus()));
    QCOMPARE(f.screen->showRow(700)->pageId(), QStringLiteral("s700"));
    QCOMPARE(f.screen->showRow(700)->nameText(), QStringLiteral("Page 701 of 1000"));

    // The second row dragged below the sixth.
    TalePageTile *sixth = f.screen->showRow(5);
    QWidget *dragged = f.screen->showRow(1)->handle();
    const QPoint below = dragged->mapFromGlobal(sixth->mapToGlobal(QPoint(10, sixth->height() - 4)));
    mouseAt(dragged, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    mouseAt(dragged, QEvent::MouseMove, QPoint(5, 30), Qt::LeftButton);
    mouseAt(dragged, QEvent::MouseMove, below, Qt::LeftButton);
    mouseAt(dragged, QEvent::MouseButtonRelease, below, Qt::NoButton);
    QVERIFY(spinUntil([&] { return f.store->stored.scenes[5].id == QStringLiteral("s2"); }));
    QStringList firstIds;
    for (int i = 0; i < 7; ++i)
      firstIds << f.screen->showRow(i)->pageId();
    QCOMPARE(firstIds, (QStringList{"s1", "s3", "s4", "s5", "s6", "s2", "s7"}));
  }
};

QTEST_MAIN(TestTaleEditorRows)
#include "test_tale_editor_rows.moc"
