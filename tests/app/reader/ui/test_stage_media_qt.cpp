// The stage's players on the real multimedia backend, with a tiny clip made here.

#include "features/reader/ui/stage_media_qt.h"
#include "features/tale/tale_store.h"
#include "shared/platform/app_folders.h"
#include "support/await_task.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// Runs the stage's media players against a 1-second 160x120 clip at 10 frames per second made by
// ffmpeg. initTestCase points private temp and documents into a temporary folder and opens the
// documents library, whose holds must cover the playing file.
class TestStageMediaQt : public QObject {
  Q_OBJECT
  QTemporaryDir _dir;
  QString _clip;
  std::shared_ptr<TaleStore> _store;

private slots:
  void initTestCase() {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
      QSKIP("no ffmpeg program to make the clip");
    _clip = _dir.filePath(QStringLiteral("clip.mp4"));
    QProcess p;
    p.start(ffmpeg,
            {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t",
             "1", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-y", _clip});
    QVERIFY(p.waitForStarted(10000));
    if (!p.waitForFinished(30000)) {
      ::kill(pid_t(p.processId()), SIGKILL);
      p.waitForFinished(5000);
      QFAIL("ffmpeg did not finish");
    }
    QCOMPARE(p.exitCode(), 0);
    AppFolders::overridePrivateTemp(_dir.filePath(QStringLiteral("private")));
    // Both folders are overridden before TaleStore::documents, so the library is created inside
    // the temporary folder.
    AppFolders::overrideDocuments(_dir.filePath(QStringLiteral("documents")));
    // The library whose sweep must leave the clip.
    _store =
        awaitTask(TaleStore::documents({[](const QString &) { return std::optional<QByteArray>(); }, {}}));
  }
  void cleanupTestCase() {
    _store.reset();
    AppFolders::overridePrivateTemp({});
    AppFolders::overrideDocuments({});
  }

  void playsToTheEndAndHoldsTheLastFrame() {
    // The services get the library's holds, so a file being played is marked as held for the
    // library's sweep.
    QtStageMediaServices services(_store->holds());
    StageMedia media(services);
    TaleScene page;
    page.id = QStringLiteral("s1");
    page.kind = QStringLiteral("media");
    page.video = QStringLiteral("assets/s1.mp4");
    StageMediaFields f;
    f.scene = page;
    f.videoFile = _clip;
    media.show(f);
    // Each wait allows 20 s because the real backend opens and plays the file asynchronously.
    QVERIFY(QTest::qWaitFor([&] { return media.shownScene().has_value(); }, 20000));
    QVERIFY(media.videoReady());
    QVERIFY(_store->isHeld(_clip)); // the sweep leaves the playing file alone
    QVERIFY(QTest::qWaitFor([&] { return media.ended(); }, 20000));
    // The reported size matches the made clip, 160x120.
    QCOMPARE(media.mediaSize(), std::optional<QSize>(QSize(160, 120)));
    QVERIFY(media.lastGood().has_value());
    // After the hold steps the player is parked before its end, showing a frame.
    QTest::qWait(800);
    QVERIFY(!media.video()->isPlaying());
    // Parked before the end means the position stays below the duration, so a frame is still there
    // to paint.
    QVERIFY(media.video()->position() < media.video()->duration());
    QImage canvas(160, 120, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    QVERIFY(media.video()->paintFrame(painter, QRectF(0, 0, 160, 120)));
    painter.end();
    // Either the centre or a corner differs from the black fill, showing that the frame really
    // drew over the canvas.
    QVERIFY(canvas.pixel(80, 60) != qRgb(0, 0, 0) || canvas.pixel(10, 10) != qRgb(0, 0, 0));
    // Replay plays again from the start.
    awaitTask(media.replay());
    QVERIFY(!media.ended());
    // After replay, ended is cleared at once, and playing resumes within 5 s.
    QVERIFY(QTest::qWaitFor([&] { return media.video()->isPlaying(); }, 5000));
  }

  // The module loads once and is kept; a path without a module gives no kit, every time,
  // and players made without one open nothing, play nothing and paint nothing.
  void theModuleLoadsOrCleanlyDoesNot() {
    mediakit::Kit *kit = mediakit::load();
    QVERIFY(kit);
    // A second load returns the same kit pointer rather than loading again.
    QCOMPARE(mediakit::load(), kit);
    const QString missing = _dir.filePath(QStringLiteral("no-such-module.so"));
    QVERIFY(!mediakit::load(missing));
    // A missing module yields null on each attempt, not just the first.
    QVERIFY(!mediakit::load(missing));

    // A player made with null for both of its other arguments must fail to initialize, and must
    // still accept play and paint calls without doing anything.
    StageVideoPtr video(new QtStageVideoPlayer(_clip, nullptr, nullptr));
    QVERIFY(!awaitTask(video->initialize()));
    QVERIFY(!video->isInitialized());
    video->play();
    QVERIFY(!video->isPlaying());
    QImage canvas(16, 16, QImage::Format_RGB32);
    QPainter painter(&canvas);
    QVERIFY(!video->paintFrame(painter, QRectF(0, 0, 16, 16)));
    StageAudioPtr audio(new QtStageAudioPlayer(nullptr));
    // An audio player made with null is called only to show that play and stop return without
    // doing anything.
    audio->play(QByteArray("bytes"));
    audio->stop();
  }

  void bytesThatAreNoVideoLeaveThePageShown() {
    // Default services, with no library holds.
    QtStageMediaServices services;
    StageMedia media(services);
    TaleScene page;
    page.id = QStringLiteral("s2");
    page.kind = QStringLiteral("media");
    page.video = QStringLiteral("assets/s2.mp4");
    StageMediaFields f;
    f.scene = page;
    // The page's video path maps to 4096 bytes of 'x', which no decoder can read as video.
    f.media.insert(*page.video, QByteArray(4096, 'x'));
    media.show(f);
    QVERIFY(QTest::qWaitFor([&] { return media.shownScene().has_value(); }, 30000));
    // The page is still shown, but with no video player.
    QVERIFY(!media.video());
  }
};

QTEST_MAIN(TestStageMediaQt)
#include "test_stage_media_qt.moc"
