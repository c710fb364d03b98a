// Tasks started without waiting: they run to their end and their errors are logged.
#include "shared/platform/detached_task.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace {
using namespace std::chrono_literals;

struct NotAnException {};

// Waits a moment (so the task outlives the call that started it), then does as told.
QCoro::Task<> afterAWait(std::shared_ptr<int> steps, int failure) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(5ms);
  co_await timer;
  ++*steps;
  if (failure == 1)
    throw std::runtime_error("the disk is full");
  if (failure == 2)
    throw NotAnException{};
}

QCoro::Task<int> failingAtOnce() {
  throw std::runtime_error("no folder");
  co_return 0;
}

QCoro::Task<int> answering(std::shared_ptr<int> steps) {
  co_await afterAWait(steps, 0);
  co_return 42;
}
} // namespace

class TestDetachedTask : public QObject {
  Q_OBJECT
private slots:
  void runsOnAndLogsHowItEnded_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("logged");
    QTest::newRow("ends well") << 0 << QString();
    QTest::newRow("standard error") << 1 << QString("sweep failed: the disk is full");
    QTest::newRow("other error") << 2 << QString("sweep failed");
  }
  void runsOnAndLogsHowItEnded() {
    QFETCH(int, failure);
    QFETCH(QString, logged);
    auto steps = std::make_shared<int>(0);
    if (!logged.isEmpty())
      QTest::ignoreMessage(QtWarningMsg, qPrintable(logged));
    QTest::failOnWarning(QRegularExpression(".*"));
    startDetached(afterAWait(steps, failure), "sweep");
    QCOMPARE(*steps, 0); // still waiting: nobody holds the task, yet it goes on
    QTRY_COMPARE_WITH_TIMEOUT(*steps, 1, 5000);
    QTest::qWait(20); // the log line, if any, comes as the task ends
  }

  void errorBeforeTheFirstWaitIsLogged() {
    QTest::ignoreMessage(QtWarningMsg, "version lookup failed: no folder");
    startDetached(failingAtOnce(), "version lookup");
  }

  void aResultIsDropped() {
    auto steps = std::make_shared<int>(0);
    QTest::failOnWarning(QRegularExpression(".*"));
    startDetached(answering(steps), "listing");
    QTRY_COMPARE_WITH_TIMEOUT(*steps, 1, 5000);
  }

  void theNameIsCopied() {
    QByteArray name("import");
    QTest::ignoreMessage(QtWarningMsg, "import failed: the disk is full");
    startDetached(afterAWait(std::make_shared<int>(0), 1), name.constData());
    name.fill('x');
    QTest::qWait(50);
  }
};

QTEST_GUILESS_MAIN(TestDetachedTask)
#include "test_detached_task.moc"
