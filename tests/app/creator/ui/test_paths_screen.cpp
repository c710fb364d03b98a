// The paths screen as the author meets it: the one path steered by picks, the choice of
// flowchart and direction, the page summary a tapped box opens, and the answer the screen
// gives whoever pushed it. Screenshots only with NORVANE_SHOTS set.

#include "features/creator/tale_edit.h"
#include "features/creator/ui/flowchart_view.h"
#include "features/creator/ui/paths_screen.h"
#include "features/reader/ui/reader_stage.h"
#include "features/tale/tale_file.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/navigation/ui/page_stack.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/spinner.h"

#include "app/creator/test_flowchart_tales.h"
#include "app/reader/stage_media_fakes.h"
#include "support/accessibility_check.h"
#include "support/await_task.h"
#include "support/screen_shots.h"
#include "support/screen_stack.h"

#include <QApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QtTest>

using namespace flowtales;

namespace {

// Reads only: every call is logged, pictures and videos come from the maps.
class FakeEditStore final : public TaleEditStore {
public:
  QMap<QString, QByteArray> media;
  QHash<QString, QString> videoFiles; // page id -> file
  QStringList log;
  std::chrono::milliseconds delay{0};

  QCoro::Task<> pause() {
    if (delay.count() > 0)
      co_await QCoro::sleepFor(delay);
  }
  QCoro::Task<Tale> load(QString) override {
    log << QStringLiteral("load");
    co_return Tale{};
  }
  QCoro::Task<Tale> saveWords(Tale tale) override {
    log << QStringLiteral("saveWords");
    co_return normalizeTale(tale);
  }
  QCoro::Task<Tale> save(Tale tale) override {
    log << QStringLiteral("save");
    co_return normalizeTale(tale);
  }
  QCoro::Task<> writePending(QString, QString, QByteArray) override {
    log << QStringLiteral("writePending");
    co_return;
  }
  QCoro::Task<> deletePending(QString, QString) override {
    log << QStringLiteral("deletePending");
    co_return;
  }
  QCoro::Task<QStringList> pendingPaths(QString) override { co_return QStringList{}; }
  QCoro::Task<QMap<QString, QByteArray>> readSceneMedia(QString, TaleScene scene, bool skipVideo) override {
    co_await pause();
    log << QStringLiteral("readSceneMedia %1%2")
               .arg(scene.id, skipVideo ? QStringLiteral(" skipVideo") : QString());
    QMap<QString, QByteArray> found;
    for (const std::optional<QString> &path :
         {scene.image, scene.audio, skipVideo ? std::nullopt : scene.video})
      if (path && media.contains(*path))
        found.insert(*path, media.value(*path));
    co_return found;
  }
  QCoro::Task<std::optional<QString>> videoFile(QString, TaleScene scene) override {
    co_await pause();
    log << QStringLiteral("videoFile ") + scene.id;
    std::optional<QString> file;
    if (videoFiles.contains(scene.id))
      file = videoFiles.value(scene.id);
    co_return file;
  }
  void beginEditing(const QString &) override { log << QStringLiteral("beginEditing"); }
  void endEditing(const QString &) override { log << QStringLiteral("endEditing"); }
};

bool spinUntil(const std::function<bool()> &done, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// What a pushForResult answered, once it ended.
struct Awaited {
  bool done = false;
  std::optional<QVariant> value;
};

QCoro::Task<> awaitAnswer(PageStack *stack, QWidget *page, std::shared_ptr<Awaited> out) {
  auto pushed = stack->pushForResult(page);
  out->value = co_await std::move(pushed);
  out->done = true;
}

// A stack with a home page, the paths screen pushed over it for an answer.
struct Pushed {
  FakeServices services; // outlives the stack: the preview's players log into it
  PageStack stack;
  QPointer<PathsScreen> screen;
  std::shared_ptr<Awaited> answer = std::make_shared<Awaited>();

  Pushed(const Tale &tale, std::shared_ptr<TaleEditStore> store, QSize size) {
    stack.push(new QWidget);
    stack.resize(size);
    stack.show();
    screen = new PathsScreen(tale, std::move(store));
    screen->setMediaServices(&services);
    awaitAnswer(&stack, screen, answer);
    stack.activateWindow();
  }
};

QStringList texts(QWidget *root, const QString &name) {
  QStringList out;
  for (QLabel *label : root->findChildren<QLabel *>(name))
    out << label->text();
  return out;
}

// The notes, read from the one text that shows them all, a line each.
QStringList noteLines(QWidget *root) {
  auto *notes = root->findChild<QLabel *>(QStringLiteral("pathsNotesText"));
  return notes ? notes->text().split(QLatin1Char('\n')) : QStringList();
}

QPushButton *button(QWidget *root, const QString &name) {
  return root->findChild<QPushButton *>(name);
}

QPushButton *overlayButton(const QString &text) {
  DialogOverlay *top = DialogOverlay::top();
  if (!top)
    return nullptr;
  for (QPushButton *b : top->findChildren<QPushButton *>())
    if (b->text() == text)
      return b;
  return nullptr;
}

// A tap in the middle of the box of that page number.
void tapBox(TaleFlowchart *chart, int number) {
  for (const TaleFlowNode &node : chart->flowLayout().nodes)
    if (node.number == number) {
      const QPoint at = (node.rect.center() * chart->zoom() + chart->pan()).toPoint();
      QTest::mouseClick(chart, Qt::LeftButton, {}, at);
      return;
    }
  QFAIL("no such box");
}

// p1 asks Left (p4, the last page, which ends) or Right (p2); p2 goes on to p3, whose
// back-to button leads to p1 again.
Tale forkTale() {
  Tale t = taleOf({"c:4=Left,2=Right", "", "b:1=Again", ""});
  t.scenes[1].label = QStringLiteral("The mill");
  t.scenes[1].text = QStringLiteral("A long walk to the old mill by the river");
  // As the tale editor holds it: every page that goes on names its next page.
  return normalizeTale(t);
}

// Chooses "Flowchart" and waits for the drawing, which is laid out on a worker.
void switchToFlowchart(PathsScreen *screen) {
  QTest::mouseClick(button(screen, QStringLiteral("Flowchart")), Qt::LeftButton);
  QVERIFY(screen->flowchart());
  QVERIFY(spinUntil([&] { return !screen->flowchart()->isLayingOut(); }));
}

// The widget lies wholly inside the screen.
bool onScreen(QWidget *screen, QWidget *widget) {
  return widget && widget->isVisible() &&
         screen->rect().contains(QRect(widget->mapTo(screen, QPoint(0, 0)), widget->size()));
}

} // namespace

class TestPathsScreen : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void initTestCase() { NorvaneStyle::loadFonts(); }
  void cleanup() { QVERIFY(dismissOpenDialogs()); }

  void onePathFollowsThePicks() {
    auto store = std::make_shared<FakeEditStore>();
    Pushed pushed(forkTale(), store, {800, 600});
    PathsScreen *screen = pushed.screen;
    QVERIFY(QTest::qWaitForWindowActive(&pushed.stack));

    // Without picks the first button is followed: p1, then p4, which ends.
    QCOMPARE(texts(screen, QStringLiteral("pathTitle")).size(), 2);
    QCOMPARE(texts(screen, QStringLiteral("pathEnds")), QStringList{QStringLiteral("Ends here")});
    QVERIFY(button(screen, QStringLiteral("choice:0:0"))->isChecked());
    QVERIFY(!button(screen, QStringLiteral("choice:0:1"))->isChecked());
    const QString summaryBefore = texts(screen, QStringLiteral("pathsSummary")).value(0);
    QCOMPARE(summaryBefore, pushed.screen->report().summary());

    // Pressing the button already followed changes nothing.
    QTest::mouseClick(button(screen, QStringLiteral("choice:0:0")), Qt::LeftButton);
    QCOMPARE(texts(screen, QStringLiteral("pathTitle")).size(), 2);

    // "Right" by keyboard: the path now runs p1, p2 (labelled, its words shown apart),
    // p3, and back to page 1.
    QPushButton *right = button(screen, QStringLiteral("choice:0:1"));
    right->setFocus(Qt::TabFocusReason);
    QTest::keyClick(right, Qt::Key_Space);
    QVERIFY(spinUntil([&] { return screen->state().picks.value(QStringLiteral("p1"), 0) == 1; }));
    QCOMPARE(screen->state().picks.value(QStringLiteral("p1")), 1);
    QVERIFY(button(screen, QStringLiteral("choice:0:1"))->isChecked());
    QCOMPARE(texts(screen, QStringLiteral("pathTitle")).size(), 3);
    QVERIFY(texts(screen, QStringLiteral("pathTitle")).value(1).contains(QStringLiteral("The mill")));
    QCOMPARE(texts(screen, QStringLiteral("pathLoop")), QStringList{QStringLiteral("Returns to page 1")});
    QVERIFY(texts(screen, QStringLiteral("pathEnds")).isEmpty());
    // The keyboard stays on the button just pressed, rebuilt.
    QCOMPARE(QApplication::focusWidget(), button(screen, QStringLiteral("choice:0:1")));
    QCOMPARE(texts(screen, QStringLiteral("pathsSummary")).value(0), screen->report().summary());
    QCOMPARE(noteLines(screen), screen->report().notes);
    QVERIFY(store->log.isEmpty()); // the screen only reads, and reads nothing for the path
  }

  // The notes, measured once, read and stand the same after every rebuild: another mode,
  // a pick.
  void notesStayThroughRebuilds() {
    Pushed pushed(forkTale(), std::make_shared<FakeEditStore>(), {1280, 720});
    PathsScreen *screen = pushed.screen;
    QVERIFY(QTest::qWaitForWindowExposed(&pushed.stack));
    const auto notesHeight = [screen] {
      auto *notes = screen->findChild<QLabel *>(QStringLiteral("pathsNotesText"));
      return notes ? notes->heightForWidth(120) : -1;
    };
    const QStringList notes = screen->report().notes;
    QVERIFY(!notes.isEmpty());
    const int height = notesHeight();
    QVERIFY(height > 0);
    switchToFlowchart(screen);
    QCOMPARE(noteLines(screen), notes);
    QCOMPARE(notesHeight(), height);
    QTest::mouseClick(button(screen, QStringLiteral("One path")), Qt::LeftButton);
    QTest::mouseClick(button(screen, QStringLiteral("choice:0:1")), Qt::LeftButton);
    QCOMPARE(screen->state().picks.value(QStringLiteral("p1")), 1);
    QCOMPARE(noteLines(screen), notes);
    QCOMPARE(notesHeight(), height);
  }

  // Back from the flowchart with the same picks, the one path shows again as it was left,
  // without being made anew; nothing of it shows beside the flowchart.
  void onePathComesBackAsItWasLeft() {
    Pushed pushed(forkTale(), std::make_shared<FakeEditStore>(), {800, 600});
    PathsScreen *screen = pushed.screen;
    QVERIFY(QTest::qWaitForWindowExposed(&pushed.stack));
    QTest::mouseClick(button(screen, QStringLiteral("choice:0:1")), Qt::LeftButton);
    auto *path = screen->findChild<QScrollArea *>(QStringLiteral("onePath"));
    QVERIFY(path && path->isVisible());
    switchToFlowchart(screen);
    QVERIFY(!path->isVisible());
    QVERIFY(onScreen(screen, screen->flowchart()));
    QTest::mouseClick(button(screen, QStringLiteral("One path")), Qt::LeftButton);
    QVERIFY(!screen->flowchart());
    QCOMPARE(screen->findChild<QScrollArea *>(QStringLiteral("onePath")), path);
    QVERIFY(spinUntil([&] { return onScreen(screen, path); }));
    QCOMPARE(texts(screen, QStringLiteral("pathTitle")).size(), 3);
    QVERIFY(button(screen, QStringLiteral("choice:0:1"))->isChecked());
  }

  // Words of a labelled page show under its title in at most two lines; without a label
  // the title already carries them.
  void longWordsStopAtTwoLines() {
    Tale tale = forkTale();
    tale.scenes[0].label = QStringLiteral("Start");
    tale.scenes[0].text = QStringLiteral("so many words ").repeated(60).trimmed();
    Pushed pushed(tale, std::make_shared<FakeEditStore>(), {720, 1280});
    QVERIFY(QTest::qWaitForWindowExposed(&pushed.stack));
    const QList<QWidget *> words = pushed.screen->findChildren<QWidget *>(QStringLiteral("pathWords"));
    QCOMPARE(words.size(), 1); // p4 has no label
    QWidget *shown = words.first();
    QVERIFY(spinUntil([&] { return shown->width() > 100; }));
    const double line = QFontMetricsF(shown->font()).lineSpacing();
    QVERIFY(shown->height() <= int(std::ceil(2 * line)) + 1);
    QVERIFY(shown->height() >= int(2 * line) - 1);
    QCOMPARE(shown->accessibleName(), tale.scenes[0].text);
  }

  void emptyTale() {
    Pushed pushed(Tale{}, std::make_shared<FakeEditStore>(), {800, 600});
    PathsScreen *screen = pushed.screen;
    QCOMPARE(texts(screen, QStringLiteral("pathsSummary")).value(0), TalePathReport{}.summary());
    QVERIFY(texts(screen, QStringLiteral("pathTitle")).isEmpty());
    switchToFlowchart(screen);
    QVERIFY(screen->flowchart());
    QCOMPARE(screen->flowchart()->accessibleDescription(), QStringLiteral("No pages yet."));
  }

  // Entering the flowchart takes the direction from how the window is held, afresh each
  // time; the header stands beside the main area only in a wide window.
  void directionAndPlacementFollowTheWindow_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("vertical");
    QTest::newRow("wide") << QSize(1280, 720) << false;
    QTest::newRow("upright") << QSize(720, 1280) << true;
    QTest::newRow("small wide") << QSize(800, 600) << false;
  }
  void directionAndPlacementFollowTheWindow() {
    QFETCH(QSize, size);
    QFETCH(bool, vertical);
    Pushed pushed(forkTale(), std::make_shared<FakeEditStore>(), size);
    PathsScreen *screen = pushed.screen;
    QVERIFY(QTest::qWaitForWindowExposed(&pushed.stack));
    QVERIFY(!screen->flowchart());
    QVERIFY(!button(screen, QStringLiteral("Vertical"))); // only with the flowchart

    switchToFlowchart(screen);
    QVERIFY(screen->flowchart());
    QCOMPARE(screen->state().vertical, vertical);
    QCOMPARE(button(screen, QStringLiteral("Vertical"))->isChecked(), vertical);
    QCOMPARE(button(screen, QStringLiteral("Horizontal"))->isChecked(), !vertical);

    // The author's own choice holds while the flowchart stays...
    QTest::mouseClick(button(screen, vertical ? QStringLiteral("Horizontal") : QStringLiteral("Vertical")),
                      Qt::LeftButton);
    QCOMPARE(screen->state().vertical, !vertical);
    QTest::mouseClick(button(screen, QStringLiteral("Flowchart")), Qt::LeftButton);
    QCOMPARE(screen->state().vertical, !vertical);
    // ...and is set afresh on the way back from the one path.
    QTest::mouseClick(button(screen, QStringLiteral("One path")), Qt::LeftButton);
    QVERIFY(!screen->flowchart());
    switchToFlowchart(screen);
    QCOMPARE(screen->state().vertical, vertical);

    auto *header = screen->findChild<QScrollArea *>(QStringLiteral("pathsHeader"));
    QVERIFY(header);
    // The header and the flowchart share the body without overlapping, once laid out.
    const bool beside = size.width() > size.height();
    const auto placed = [&] {
      const QPoint chart = screen->flowchart()->mapTo(screen, QPoint(0, 0));
      const QPoint headerEnd = header->mapTo(screen, QPoint(header->width(), header->height()));
      return beside ? header->width() == int(pathsHeaderWidth(size.width())) && chart.x() >= headerEnd.x() &&
                          screen->flowchart()->height() > size.height() / 2
                    : header->width() == size.width() && chart.y() >= headerEnd.y() &&
                          screen->flowchart()->width() == size.width();
    };
    QVERIFY(spinUntil(placed));
  }

  // With many notes, upright or beside the main area, the notes scroll inside the header:
  // the selectors and the main area keep their room.
  void manyNotesLeaveTheSelectorsInView() {
    // 300 pages, every third with a back-to button: a note for each.
    QStringList links;
    for (int i = 1; i <= 300; ++i)
      links << (i % 3 == 0 ? QStringLiteral("b:1=Back") : QString());
    const Tale tale = normalizeTale(taleOf(links));
    Pushed pushed(tale, std::make_shared<FakeEditStore>(), {720, 1280});
    PathsScreen *screen = pushed.screen;
    QVERIFY(QTest::qWaitForWindowExposed(&pushed.stack));
    QVERIFY(screen->report().notes.size() >= 35);
    QCOMPARE(noteLines(screen), screen->report().notes);
    auto *notes = screen->findChild<QScrollArea *>(QStringLiteral("pathsNotes"));
    QVERIFY(notes);
    auto *onePath = screen->findChild<QScrollArea *>(QStringLiteral("onePath"));
    QVERIFY(spinUntil([&] { return onScreen(screen, button(screen, QStringLiteral("Flowchart"))); }));
    QVERIFY(onePath->height() >= 1280 / 3);
    QVERIFY(notes->verticalScrollBar()->maximum() > 0);
    QCOMPARE(notes->focusPolicy(), Qt::StrongFocus); // the keyboard can scroll them

    switchToFlowchart(screen);
    QVERIFY(spinUntil([&] {
      return onScreen(screen, button(screen, QStringLiteral("Vertical"))) &&
             onScreen(screen, screen->flowchart()) && screen->flowchart()->height() >= 1280 / 3;
    }));
    ACCESSIBLE_NAMES_CHECK(screen);

    // Beside the main area, in either mode, the selectors stay in the window under the
    // notes.
    pushed.stack.resize(1280, 720);
    QVERIFY(spinUntil([&] { return screen->width() == 1280; }));
    for (const bool flowchart : {true, false}) {
      if (!flowchart)
        QTest::mouseClick(button(screen, QStringLiteral("One path")), Qt::LeftButton);
      QVERIFY(spinUntil([&] {
        return button(screen, QStringLiteral("One path")) &&
               onScreen(screen, button(screen, QStringLiteral("One path"))) &&
               onScreen(screen, button(screen, QStringLiteral("Flowchart"))) &&
               (!flowchart || onScreen(screen, button(screen, QStringLiteral("Vertical"))));
      }));
      notes = screen->findChild<QScrollArea *>(QStringLiteral("pathsNotes"));
      QVERIFY(notes->verticalScrollBar()->maximum() > 0);
    }
  }

  // Opening the flowchart leaves the window responsive: the tale is laid out on a worker
  // while a progress mark stands in the drawing's place.
  void flowchartIsLaidOutOnAWorker() {
    const Tale tale = normalizeTale(loopTale(1500, 3, true));
    Pushed pushed(tale, std::make_shared<FakeEditStore>(), {1280, 720});
    PathsScreen *screen = pushed.screen;
    QVERIFY(QTest::qWaitForWindowExposed(&pushed.stack));
    QTest::mouseClick(button(screen, QStringLiteral("Flowchart")), Qt::LeftButton);
    TaleFlowchart *chart = screen->flowchart();
    QVERIFY(chart);
    QVERIFY(chart->flowLayout().nodes.isEmpty());
    auto *progress = chart->findChild<Spinner *>();
    QVERIFY(progress && progress->isVisible());
    QVERIFY(spinUntil([&] { return !chart->flowLayout().nodes.isEmpty(); }, 20000));
    QVERIFY(!progress->isVisible());
    QCOMPARE(chart->flowLayout().nodes.size(), tale.scenes.size());
    QCOMPARE(chart->pan(), QPointF(0, 0));

    // Leaving while a drawing is on its way takes nothing from it.
    QTest::mouseClick(button(screen, QStringLiteral("Vertical")), Qt::LeftButton);
    QVERIFY(screen->flowchart()->isLayingOut());
    pushed.stack.pop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!pushed.screen);
    QVERIFY(spinUntil([&] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 20000));
  }

  // A tapped box opens its summary; "Edit this page" answers the page's id to whoever
  // pushed the screen.
  void editThisPageAnswersThePageId() {
    auto store = std::make_shared<FakeEditStore>();
    Tale tale = forkTale();
    tale.scenes[1].image = QStringLiteral("assets/p2.jpg");
    tale.scenes[1].audio = QStringLiteral("assets/p2.mp3");
    store->media.insert(QStringLiteral("assets/p2.jpg"), "picture");
    store->media.insert(QStringLiteral("assets/p2.mp3"), "sound");
    Pushed pushed(tale, store, {1280, 720});
    QVERIFY(QTest::qWaitForWindowActive(&pushed.stack));
    switchToFlowchart(pushed.screen);
    tapBox(pushed.screen->flowchart(), 2);
    QVERIFY(spinUntil([] { return DialogOverlay::top() != nullptr; }));
    DialogOverlay *dialog = DialogOverlay::top();

    QCOMPARE(texts(dialog, QStringLiteral("summaryName")), QStringList{pageCallName(tale.scenes[1], 2)});
    QCOMPARE(texts(dialog, QStringLiteral("summaryWords")),
             QStringList{QStringLiteral("A long walk to the old mill by the river")});
    QCOMPARE(
        texts(dialog, QStringLiteral("summaryWhere")),
        QStringList{QStringLiteral("Continues to ") + pageCallName(tale.scenes[2], 3) + QLatin1Char('.')});
    // The preview shows the picture alone, read through the store; no video was asked for.
    auto *stage = dialog->findChild<ReaderStage *>();
    QVERIFY(stage);
    QCOMPARE(stage->fields().media.keys(), QStringList{QStringLiteral("assets/p2.jpg")});
    QVERIFY(stage->fields().preview);
    QVERIFY(!stage->fields().autoplay);
    QVERIFY(!stage->fields().onLeave);
    QCOMPARE(stage->width(), 280);
    QCOMPARE(stage->height(), 280 * 720 / 1280);
    // A narrow dialog in a wide window.
    QCOMPARE(dialog->panel()->width(), 420);
    QCOMPARE(store->log, QStringList{QStringLiteral("readSceneMedia p2 skipVideo")});
    ACCESSIBLE_NAMES_CHECK(dialog);
    saveShot(&pushed.stack, QStringLiteral("paths-summary-1280x720"));

    // The keyboard starts on "Edit this page"; Enter presses it.
    QCOMPARE(QApplication::focusWidget(), overlayButton(QStringLiteral("Edit this page")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(spinUntil([&] { return pushed.answer->done; }));
    QCOMPARE(pushed.answer->value, std::optional<QVariant>(QStringLiteral("p2")));
    QVERIFY(!pushed.screen);
    QCOMPARE(pushed.stack.depth(), 1);
  }

  // "Close", Escape and a tap outside close the summary and leave the paths screen up;
  // Escape on the screen then leaves it without an answer.
  void otherWaysOutAnswerNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close") << QStringLiteral("close");
    QTest::newRow("escape") << QStringLiteral("escape");
    QTest::newRow("outside") << QStringLiteral("outside");
  }
  void otherWaysOutAnswerNothing() {
    QFETCH(QString, how);
    Pushed pushed(forkTale(), std::make_shared<FakeEditStore>(), {800, 600});
    QVERIFY(QTest::qWaitForWindowExposed(&pushed.stack));
    switchToFlowchart(pushed.screen);
    tapBox(pushed.screen->flowchart(), 1);
    QVERIFY(spinUntil([] { return DialogOverlay::top() != nullptr; }));
    DialogOverlay *dialog = DialogOverlay::top();
    const Tale tale = forkTale();
    QCOMPARE(texts(dialog, QStringLiteral("summaryWhere")),
             QStringList{QStringLiteral("Left goes to ") + pathsPageName(tale, QStringLiteral("p4")) +
                         QStringLiteral(".\nRight goes to ") + pathsPageName(tale, QStringLiteral("p2")) +
                         QLatin1Char('.')});
    if (how == QLatin1String("close"))
      QTest::mouseClick(overlayButton(QStringLiteral("Close")), Qt::LeftButton);
    else if (how == QLatin1String("escape"))
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
      QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(spinUntil([] { return DialogOverlay::top() == nullptr; }));
    QCoreApplication::processEvents();
    QVERIFY(pushed.screen);
    QCOMPARE(pushed.stack.top(), pushed.screen.data());
    QVERIFY(!pushed.answer->done);

    QTest::keyClick(pushed.screen->flowchart(), Qt::Key_Escape);
    QVERIFY(spinUntil([&] { return pushed.answer->done; }));
    QCOMPARE(pushed.answer->value, std::nullopt);
  }

  // The flowchart's boxes open by keyboard too, and the video is handed over as a file.
  void enterOnABoxOpensItsSummaryWithTheVideo() {
    auto store = std::make_shared<FakeEditStore>();
    Tale tale = forkTale();
    tale.scenes[3].video = QStringLiteral("assets/p4.mp4");
    tale.scenes[3].kind = QStringLiteral("media");
    store->videoFiles.insert(QStringLiteral("p4"), QStringLiteral("/tmp/none/p4.mp4"));
    Pushed pushed(tale, store, {720, 1280});
    QVERIFY(QTest::qWaitForWindowActive(&pushed.stack));
    switchToFlowchart(pushed.screen);
    TaleFlowchart *chart = pushed.screen->flowchart();
    chart->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 10 && chart->currentBox().value_or(-1) < 0; ++i)
      QTest::keyClick(chart, Qt::Key_Tab);
    QVERIFY(chart->currentBox());
    // Walk to page 4's box.
    for (int i = 0; i < 10 && chart->flowLayout().nodes[*chart->currentBox()].number != 4; ++i)
      QTest::keyClick(chart, Qt::Key_Tab);
    QCOMPARE(chart->flowLayout().nodes[*chart->currentBox()].number, 4);
    QTest::keyClick(chart, Qt::Key_Return);
    QVERIFY(spinUntil([] { return DialogOverlay::top() != nullptr; }));
    auto *stage = DialogOverlay::top()->findChild<ReaderStage *>();
    QCOMPARE(stage->fields().videoFile, std::optional<QString>(QStringLiteral("/tmp/none/p4.mp4")));
    QVERIFY(stage->fields().media.isEmpty());
    QCOMPARE(texts(DialogOverlay::top(), QStringLiteral("summaryWhere")),
             QStringList{QStringLiteral("This page ends.")});
    QCOMPARE(store->log, QStringList{QStringLiteral("videoFile p4")});
    saveShot(&pushed.stack, QStringLiteral("paths-summary-720x1280"));
  }

  // Numbers outside the tale open nothing and read nothing.
  void numbersOutsideTheTaleAreIgnored() {
    auto store = std::make_shared<FakeEditStore>();
    Pushed pushed(forkTale(), store, {800, 600});
    for (int number : {0, -1, 5}) {
      awaitTask(pushed.screen->openSummary(number));
      QVERIFY(!DialogOverlay::top());
    }
    QVERIFY(store->log.isEmpty());
  }

  // A screen that leaves while the summary's media are read opens no dialog.
  void noSummaryAfterTheScreenLeft() {
    auto store = std::make_shared<FakeEditStore>();
    store->delay = std::chrono::milliseconds(50);
    Tale tale = forkTale();
    tale.scenes[0].image = QStringLiteral("assets/p1.jpg");
    Pushed pushed(tale, store, {800, 600});
    QVERIFY(QTest::qWaitForWindowExposed(&pushed.stack));
    auto opening = pushed.screen->openSummary(1);
    pushed.stack.pop();
    awaitTask(std::move(opening));
    QVERIFY(spinUntil([&] { return store->log.size() == 1; }));
    QVERIFY(!DialogOverlay::top());
    QCOMPARE(pushed.answer->value, std::nullopt);
  }

  void everyControlHasAName() {
    Pushed pushed(forkTale(), std::make_shared<FakeEditStore>(), {800, 600});
    QVERIFY(QTest::qWaitForWindowExposed(&pushed.stack));
    ACCESSIBLE_NAMES_CHECK(pushed.screen);
    switchToFlowchart(pushed.screen);
    ACCESSIBLE_NAMES_CHECK(pushed.screen);
  }

  // The example tales and a bigger one with loops, in both modes, at three window sizes.
  void shots() {
    if (qEnvironmentVariableIsEmpty("NORVANE_SHOTS"))
      QSKIP("screenshots only with NORVANE_SHOTS");
    QList<std::pair<QString, Tale>> tales;
    for (const QString &file :
         QDir(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples")).entryList({QStringLiteral("*.nvq")}))
      tales.append({file.section(QLatin1Char('.'), 0, 0),
                    readTaleIndex(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/") + file).tale});
    tales.append({QStringLiteral("loops30"), normalizeTale(loopTale(30, 4))});
    for (const auto &[name, tale] : tales)
      for (const QSize size : {QSize(1280, 720), QSize(720, 1280), QSize(800, 600)}) {
        Pushed pushed(tale, std::make_shared<FakeEditStore>(), size);
        QVERIFY(QTest::qWaitForWindowExposed(&pushed.stack));
        const QString suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        saveShot(&pushed.stack, QStringLiteral("paths-") + name + QStringLiteral("-path") + suffix);
        switchToFlowchart(pushed.screen);
        QCoreApplication::processEvents();
        saveShot(&pushed.stack, QStringLiteral("paths-") + name + QStringLiteral("-chart") + suffix);
      }
  }
};

QTEST_MAIN(TestPathsScreen)
#include "test_paths_screen.moc"
