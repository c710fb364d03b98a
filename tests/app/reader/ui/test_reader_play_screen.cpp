// The play screen around the page stage: a stand-in stage records what it is given, so the
// screen's own states, keys and leaving are checked on the real widget.

#include "app/reader/fake_play_store.h"
#include "app/shared/ui/kit_test_screen.h"
#include "features/reader/ui/reader_play_screen.h"
#include "shared/platform/preferences.h"
#include "shared/ui/icon_button.h"
#include "support/screen_shots.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {
// The last request a stand-in stage was built with.
std::optional<PlayStageRequest> lastStage;
int stagesBuilt = 0;

QWidget *standInStage(const PlayStageRequest &request, QWidget *parent) {
  lastStage = request;
  ++stagesBuilt;
  auto *stage = new QWidget(parent);
  stage->setObjectName(QStringLiteral("standInStage"));
  auto *box = new QVBoxLayout(stage);
  box->addWidget(new QLabel(request.scene.text.isEmpty() ? request.scene.id : request.scene.text, stage));
  return stage;
}
} // namespace

class TestReaderPlayScreen : public QObject {
  Q_OBJECT
  std::shared_ptr<FakePlayStore> _store;
  std::unique_ptr<ReaderPlayScreen> _screen;

  ReaderPlayScreen *show(std::optional<QString> start = std::nullopt, QSize size = {800, 600}) {
    _screen = std::make_unique<ReaderPlayScreen>(_store, QStringLiteral("t1"), start, standInStage);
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
  }
  void cleanup() {
    _screen.reset();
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
    lastStage->onToggleChrome(); // Theater rebuilds the stage without its chrome
    QVERIFY(spinUntil([&] { return stagesBuilt == built + 1; }));
    QVERIFY(!lastStage->chrome);
    QCOMPARE(lastStage->scene.id, QStringLiteral("s3"));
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
