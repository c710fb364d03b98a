#include "features/creator/video_frame_still.h"
#include "support/await_task.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QPointer>
#include <QTest>

// Answers each request when the test says so, so loads can overtake each other.
struct PendingStills {
  struct Request {
    QString taleId;
    std::optional<QString> video;
    std::shared_ptr<QBuffer> gate;
    std::optional<QByteArray> answer;
  };
  QList<std::shared_ptr<Request>> requests;

  VideoFrameStillLoader::Load load() {
    return [this](QString taleId, TaleScene page) -> QCoro::Task<std::optional<QByteArray>> {
      auto r =
          std::make_shared<Request>(Request{taleId, page.video, std::make_shared<QBuffer>(), std::nullopt});
      r->gate->open(QIODevice::ReadOnly);
      requests.append(r);
      // Answered when the test closes the gate (a plain public signal to wait on).
      auto answered = qCoro(r->gate.get(), &QIODevice::aboutToClose);
      co_await std::move(answered);
      co_return r->answer;
    };
  }
  void answer(int i, std::optional<QByteArray> bytes) {
    requests[i]->answer = std::move(bytes);
    requests[i]->gate->close();
  }
};

class TestVideoFrameStill : public QObject {
  Q_OBJECT

  static TaleScene videoPage(const QString &video) {
    TaleScene s;
    s.id = QStringLiteral("s1");
    s.kind = QStringLiteral("media");
    s.video = video;
    return s;
  }

private slots:
  void loadsOnlyOnceShownAndOnlyWhenTheStillChanges() {
    PendingStills stills;
    VideoFrameStillLoader loader(stills.load());
    loader.setFields(QStringLiteral("t1"), videoPage("assets/s1.mp4"));
    QCOMPARE(stills.requests.size(), 0);
    loader.show();
    QCOMPARE(stills.requests.size(), 1);
    stills.answer(0, QByteArray("still-1"));
    QTRY_COMPARE(loader.bytes(), std::optional<QByteArray>("still-1"));
    // Words or other fields of the page: no new load.
    TaleScene words = videoPage("assets/s1.mp4");
    words.text = QStringLiteral("new words");
    loader.setFields(QStringLiteral("t1"), words);
    QCOMPARE(stills.requests.size(), 1);
    // Refresh, tale id and video path each load again, clearing the old still first.
    loader.setFields(QStringLiteral("t1"), words, 1);
    QCOMPARE(stills.requests.size(), 2);
    QVERIFY(!loader.bytes());
    loader.setFields(QStringLiteral("t2"), words, 1);
    loader.setFields(QStringLiteral("t2"), videoPage("assets/s1.mov"), 1);
    QCOMPARE(stills.requests.size(), 4);
    QCOMPARE(stills.requests.last()->video, std::optional<QString>("assets/s1.mov"));
  }

  void onlyTheNewestLoadApplies() {
    PendingStills stills;
    VideoFrameStillLoader loader(stills.load());
    loader.setFields(QStringLiteral("t1"), videoPage("assets/a.mp4"));
    loader.show();
    loader.setFields(QStringLiteral("t1"), videoPage("assets/b.mp4"));
    stills.answer(1, QByteArray("b"));
    QTRY_COMPARE(loader.bytes(), std::optional<QByteArray>("b"));
    stills.answer(0, QByteArray("a")); // late answer of the overtaken load
    QTest::qWait(50);
    QCOMPARE(loader.bytes(), std::optional<QByteArray>("b"));
    QCOMPARE(loader.generation(), 2);
  }

  void answerAfterTheViewWentIsDropped() {
    PendingStills stills;
    auto *loader = new VideoFrameStillLoader(stills.load());
    loader->setFields(QStringLiteral("t1"), videoPage("assets/a.mp4"));
    loader->show();
    delete loader;
    stills.answer(0, QByteArray("a")); // must not touch the deleted loader
    QTest::qWait(50);
    QCOMPARE(stills.requests.size(), 1);
  }
};

QTEST_GUILESS_MAIN(TestVideoFrameStill)
#include "test_video_frame_still.moc"
