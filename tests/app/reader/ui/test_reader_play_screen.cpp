// The play screen around the page stage: a stand-in stage records what it is given, so the
// screen's own states, keys and leaving are checked on the real widget.

#include "app/reader/fake_play_store.h"
#include "app/reader/stage_media_fakes.h"
#include "app/shared/ui/kit_test_screen.h"
#include "features/reader/ui/reader_flow.h"
#include "features/reader/ui/reader_play_screen.h"
#include "features/reader/ui/reader_stage.h"
#include "shared/platform/preferences.h"
#include "shared/ui/icon_button.h"
#include "support/screen_shots.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {
// The last request a stand-in stage was built or handed with.
std::optional<PlayStageRequest> lastStage;
int stagesBuilt = 0;
int stageUpdates = 0;

class StandInStage : public PlayStage {
public:
  StandInStage(const PlayStageRequest &request, QWidget *parent) : PlayStage(parent) {
    lastStage = request;
    ++stagesBuilt;
    setObjectName(QStringLiteral("standInStage"));
    auto *box = new QVBoxLayout(this);
    box->addWidget(new QLabel(request.scene.text.isEmpty() ? request.scene.id : request.scene.text, this));
  }
  void setRequest(const PlayStageRequest &request) override {
    lastStage = request;
    ++stageUpdates;
  }
};

PlayStage *standInStage(const PlayStageRequest &request, QWidget *parent) {
  return new StandInStage(request, parent);
}
} // namespace

class TestReaderPlayScreen : public QObject {
  Q_OBJECT
  std::shared_ptr<FakePlayStore> _store;
  std::unique_ptr<ReaderPlayScreen> _screen;
  std::unique_ptr<FakeServices> _services; // outlives the screen's stage
  PlayStageMaker _maker = standInStage;

  ReaderPlayScreen *show(std::optional<QString> start = std::nullopt, QSize size = {800, 600}) {
    _screen = std::make_unique<ReaderPlayScreen>(_store, QStringLiteral("t1"), start, _maker);
    _screen->resize(size);
    _screen->show();
    QApplication::setActiveWindow(_screen.get());
    return _screen.get();
  }

private slots:
  void initTestCase() { NorvaneStyle::loadFonts(); }
  void init() {
    Preferences::install(std::make_shared<MemoryPreferences>());
    _store = std::make_shared<FakePlayStore>();
    _store->tale = playTale();
    lastStage.reset();
    stagesBuilt = 0;
    stageUpdates = 0;
  }
  void cleanup() {
    _screen.reset();
    _services.reset();
    _maker = standInStage;
    Preferences::install(nullptr);
  }

  void pagesReachTheStageWithTheirActions() {
    ReaderPlayScreen *screen = show();
    QVERIFY(spinUntil([&] { return screen->stage() != nullptr; }));
    QVERIFY(!screen->closeButton()->isVisible()); // the stage has its own
    QCOMPARE(lastStage->scene.id, QStringLiteral("s1"));
    QCOMPARE(lastStage->videoFile, std::optional<QString>("/tmp/s1.mp4"));
    QVERIFY(lastStage->onNext);
    QVERIFY(!lastStage->onBack); // none on the start page
    lastStage->onNext();
    QVERIFY(spinUntil([&] { return lastStage->scene.id == QStringLiteral("s2"); }));
    QVERIFY(lastStage->onBack);
    QVERIFY(!lastStage->onNext); // a page that asks has no next step
    lastStage->onChoose(TaleChoice{"On", "s3"});
    QVERIFY(spinUntil([&] { return lastStage->scene.id == QStringLiteral("s3"); }));
    const int built = stagesBuilt;
    QWidget *const shown = screen->stage();
    lastStage->onToggleChrome(); // Theater: the same stage, told to drop its chrome
    QVERIFY(spinUntil([&] { return stageUpdates == 1; }));
    QVERIFY(!lastStage->chrome);
    QCOMPARE(lastStage->scene.id, QStringLiteral("s3"));
    QVERIFY(lastStage->onNext);
    lastStage->onToggleChrome();
    QVERIFY(spinUntil([&] { return stageUpdates == 2; }));
    QVERIFY(lastStage->chrome);
    QCOMPARE(stagesBuilt, built);
    QCOMPARE(screen->stage(), shown);
  }

  // Theater on the real stage: the video goes on from where it is, the page's sound is not
  // started again, and a finished video keeps its Replay through the toggles.
  void theaterNeverRestartsTheVideo() {
    _services = std::make_unique<FakeServices>();
    FakeServices &services = *_services;
    _maker = readerPlayStageMaker(nullptr, &services);
    _store->tale.scenes[0].audio = QStringLiteral("assets/s1.m4a");
    ReaderPlayScreen *screen = show(std::nullopt, {1280, 720});
    ReaderStage *stage = nullptr;
    QVERIFY(spinUntil([&] {
      stage = screen->findChild<ReaderStage *>();
      return stage && stage->media().shownScene();
    }));
    QPointer<ReaderStage> kept(stage);
    QCOMPARE(services.videos.size(), 1);
    FakeVideo *video = services.videos.first();
    QCOMPARE(video->file, QStringLiteral("/tmp/s1.mp4"));
    video->playedTo(1200);
    const QStringList opened = services.log;
    QVERIFY(opened.contains(QStringLiteral("audio play sound of s1")));

    const QPoint middle = stage->toWidget(QPointF(640, 360));
    QTest::mouseClick(stage, Qt::LeftButton, {}, middle);
    QVERIFY(spinUntil([&] { return !screen->session()->chrome(); }));
    QVERIFY(kept);
    QVERIFY(!kept->fields().chrome);
    QTest::mouseClick(stage, Qt::LeftButton, {}, middle);
    QVERIFY(spinUntil([&] { return screen->session()->chrome(); }));
    QVERIFY(kept);
    QVERIFY(kept->fields().chrome);
    QCOMPARE(services.videos.size(), 1);
    QCOMPARE(video->positionMs, 1200);
    QVERIFY(video->playing);
    // Nothing was opened, sought, stopped or played again.
    QCOMPARE(services.log, opened);

    const auto replayShown = [&] {
      const QList<ReaderStage::Control> controls = kept->controls();
      return std::any_of(controls.begin(), controls.end(),
                         [](const ReaderStage::Control &c) { return c.name == QStringLiteral("Replay"); });
    };
    video->finish();
    QVERIFY(kept->media().ended());
    QVERIFY(replayShown());
    // The replay icon fills the middle: Theater comes from the toggle itself here (a copy:
    // the stage's fields are replaced while it runs).
    const std::function<void()> toggle = kept->fields().onToggleChrome;
    toggle();
    QVERIFY(spinUntil([&] { return !screen->session()->chrome(); }));
    QVERIFY(kept);
    QVERIFY(!replayShown());
    toggle();
    QVERIFY(spinUntil([&] { return screen->session()->chrome(); }));
    QVERIFY(kept);
    QVERIFY(kept->media().ended());
    QVERIFY(replayShown());
    QCOMPARE(services.videos.size(), 1);
  }

  void failureKeepsAWayOut() {
    _store->failLoad = QStringLiteral("That tale is not on this device.");
    ReaderPlayScreen *screen = show(std::nullopt, {1280, 720});
    QVERIFY(spinUntil([&] { return !screen->message().isEmpty(); }));
    QCOMPARE(screen->message(), QStringLiteral("That tale is not on this device."));
    QVERIFY(screen->closeButton()->isVisible());
    // In the corner where the stage has its own close button.
    QCOMPARE(screen->closeButton()->geometry().right(), 1280 - 12 - 1);
    QCOMPARE(screen->closeButton()->geometry().top(), 4);
    QCOMPARE(unnamedControls(screen), QStringList());
    saveShot(screen, QStringLiteral("reader-play-error-1280x720"));
    QSignalSpy closed(screen, &ReaderPlayScreen::closed);
    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return closed.count() == 1; }));
    QCOMPARE(_store->closes, 1);
  }

  void loadingCanBeLeftWithEscapeOnce() {
    _store->held = {QStringLiteral("s1")};
    ReaderPlayScreen *screen = show(std::nullopt, {720, 1280});
    QVERIFY(spinUntil([&] { return _store->mediaReads.size() == 1; }));
    QVERIFY(screen->closeButton()->isVisible()); // the page is still loading
    QSignalSpy closed(screen, &ReaderPlayScreen::closed);
    QTest::keyClick(screen, Qt::Key_Escape);
    QVERIFY(screen->leavingShown());
    QCOMPARE(unnamedControls(screen), QStringList());
    QTest::keyClick(screen, Qt::Key_Escape); // the overlay takes it
    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    saveShot(screen, QStringLiteral("reader-play-leaving-720x1280"));
    QVERIFY(spinUntil([&] { return closed.count() == 1; }));
    _store->open(QStringLiteral("s1"));
    QVERIFY(spinUntil([&] { return _store->held.isEmpty(); }));
    QCOMPARE(closed.count(), 1);
    _screen.reset();
    QCOMPARE(_store->closes, 1);
  }

  void taleWithoutPages() {
    _store->tale.scenes.clear();
    ReaderPlayScreen *screen = show();
    QVERIFY(spinUntil([&] { return !screen->message().isEmpty(); }));
    QCOMPARE(screen->message(), QStringLiteral("This tale has no pages yet."));
    QVERIFY(!screen->stage());
  }
};

QTEST_MAIN(TestReaderPlayScreen)
#include "test_reader_play_screen.moc"
