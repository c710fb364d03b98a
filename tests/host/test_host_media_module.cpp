/*
 * Tests the media channel that registerLazyMediaChannel sets up on a messenger from a library
 * path. The call helper sends one method on that channel and spins the event loop until the answer
 * callback has filled the optional, or 30 seconds pass. A real library answers with its own errors
 * and values, while a path to no file must still answer every call, as not implemented.
 */
#include "engine/messenger.h"
#include "host/media_module.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <optional>

class TestHostMediaModule : public QObject {
  Q_OBJECT

  static std::optional<engine::MethodResult> call(engine::Messenger &messenger, const QString &method,
                                                  const QVariant &arguments = {}) {
    std::optional<engine::MethodResult> answer;
    messenger.invokeMethod("norvane/windows_media", method, arguments,
                           [&answer](const engine::MethodResult &r) { answer = r; });
    QDeadlineTimer deadline(30000);
    // Events are processed in 50 ms slices so that an answer delivered later through the event
    // loop is seen. An empty optional after the loop means no answer arrived in time, which the
    // callers' QVERIFY catches.
    while (!answer && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return answer;
  }

private slots:
  void firstCallLoadsTheModuleAndIsAnswered() {
    engine::Messenger messenger;
    registerLazyMediaChannel(messenger, QStringLiteral(NORVANE_BUILD_DIR "/data/libnorvane_media.so"));
    const auto first = call(messenger, "videoStill");
    QVERIFY(first);
    QCOMPARE(int(first->kind), int(engine::MethodResult::Kind::Error));
    QCOMPARE(first->code, QString("bad_args"));
    QCOMPARE(first->message, QString("A file path is required."));
    const auto camera = call(messenger, "hasCamera");
    QVERIFY(camera && camera->isSuccess());
    QCOMPARE(camera->value.typeId(), int(QMetaType::Bool));
    const auto unknown = call(messenger, "somethingElse", QStringLiteral("/tmp/clip.mp4"));
    QVERIFY(unknown);
    QCOMPARE(int(unknown->kind), int(engine::MethodResult::Kind::NotImplemented));
  }

  void missingModuleAnswersNotImplemented() {
    engine::Messenger messenger;
    // The call is made twice so the not-implemented answer is shown to hold after the first failed
    // load as well.
    registerLazyMediaChannel(messenger, QStringLiteral(NORVANE_BUILD_DIR "/data/no-such-module.so"));
    for (int i = 0; i < 2; ++i) {
      const auto answer = call(messenger, "hasCamera");
      QVERIFY(answer);
      QCOMPARE(int(answer->kind), int(engine::MethodResult::Kind::NotImplemented));
    }
  }
};

QTEST_MAIN(TestHostMediaModule)
#include "test_host_media_module.moc"
