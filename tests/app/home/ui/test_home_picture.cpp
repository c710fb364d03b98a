// The home picture ships as assets/home/home.jpg, drawn by tools/make_assets.
#include "features/home/ui/home_picture.h"

#include <QImage>
#include <QImageReader>
#include <QTest>

class TestHomePicture : public QObject {
  Q_OBJECT
private slots:
  // The shipped picture is a JPEG that the home screen can fit into 220 and 140 pixels.
  void shippedPictureIsAJpeg() {
    QImageReader reader(QStringLiteral(NORVANE_TEST_DIR "/../assets/home/home.jpg"));
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage image = reader.read();
    QVERIFY(!image.isNull());
    QVERIFY(image.height() >= 440);
    QVERIFY(image.width() > image.height());
  }

  // Decoded straight at the height it is shown at, in device pixels, proportions kept.
  void decodedAtTheShownHeight_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("pixels");
    QTest::newRow("portrait row") << 220 << 1.0 << QSize(440, 220);
    QTest::newRow("landscape row") << 140 << 1.0 << QSize(280, 140);
    QTest::newRow("landscape row, dense screen") << 140 << 2.0 << QSize(560, 280);
    QTest::newRow("larger than the file") << 600 << 1.0 << QSize(1200, 600);
  }
  void decodedAtTheShownHeight() {
    QFETCH(int, height);
    QFETCH(qreal, ratio);
    QFETCH(QSize, pixels);
    const QImage image = HomePicture::decodeAtHeight(
        QStringLiteral(NORVANE_TEST_DIR "/../assets/home/home.jpg"), height, ratio);
    QCOMPARE(image.size(), pixels);
    QCOMPARE(image.devicePixelRatio(), ratio);
  }

  // A picture decoded ahead is taken by the next picture of the same source, height and
  // density; any other decodes for itself.
  void decodedAheadIsTakenOnce() {
    const QString source = QStringLiteral(NORVANE_TEST_DIR "/../assets/home/home.jpg");
    const QImage direct = HomePicture::decodeAtHeight(source, 140, 1);
    HomePicture::decodeAhead(source, 140, 1);
    HomePicture other(source, 220);
    other.resize(800, 220);
    QCOMPARE(other.shownRect().size(), QSize(440, 220));
    HomePicture first(source, 140);
    first.resize(800, 140);
    QCOMPARE(first.shownRect().size(), QSize(280, 140));
    QCOMPARE(first.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(first.shownRect()),
             direct.convertToFormat(QImage::Format_RGB32));
    // A missing file decoded ahead gives an empty picture, as decoded in place.
    HomePicture::decodeAhead(QStringLiteral(NORVANE_TEST_DIR "/nowhere.jpg"), 140, 1);
    HomePicture missing(QStringLiteral(NORVANE_TEST_DIR "/nowhere.jpg"), 140);
    missing.resize(600, 140);
    QVERIFY(missing.shownRect().isEmpty());
  }

  void unreadablePictureShowsNothing() {
    QVERIFY(HomePicture::decodeAtHeight(QStringLiteral(NORVANE_TEST_DIR "/nowhere.jpg"), 140, 1).isNull());
    QVERIFY(HomePicture::decodeAtHeight(QStringLiteral(NORVANE_TEST_DIR "/../assets/home/home.jpg"), 0, 1)
                .isNull());
    HomePicture picture(QStringLiteral(NORVANE_TEST_DIR "/nowhere.jpg"), 140);
    picture.resize(600, 140);
    QVERIFY(picture.shownRect().isEmpty());
    QCOMPARE(picture.height(), 140);
  }
};

QTEST_MAIN(TestHomePicture)
#include "test_home_picture.moc"
