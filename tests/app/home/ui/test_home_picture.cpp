// The home picture ships as assets/home/home.jpg, drawn by tools/make_assets.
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
};

QTEST_MAIN(TestHomePicture)
#include "test_home_picture.moc"
