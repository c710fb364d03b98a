// The video still view draws its still covering its whole area.

#include "features/creator/ui/video_frame_still.h"

#include <QBuffer>
#include <QtTest>

namespace {
// Paints a solid image of the given size and encodes it as PNG bytes in memory, so the loader
// lambdas can hand the view a real picture.
QByteArray png(QSize size, QColor color) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}
} // namespace

class TestVideoFrameStillView : public QObject {
  Q_OBJECT

  static TaleScene videoPage() {
    // A media page with a video path; the loader lambdas ignore both arguments, so only the view
    // itself receives this page.
    TaleScene s;
    s.id = QStringLiteral("s1");
    s.kind = QStringLiteral("media");
    s.video = QStringLiteral("assets/s1.mp4");
    return s;
  }

private slots:
  void stillCoversTheArea() {
    // The still is 40x20 (2:1) and the area is 64x64 (1:1). A scaled-to-fit draw would leave bands
    // above and below, so red at a corner as well as at the centre shows the still covers the
    // area.
    const QByteArray wide = png(QSize(40, 20), Qt::red);
    VideoFrameStill view(
        [wide](QString, TaleScene) -> QCoro::Task<std::optional<QByteArray>> { co_return wide; },
        QStringLiteral("t1"), videoPage());
    view.resize(64, 64);
    view.show();
    // The still comes from a coroutine, so QTRY_VERIFY keeps the event loop running until hasStill
    // turns true.
    QTRY_VERIFY(view.hasStill());
    const QImage shot = view.grab().toImage();
    for (const QPoint p : {QPoint(1, 1), QPoint(32, 32), QPoint(62, 62)})
      QCOMPARE(QColor(shot.pixel(p)), QColor(Qt::red));
  }

  void noStillLeavesAnEmptyArea() {
    VideoFrameStill view(
        [](QString, TaleScene) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; },
        QStringLiteral("t1"), videoPage());
    view.resize(64, 64);
    view.show();
    // No still ever arrives here, so there is nothing to poll for; the event loop runs briefly
    // before the check.
    QTest::qWait(20);
    QVERIFY(!view.hasStill());
    // Bytes that are no picture show nothing either.
    VideoFrameStill broken(
        [](QString, TaleScene) -> QCoro::Task<std::optional<QByteArray>> { co_return QByteArray("nope"); },
        QStringLiteral("t1"), videoPage());
    // This view is never resized: bytes that do not decode give no still at any size.
    broken.show();
    QTest::qWait(20);
    QVERIFY(!broken.hasStill());
  }
};

QTEST_MAIN(TestVideoFrameStillView)
#include "test_video_frame_still_view.moc"
