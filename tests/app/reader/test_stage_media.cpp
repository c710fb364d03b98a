/*
 * Checks StageMedia, which opens a page's video and audio through a StageMediaServices object.
 * Most tests use FakeServices, which keeps the videos it creates, logs each action as text and
 * runs time forward on advance. The tests cover playback volumes, a newer page winning over an
 * opening still in progress, holding the last frame at a video's end, replay and pause, and which
 * page edits force a reopen. The last two tests use the services' own file writing and picture
 * header reading in a temporary folder.
 */
#include "features/reader/stage_media.h"
#include "shared/platform/app_folders.h"
#include "stage_media_fakes.h"
#include "support/await_task.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestStageMedia : public QObject {
  Q_OBJECT

  static TaleScene videoPage(const QString &id = QStringLiteral("s1")) {
    // A media page whose video path is assets/<id>.mp4.
    TaleScene s;
    s.id = id;
    s.kind = QStringLiteral("media");
    s.video = QStringLiteral("assets/") + id + QStringLiteral(".mp4");
    return s;
  }
  static StageMediaFields fields(const TaleScene &scene, bool autoplay = true) {
    // The media map holds bytes for each path the page names. Video bytes are the page id, so
    // different pages carry different video content. preview is always the opposite of autoplay.
    StageMediaFields f;
    f.scene = scene;
    if (scene.video)
      f.media.insert(*scene.video, scene.id.toLatin1());
    if (scene.audio)
      f.media.insert(*scene.audio, "sound");
    if (scene.image)
      f.media.insert(*scene.image, "picture");
    f.autoplay = autoplay;
    f.preview = !autoplay;
    return f;
  }
  static qsizetype indexOf(const QStringList &log, const QString &entry, qsizetype from = 0) {
    return log.indexOf(entry, from);
  }

private slots:
  void opensVideoWithSoundAndAudio() {
    FakeServices services;
    StageMedia media(services);
    TaleScene page = videoPage();
    page.audio = QStringLiteral("assets/s1.m4a");
    // Autoplay plays the video at full volume and starts the page audio.
    media.show(fields(page));
    QVERIFY(media.shownScene());
    QCOMPARE(media.video(), services.videos.first().data());
    QCOMPARE(services.videos.first()->volume, 1.0);
    QVERIFY(services.videos.first()->playing);
    QVERIFY(services.log.contains("audio play sound"));
    QVERIFY(services.log.contains("audio loop 1")); // the page audio loops with a video
  }

  // Muting zeroes the volume but the video still plays. A preview opens silent, paused, with no
  // page audio, and shows the paused mark.
  void mutedAndPreviewVolumes_data() {
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("autoplay");
    QTest::addColumn<double>("volume");
    QTest::addColumn<bool>("playing");
    QTest::newRow("reader") << false << true << 1.0 << true;
    QTest::newRow("reader, muted") << true << true << 0.0 << true;
    QTest::newRow("preview opens silent and paused") << false << false << 0.0 << false;
  }
  void mutedAndPreviewVolumes() {
    QFETCH(bool, muted);
    QFETCH(bool, autoplay);
    QFETCH(double, volume);
    QFETCH(bool, playing);
    FakeServices services;
    StageMedia media(services);
    TaleScene page = videoPage();
    page.videoMuted = muted;
    page.audio = QStringLiteral("assets/s1.m4a");
    media.show(fields(page, autoplay));
    QCOMPARE(services.videos.first()->volume, volume);
    QCOMPARE(services.videos.first()->playing, playing);
    // Without autoplay no audio plays at opening.
    QCOMPARE(services.log.contains("audio play sound"), autoplay);
    QCOMPARE(media.showsPausedMark(), !autoplay);
  }

  void newerOpeningWins() {
    FakeServices services;
    StageMedia media(services);
    // The first video's init is held, so page a is not shown until it is released.
    services.holdNextInit = true;
    media.show(fields(videoPage("a")));
    QPointer<FakeVideo> a = services.videos.first();
    QVERIFY(!media.shownScene());
    // update to another page returns true and shows b at once, without waiting for a.
    QVERIFY(media.update(fields(videoPage("b"))));
    QCOMPARE(media.shownScene()->id, QStringLiteral("b"));
    // When a's init finally completes, its video is disposed and never played. The shown video
    // stays the last one created.
    a->releaseInit();
    QTRY_VERIFY(services.log.contains("dispose tmp:a"));
    QCOMPARE(media.video(), services.videos.last().data());
    QCOMPARE(media.shownScene()->id, QStringLiteral("b"));
    QVERIFY(!services.log.contains("play tmp:a"));
  }

  void endHoldsTheLastFrame_data() {
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QList<qint64>>("seen");
    QTest::addColumn<qint64>("parked");
    // In these rows the parked spot is the last seen position below duration − 200, else duration
    // − 80, floored at 0. For 300 ms, 100 is not below 100, so the spot is 220.
    QTest::newRow("300 ms video: no last good, parked 80 before the end")
        << qint64(300) << QList<qint64>{100, 250} << qint64(220);
    // 9850 lies past 9800, so the last good position is 9790.
    QTest::newRow("10 s video: last position before 9.8 s")
        << qint64(10000) << QList<qint64>{5000, 9790, 9850} << qint64(9790);
    QTest::newRow("no position seen: 80 before the end") << qint64(10000) << QList<qint64>{} << qint64(9920);
    QTest::newRow("a 50 ms video parks at zero, not before it") << qint64(50) << QList<qint64>{} << qint64(0);
  }
  void endHoldsTheLastFrame() {
    QFETCH(qint64, duration);
    QFETCH(QList<qint64>, seen);
    QFETCH(qint64, parked);
    FakeServices services;
    StageMedia media(services);
    TaleScene page = videoPage();
    page.audio = QStringLiteral("assets/s1.m4a");
    media.show(fields(page));
    FakeVideo *v = services.videos.first();
    v->durationMs = duration;
    for (qint64 p : seen)
      v->playedTo(p);
    services.log.clear();
    v->finish();
    QVERIFY(media.ended());
    QVERIFY(services.log.contains("audio stop")); // the page audio ends with its video
    const QString park = QStringLiteral("seek %1 tmp:s1").arg(parked);
    QCOMPARE(services.log.count(park), 1);
    // The park seek happens on finishing, again at 150 ms and at 600 ms, and not after that.
    services.advance(149);
    QCOMPARE(services.log.count(park), 1);
    services.advance(1);
    QCOMPARE(services.log.count(park), 2);
    services.advance(450);
    QCOMPARE(services.log.count(park), 3);
    services.advance(5000);
    QCOMPARE(services.log.count(park), 3);
  }

  void replayIsNotUndoneByTheHold_data() {
    // Each way of playing again after the end must seek to 0 and play. The timers left over from
    // the end hold must not seek again within the next second.
    QTest::addColumn<int>("how"); // 0 replay, 1 middle tap in preview, 2 Space
    QTest::newRow("replay") << 0;
    QTest::newRow("middle tap") << 1;
    QTest::newRow("space") << 2;
  }
  void replayIsNotUndoneByTheHold() {
    QFETCH(int, how);
    FakeServices services;
    StageMedia media(services);
    // Row 1 opens as a preview, so a middle tap is what starts playback.
    media.show(fields(videoPage(), how != 1));
    FakeVideo *v = services.videos.first();
    v->play();
    v->finish();
    services.advance(100);
    services.log.clear();
    auto again = how == 0 ? media.replay() : how == 1 ? media.togglePlay() : media.space();
    awaitTask(std::move(again));
    QVERIFY(!media.ended());
    QCOMPARE(services.log.first(), QStringLiteral("seek 0 tmp:s1"));
    QVERIFY(v->playing);
    services.advance(1000);
    QCOMPARE(services.log.filter("seek").size(), 1);
    QVERIFY(v->playing);
  }

  // Space pauses and resumes only the video: page audio keeps going, and play continues from 700
  // without a seek.
  void spacePausesVideoOnlyAndResumes() {
    FakeServices services;
    StageMedia media(services);
    TaleScene page = videoPage();
    page.audio = QStringLiteral("assets/s1.m4a");
    media.show(fields(page));
    FakeVideo *v = services.videos.first();
    v->playedTo(700);
    services.log.clear();
    awaitTask(media.space());
    QVERIFY(!v->playing);
    QVERIFY(!services.log.contains("audio stop"));
    awaitTask(media.space());
    QVERIFY(v->playing);
    QCOMPARE(v->positionMs, qint64(700));
    QVERIFY(services.log.filter("seek").isEmpty());
  }

  void audioLoopsOnlyWithAVideo() {
    FakeServices services;
    StageMedia media(services);
    TaleScene page;
    page.id = QStringLiteral("p");
    page.kind = QStringLiteral("media");
    page.image = QStringLiteral("assets/p.png");
    page.audio = QStringLiteral("assets/p.m4a");
    page.audioLoop = true;
    media.show(fields(page));
    // Without a video the page's loop flag is not applied, so audio loops only alongside a video.
    QVERIFY(services.log.contains("audio loop 0"));
    QVERIFY(services.log.contains("audio play sound"));
    // The fake reports 800x600 for the picture. With no video, the media size is the picture's
    // size.
    QCOMPARE(media.pictureSize(), std::optional<QSize>(QSize(800, 600)));
    QCOMPARE(media.mediaSize(), std::optional<QSize>(QSize(800, 600)));
  }

  void previewPlaysAudioOnlyOnReplay() {
    FakeServices services;
    StageMedia media(services);
    TaleScene page = videoPage();
    page.audio = QStringLiteral("assets/s1.m4a");
    media.show(fields(page, false));
    // In a preview, toggling play starts only the video; page audio begins with replay.
    awaitTask(media.togglePlay());
    QVERIFY(services.videos.first()->playing);
    QVERIFY(!services.log.contains("audio play sound"));
    awaitTask(media.replay());
    QVERIFY(services.log.contains("audio play sound"));
  }

  void loopingVideoNeverEnds() {
    FakeServices services;
    StageMedia media(services);
    TaleScene page = videoPage();
    page.videoLoop = true;
    media.show(fields(page));
    services.videos.first()->finish();
    // A looping video's finish does not count as an end.
    QVERIFY(!media.ended());
  }

  // Edits to words, choices, the media map, the video file or the loop flag keep the open video,
  // and the loop is applied to it in place. Muting, picture or audio edits reopen. A new id also
  // reopens, and only then does update report a new page.
  void updateRule_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("reopens");
    QTest::addColumn<bool>("newPage");
    QTest::newRow("words") << "text" << false << false;
    QTest::newRow("choices") << "choices" << false << false;
    QTest::newRow("media map only") << "media" << false << false;
    QTest::newRow("video file only") << "videoFile" << false << false;
    QTest::newRow("loop only") << "videoLoop" << false << false;
    QTest::newRow("muted") << "videoMuted" << true << false;
    QTest::newRow("picture") << "image" << true << false;
    QTest::newRow("audio") << "audio" << true << false;
    QTest::newRow("another page") << "id" << true << true;
  }
  void updateRule() {
    QFETCH(QString, change);
    QFETCH(bool, reopens);
    QFETCH(bool, newPage);
    FakeServices services;
    StageMedia media(services);
    const TaleScene page = videoPage();
    media.show(fields(page));
    // openGeneration changes on each reopen, so comparing it shows whether update reopened.
    const int opened = media.openGeneration();
    StageMediaFields next = fields(page);
    TaleScene &s = next.scene;
    if (change == "text")
      s.text = QStringLiteral("new words");
    else if (change == "choices")
      s.choices = {{QStringLiteral("A"), QStringLiteral("s1")}, {QStringLiteral("B"), QStringLiteral("s1")}};
    else if (change == "media")
      next.media.insert(QStringLiteral("assets/other.png"), "x");
    else if (change == "videoFile")
      next.videoFile = QStringLiteral("/elsewhere.mp4");
    else if (change == "videoLoop")
      s.videoLoop = true;
    else if (change == "videoMuted")
      s.videoMuted = true;
    else if (change == "image")
      s.image = QStringLiteral("assets/s1.png");
    else if (change == "audio")
      s.audio = QStringLiteral("assets/s1.m4a");
    else if (change == "id")
      s.id = QStringLiteral("s2");
    QCOMPARE(media.update(next), newPage);
    QCOMPARE(media.openGeneration() != opened, reopens);
    if (change == "videoLoop")
      QVERIFY(services.videos.first()->looping);
  }

  void unopenableVideoLeavesThePageUsable() {
    FakeServices services;
    // The fake refuses to open any video.
    services.videosOpen = false;
    StageMedia media(services);
    TaleScene page = videoPage();
    page.image = QStringLiteral("assets/s1.png");
    page.audio = QStringLiteral("assets/s1.m4a");
    media.show(fields(page));
    QVERIFY(media.shownScene());
    QVERIFY(!media.video());
    // The page still shows, sized by its picture, with audio playing. Space and replay complete
    // with no video.
    QCOMPARE(media.mediaSize(), std::optional<QSize>(QSize(800, 600)));
    QVERIFY(services.log.contains("audio play sound"));
    awaitTask(media.space()); // nothing to pause, nothing breaks
    awaitTask(media.replay());
  }

  void videoComesFromFileOrBytes() {
    FakeServices services;
    StageMedia media(services);
    const TaleScene page = videoPage();
    StageMediaFields f = fields(page);
    f.media.clear();
    f.videoFile = QStringLiteral("/play/s1.mp4");
    media.show(f);
    // With no bytes in the map, the video opens from videoFile.
    QVERIFY(services.log.contains("init /play/s1.mp4"));
    // Bytes in the map win over the file; nothing at all shows no video.
    f = fields(page);
    f.videoFile = QStringLiteral("/play/s1.mp4");
    // Toggling muted forces a reopen, so the map bytes are written and used.
    f.scene.videoMuted = true;
    media.update(f);
    QVERIFY(services.log.contains("write assets/s1.mp4"));
    f.media.clear();
    f.videoFile.reset();
    // Turning muted back off is again a reopen, now with neither bytes nor a file.
    f.scene.videoMuted = false;
    media.update(f);
    QVERIFY(!media.video());
    QVERIFY(media.shownScene());
  }

  // ---- The real services ----

  void videoFilesAreContentNamedAndWrittenWhole() {
    // Video files go to the overridden private temp folder. Each is named from its content with an
    // nvq_ prefix. .MOV becomes lower-case .mov and an .avi becomes .mp4. Equal bytes give the
    // same path, so three contents leave three files.
    QTemporaryDir dir;
    AppFolders::overridePrivateTemp(dir.path());
    // Only the factory methods are overridden, so writeVideoFile and pictureSize run the base
    // services' code.
    struct Real : StageMediaServices {
      StageVideoPtr makeVideo(const QString &) override { return {}; }
      StageAudioPtr makeAudio() override { return {}; }
    } services;
    const auto first =
        awaitTask(services.writeVideoFile(QStringLiteral("assets/s1.MOV"), QByteArray(5000, 'a')));
    const auto same =
        awaitTask(services.writeVideoFile(QStringLiteral("assets/s1.MOV"), QByteArray(5000, 'a')));
    const auto other =
        awaitTask(services.writeVideoFile(QStringLiteral("assets/s1.MOV"), QByteArray(5000, 'b')));
    const auto odd = awaitTask(services.writeVideoFile(QStringLiteral("assets/s1.avi"), QByteArray(10, 'c')));
    QVERIFY(first && same && other && odd);
    QCOMPARE(*first, *same);
    QVERIFY(*first != *other); // a replaced video never lands on the file still playing
    QVERIFY(QFileInfo(*first).fileName().startsWith("nvq_"));
    QVERIFY(first->endsWith(".mov"));
    QVERIFY(odd->endsWith(".mp4"));
    QCOMPARE(QFileInfo(*first).absolutePath(), QDir(dir.path()).absolutePath());
    QFile f(*other);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray(5000, 'b'));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3); // no part files left
    // Clears the temp folder override so later code uses the normal folder.
    AppFolders::overridePrivateTemp({});
  }

  void pictureSizeFromTheHeaderWithinBudget() {
    struct Real : StageMediaServices {
      StageVideoPtr makeVideo(const QString &) override { return {}; }
      StageAudioPtr makeAudio() override { return {}; }
    } services;
    // Headers only: no pixels follow, yet the size is known.
    QCOMPARE(services.pictureSize("P6\n640 480\n255\n"), std::optional<QSize>(QSize(640, 480)));
    // A header naming 100000x100000 gives no size, and neither does text that is not a picture.
    QCOMPARE(services.pictureSize("P6\n100000 100000\n255\n"), std::nullopt);
    QCOMPARE(services.pictureSize("not a picture"), std::nullopt);
  }
};

QTEST_GUILESS_MAIN(TestStageMedia)
#include "test_stage_media.moc"
