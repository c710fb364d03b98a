// Recording a page's sound for real: a PulseAudio daemon of the test's own with a silent
// input stands in for a microphone; the page gets its m4a, which ffprobe reads as AAC at
// 44,100 Hz in 2 channels, and no recording file stays behind.
#include "app/creator/creator_tales.h"
#include "features/creator/page_form.h"
#include "features/creator/page_media.h"
#include "features/creator/ui/sound_recorder_qt.h"
#include "shared/platform/app_folders.h"
#include "support/await_task.h"
#include "support/program_sandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Lets the event loop run for a while: the recording's length, not a wait for a condition.
void runEventsFor(int ms) {
  QDeadlineTimer until(ms);
  while (!until.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QString probe(const QString &file) {
  QProcess ffprobe;
  ffprobe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("-of"),
                 QStringLiteral("default=nw=1"), file});
  if (!ffprobe.waitForFinished(30000)) {
    ffprobe.kill();
    ffprobe.waitForFinished(5000);
    return {};
  }
  return QString::fromUtf8(ffprobe.readAllStandardOutput());
}

// Presses "Record" until the recording runs, a few times at most: on a busy machine the
// daemon's input now and then stalls without delivering anything, and the app then says
// recording could not start, as a person would find and press again.
bool startRecording(PageMediaActions &actions) {
  for (int attempt = 0; attempt < 3 && !actions.recording(); ++attempt)
    awaitTask(actions.toggleRecord());
  return actions.recording();
}

} // namespace

// A media page of its own over the recorder makeRecorder, with the app's private folder at
// privateTemp.
struct RecordingPage {
  RecordingPage(const QString &privateTemp, const QString &pageId,
                std::function<std::unique_ptr<SoundRecorder>()> makeRecorder,
                std::optional<QString> image = std::nullopt)
      : form(pageWith(pageId, std::move(image))) {
    AppFolders::overridePrivateTemp(privateTemp);
    services.makeRecorder = std::move(makeRecorder);
  }
  PageForm form;
  QHash<QString, QByteArray> media;
  std::optional<QString> videoFile;
  PageMediaServices services;
  PageMediaHooks hooks;

private:
  static PageForm pageWith(const QString &pageId, std::optional<QString> image) {
    TaleScene page = creatorPage(pageId, QStringLiteral("media"), QString());
    page.image = std::move(image);
    return PageForm(creatorTale({page}), page);
  }
};

class TestSoundRecording : public QObject {
  Q_OBJECT

private:
  // Made before anything asks for audio devices: its folders become this process's own.
  std::unique_ptr<ProgramSandbox> _sandbox;
  QString _skipWhy;
  QTemporaryDir _temp;

private Q_SLOTS:
  void initTestCase() {
    _sandbox = std::make_unique<ProgramSandbox>();
    QVERIFY(_sandbox->isValid());
    QVERIFY(_temp.isValid());
    ProgramSandbox::Run &daemon = _sandbox->start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--use-pid-file=no"), QStringLiteral("--load=module-null-sink sink_name=nullsink"),
         QStringLiteral("--load=module-null-source source_name=nullsrc"),
         QStringLiteral("--load=module-native-protocol-unix")},
        true);
    const QString socket = _sandbox->filePath(QStringLiteral("run/pulse/native"));
    QDeadlineTimer deadline(15000);
    while (!QFileInfo::exists(socket) && daemon.process->state() != QProcess::NotRunning &&
           !deadline.hasExpired())
      daemon.process->waitForReadyRead(100);
    if (!QFileInfo::exists(socket))
      _skipWhy = QStringLiteral("the PulseAudio daemon did not start (%1): %2")
                     .arg(daemon.process->errorString(), QString::fromUtf8(daemon.out).left(400));
  }

  void cleanupTestCase() {
    AppFolders::overridePrivateTemp(QString());
    _sandbox.reset(); // stops the daemon by its id
  }

  void recordingBecomesThePagesAac() {
    if (!_skipWhy.isEmpty())
      QSKIP(qPrintable(_skipWhy));
    const std::unique_ptr<SoundRecorder> asking = makeQtSoundRecorder();
    QDeadlineTimer deadline(15000);
    while (!asking->hasMicrophone() && !deadline.hasExpired())
      runEventsFor(100);
    QVERIFY2(asking->hasMicrophone(), "the daemon's silent input is not listed");

    const QString privateTemp = _temp.filePath(QStringLiteral("private"));
    const QString pending = _temp.filePath(QStringLiteral("pending"));
    RecordingPage recording(
        privateTemp, QStringLiteral("s3"), [] { return makeQtSoundRecorder(); },
        QStringLiteral("assets/s3.png"));
    auto &[form, media, videoFile, services, hooks] = recording;
    QStringList written;
    hooks.onAsset = [&written, pending](QString path, std::optional<QByteArray> bytes) -> QCoro::Task<> {
      if (bytes) {
        const QString target = QDir(pending).filePath(path);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size())
          throw std::runtime_error("could not write");
        written << path;
      }
      co_return;
    };
    QStringList told;
    hooks.showMessage = [&told](QString text) -> QCoro::Task<> {
      told << text;
      co_return;
    };
    PageMediaActions actions(form, media, videoFile, services, hooks);

    // Recording runs once sound arrives: two seconds from then hold sound.
    QVERIFY2(startRecording(actions), qPrintable(told.join(QLatin1Char('|'))));
    told.clear();
    runEventsFor(2000);
    awaitTask(actions.toggleRecord());
    QVERIFY(!actions.recording());
    QCOMPARE(told, QStringList());

    QCOMPARE(form.scene().audio, std::optional<QString>(QStringLiteral("assets/s3.m4a")));
    QCOMPARE(written, QStringList{QStringLiteral("assets/s3.m4a")});
    const QString stored = QDir(pending).filePath(QStringLiteral("assets/s3.m4a"));
    QVERIFY(QFileInfo(stored).size() > 0);
    QCOMPARE(media.value(QStringLiteral("assets/s3.m4a")).size(), QFileInfo(stored).size());
    const QString streams = probe(stored);
    QVERIFY2(streams.contains(QStringLiteral("codec_name=aac")), qPrintable(streams));
    QVERIFY2(streams.contains(QStringLiteral("sample_rate=44100")), qPrintable(streams));
    QVERIFY2(streams.contains(QStringLiteral("channels=2")), qPrintable(streams));
    // The recording lives on only in the page's pending media.
    QCOMPARE(QDir(privateTemp).entryList(QDir::Files), QStringList());
  }

  // Without the recording module the start fails like any failed start: the page keeps
  // its sound as it was and no recording file stays behind.
  void aMissingModuleFailsTheStart() {
    const QString privateTemp = _temp.filePath(QStringLiteral("missing"));
    RecordingPage recording(privateTemp, QStringLiteral("s5"),
                            [missing = _temp.filePath(QStringLiteral("no-such-module.so"))] {
                              return makeQtSoundRecorder(missing);
                            });
    auto &[form, media, videoFile, services, hooks] = recording;
    QStringList told;
    hooks.showMessage = [&told](QString text) -> QCoro::Task<> {
      told << text;
      co_return;
    };
    PageMediaActions actions(form, media, videoFile, services, hooks);
    // The reason goes to the log; the person hears the start failed.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("recording module could not be loaded")));
    awaitTask(actions.toggleRecord());
    QCOMPARE(told, QStringList{QStringLiteral("Recording could not start.")});
    QVERIFY(!actions.recording());
    QCOMPARE(form.scene().audio, std::optional<QString>());
    QCOMPARE(QDir(privateTemp).entryList(QDir::Files), QStringList());
  }

  // The editor going away mid-recording: nothing is added and no file stays behind.
  void goingAwayMidRecordingLeavesNothing() {
    if (!_skipWhy.isEmpty())
      QSKIP(qPrintable(_skipWhy));
    const QString privateTemp = _temp.filePath(QStringLiteral("gone"));
    RecordingPage recording(privateTemp, QStringLiteral("s4"), [] { return makeQtSoundRecorder(); });
    auto &[form, media, videoFile, services, hooks] = recording;
    int writes = 0;
    hooks.onAsset = [&writes](QString, std::optional<QByteArray>) -> QCoro::Task<> {
      ++writes;
      co_return;
    };
    auto actions = std::make_unique<PageMediaActions>(form, media, videoFile, services, hooks);
    QVERIFY(startRecording(*actions));
    runEventsFor(500);
    actions.reset();
    runEventsFor(500); // the recorder winds down
    QCOMPARE(writes, 0);
    QCOMPARE(QDir(privateTemp).entryList(QDir::Files), QStringList());
  }
};

QTEST_MAIN(TestSoundRecording)
#include "test_sound_recording.moc"
