// Draws the assets that ship with the app: the two example tales (written with our own
// tale file writer) and the home picture. Run it after changing a drawing:
//   make_assets examples <repo>/assets/examples
//   make_assets home-picture <repo>/assets/home/home.jpg
//   make_assets icons <repo>/assets/icons/norvane-tales.svg   (PNG sizes beside it)
// A fixed clock makes the tale files the same on every run.

#include "features/tale/tale.h"
#include "features/tale/tale_file.h"
#include "shared/platform/clock.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// Encodes the image into an in-memory buffer rather than a file, so the bytes can go straight into
// a tale's picture map; quality is handed to the writer as given.
QByteArray encodeImage(const QImage &image, const char *format, int quality) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  writer.write(image);
  return out;
}

// Every example picture is drawn on an 800 by 600 canvas, and the drawing code below places its
// shapes in these pixel coordinates.
constexpr int W = 800, H = 600;

// All tale pictures go through this one JPEG setting, quality 82, so the example files come out
// alike.
QByteArray jpeg(const QImage &image) {
  return encodeImage(image, "jpeg", 82);
}

// Fills the whole canvas with a vertical gradient from top (y 0) to bottom (y 600); each scene
// then paints over this sky.
QImage canvas(QColor top, QColor bottom) {
  QImage image(W, H, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, H);
  sky.setColorAt(0, top);
  sky.setColorAt(1, bottom);
  p.fillRect(image.rect(), sky);
  return image;
}

// Draws three curls 45 px apart, each rising 110 px from y. For x 355 they start at 355, 400 and
// 445, so the middle one sits over the plate centred at 400.
void steam(QPainter &p, qreal x, qreal y) {
  p.setPen(QPen(QColor(255, 255, 255, 170), 8, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 3; ++i) {
    QPainterPath curl;
    const qreal cx = x + i * 45;
    curl.moveTo(cx, y);
    curl.cubicTo(cx - 25, y - 40, cx + 25, y - 70, cx, y - 110);
    p.drawPath(curl);
  }
}

// A table laid for dinner, steam rising from an empty plate.
QImage dinnerTable() {
  // The brown table covers y 380 to 600 and the cloth squares are drawn on top of it.
  QImage image = canvas(QColor(255, 214, 153), QColor(255, 170, 110));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(160, 90, 50));
  p.drawRect(0, 380, W, 220);
  // Checked cloth.
  for (int x = 0; x < W; x += 50)
    for (int y = 380; y < H; y += 50)
      if (((x / 50) + (y / 50)) % 2 == 0) {
        // A square is drawn only where its column and row indices add up to an even number. For x
        // 0, y 380 the sum is 0 + 7, so that square is skipped; for x 0, y 430 it is 0 + 8, so it
        // is drawn.
        p.setBrush(QColor(220, 40, 60, 200));
        p.drawRect(x, y, 50, 50);
      }
  // The outer white ellipse and the smaller grey one inside it make one plate centred at (400,
  // 430).
  p.setBrush(QColor(250, 250, 250));
  p.drawEllipse(QPointF(400, 430), 190, 80);
  p.setBrush(QColor(230, 235, 240));
  p.drawEllipse(QPointF(400, 430), 130, 52);
  p.setBrush(QColor(190, 190, 200));
  p.drawRoundedRect(150, 370, 18, 140, 8, 8); // fork
  p.drawRoundedRect(632, 370, 18, 140, 8, 8); // spoon handle
  // The spoon's bowl is centred at x 641, which is the middle of the 18 px handle that starts at
  // 632.
  p.drawEllipse(QPointF(641, 365), 24, 34);
  steam(p, 355, 340);
  return image;
}

// A wobbly stack of pancakes with butter and syrup.
QImage pancakes() {
  QImage image = canvas(QColor(150, 210, 255), QColor(90, 160, 230));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255));
  p.drawEllipse(QPointF(400, 510), 260, 60);
  // The stack is drawn bottom up, 42 px higher each time, so each pancake covers the one below.
  // Odd layers shift 14 px right and even layers 10 px left; i 0 sits at y 480 and i 5 at y 270.
  for (int i = 0; i < 6; ++i) {
    const qreal y = 480 - i * 42;
    const qreal wobble = (i % 2 ? 14 : -10);
    p.setBrush(QColor(190, 120, 40));
    // The darker ellipse 8 px lower shows as the pancake's edge under its lighter top.
    p.drawEllipse(QPointF(400 + wobble, y + 8), 190, 40);
    p.setBrush(QColor(240, 180, 80));
    p.drawEllipse(QPointF(400 + wobble, y), 190, 36);
  }
  p.setBrush(QColor(150, 70, 20, 220)); // syrup
  QPainterPath syrup;
  // The syrup pool sits on the top pancake at y 268, and the two drips run down from it.
  syrup.addEllipse(QPointF(405, 268), 130, 26);
  syrup.addRoundedRect(300, 268, 22, 90, 11, 11);
  syrup.addRoundedRect(470, 268, 20, 130, 10, 10);
  p.drawPath(syrup);
  p.setBrush(QColor(255, 240, 130)); // butter
  p.drawRoundedRect(365, 230, 80, 40, 8, 8);
  return image;
}

// A pizza with a smiling face of olives and pepper.
QImage smilingPizza() {
  QImage image = canvas(QColor(120, 200, 120), QColor(60, 150, 80));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(210, 150, 70));
  p.drawEllipse(QPointF(400, 300), 250, 250);
  p.setBrush(QColor(210, 50, 40));
  p.drawEllipse(QPointF(400, 300), 220, 220);
  p.setBrush(QColor(255, 215, 90));
  // Fourteen cheese spots are spread by angle (0.45 rad apart) and by distance. The factor (i % 3
  // + 1) / 3 puts them 50, 100 or 150 px from the centre, so i 0 lands at (450, 300).
  for (int i = 0; i < 14; ++i) {
    const qreal a = i * 0.45;
    p.drawEllipse(
        QPointF(400 + 150 * std::cos(a) * (i % 3 + 1) / 3.0, 300 + 150 * std::sin(a) * (i % 3 + 1) / 3.0), 38,
        30);
  }
  p.setBrush(QColor(30, 30, 30));
  p.drawEllipse(QPointF(320, 240), 30, 30); // olive eyes
  p.drawEllipse(QPointF(480, 240), 30, 30);
  p.setBrush(QColor(250, 250, 250));
  p.drawEllipse(QPointF(330, 232), 9, 9);
  p.drawEllipse(QPointF(490, 232), 9, 9);
  p.setPen(QPen(QColor(40, 140, 40), 22, Qt::SolidLine, Qt::RoundCap)); // pepper smile
  p.setBrush(Qt::NoBrush);
  // Arc angles are in sixteenths of a degree. The arc starts at 200° and spans 140°, so only the
  // lower part of the rectangle is drawn, which makes the smile.
  p.drawArc(QRectF(290, 220, 220, 170), 200 * 16, 140 * 16);
  return image;
}

// A linear congruential step from a fixed seed makes the same 60 stars on every run. Each star
// takes two steps, one for x within 0..799 and one for y within 0..329, which keeps them in the
// upper sky.
void stars(QPainter &p, int seed) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 220));
  quint32 v = quint32(seed);
  for (int i = 0; i < 60; ++i) {
    v = v * 1664525u + 1013904223u;
    const int x = int(v % W);
    v = v * 1664525u + 1013904223u;
    const int y = int(v % 330);
    p.drawEllipse(QPointF(x, y), 2.5, 2.5);
  }
}

// The far ridge is filled first and the lower, darker near ridge after it. Both paths close along
// the bottom corners, so the ground below each ridge is filled in.
void hills(QPainter &p) {
  p.setPen(Qt::NoPen);
  QPainterPath far;
  far.moveTo(0, 420);
  far.cubicTo(200, 330, 380, 460, 560, 380);
  far.cubicTo(680, 330, 760, 360, W, 390);
  far.lineTo(W, H);
  far.lineTo(0, H);
  p.setBrush(QColor(40, 80, 70));
  p.drawPath(far);
  QPainterPath near;
  near.moveTo(0, 500);
  near.cubicTo(250, 430, 500, 540, W, 470);
  near.lineTo(W, H);
  near.lineTo(0, H);
  p.setBrush(QColor(30, 60, 50));
  p.drawPath(near);
}

// Every offset and radius is multiplied by s, so 1.2 draws a bigger fox and 1.0 a smaller one. The
// body is centred 30·s below at and the head 40·s to its left.
void littleFox(QPainter &p, QPointF at, qreal s) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(240, 120, 40));
  QPainterPath body;
  body.addEllipse(at + QPointF(0, 30 * s), 45 * s, 30 * s);
  p.drawPath(body);
  QPainterPath tail;
  tail.moveTo(at + QPointF(40 * s, 35 * s));
  tail.cubicTo(at + QPointF(110 * s, 10 * s), at + QPointF(120 * s, 70 * s), at + QPointF(45 * s, 55 * s));
  p.drawPath(tail);
  p.setBrush(QColor(255, 250, 240));
  p.drawEllipse(at + QPointF(95 * s, 40 * s), 14 * s, 10 * s);
  p.setBrush(QColor(240, 120, 40));
  // The head is filled after the tail tip, reusing the orange brush.
  p.drawEllipse(at + QPointF(-40 * s, 0), 28 * s, 24 * s);
  QPolygonF ears;
  // The six points make one polygon whose two peaks are the ears.
  ears << at + QPointF(-60 * s, -10 * s) << at + QPointF(-55 * s, -45 * s) << at + QPointF(-40 * s, -18 * s)
       << at + QPointF(-30 * s, -20 * s) << at + QPointF(-22 * s, -50 * s) << at + QPointF(-15 * s, -10 * s);
  p.drawPolygon(ears);
  p.setBrush(QColor(30, 20, 20));
  p.drawEllipse(at + QPointF(-48 * s, -4 * s), 4 * s, 4 * s);
  p.drawEllipse(at + QPointF(-68 * s, 6 * s), 4 * s, 3 * s);
}

// A starry night over the hills, and a little fox looking up at an empty sky.
QImage nightWithoutMoon() {
  // The seed given to stars picks this picture's sky, and each night scene uses a different one.
  QImage image = canvas(QColor(10, 20, 60), QColor(50, 60, 120));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  stars(p, 7);
  hills(p);
  littleFox(p, QPointF(360, 470), 1.2);
  return image;
}

// Behind the hill: a fluffy cloud, fast asleep.
QImage sleepyCloud() {
  QImage image = canvas(QColor(20, 30, 80), QColor(70, 80, 140));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  stars(p, 11);
  hills(p);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(225, 230, 245));
  // Six overlapping ellipses of the same size merge into one cloud body.
  for (const QPointF &c : {QPointF(300, 260), QPointF(380, 220), QPointF(470, 240), QPointF(540, 280),
                           QPointF(420, 300), QPointF(340, 310)})
    p.drawEllipse(c, 85, 70);
  p.setPen(QPen(QColor(60, 60, 90), 6, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(355, 250, 40, 30), 200 * 16, 140 * 16); // closed eyes
  p.drawArc(QRectF(445, 250, 40, 30), 200 * 16, 140 * 16);
  p.drawEllipse(QPointF(420, 310), 10, 7); // a little snore
  return image;
}

// The moon, found at last, shining in the pond.
QImage moonInPond() {
  QImage image = canvas(QColor(10, 20, 60), QColor(40, 50, 110));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  stars(p, 3);
  hills(p);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(20, 50, 110));
  // The pond is filled first, then the moon's reflection with a glow that fades to transparent at
  // radius 70, then two rings over it as ripples.
  p.drawEllipse(QPointF(430, 520), 280, 60);
  QRadialGradient glow(QPointF(430, 515), 70);
  glow.setColorAt(0, QColor(255, 250, 200));
  glow.setColorAt(0.6, QColor(255, 240, 150));
  glow.setColorAt(1, QColor(255, 240, 150, 0));
  p.setBrush(glow);
  p.drawEllipse(QPointF(430, 515), 70, 40);
  p.setPen(QPen(QColor(180, 200, 255, 150), 3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(430, 515), 110, 30);
  p.drawEllipse(QPointF(430, 515), 150, 42);
  littleFox(p, QPointF(180, 470), 1.0);
  return image;
}

// Builds a plain text page; photoPage and the with… helpers build on it.
TaleScene textPage(const QString &id, const QString &words) {
  TaleScene scene;
  scene.id = id;
  scene.kind = QStringLiteral("text");
  scene.text = words;
  return scene;
}

// The image path is "assets/<id>.jpg". It must match a key in the Example's pictures map for the
// file to carry the picture, so s1 needs "assets/s1.jpg".
TaleScene photoPage(const QString &id, const QString &words) {
  TaleScene scene = textPage(id, words);
  scene.kind = QStringLiteral("media");
  scene.image = QStringLiteral("assets/") + id + QStringLiteral(".jpg");
  return scene;
}

// Takes the scene by value and returns the changed copy, so calls can wrap a page builder
// directly.
TaleScene withBackTo(TaleScene scene, const QString &words, const QString &target) {
  scene.backToText = words;
  scene.backToNext = target;
  return scene;
}

// Like withBackTo, this returns a copy, so choices can be added around any built page.
TaleScene withChoices(TaleScene scene, QList<TaleChoice> choices) {
  scene.choices = std::move(choices);
  return scene;
}

// Holds a tale together with its pictures, keyed by the same in-tale paths the scenes name.
struct Example {
  Tale tale;
  QMap<QString, QByteArray> pictures;
};

// The tale's title is stored exactly as written.
Example pickOurDinner() {
  Tale tale;
  tale.id = QStringLiteral("pick-our-dinner");
  tale.title = QStringLiteral("Zari Vod Idivav");
  tale.scenes = {
      withChoices(
          photoPage("s1",
                    "Grumble, grumble! That is the sound of a hungry tummy. What shall we cook tonight?"),
          {{"Pancakes", "s2"}, {"Soup", "s3"}, {"Pizza", "s4"}}),
      withBackTo(
          photoPage("s2",
                    "Flip, flop, FLIP! One pancake flew up to the ceiling... and landed right on the plate."),
          "Yum, yum!", "s5"),
      withBackTo(
          textPage(
              "s3",
              "Stir, stir, stir. The soup goes bloop, bloop, bloop. A little carrot pops up to wave hello!"),
          "Slurp!", "s5"),
      photoPage("s4",
                "Tomato, cheese and two olive eyes. The pizza smiles at you. Who will take the first bite?"),
      withChoices(textPage("s5", "Full tummies and happy faces. That was the best dinner ever!"),
                  {{"Cook again", "s1"}, {"Time for bed", "s6"}}),
      textPage("s6", "Brush your teeth, little chef. Sweet dreams of tomorrow's dinner!"),
  };
  // Only the photo pages s1, s2 and s4 get pictures, since s3 is a text page. The tale goes
  // through normalizeTale before it is returned.
  return {normalizeTale(tale),
          {{"assets/s1.jpg", jpeg(dinnerTable())},
           {"assets/s2.jpg", jpeg(pancakes())},
           {"assets/s4.jpg", jpeg(smilingPizza())}}};
}

Example foxAndMoon() {
  Tale tale;
  // Only s1, s3 and s4 are photo pages, so those are the three pictures listed below.
  tale.id = QStringLiteral("raverez-ir-ura-vuzav");
  tale.title = QStringLiteral("Ver Evuroze ve Vav Aruro");
  tale.scenes = {
      photoPage("s1",
                "Little Fox cannot sleep. The stars are out, but where is the moon? She has gone hiding!"),
      withChoices(textPage("s2", "Tip-toe, tip-toe. Where shall Little Fox look?"),
                  {{"Behind the hill", "s3"}, {"Down by the pond", "s4"}}),
      withBackTo(photoPage("s3", "Only a fluffy cloud, snoring softly. Zzzz... Shh, don't wake it up!"),
                 "Look somewhere else", "s2"),
      photoPage("s4", "Splish! There she is, shining in the water. \"Hello, Moon!\" says Little Fox."),
      textPage("s5",
               "The moon gives a big silver yawn. Little Fox yawns too. Good night, Moon. Good night, Fox."),
  };
  return {normalizeTale(tale),
          {{"assets/s1.jpg", jpeg(nightWithoutMoon())},
           {"assets/s3.jpg", jpeg(sleepyCloud())},
           {"assets/s4.jpg", jpeg(moonInPond())}}};
}

// The colour the home picture's edges fade into.
const QColor backdrop(0x1A, 0x12, 0x0B);

// At 880 by 440, the sky gradient ends at y 308 (0.7·h). Below that line the fill keeps the
// gradient's last colour.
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
    // Each hill is a sine ridge sampled every 8 px up to x 880 inclusive (880 is a multiple of 8).
    // It spans 1.3 periods across the width, with 6.283 as one full turn, and phase shifts the
    // ridge. The path is closed along the bottom edge.
    QPainterPath path;
    path.moveTo(0, h);
    for (int x = 0; x <= w; x += 8)
      path.lineTo(x, base - amplitude * std::sin(x / qreal(w) * 6.283 * 1.3 + phase));
    path.lineTo(w, h);
    path.closeSubpath();
    p.setBrush(color);
    p.drawPath(path);
  };
  // The hills are drawn far to near, each lower and darker, so the nearer one covers the farther.
  hill(h * 0.64, 22, 0.6, QColor(0x8A, 0x4A, 0x2A));
  hill(h * 0.72, 26, 2.2, QColor(0x5E, 0x33, 0x1E));
  hill(h * 0.82, 18, 4.0, QColor(0x3B, 0x22, 0x15));

  // A small tree on the middle hill.
  p.setBrush(QColor(0x2A, 0x18, 0x0F));
  // The tree stands on the middle hill at x 668.8 (0.76·w), with the crown set on top of the 6 px
  // trunk.
  p.drawRect(QRectF(w * 0.76, h * 0.53, 6, 34));
  p.drawEllipse(QPointF(w * 0.76 + 3, h * 0.52), 22, 26);

  // The open book in front; a winding path of light rises from its pages to the sun.
  const QPointF spine(w * 0.5, h * 0.97);
  // The trail is one closed shape. It is 28 px wide at y 396 (0.9·h) and narrows to 8 px at y
  // 290.4, where it meets the horizon under the sun. Its fill fades from nearly opaque at the
  // bottom.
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

  // side −1 draws the left page and +1 the mirrored right one, both from the spine at (440,
  // 426.68). The lower edge reaches 1.05·h, past the image, so it is clipped at the bottom.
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
    // Three text-like lines are drawn across each page, 11 px apart (0.025·h).
    for (int i = 0; i < 3; ++i) {
      const qreal y = h * (0.925 + i * 0.025);
      p.drawLine(QPointF(spine.x() + side * 40, y + 4), QPointF(spine.x() + side * 160, y));
    }
    // The pen is reset so later fills draw without outlines.
    p.setPen(Qt::NoPen);
  };
  page(-1);
  page(1);

  // Soft edges that melt into the screen's background.
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // The left, right and top edges fade over 48 px and the bottom over 24 px. Each fade is opaque
  // backdrop at the image edge and transparent inward.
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

// Each picture is first written to its own scratch file, m0, m1 and so on, in the map's key order.
// The map from in-tale path to scratch file is then handed to rewriteTaleFile. A short write
// returns false before anything is written at path.
bool writeExample(const QString &path, const Example &example, const QString &scratch) {
  QHash<QString, QString> disk;
  int n = 0;
  for (auto it = example.pictures.cbegin(); it != example.pictures.cend(); ++it) {
    QFile file(scratch + QStringLiteral("/m") + QString::number(n++));
    if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
      return false;
    disk.insert(it.key(), file.fileName());
  }
  // Any earlier file at path is removed first. A missing file is not an error, since the result of
  // remove is not checked.
  QFile::remove(path);
  rewriteTaleFile(path, disk, std::nullopt, example.tale);
  return true;
}

// The program icon in the sizes desktops look for, from its drawing.
bool writeIconSizes(const QString &svg, const QString &folder) {
  // The SVG is loaded once and then rendered into each size.
  QSvgRenderer renderer(svg);
  if (!renderer.isValid())
    return false;
  QDir().mkpath(folder);
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    // Each size starts fully transparent, and the renderer scales the whole drawing into it. If a
    // save fails the function returns at once, so the sizes already written stay on disk.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    renderer.render(&p);
    p.end();
    if (!image.save(folder + QStringLiteral("/norvane-tales-%1.png").arg(size), "PNG"))
      return false;
  }
  return true;
}

// Exit code 2 marks wrong arguments, while 1 marks a drawing or writing failure.
int usage() {
  std::fputs("usage: make_assets examples <folder> | home-picture <file.jpg> | icons <icon.svg>\n", stderr);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  // Painting into images and reading the SVG are done after this application object is made.
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  // The program name, a command and a single path are expected, three arguments in all.
  if (args.size() != 3)
    return usage();
  if (args[1] == QLatin1String("home-picture"))
    return drawHomePicture().save(args[2], "JPEG", 90) ? 0 : 1;
  if (args[1] == QLatin1String("icons"))
    return writeIconSizes(args[2], QFileInfo(args[2]).absolutePath()) ? 0 : 1;
  if (args[1] != QLatin1String("examples"))
    return usage();
  // The fixed clock is installed only for the examples command, before any tale is written, so the
  // tale files match from run to run.
  Clock::install(std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1))));
  // The scratch folder lives until main returns, so its picture files stay in place while both
  // tales are written.
  QTemporaryDir scratch;
  QDir().mkpath(args[2]);
  // Exceptions thrown while building or writing either tale end the run with exit code 1 and a
  // message on stderr.
  try {
    if (!writeExample(args[2] + QStringLiteral("/pick-our-dinner.nvq"), pickOurDinner(), scratch.path()) ||
        !writeExample(args[2] + QStringLiteral("/ver-evuroze-ve-vav-aruro.nvq"), foxAndMoon(),
                      scratch.path()))
      return 1;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "make_assets: %s\n", e.what());
    return 1;
  }
  return 0;
}
