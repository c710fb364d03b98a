// The coroutine rule of this code base, checked on the compiler in use (this program also
// runs under AddressSanitizer).
//
// g++ 12 destroys a lambda's captures twice when the lambda is made inside a co_await
// expression (`co_await QtConcurrent::run([text = ...] { ... })` frees the text twice):
// such a lambda is always named first. Every other temporary inside a co_await
// expression - arguments passed by value or by reference to a task or to a function
// returning a future, several co_awaits in one expression - is handled correctly, as the
// cases below show, so awaited calls need no named locals.
//
// QCoro 0.8's task takes a non-const lvalue given to co_return by forwarding reference and
// moves from it: `co_return _kept;` empties a member or any other value that outlives the
// coroutine. Such values are returned as const (`co_return std::as_const(_kept);`), which
// copies; locals are moved anyway and need nothing.

#include <QCoroFuture>
#include <QCoroTask>
#include <QTest>
#include <QtConcurrent>

#include <utility>

#include "support/await_task.h"

namespace {

struct Counts {
  int made = 0;
  int gone = 0;
};
Counts counts;

// Long enough to live on the heap, so a double destruction is a double free.
struct Probe {
  QString text;
  explicit Probe(QString t) : text(std::move(t)) { ++counts.made; }
  Probe(const Probe &other) : text(other.text) { ++counts.made; }
  Probe(Probe &&other) noexcept : text(std::move(other.text)) { ++counts.made; }
  ~Probe() { ++counts.gone; }
};

const QString kLong = QStringLiteral("a text well beyond any small-string buffer of the library");

int lengthOf(const Probe &probe) {
  return int(probe.text.size());
}

QCoro::Task<int> byValue(Probe probe) {
  auto later = QtConcurrent::run([] { return 0; });
  co_await later;
  co_return lengthOf(probe);
}

QCoro::Task<int> byReference(const Probe &probe) {
  auto later = QtConcurrent::run([] { return 0; });
  co_await later;
  co_return lengthOf(probe);
}

QCoro::Task<int> temporaryByValue() {
  co_return co_await byValue(Probe(kLong));
}
QCoro::Task<int> temporaryByReference() {
  co_return co_await byReference(Probe(kLong));
}
QCoro::Task<int> temporaryIntoWorker() {
  co_return co_await QtConcurrent::run(lengthOf, Probe(kLong));
}
QCoro::Task<int> twoInOneExpression() {
  co_return (co_await byValue(Probe(kLong))) + (co_await byReference(Probe(kLong)));
}
QCoro::Task<int> namedCapturingLambda() {
  auto work = [probe = Probe(kLong)] { return lengthOf(probe); };
  co_return co_await QtConcurrent::run(work);
}

struct Keeper {
  QString kept = kLong;
  QCoro::Task<QString> giveAsConst() { co_return std::as_const(kept); }
};

} // namespace

class TestCoroutineRule : public QObject {
  Q_OBJECT
private slots:
  void awaitedTemporaries_data() {
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("expected");
    const int n = int(kLong.size());
    QTest::newRow("temporary argument by value") << 0 << n;
    QTest::newRow("temporary argument by reference") << 1 << n;
    QTest::newRow("temporary argument to a worker") << 2 << n;
    QTest::newRow("two co_awaits in one expression") << 3 << 2 * n;
    QTest::newRow("capturing lambda named first") << 4 << n;
  }

  void awaitedTemporaries() {
    QFETCH(int, form);
    QFETCH(int, expected);
    counts = {};
    using Form = QCoro::Task<int> (*)();
    const Form forms[] = {temporaryByValue, temporaryByReference, temporaryIntoWorker, twoInOneExpression,
                          namedCapturingLambda};
    QCOMPARE(awaitTask(forms[form]()), expected);
    // Workers may drop their copy of the work a moment after answering.
    QThreadPool::globalInstance()->waitForDone(5000);
    QCOMPARE(counts.gone, counts.made);
  }

  void returningAKeptValueLeavesItInPlace() {
    Keeper keeper;
    QCOMPARE(awaitTask(keeper.giveAsConst()), kLong);
    QCOMPARE(keeper.kept, kLong);
  }
};

QTEST_GUILESS_MAIN(TestCoroutineRule)
#include "test_coroutine_rule.moc"
