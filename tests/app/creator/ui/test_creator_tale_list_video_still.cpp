// The video still of the creator's page rows and page pictures.
#include "features/creator/ui/video_still_thumb.h"

#include "support/await_task.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>
#include <chrono>

using namespace std::chrono_literals;

namespace {

QByteArray pngOf(QColor color) {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TaleScene film(const QString &id, const QString &video) {
  TaleScene page;
  page.id = id;
  page.kind = QStringLiteral("media");
  page.video = video;
  return page;
}

// Answers each page's video path with a still after a delay set per path.
struct FakeStills {
  QMap<QString, std::chrono::milliseconds> delays;
  QMap<QString, QByteArray> stills;
  int asked = 0;

  VideoFrameStill::Source source() {
    return [this](QString, TaleScene page) -> QCoro::Task<std::optional<QByteArray>> {
      ++asked;
      const QString path = page.video.value_or(QString());
      co_await QCoro::sleepFor(delays.value(path, 1ms));
      if (!stills.contains(path))
        co_return std::nullopt;
      QByteArray bytes = stills.value(path);
      co_return bytes;
    };
  }
};

template <typename F> bool spinUntil(F done) {
  for (int i = 0; i < 300 && !done(); ++i)
    QTest::qWait(10);
  return done();
}

} // namespace

class TestVideoStill : public QObject {
  Q_OBJECT
private slots:
  // A load overtaken by a newer one is dropped, even when it answers last.
  void newestLoadWins() {
    FakeStills stills;
    stills.stills = {{"assets/s1.mp4", pngOf(Qt::red)}, {"assets/s2.mp4", pngOf(Qt::blue)}};
    stills.delays = {{"assets/s1.mp4", 80ms}, {"assets/s2.mp4", 5ms}};
    VideoFrameStill view(stills.source(), QStringLiteral("t1"), film("s1", "assets/s1.mp4"));
    view.resize(64, 64);
    view.show();
    view.setFields(QStringLiteral("t1"), film("s2", "assets/s2.mp4"), 0);
    QVERIFY(spinUntil([&] { return view.hasStill(); }));
    QCOMPARE(view.still().pixelColor(0, 0), QColor(Qt::blue));
    QTest::qWait(120); // the first answer has come by now and is ignored
    QCOMPARE(view.still().pixelColor(0, 0), QColor(Qt::blue));
  }

  // What makes the view ask again: the tale, the refresh count, the video path.
  void reloadsOnlyWhenItsInputsChange_data() {
    QTest::addColumn<QString>("taleId");
    QTest::addColumn<QString>("video");
    QTest::addColumn<int>("refresh");
    QTest::addColumn<QString>("words");
    QTest::addColumn<bool>("asksAgain");
    QTest::newRow("words only") << "t1"
                                << "assets/s1.mp4" << 0 << "new words" << false;
    QTest::newRow("refresh") << "t1"
                             << "assets/s1.mp4" << 1 << "" << true;
    QTest::newRow("other video") << "t1"
                                 << "assets/s1b.mp4" << 0 << "" << true;
    QTest::newRow("other tale") << "t2"
                                << "assets/s1.mp4" << 0 << "" << true;
  }
  void reloadsOnlyWhenItsInputsChange() {
    QFETCH(QString, taleId);
    QFETCH(QString, video);
    QFETCH(int, refresh);
    QFETCH(QString, words);
    QFETCH(bool, asksAgain);
    FakeStills stills;
    stills.stills = {{"assets/s1.mp4", pngOf(Qt::red)}};
    VideoFrameStill view(stills.source(), QStringLiteral("t1"), film("s1", "assets/s1.mp4"));
    view.show();
    QVERIFY(spinUntil([&] { return view.hasStill(); }));
    QCOMPARE(stills.asked, 1);
    TaleScene page = film("s1", video);
    page.text = words;
    view.setFields(taleId, page, refresh);
    QCOMPARE(stills.asked, asksAgain ? 2 : 1);
    // A reload clears the old still first; the new video has none.
    QCOMPARE(view.hasStill(), !asksAgain);
    const bool stillAfter = !asksAgain || video == QLatin1String("assets/s1.mp4");
    QVERIFY(spinUntil([&] { return view.hasStill() == stillAfter; }));
    QTest::qWait(20);
    QCOMPARE(view.hasStill(), stillAfter);
  }

  // Nothing is asked before the view is first shown; bytes that are no picture show nothing.
  void waitsToBeShownAndIgnoresBadBytes() {
    FakeStills stills;
    stills.stills = {{"assets/s1.mp4", QByteArray("not a picture")}};
    VideoFrameStill view(stills.source(), QStringLiteral("t1"), film("s1", "assets/s1.mp4"));
    QTest::qWait(10);
    QCOMPARE(stills.asked, 0);
    QSignalSpy changed(&view, &VideoFrameStill::stillChanged);
    view.show();
    QVERIFY(changed.wait(2000));
    QVERIFY(!view.hasStill());
  }
};

QTEST_MAIN(TestVideoStill)
#include "test_creator_tale_list_video_still.moc"
