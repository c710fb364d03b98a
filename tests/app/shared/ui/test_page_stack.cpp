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

  QCoro::Task<bool> handleBack() override {
    ++asked;
    QPointer<BusyPage> self(this);
    QPointer<Gate> gate = _gate;
    auto opened = qCoro(gate.data(), &Gate::open);
    const bool leave = co_await std::move(opened);
    // The page may be gone by now: only a live page counts its work as done.
    if (self) {
      ++self->finished;
      if (leave && self->leavesItself)
        PageStack::leave(self);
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
    // More back actions while the work runs are held, not queued.
    QTest::keyClick(page->field, Qt::Key_Escape);
    PageStack::goBack(page);
    QCOMPARE(page->asked, 1);
    QVERIFY(stack.isVisible());
    Q_EMIT gate.open(leave);
    QTRY_VERIFY(!stack.isHoldingBack());
    QCOMPARE(stack.depth(), leave ? 1 : 2);
    if (leave) {
      QTRY_VERIFY(page.isNull());
    } else {
      // It can be asked again.
      QCOMPARE(page->finished, 1);
      QTest::keyClick(page->field, Qt::Key_Escape);
      QCOMPARE(page->asked, 2);
      Q_EMIT gate.open(true);
      QTRY_COMPARE(stack.depth(), 1);
    }
    QVERIFY(stack.isVisible());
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
