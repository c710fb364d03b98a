// The two example tales that ship with the app: they read back as valid tales with the
// fixed ids, and a first start seeds them into the library.
//
// The files in assets/examples are made by this program with our own writer:
//   NORVANE_WRITE_EXAMPLES=<repo>/assets/examples ./test_tale_store_examples writeExamples

#include "../test_tale_store_fixture.h"

#include "features/tale/ui/example_tales.h"

#include <QCoroTask>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {


constexpr int W = 800, H = 600;

QByteArray jpeg(const QImage &image) { return encodeImage(image, "jpeg", 82); }

QImage canvas(QColor top, QColor bottom) {
  QImage image(W, H, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, H);
  sky.setColorAt(0, top);
  sky.setColorAt(1, bottom);
  p.fillRect(image.rect(), sky);
  return image;
}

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
        p.setBrush(QColor(220, 40, 60, 200));
        p.drawRect(x, y, 50, 50);
      }
  p.setBrush(QColor(250, 250, 250));
  p.drawEllipse(QPointF(400, 430), 190, 80);
  p.setBrush(QColor(230, 235, 240));
  p.drawEllipse(QPointF(400, 430), 130, 52);
  p.setBrush(QColor(190, 190, 200));
  p.drawRoundedRect(150, 370, 18, 140, 8, 8);  // fork
  p.drawRoundedRect(632, 370, 18, 140, 8, 8);  // spoon handle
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
  for (int i = 0; i < 6; ++i) {
    const qreal y = 480 - i * 42;
    const qreal wobble = (i % 2 ? 14 : -10);
    p.setBrush(QColor(190, 120, 40));
    p.drawEllipse(QPointF(400 + wobble, y + 8), 190, 40);
    p.setBrush(QColor(240, 180, 80));
    p.drawEllipse(QPointF(400 + wobble, y), 190, 36);
  }
  p.setBrush(QColor(150, 70, 20, 220)); // syrup
  QPainterPath syrup;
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
  for (int i = 0; i < 14; ++i) {
    const qreal a = i * 0.45;
    p.drawEllipse(QPointF(400 + 150 * std::cos(a) * (i % 3 + 1) / 3.0, 300 + 150 * std::sin(a) * (i % 3 + 1) / 3.0),
                  38, 30);
  }
  p.setBrush(QColor(30, 30, 30));
  p.drawEllipse(QPointF(320, 240), 30, 30); // olive eyes
  p.drawEllipse(QPointF(480, 240), 30, 30);
  p.setBrush(QColor(250, 250, 250));
  p.drawEllipse(QPointF(330, 232), 9, 9);
  p.drawEllipse(QPointF(490, 232), 9, 9);
  p.setPen(QPen(QColor(40, 140, 40), 22, Qt::SolidLine, Qt::RoundCap)); // pepper smile
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(290, 220, 220, 170), 200 * 16, 140 * 16);
  return image;
}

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
  p.drawEllipse(at + QPointF(-40 * s, 0), 28 * s, 24 * s);
  QPolygonF ears;
  ears << at + QPointF(-60 * s, -10 * s) << at + QPointF(-55 * s, -45 * s) << at + QPointF(-40 * s, -18 * s)
       << at + QPointF(-30 * s, -20 * s) << at + QPointF(-22 * s, -50 * s) << at + QPointF(-15 * s, -10 * s);
  p.drawPolygon(ears);
  p.setBrush(QColor(30, 20, 20));
  p.drawEllipse(at + QPointF(-48 * s, -4 * s), 4 * s, 4 * s);
  p.drawEllipse(at + QPointF(-68 * s, 6 * s), 4 * s, 3 * s);
}

// A starry night over the hills, and a little fox looking up at an empty sky.
QImage nightWithoutMoon() {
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
  for (const QPointF &c : {QPointF(300, 260), QPointF(380, 220), QPointF(470, 240), QPointF(540, 280),
                           QPointF(420, 300), QPointF(340, 310)})
    p.drawEllipse(c, 85, 70);
  p.setPen(QPen(QColor(60, 60, 90), 6, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(355, 250, 40, 30), 200 * 16, 140 * 16); // closed eyes
  p.drawArc(QRectF(445, 250, 40, 30), 200 * 16, 140 * 16);
  p.drawEllipse(QPointF(420, 310), 10, 7);                  // a little snore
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

TaleScene textPage(const QString &id, const QString &words) {
  TaleScene scene;
  scene.id = id;
  scene.kind = QStringLiteral("text");
  scene.text = words;
  return scene;
}

TaleScene photoPage(const QString &id, const QString &words) {
  TaleScene scene = textPage(id, words);
  scene.kind = QStringLiteral("media");
  scene.image = QStringLiteral("assets/") + id + QStringLiteral(".jpg");
  return scene;
}

TaleScene withBackTo(TaleScene scene, const QString &words, const QString &target) {
  scene.backToText = words;
  scene.backToNext = target;
  return scene;
}

TaleScene withChoices(TaleScene scene, QList<TaleChoice> choices) {
  scene.choices = std::move(choices);
  return scene;
}

struct Example {
  Tale tale;
  QMap<QString, QByteArray> pictures;
};

Example pickOurDinner() {
  Tale tale;
  tale.id = QStringLiteral("pick-our-dinner");
  tale.title = QStringLiteral("Pick Our Dinner");
  tale.scenes = {
      withChoices(photoPage("s1", "Grumble, grumble! That is the sound of a hungry tummy. What shall we cook tonight?"),
                  {{"Pancakes", "s2"}, {"Soup", "s3"}, {"Pizza", "s4"}}),
      withBackTo(photoPage("s2", "Flip, flop, FLIP! One pancake flew up to the ceiling... and landed right on the plate."),
                 "Yum, yum!", "s5"),
      withBackTo(textPage("s3", "Stir, stir, stir. The soup goes bloop, bloop, bloop. A little carrot pops up to wave hello!"),
                 "Slurp!", "s5"),
      photoPage("s4", "Tomato, cheese and two olive eyes. The pizza smiles at you. Who will take the first bite?"),
      withChoices(textPage("s5", "Full tummies and happy faces. That was the best dinner ever!"),
                  {{"Cook again", "s1"}, {"Time for bed", "s6"}}),
      textPage("s6", "Brush your teeth, little chef. Sweet dreams of tomorrow's dinner!"),
  };
  return {normalizeTale(tale), {{"assets/s1.jpg", jpeg(dinnerTable())},
                                {"assets/s2.jpg", jpeg(pancakes())},
                                {"assets/s4.jpg", jpeg(smilingPizza())}}};
}

Example foxAndMoon() {
  Tale tale;
  tale.id = QStringLiteral("raverez-ir-ura-vuzav");
  tale.title = QStringLiteral("Little Fox Looks for the Moon");
  tale.scenes = {
      photoPage("s1", "Little Fox cannot sleep. The stars are out, but where is the moon? She has gone hiding!"),
      withChoices(textPage("s2", "Tip-toe, tip-toe. Where shall Little Fox look?"),
                  {{"Behind the hill", "s3"}, {"Down by the pond", "s4"}}),
      withBackTo(photoPage("s3", "Only a fluffy cloud, snoring softly. Zzzz... Shh, don't wake it up!"), "Look somewhere else",
                 "s2"),
      photoPage("s4", "Splish! There she is, shining in the water. \"Hello, Moon!\" says Little Fox."),
      textPage("s5", "The moon gives a big silver yawn. Little Fox yawns too. Good night, Moon. Good night, Fox."),
  };
  return {normalizeTale(tale), {{"assets/s1.jpg", jpeg(nightWithoutMoon())},
                                {"assets/s3.jpg", jpeg(sleepyCloud())},
                                {"assets/s4.jpg", jpeg(moonInPond())}}};
}

const QString kPickAsset = QStringLiteral(":/assets/examples/pick-our-dinner.nvq");
const QString kFoxAsset = QStringLiteral(":/assets/examples/ver-evuroze-ve-vav-aruro.nvq");

} // namespace

class TestTaleStoreExamples : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { installBundledExampleTales(); }

  void writeExamples() {
    const QString out = qEnvironmentVariable("NORVANE_WRITE_EXAMPLES");
    if (out.isEmpty())
      QSKIP("set NORVANE_WRITE_EXAMPLES to the examples folder to write the files");
    StoreFixture fx; // fixed clock: the same files on every run
    for (const auto &[example, name] : {std::pair{pickOurDinner(), QStringLiteral("pick-our-dinner.nvq")},
                                        std::pair{foxAndMoon(), QStringLiteral("ver-evuroze-ve-vav-aruro.nvq")}}) {
      QFile::remove(out + "/" + name);
      writeTaleFile(out + "/" + name, example.tale, example.pictures, fx.work("m"));
      QVERIFY(QFileInfo(out + "/" + name).size() > 0);
    }
  }

  void examplesReadBack_data() {
    QTest::addColumn<QString>("asset");
    QTest::addColumn<QString>("id");
    QTest::newRow("dinner") << kPickAsset << "pick-our-dinner";
    QTest::newRow("fox") << kFoxAsset << "raverez-ir-ura-vuzav";
  }

  void examplesReadBack() {
    QFETCH(QString, asset);
    QFETCH(QString, id);
    StoreFixture fx;
    QVERIFY2(QFile::exists(asset), "the example is compiled into the app");
    const QString copy = fx.work("example.nvq");
    QVERIFY(QFile::copy(asset, copy));
    const TaleZipIndex index = readTaleIndex(copy);
    QCOMPARE(index.tale.id, id);
    QCOMPARE(normalizeTale(index.tale), index.tale); // written by our own writer
    bool photo = false, choice = false, backTo = false, ends = false;
    for (const TaleScene &scene : index.tale.scenes) {
      QVERIFY(!scene.text.isEmpty());
      for (const QString &path : sceneAssetPaths(scene)) {
        QVERIFY(index.names.contains(path));
        const auto bytes = readTaleAsset(copy, path);
        QVERIFY(bytes && !QImage::fromData(*bytes).isNull());
        photo = true;
      }
      choice = choice || scene.asksChoice();
      backTo = backTo || scene.hasBackTo();
      ends = ends || (!scene.offersChoice() && !scene.next);
    }
    QVERIFY(photo && choice && backTo && ends);
  }

  void firstStartSeedsTheRealExamples() {
    StoreFixture fx;
    TaleStore::setExampleSource({}); // the default: the app's own resources
    auto store = wait(TaleStore::documents());
    QCOMPARE(readBytes(fx.inTales("pick-our-dinner.nvq")), readBytes(kPickAsset));
    QCOMPARE(readBytes(fx.inTales("raverez-ir-ura-vuzav.nvq")), readBytes(kFoxAsset));
    const QList<SavedTale> tales = wait(store->list());
    QCOMPARE(tales.size(), 2);
    for (const SavedTale &tale : tales) {
      QVERIFY(tale.cover.has_value());
      QCOMPARE(QImage::fromData(*tale.cover).width(), 128);
    }
  }
};

QTEST_MAIN(TestTaleStoreExamples)
#include "test_tale_store_examples.moc"
