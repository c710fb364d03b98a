// The home picture ships as assets/home/home.jpg. It is drawn here; run this test with
// NORVANE_DRAW_HOME_PICTURE=<path> to write it again.
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTest>

namespace {

const QColor backdrop(0x1A, 0x12, 0x0B);

QImage drawHomePicture() {
  const int w = 880, h = 440;
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  // Evening sky, warm at the horizon.
  QLinearGradient sky(0, 0, 0, h * 0.7);
  sky.setColorAt(0, QColor(0x2A, 0x1B, 0x14));
  sky.setColorAt(0.55, QColor(0x7A, 0x3E, 0x22));
  sky.setColorAt(1, QColor(0xE0, 0x8A, 0x3C));
  p.fillRect(image.rect(), sky);

  // A few stars, always the same.
  QRandomGenerator stars(7);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 40; ++i) {
    const QPointF at(stars.bounded(w), stars.bounded(int(h * 0.35)));
    p.setBrush(QColor(0xF3, 0xE6, 0xD0, 80 + stars.bounded(140)));
    p.drawEllipse(at, 1.2 + stars.bounded(10) / 10.0, 1.2 + stars.bounded(10) / 10.0);
  }

  // The low sun and its glow.
  const QPointF sun(w * 0.5, h * 0.56);
  QRadialGradient glow(sun, 260);
  glow.setColorAt(0, QColor(0xFF, 0xC8, 0x70, 190));
  glow.setColorAt(1, QColor(0xFF, 0xC8, 0x70, 0));
  p.setBrush(glow);
  p.drawEllipse(sun, 260, 260);
  p.setBrush(QColor(0xFF, 0xD8, 0x8C));
  p.drawEllipse(sun, 62, 62);

  // Rolling hills, far to near.
  auto hill = [&](qreal base, qreal amplitude, qreal phase, const QColor &color) {
    QPainterPath path;
    path.moveTo(0, h);
    for (int x = 0; x <= w; x += 8)
      path.lineTo(x, base - amplitude * std::sin(x / qreal(w) * 6.283 * 1.3 + phase));
    path.lineTo(w, h);
    path.closeSubpath();
    p.setBrush(color);
    p.drawPath(path);
  };
  hill(h * 0.64, 22, 0.6, QColor(0x8A, 0x4A, 0x2A));
  hill(h * 0.72, 26, 2.2, QColor(0x5E, 0x33, 0x1E));
  hill(h * 0.82, 18, 4.0, QColor(0x3B, 0x22, 0x15));

  // A small tree on the middle hill.
  p.setBrush(QColor(0x2A, 0x18, 0x0F));
  p.drawRect(QRectF(w * 0.76, h * 0.53, 6, 34));
  p.drawEllipse(QPointF(w * 0.76 + 3, h * 0.52), 22, 26);

  // The open book in front; a winding path of light rises from its pages to the sun.
  const QPointF spine(w * 0.5, h * 0.97);
  QPainterPath trail;
  trail.moveTo(spine.x() - 14, h * 0.9);
  trail.cubicTo(w * 0.36, h * 0.8, w * 0.62, h * 0.74, w * 0.5 - 4, h * 0.66);
  trail.lineTo(w * 0.5 + 4, h * 0.66);
  trail.cubicTo(w * 0.66, h * 0.74, w * 0.42, h * 0.8, spine.x() + 14, h * 0.9);
  trail.closeSubpath();
  QLinearGradient trailLight(0, h * 0.9, 0, h * 0.66);
  trailLight.setColorAt(0, QColor(0xFF, 0xE2, 0xA8, 230));
  trailLight.setColorAt(1, QColor(0xFF, 0xE2, 0xA8, 60));
  p.setBrush(trailLight);
  p.drawPath(trail);

  auto page = [&](int side) {
    QPainterPath leaf;
    leaf.moveTo(spine);
    leaf.cubicTo(spine.x() + side * 60, h * 0.86, spine.x() + side * 140, h * 0.86, spine.x() + side * 190,
                 h * 0.9);
    leaf.lineTo(spine.x() + side * 190, h * 1.02);
    leaf.cubicTo(spine.x() + side * 140, h * 0.98, spine.x() + side * 60, h * 0.98, spine.x(), h * 1.05);
    leaf.closeSubpath();
    QLinearGradient paper(spine.x(), 0, spine.x() + side * 190, 0);
    paper.setColorAt(0, QColor(0xE8, 0xD2, 0xAE));
    paper.setColorAt(1, QColor(0xF7, 0xEA, 0xD2));
    p.setBrush(paper);
    p.setPen(QPen(QColor(0x5C, 0x46, 0x36), 2));
    p.drawPath(leaf);
    p.setPen(QPen(QColor(0xB8, 0x9C, 0x78), 2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
      const qreal y = h * (0.925 + i * 0.025);
      p.drawLine(QPointF(spine.x() + side * 40, y + 4), QPointF(spine.x() + side * 160, y));
    }
    p.setPen(Qt::NoPen);
  };
  page(-1);
  page(1);

  // Soft edges that melt into the screen's background.
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const int fade = 48;
  auto edge = [&](QPointF from, QPointF to, QRectF area) {
    QLinearGradient g(from, to);
    g.setColorAt(0, backdrop);
    g.setColorAt(1, QColor(backdrop.red(), backdrop.green(), backdrop.blue(), 0));
    p.fillRect(area, g);
  };
  edge({0, 0}, {fade, 0}, QRectF(0, 0, fade, h));
  edge({qreal(w), 0}, {qreal(w - fade), 0}, QRectF(w - fade, 0, fade, h));
  edge({0, 0}, {0, qreal(fade)}, QRectF(0, 0, w, fade));
  edge({0, qreal(h)}, {0, qreal(h - fade / 2)}, QRectF(0, h - fade / 2, w, fade / 2));
  p.end();
  return image;
}

} // namespace

class TestHomePicture : public QObject {
  Q_OBJECT
private slots:
  void writeWhenAsked() {
    const QByteArray target = qgetenv("NORVANE_DRAW_HOME_PICTURE");
    if (target.isEmpty())
      QSKIP("set NORVANE_DRAW_HOME_PICTURE to a file path to draw the picture");
    QVERIFY(drawHomePicture().save(QString::fromLocal8Bit(target), "JPEG", 90));
  }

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
