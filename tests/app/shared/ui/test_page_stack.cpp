// The page stack: answers awaited by a coroutine, the back action held by pages with work
// of their own, and pages that go away while something still runs for them.

#include "shared/navigation/ui/page_stack.h"
#include "support/await_task.h"

#include <QCoroSignal>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A signal a test fires to let a held back action go on.
class Gate : public QObject {
  Q_OBJECT
Q_SIGNALS:
  void open(bool leave);
};

class Page : public QWidget {
public:
  QLineEdit *field;
  explicit Page(QWidget *parent = nullptr) : QWidget(parent), field(new QLineEdit(this)) {
    (new QVBoxLayout(this))->addWidget(field);
    field->setAccessibleName(QStringLiteral("Field"));
  }
};

// A page whose back action waits for its own work (here: the gate) before it answers.
class BusyPage : public Page, public PageBackHandler {
public:
  explicit BusyPage(Gate &gate) : _gate(&gate) {}
  int asked = 0;
  int finished = 0;
  // Takes itself off the stack once its work is done, before answering.
  bool leavesItself = false;
  // Having left, still finishes some leaving work (the gate once more) before answering.
  bool lingers = false;

  QCoro::Task<bool> handleBack() override {
    ++asked;
    QPointer<BusyPage> self(this);
    QPointer<Gate> gate = _gate;
    const bool linger = lingers;
    auto opened = qCoro(gate.data(), &Gate::open);
    const bool leave = co_await std::move(opened);
    // The page may be gone by now: only a live page counts its work as done.
    if (self) {
      ++self->finished;
      if (leave && self->leavesItself)
        PageStack::leave(self);
    }
    if (linger && gate) {
      auto ending = qCoro(gate.data(), &Gate::open);
      co_await std::move(ending);
    }
    co_return leave;
  }

private:
  Gate *_gate;
};

// Runs a pushForResult to its end in the background and keeps what it answered.
struct Awaited {
  bool done = false;
  std::optional<QVariant> value;
};

QCoro::Task<> awaitAnswer(PageStack *stack, QWidget *page, std::shared_ptr<Awaited> out) {
  auto pushed = stack->pushForResult(page);
  out->value = co_await std::move(pushed);
  out->done = true;
}

bool spinUntil(const std::function<bool()> &done, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

} // namespace

class TestPageStack : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void anAnswerArrivesOnceThePageIsGone() {
    PageStack stack;
    auto *home = new Page;
    stack.push(home);
    stack.resize(400, 300);
    stack.show();
    QPointer<Page> page = new Page;
    auto awaited = std::make_shared<Awaited>();
    awaitAnswer(&stack, page, awaited);
    QCOMPARE(stack.depth(), 2);
    QCOMPARE(stack.top(), page.data());
    // Only the top page answers.
    stack.answer(home, 1);
    QCOMPARE(stack.depth(), 2);
    stack.answer(page, QStringLiteral("page 7"));
    QCOMPARE(stack.depth(), 1);
    QCOMPARE(stack.top(), home);
    // The answer comes from the event loop, not from inside answer().
    QVERIFY(!awaited->done);
    QVERIFY(spinUntil([&] { return awaited->done; }));
    QVERIFY(awaited->value.has_value());
    QCOMPARE(awaited->value->toString(), QStringLiteral("page 7"));
    QTRY_VERIFY(page.isNull());
  }

  void leavingAnyOtherWayAnswersNone_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("back arrow") << "goBack";
    QTest::newRow("pop") << "pop";
    QTest::newRow("page deleted") << "delete";
    QTest::newRow("stack deleted") << "stack";
  }
  void leavingAnyOtherWayAnswersNone() {
    QFETCH(QString, how);
    auto stack = std::make_unique<PageStack>();
    stack->push(new Page);
    stack->show();
    auto *page = new Page;
    auto awaited = std::make_shared<Awaited>();
    awaitAnswer(stack.get(), page, awaited);
    if (how == "escape")
      QTest::keyClick(page->field, Qt::Key_Escape);
    else if (how == "goBack")
      PageStack::goBack(page->field);
    else if (how == "pop")
      stack->pop();
    else if (how == "delete")
      delete page;
    else
      stack.reset();
    if (stack)
      QCOMPARE(stack->depth(), 1);
    QVERIFY(spinUntil([&] { return awaited->done; }));
    QVERIFY(!awaited->value.has_value());
  }

  void aPageHoldsBackUntilItsWorkEnds_data() {
    QTest::addColumn<bool>("leave");
    QTest::newRow("then leaves") << true;
    QTest::newRow("then stays") << false;
  }
  void aPageHoldsBackUntilItsWorkEnds() {
    QFETCH(bool, leave);
    Gate gate;
    PageStack stack;
    stack.push(new Page);
    stack.show();
    QPointer<BusyPage> page = new BusyPage(gate);
    stack.push(page);
    QTest::keyClick(page->field, Qt::Key_Escape);
    QCOMPARE(page->asked, 1);
    QVERIFY(stack.isHoldingBack());
    QCOMPARE(stack.depth(), 2);
    // Another back action while the work runs is dropped: the page is not asked again.
    PageStack::goBack(page);
    QCOMPARE(page->asked, 1);
    QVERIFY(stack.isVisible());
    Q_EMIT gate.open(leave);
    if (leave) {
      // The first page stays.
      QTRY_VERIFY(page.isNull());
      QTRY_VERIFY(!stack.isHoldingBack());
      QCOMPARE(stack.depth(), 1);
    } else {
      // The page stayed, and nothing left waiting asks it again; a new back action does.
      QTRY_VERIFY(!stack.isHoldingBack());
      QTest::qWait(20);
      QCOMPARE(page->asked, 1);
      QCOMPARE(page->finished, 1);
      QCOMPARE(stack.depth(), 2);
      QTest::keyClick(page->field, Qt::Key_Escape);
      QCOMPARE(page->asked, 2);
      Q_EMIT gate.open(true);
      QTRY_COMPARE(stack.depth(), 1);
      QTRY_VERIFY(!stack.isHoldingBack());
    }
    QVERIFY(stack.isVisible());
  }

  // A fast second Escape while a page still on top saves or leaves is dropped: the person
  // lands one page back. Once the page has gone while its leaving work ends, an Escape on
  // the page below is not lost: it is done once the turn ends. Back actions wait in order
  // and never take the first page; a window close that comes meanwhile takes over.
  void backActionsAskedDuringATurnFollowIt_data() {
    QTest::addColumn<bool>("lingers");
    QTest::addColumn<int>("moreBacks");
    QTest::addColumn<bool>("closeToo");
    QTest::addColumn<int>("depthAfter");
    QTest::newRow("a second Escape on the page is dropped") << false << 1 << false << 3;
    QTest::newRow("an Escape on the page below while the page's leaving work ends")
        << true << 1 << false << 2;
    QTest::newRow("many Escapes on the page are dropped") << false << 6 << false << 3;
    QTest::newRow("many Escapes on the page below keep the first page") << true << 6 << false << 1;
    QTest::newRow("a window close takes over") << false << 1 << true << 1;
  }
  void backActionsAskedDuringATurnFollowIt() {
    QFETCH(bool, lingers);
    QFETCH(int, moreBacks);
    QFETCH(bool, closeToo);
    QFETCH(int, depthAfter);
    Gate gate;
    PageStack stack;
    auto *home = new Page;
    stack.push(home);
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));
    stack.push(new Page);
    auto *below = new Page;
    stack.push(below);
    QPointer<BusyPage> busy = new BusyPage(gate);
    busy->leavesItself = lingers;
    busy->lingers = lingers;
    stack.push(busy);
    QTest::keyClick(busy->field, Qt::Key_Escape);
    QVERIFY(stack.isHoldingBack());
    if (lingers) {
      // The page has left, but its turn has not ended yet.
      Q_EMIT gate.open(true);
      QTRY_COMPARE(stack.top(), below);
      QVERIFY(stack.isHoldingBack());
    }
    for (int i = 0; i < moreBacks; ++i)
      QTest::keyClick(stack.top(), Qt::Key_Escape);
    if (closeToo)
      QVERIFY(!stack.close());
    QCoreApplication::processEvents();
    QCOMPARE(stack.depth(), lingers ? 3 : 4);
    QCOMPARE(busy ? busy->asked : 1, 1);
    Q_EMIT gate.open(true);
    QTRY_COMPARE(stack.depth(), depthAfter);
    QTRY_VERIFY(!stack.isHoldingBack());
    if (depthAfter == 1)
      QCOMPARE(stack.top(), home);
    QCOMPARE(stack.isVisible(), !closeToo);
  }

  // A page's own back arrow pressed twice while the page decides: the second press is
  // dropped, so the page leaves or stays once and the page below stays.
  void aSecondPressOfAPagesOwnBackStaysWithIt_data() {
    QTest::addColumn<bool>("leaves");
    QTest::newRow("the page leaves") << true;
    QTest::newRow("the page stays") << false;
  }
  void aSecondPressOfAPagesOwnBackStaysWithIt() {
    QFETCH(bool, leaves);
    Gate gate;
    PageStack stack;
    stack.push(new Page);
    auto *below = new Page;
    stack.push(below);
    QPointer<BusyPage> busy = new BusyPage(gate);
    stack.push(busy);
    stack.show();
    PageStack::goBack(busy);
    PageStack::goBack(busy);
    Q_EMIT gate.open(leaves);
    QTRY_VERIFY(!stack.isHoldingBack());
    QTest::qWait(20);
    if (busy)
      QCOMPARE(busy->asked, 1);
    QCOMPARE(stack.top(), leaves ? static_cast<QWidget *>(below) : static_cast<QWidget *>(busy.data()));
  }

  // A waiting back (asked on the page below while the page above ends its leaving work)
  // that finds another page with work of its own on top asks it, and the next one waits
  // for that page's answer in turn.
  void aWaitingBackWaitsForTheNextPagesWork() {
    Gate lowerGate, upperGate;
    PageStack stack;
    auto *home = new Page;
    stack.push(home);
    stack.show();
    QPointer<BusyPage> lower = new BusyPage(lowerGate);
    stack.push(lower);
    QPointer<BusyPage> upper = new BusyPage(upperGate);
    upper->leavesItself = true;
    upper->lingers = true;
    stack.push(upper);
    QTest::keyClick(upper->field, Qt::Key_Escape);
    Q_EMIT upperGate.open(true);
    QTRY_COMPARE(stack.top(), lower.data());
    for (int i = 0; i < 3; ++i)
      QTest::keyClick(lower->field, Qt::Key_Escape);
    QCOMPARE(upper ? upper->asked : 1, 1);
    QCOMPARE(lower->asked, 0);
    Q_EMIT upperGate.open(true);
    QTRY_COMPARE(lower->asked, 1);
    QCOMPARE(stack.depth(), 2);
    QVERIFY(stack.isHoldingBack());
    Q_EMIT lowerGate.open(true);
    QTRY_VERIFY(!stack.isHoldingBack());
    QCOMPARE(stack.depth(), 1);
    QCOMPARE(stack.top(), home);
    QTRY_VERIFY(lower.isNull() && upper.isNull());
  }

  // One close of the window is enough, also while a back action already runs: it waits
  // for that page's work, then the other pages go and the window with them. A page that
  // stays keeps the window.
  void aCloseDuringABackActionClosesAfterIt_data() {
    QTest::addColumn<bool>("leave");
    QTest::addColumn<bool>("leavesItself");
    QTest::newRow("the stack takes it off") << true << false;
    QTest::newRow("it takes itself off") << true << true;
    QTest::newRow("it stays") << false << false;
  }
  void aCloseDuringABackActionClosesAfterIt() {
    QFETCH(bool, leave);
    QFETCH(bool, leavesItself);
    Gate gate;
    PageStack stack;
    stack.push(new Page);
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));
    stack.push(new Page);
    QPointer<BusyPage> page = new BusyPage(gate);
    page->leavesItself = leavesItself;
    stack.push(page);
    QTest::keyClick(page->field, Qt::Key_Escape);
    QVERIFY(stack.isHoldingBack());
    QVERIFY(!stack.close());
    QVERIFY(!stack.close());
    QCOMPARE(page->asked, 1);
    Q_EMIT gate.open(leave);
    QTRY_VERIFY(!stack.isHoldingBack());
    if (leave) {
      QTRY_VERIFY(!stack.isVisible());
      QCOMPARE(stack.depth(), 1);
    } else {
      QCoreApplication::processEvents();
      QVERIFY(stack.isVisible());
      QCOMPARE(stack.depth(), 3);
      // The dropped close does not come back later.
      QTest::keyClick(page->field, Qt::Key_Escape);
      Q_EMIT gate.open(true);
      QTRY_COMPARE(stack.depth(), 2);
      QVERIFY(stack.isVisible());
    }
  }

  void closingTheWindowWaitsForThePagesWork_data() {
    QTest::addColumn<bool>("leavesItself");
    QTest::newRow("the stack takes it off") << false;
    QTest::newRow("it takes itself off") << true;
  }
  void closingTheWindowWaitsForThePagesWork() {
    QFETCH(bool, leavesItself);
    Gate gate;
    PageStack stack;
    stack.push(new Page);
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));
    auto *plain = new Page;
    stack.push(plain);
    auto *busy = new BusyPage(gate);
    busy->leavesItself = leavesItself;
    stack.push(busy);
    QVERIFY(!stack.close());
    QCOMPARE(busy->asked, 1);
    QVERIFY(stack.isVisible());
    // Its work done, the busy page leaves, the plain one follows, then the window goes.
    Q_EMIT gate.open(true);
    QTRY_VERIFY(!stack.isVisible());
    QCOMPARE(stack.depth(), 1);
  }

  void aRefusedCloseKeepsTheWindow() {
    Gate gate;
    PageStack stack;
    stack.push(new Page);
    stack.show();
    auto *busy = new BusyPage(gate);
    stack.push(busy);
    QVERIFY(!stack.close());
    Q_EMIT gate.open(false);
    QTRY_VERIFY(!stack.isHoldingBack());
    QVERIFY(stack.isVisible());
    QCOMPARE(stack.depth(), 2);
  }

  void aPageTakenOffWhileItWorksIsNotTouchedAfterwards() {
    Gate gate;
    PageStack stack;
    auto *home = new Page;
    stack.push(home);
    stack.show();
    QPointer<BusyPage> busy = new BusyPage(gate);
    stack.push(busy);
    QTest::keyClick(busy->field, Qt::Key_Escape);
    QVERIFY(stack.isHoldingBack());
    // Taken off by something else while its back action waits, and a new page on top.
    PageStack::leave(busy);
    QTRY_VERIFY(busy.isNull());
    QPointer<Page> next = new Page;
    stack.push(next);
    Q_EMIT gate.open(true);
    QTRY_VERIFY(!stack.isHoldingBack());
    // The late "leave" is for a page that is gone: the new top page stays.
    QCOMPARE(stack.depth(), 2);
    QCOMPARE(stack.top(), next.data());
    QVERIFY(!next.isNull());
  }

  void theFocusGoesBackWhereItWas() {
    PageStack stack;
    auto *home = new Page;
    auto *second = new QLineEdit(home);
    home->layout()->addWidget(second);
    stack.push(home);
    stack.show();
    QVERIFY(QTest::qWaitForWindowActive(&stack));
    second->setFocus();
    QTRY_VERIFY(second->hasFocus());
    auto *page = new Page;
    stack.push(page);
    QTRY_VERIFY(page->isAncestorOf(QApplication::focusWidget()));
    stack.pop();
    QTRY_VERIFY(second->hasFocus());
  }

  void theFirstPageStays() {
    PageStack stack;
    auto *home = new Page;
    stack.push(home);
    stack.pop();
    QVERIFY(!stack.maybePop());
    PageStack::leave(home);
    stack.answer(home, 1);
    QCOMPARE(stack.depth(), 1);
    QCOMPARE(stack.top(), home);
    QCOMPARE(PageStack::of(home->field), &stack);
  }
};

QTEST_MAIN(TestPageStack)
#include "test_page_stack.moc"
