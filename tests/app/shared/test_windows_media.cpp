// The app side of the media channel against scripted host handlers on a real messenger.

#include "shared/platform/device_hardware.h"
#include "shared/platform/windows_media.h"

#include <QCoroTask>
#include <QTest>
#include <memory>

namespace {
// The host handler is registered on this channel, so the app's media calls must arrive here.
const QString kChannel = QStringLiteral("norvane/windows_media");

// Dropped never calls reply, modelling a host that loses the call.
enum class Answer { Success, Error, NotImplemented, Dropped };
} // namespace

// Registering Answer lets it serve as a QTest data column.
Q_DECLARE_METATYPE(Answer)

class TestWindowsMedia : public QObject {
  Q_OBJECT

  std::unique_ptr<engine::Messenger> _messenger;
  // The last method and arguments the host received, cleared in init so a row cannot pass on an
  // earlier row's call.
  QString _method;
  QVariant _arguments;

  // The host answers every call the same way and records what it was asked.
  void script(Answer answer, QVariant value) {
    // This replaces any handler on the channel; answer and value are captured by copy, and this is
    // captured so the handler can record the call.
    _messenger->setMethodHandler(
        kChannel,
        [this, answer, value](const QString &method, const QVariant &arguments, engine::Reply reply) {
          _method = method;
          _arguments = arguments;
          switch (answer) {
          case Answer::Success:
            reply(engine::MethodResult::success(value));
            break;
          case Answer::Error:
            reply(engine::MethodResult::error("video", "Could not prepare that video."));
            break;
          case Answer::NotImplemented:
            reply(engine::MethodResult::notImplemented());
            break;
          case Answer::Dropped:
            break; // a handler that loses the call
          }
        });
  }

private slots:
  void init() {
    // Each test function and data row gets a fresh messenger, handed to MediaChannel before any
    // call.
    _messenger = std::make_unique<engine::Messenger>();
    MediaChannel::setMessenger(_messenger.get());
    _method.clear();
    _arguments.clear();
  }
  void cleanup() {
    // MediaChannel is cleared before the messenger is destroyed, so it never holds a dangling
    // pointer.
    MediaChannel::setMessenger(nullptr);
    _messenger.reset();
  }

  void videoStill_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected"); // null: none
    // Only non-empty bytes come back; every other answer, including a lost call, must end with no
    // still.
    QTest::newRow("bytes") << Answer::Success << QVariant(QByteArray("\xff\xd8jpeg"))
                           << QVariant(QByteArray("\xff\xd8jpeg"));
    QTest::newRow("empty bytes") << Answer::Success << QVariant(QByteArray()) << QVariant();
    QTest::newRow("absent") << Answer::Success << QVariant() << QVariant();
    QTest::newRow("wrong type") << Answer::Success << QVariant(QString("jpeg")) << QVariant();
    QTest::newRow("host error") << Answer::Error << QVariant() << QVariant();
    QTest::newRow("not implemented") << Answer::NotImplemented << QVariant() << QVariant();
    QTest::newRow("lost call") << Answer::Dropped << QVariant() << QVariant();
  }
  void videoStill() {
    QFETCH(Answer, answer);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    script(answer, value);
    // waitFor drives the task to completion, so the lost-call row checks that the call still ends
    // without a reply.
    const auto still = QCoro::waitFor(WindowsMedia::videoStill("/videos/a.mp4"));
    QCOMPARE(_method, QString("videoStill"));
    // The path is sent as a plain QString, not wrapped in a map or list.
    QCOMPARE(_arguments.typeId(), int(QMetaType::QString));
    QCOMPARE(_arguments.toString(), QString("/videos/a.mp4"));
    // A null expected value means the result must be empty.
    QCOMPARE(still.has_value(), !expected.isNull());
    if (still)
      QCOMPARE(*still, expected.toByteArray());
  }

  void prepareVideo_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected"); // empty: none
    QTest::newRow("path") << Answer::Success << QVariant(QString("/tmp/nvq-video-12.mp4"))
                          << "/tmp/nvq-video-12.mp4";
    // An empty path counts as none, just like an absent one.
    QTest::newRow("empty path") << Answer::Success << QVariant(QString("")) << "";
    QTest::newRow("absent") << Answer::Success << QVariant() << "";
    // A byte array is rejected as the wrong type rather than converted to a path.
    QTest::newRow("wrong type") << Answer::Success << QVariant(QByteArray("/tmp/x.mp4")) << "";
    QTest::newRow("host error") << Answer::Error << QVariant() << "";
    QTest::newRow("not implemented") << Answer::NotImplemented << QVariant() << "";
    QTest::newRow("lost call") << Answer::Dropped << QVariant() << "";
  }
  void prepareVideo() {
    QFETCH(Answer, answer);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    script(answer, value);
    const auto output = QCoro::waitFor(WindowsMedia::prepareVideo("/videos/b.mov"));
    QCOMPARE(_method, QString("prepareVideo"));
    QCOMPARE(_arguments.toString(), QString("/videos/b.mov"));
    // An empty expected string means the result must be empty.
    QCOMPARE(output.has_value(), !expected.isEmpty());
    if (output)
      QCOMPARE(*output, expected);
  }

  void cameraCheck_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("camera") << Answer::Success << QVariant(true) << true;
    QTest::newRow("no camera") << Answer::Success << QVariant(false) << false;
    QTest::newRow("absent") << Answer::Success << QVariant() << false;
    QTest::newRow("wrong type") << Answer::Success << QVariant(QString("true")) << false;
    QTest::newRow("host error") << Answer::Error << QVariant() << false;
    QTest::newRow("not implemented") << Answer::NotImplemented << QVariant() << false;
    QTest::newRow("lost call") << Answer::Dropped << QVariant() << false;
  }
  void cameraCheck() {
    QFETCH(Answer, answer);
    QFETCH(QVariant, value);
    QFETCH(bool, expected);
    script(answer, value);
    // load asks the host "hasCamera" with no argument, and only a bool true yields true; the
    // string "true" is rejected.
    const DeviceHardware hardware = QCoro::waitFor(DeviceHardware::load());
    QCOMPARE(_method, QString("hasCamera"));
    QVERIFY(_arguments.isNull());
    QCOMPARE(hardware.hasCamera, expected);
  }

  // script is never called, so the channel has no handler, and each call must still end with none
  // or false.
  void withoutHostHandler() {
    QVERIFY(!QCoro::waitFor(WindowsMedia::videoStill("/videos/a.mp4")));
    QVERIFY(!QCoro::waitFor(WindowsMedia::prepareVideo("/videos/a.mp4")));
    QVERIFY(!QCoro::waitFor(DeviceHardware::load()).hasCamera);
  }

  void withoutMessenger() {
    // The messenger stays alive but is unset, and calls must still end empty.
    MediaChannel::setMessenger(nullptr);
    QVERIFY(!QCoro::waitFor(WindowsMedia::videoStill("/videos/a.mp4")));
    QVERIFY(!QCoro::waitFor(DeviceHardware::load()).hasCamera);
  }

  // The messenger goes away while a call waits: the call still ends, with none.
  void messengerGoneWhileWaiting() {
    // The task is created while the messenger still exists and is awaited only after that
    // messenger is destroyed.
    script(Answer::Success, QVariant(QByteArray("jpeg")));
    auto task = WindowsMedia::videoStill("/videos/a.mp4");
    _messenger.reset();
    // The test never clears MediaChannel itself, so the pointer must be gone because the messenger
    // was destroyed.
    QVERIFY(!MediaChannel::messenger());
    QVERIFY(!QCoro::waitFor(std::move(task)));
  }
};

QTEST_GUILESS_MAIN(TestWindowsMedia)
#include "test_windows_media.moc"
