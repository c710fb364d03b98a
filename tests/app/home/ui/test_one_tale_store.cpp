// The app root's one tale library: made once, shared by every screen and service.

#include "app.h"
#include "features/tale/tale_store.h"
#include "support/await_task.h"

#include <QCoroSignal>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

namespace {
// The making coroutine waits on this signal, so the test decides when it finishes and can call the
// source several times while it is still running.
class Gate : public QObject {
  Q_OBJECT
Q_SIGNALS:
  void open();
};

// The standard services get the same source, so their sweep asks for the store through it.
HomeStartupServices servicesOver(TaleStoreSource source) {
  HomeStartupServices s = HomeStartupServices::standard(std::move(source));
  return s;
}
} // namespace

class TestOneTaleStore : public QObject {
  Q_OBJECT
  QTemporaryDir dir;

private Q_SLOTS:
  void everyCallerGetsTheSameStoreMadeOnce() {
    int made = 0;
    Gate gate;
    const QString folder = dir.path();
    // The making waits, so the callers below all ask while it runs.
    TaleStoreSource source = oneTaleStore([&]() -> QCoro::Task<std::shared_ptr<TaleStore>> {
      ++made;
      auto opened = qCoro(&gate, &Gate::open);
      co_await std::move(opened);
      co_return TaleStore::over(folder);
    });
    // Both calls and the sweep start before the gate opens; made staying 1 shows that they join
    // the one making already under way.
    auto first = source();
    auto second = source();
    // The home screen's services ask the same source.
    HomeStartupServices services = servicesOver(source);
    auto sweeping = services.sweepLeftovers();
    QCOMPARE(made, 1);
    Q_EMIT gate.open();
    const std::shared_ptr<TaleStore> a = awaitTask(std::move(first));
    const std::shared_ptr<TaleStore> b = awaitTask(std::move(second));
    awaitTask(std::move(sweeping));
    QVERIFY(a);
    QCOMPARE(a.get(), b.get());
    // Once made, the store is handed out again with no new making.
    QCOMPARE(awaitTask(source()).get(), a.get());
    QCOMPARE(made, 1);
    QCOMPARE(a->folder, folder);
  }

  void aFailedMakingIsTriedAgain_data() {
    QTest::addColumn<bool>("failsAtOnce");
    QTest::newRow("fails before its first wait") << true;
    QTest::newRow("fails after a wait") << false;
  }
  void aFailedMakingIsTriedAgain() {
    QFETCH(bool, failsAtOnce);
    int made = 0;
    const QString folder = dir.path();
    TaleStoreSource source = oneTaleStore([&]() -> QCoro::Task<std::shared_ptr<TaleStore>> {
      // Only the first making fails, either before any wait or after a 10 ms timer, so both kinds
      // of failure are covered.
      if (++made == 1) {
        if (!failsAtOnce) {
          // The timer lives in the coroutine's frame, so it stays alive across the co_await.
          QTimer timer;
          timer.setSingleShot(true);
          timer.start(10);
          auto ticked = qCoro(&timer, &QTimer::timeout);
          co_await std::move(ticked);
        }
        throw std::runtime_error("no documents folder");
      }
      co_return TaleStore::over(folder);
    });
    bool threw = false;
    try {
      // The failure reaches the caller with its own message.
      awaitTask(source());
    } catch (const std::runtime_error &e) {
      threw = QByteArray(e.what()) == "no documents folder";
    }
    QVERIFY(threw);
    // The next call makes the store again, so made becomes 2, and a third call returns that same
    // store.
    std::shared_ptr<TaleStore> store = awaitTask(source());
    QVERIFY(store);
    QCOMPARE(made, 2);
    QCOMPARE(awaitTask(source()).get(), store.get());
  }
};

QTEST_MAIN(TestOneTaleStore)
#include "test_one_tale_store.moc"
