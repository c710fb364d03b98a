// The sort button, the tale card and the picture line's band as drawn.

#include "features/tale/ui/picture_line.h"
#include "features/tale/ui/tale_list_card.h"
#include "shared/theme/norvane_themes.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "support/screen_shots.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <numeric>

namespace {
QByteArray pngOf(const QColor &color, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QIcon bookIcon() {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.fillRect(QRect(5, 3, 14, 18), Qt::black);
  return QIcon(pixmap);
}
} // namespace

class TestTaleListCards : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void initTestCase() { NorvaneStyle::loadFonts(); }

  void sortButtonListsTheOrders() {
    QList<TaleListOrder> picked;
    TaleListSortButton button(TaleListOrder::oldest, [&](TaleListOrder o) { picked << o; });
    QCOMPARE(button.toolTip(), QStringLiteral("Sort tales"));
    QStringList texts;
    QAction *checked = nullptr;
    for (QAction *a : button.sortMenu()->actions()) {
      texts << a->text();
      if (a->isChecked())
        checked = a;
    }
    QCOMPARE(texts, QStringList({"Newest", "Oldest", "A to Z", "Z to A"}));
    QVERIFY(checked);
    QCOMPARE(checked->text(), QStringLiteral("Oldest"));
    button.sortMenu()->actions().at(3)->trigger();
    QCOMPARE(picked, QList<TaleListOrder>{TaleListOrder::titleDesc});
  }

  void pageCountReadsAsWords() {
    QCOMPARE(talePageCountText(0), QStringLiteral("0 pages"));
    QCOMPARE(talePageCountText(1), QStringLiteral("1 page"));
    QCOMPARE(talePageCountText(12), QStringLiteral("12 pages"));
  }

  void cardsWithAndWithoutActions() {
    QWidget screen;
    NorvaneStyle::apply(&screen, QStringLiteral("Norvane"));
    screen.resize(400, 360);
    auto *box = new QVBoxLayout(&screen);
    box->setContentsMargins(12, 12, 12, 12);
    box->setSpacing(12);
    int taps = 0;
    auto *reader = new TaleListCard(
        QStringLiteral("Pick our dinner"), 1, std::nullopt, [&] { ++taps; }, {}, bookIcon());
    auto *edit = new QToolButton;
    edit->setText(QStringLiteral("E"));
    auto *send = new QToolButton;
    send->setText(QStringLiteral("S"));
    auto *creator = new TaleListCard(
        QStringLiteral("The forest walk"), 7, pngOf(QColor(30, 120, 200), {96, 64}), [&] { taps += 10; },
        {edit, send}, bookIcon());
    box->addWidget(reader);
    box->addWidget(creator);
    box->addStretch();
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));

    QCOMPARE(reader->pageCountLabel()->text(), QStringLiteral("1 page"));
    QVERIFY(reader->pageCountLabel()->font().italic());
    QCOMPARE(reader->coverWidget()->size(), QSize(48, 48));
    // Without actions the count is centred across the whole row.
    const int rowCentre = reader->contentsRect().center().x();
    const QRect count = reader->pageCountLabel()->geometry();
    QVERIFY2(qAbs(count.center().x() - rowCentre) <= 2, qPrintable(QString::number(count.center().x())));
    QCOMPARE(reader->coverWidget()->x(), 16);
    // With actions: the buttons and the count sit at the end, count under the buttons.
    QCOMPARE(creator->pageCountLabel()->text(), QStringLiteral("7 pages"));
    QVERIFY(edit->geometry().right() > creator->width() / 2);
    QVERIFY(creator->pageCountLabel()->geometry().top() > edit->geometry().bottom());

    const NorvaneTheme theme = NorvaneTheme::forId(QStringLiteral("Norvane"));
    QTRY_VERIFY_WITH_TIMEOUT(!creator->coverPending(), 5000); // decoded off the UI thread
    const QImage shot = screen.grab().toImage();
    // The fallback cover: secondary colour; the cover image fills its square.
    const QPoint readerCover = reader->coverWidget()->mapTo(&screen, QPoint(4, 24));
    QCOMPARE(QColor(shot.pixel(readerCover)), theme.colorScheme.secondary);
    const QPoint creatorCover = creator->coverWidget()->mapTo(&screen, QPoint(24, 24));
    QCOMPARE(QColor(shot.pixel(creatorCover)), QColor(30, 120, 200));
    // The border is drawn in the primary colour.
    const QPoint border = reader->mapTo(&screen, QPoint(reader->width() / 2, 0));
    const QColor edge(shot.pixel(border)), primary = theme.colorScheme.primary;
    QVERIFY(qAbs(edge.red() - primary.red()) + qAbs(edge.green() - primary.green()) +
                qAbs(edge.blue() - primary.blue()) <
            16);
    saveShot(&screen, QStringLiteral("tale-cards"));

    QTest::mouseClick(reader, Qt::LeftButton, {}, QPoint(reader->width() / 2, 10));
    QCOMPARE(taps, 1);
    QTest::mouseClick(creator, Qt::LeftButton, {}, QPoint(30, 10));
    QCOMPARE(taps, 11);
  }

  // A cover is cropped to its centre square; an unreadable one shows the fallback; a cover
  // already decoded shows at once on a card built again.
  void coversAreCroppedCachedOrFallBack_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QColor>("centre");
    QTest::addColumn<bool>("shownAtOnceAgain");
    const NorvaneTheme theme = NorvaneTheme::forId(QStringLiteral("Norvane"));
    const auto striped = [](QSize size, bool wide) {
      // Red at both ends, green in the middle third.
      QImage image(size, QImage::Format_RGB32);
      image.fill(Qt::red);
      QPainter p(&image);
      if (wide)
        p.fillRect(QRect(size.width() / 3, 0, size.width() / 3, size.height()), Qt::green);
      else
        p.fillRect(QRect(0, size.height() / 3, size.width(), size.height() / 3), Qt::green);
      p.end();
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "PNG");
      return bytes;
    };
    QTest::newRow("wide") << striped({900, 300}, true) << QColor(Qt::green) << true;
    QTest::newRow("tall") << striped({30, 90}, false) << QColor(Qt::green) << true;
    QTest::newRow("unreadable") << QByteArray("not a picture") << theme.colorScheme.secondary << false;
  }
  void coversAreCroppedCachedOrFallBack() {
    QFETCH(QByteArray, bytes);
    QFETCH(QColor, centre);
    QFETCH(bool, shownAtOnceAgain);
    QWidget screen;
    NorvaneStyle::apply(&screen, QStringLiteral("Norvane"));
    screen.resize(360, 240);
    auto *box = new QVBoxLayout(&screen);
    auto *card = new TaleListCard(QStringLiteral("Cover"), 2, bytes, {}, {}, QIcon());
    box->addWidget(card);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QTRY_VERIFY_WITH_TIMEOUT(!card->coverPending(), 5000);
    const QImage shot = screen.grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    // Edges of the square: the middle third of the picture covers all of it.
    for (const QPoint at : {QPoint(24, 24), QPoint(4, 24), QPoint(44, 24), QPoint(24, 4), QPoint(24, 44)}) {
      const QColor got(shot.pixel(card->coverWidget()->mapTo(&screen, at) * dpr));
      QVERIFY2(qAbs(got.red() - centre.red()) + qAbs(got.green() - centre.green()) +
                       qAbs(got.blue() - centre.blue()) <
                   24,
               qPrintable(got.name()));
    }
    TaleListCard again(QStringLiteral("Cover"), 2, bytes, {}, {}, QIcon());
    QCOMPARE(again.coverPending(), !shownAtOnceAgain);
    QTRY_VERIFY_WITH_TIMEOUT(!again.coverPending(), 5000);
  }

  // A long list is built a batch per event-loop turn: a screenful first, then the rest in
  // order; a new start drops what was left of the last one.
  void longListsAreBuiltInTurns() {
    TurnBatches batches;
    QList<int> built;
    int batchEnds = 0;
    QSignalSpy finished(&batches, &TurnBatches::finished);
    const auto slowBuild = [&](int i) {
      QElapsedTimer t;
      t.start();
      while (t.nsecsElapsed() < 200'000) {
      } // an item that takes a fifth of a millisecond
      built << i;
    };
    batches.start(400, slowBuild, [&] { ++batchEnds; });
    QVERIFY(built.size() >= 20);
    QVERIFY(built.size() < 400);
    QVERIFY(batches.running());
    QTRY_VERIFY_WITH_TIMEOUT(!batches.running(), 10000);
    QCOMPARE(finished.size(), 1);
    QVERIFY(batchEnds > 1);
    QList<int> expected(400);
    std::iota(expected.begin(), expected.end(), 0);
    QCOMPARE(built, expected);

    built.clear();
    batches.start(400, slowBuild);
    const qsizetype first = built.size();
    batches.start(3, [&](int i) { built << 1000 + i; });
    QVERIFY(!batches.running());
    QCOMPARE(built.size(), first + 3);
    QCOMPARE(built.last(), 1002);
    for (int i = 0; i < 20; ++i) // nothing of the dropped run comes later
      QCoreApplication::processEvents();
    QCOMPARE(built.size(), first + 3);
    QCOMPARE(finished.size(), 2);
  }

  // Between two batches the event loop turns: a timer due meanwhile (standing for input
  // and drawing) runs before the next batch, however quickly the batches follow.
  void otherWorkRunsBetweenBatches() {
    TurnBatches batches;
    int ticks = 0;
    QTimer other;
    other.setInterval(0);
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start();
    QList<int> ticksAtBatchEnd;
    int built = 0;
    const int screenful = 7;
    const auto slowBuild = [&](int) {
      QElapsedTimer t;
      t.start();
      while (t.nsecsElapsed() < 200'000) {
      } // a fifth of a millisecond, so the rest takes several batches
      ++built;
    };
    batches.start(
        300, slowBuild, [&] { ticksAtBatchEnd << ticks; }, screenful);
    QCOMPARE(built, screenful);
    QTRY_VERIFY_WITH_TIMEOUT(!batches.running(), 10000);
    QVERIFY(ticksAtBatchEnd.size() > 3);
    for (qsizetype i = 1; i < ticksAtBatchEnd.size(); ++i)
      QVERIFY2(ticksAtBatchEnd[i] > ticksAtBatchEnd[i - 1], qPrintable(QStringLiteral("batch %1").arg(i)));
  }

  void cardsStandOutOnEveryLook_data() {
    QTest::addColumn<QString>("themeId");
    for (const TaleThemeDef &def : allTaleThemes())
      QTest::newRow(qPrintable(def.id)) << def.id;
  }
  void cardsStandOutOnEveryLook() {
    QFETCH(QString, themeId);
    QWidget screen;
    NorvaneStyle::apply(&screen, themeId);
    screen.resize(360, 160);
    auto *box = new QVBoxLayout(&screen);
    box->setContentsMargins(12, 12, 12, 12);
    auto *card = new TaleListCard(QStringLiteral("Pick our dinner"), 3, std::nullopt, {}, {}, bookIcon());
    box->addWidget(card);
    box->addStretch();
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    const QImage shot = screen.grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    // Inside the card, right of its count, where nothing is drawn; and the ground beside it.
    const QPoint inside = card->mapTo(&screen, QPoint(card->width() - 12, card->height() / 2));
    const QColor fill(shot.pixel(inside * dpr)), ground(shot.pixel(QPoint(4, 4) * dpr));
    const int difference = qAbs(fill.red() - ground.red()) + qAbs(fill.green() - ground.green()) +
                           qAbs(fill.blue() - ground.blue());
    QVERIFY2(difference >= 24,
             qPrintable(QStringLiteral("card %1 on ground %2").arg(fill.name(), ground.name())));
  }

  void aHugeTitleOnACardShowsQuickly() {
    QWidget screen;
    NorvaneStyle::apply(&screen, QStringLiteral("Norvane"));
    screen.resize(400, 300);
    auto *box = new QVBoxLayout(&screen);
    const QString title(8 * 1024 * 1024, QLatin1Char('w'));
    QElapsedTimer timer;
    timer.start();
    auto *card = new TaleListCard(title, 1, std::nullopt, {}, {}, bookIcon());
    box->addWidget(card);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    screen.grab();
    const qint64 ms = timer.elapsed();
    qInfo("8 MiB title on a card: %lld ms", ms);
    QVERIFY2(ms < 2000, qPrintable(QStringLiteral("took %1 ms").arg(ms)));
    // The tale keeps its whole title; the card shows a part.
    QCOMPARE(card->title().size(), title.size());
    QVERIFY(card->findChild<QLabel *>(QStringLiteral("taleTitle"))->text().size() < 1000);
    QVERIFY(card->height() < 300);
  }

  void pictureLineBand() {
    QWidget screen;
    NorvaneStyle::apply(&screen, QStringLiteral("Norvane"));
    screen.resize(300, 600);
    auto *view = new PictureLineView(&screen);
    view->resize(300, 600);
    view->setLine(QStringLiteral("  The door creaks open and a cold wind blows through the hall.  "),
                  QSizeF(1600, 900), false);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    const QRectF band = PictureLineDrawing::band(view->line());
    // As wide as the fitted picture, ending on its lower edge; wrapped words make it taller
    // than one line.
    QCOMPARE(band.left(), 0.0);
    QCOMPARE(band.width(), 300.0);
    QCOMPARE(band.bottom(), 300 + 84.375);
    QVERIFY(band.height() > 2 * 16);
    saveShot(&screen, QStringLiteral("picture-line-bottom"));
    view->setLine(QStringLiteral("Top line"), std::nullopt, true);
    const QRectF top = PictureLineDrawing::band(view->line());
    QCOMPARE(top.top(), 0.0);
    QCOMPARE(top.width(), 300.0);
    const QImage shot = screen.grab().toImage();
    // The band veils the surface at half opacity; below it the surface is untouched.
    const QColor surface = NorvaneTheme::forId(QStringLiteral("Norvane")).colorScheme.surface;
    QCOMPARE(QColor(shot.pixel(2, int(top.bottom()) + 5)), surface);
    saveShot(&screen, QStringLiteral("picture-line-top"));
    view->setLine(QStringLiteral("   "), std::nullopt, false);
    QVERIFY(PictureLineDrawing::band(view->line()).isEmpty());
  }
};

QTEST_MAIN(TestTaleListCards)
#include "test_tale_list_cards.moc"
