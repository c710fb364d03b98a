// The tale lists' order and where the picture line's band goes.

#include "features/tale/picture_line.h"
#include "features/tale/tale_list_order.h"
#include "shared/platform/preferences.h"

#include <QCoroTask>
#include <QtTest>

namespace {
// Builds a saved tale whose modified time is secs seconds after the epoch in UTC, so times compare
// as plain numbers.
SavedTale saved(const QString &id, const QString &title, qint64 secs) {
  SavedTale s;
  s.tale.id = id;
  s.tale.title = title;
  s.modified = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
  return s;
}
QStringList ids(const QList<SavedTale> &tales) {
  QStringList out;
  for (const SavedTale &t : tales)
    out << t.tale.id;
  return out;
}
} // namespace

class TestTaleListOrder : public QObject {
  Q_OBJECT
private Q_SLOTS:
  // Each test starts with empty in-memory preferences, so a missing stored name is really missing.
  void init() { Preferences::install(std::make_shared<MemoryPreferences>()); }
  void cleanup() { Preferences::install(nullptr); }

  void storedNames_data() {
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<TaleListOrder>("order");
    // Only the exact stored names map to their order; a missing value, another letter case, menu
    // text, padding or an unknown word all give newest.
    QTest::newRow("missing") << std::optional<QString>() << TaleListOrder::newest;
    QTest::newRow("newest") << std::optional<QString>("newest") << TaleListOrder::newest;
    QTest::newRow("oldest") << std::optional<QString>("oldest") << TaleListOrder::oldest;
    QTest::newRow("title") << std::optional<QString>("title") << TaleListOrder::title;
    QTest::newRow("titleDesc") << std::optional<QString>("titleDesc") << TaleListOrder::titleDesc;
    QTest::newRow("case differs") << std::optional<QString>("Oldest") << TaleListOrder::newest;
    QTest::newRow("menu text") << std::optional<QString>("A to Z") << TaleListOrder::newest;
    QTest::newRow("unknown") << std::optional<QString>("random") << TaleListOrder::newest;
    QTest::newRow("padded") << std::optional<QString>(" title") << TaleListOrder::newest;
  }
  void storedNames() {
    QFETCH(std::optional<QString>, stored);
    QFETCH(TaleListOrder, order);
    QCOMPARE(TaleListSort::_parse(stored), order);
    // The same value is then stored and read through the asynchronous load, which must agree with
    // the direct parse.
    if (stored)
      Preferences::instance().setString(QStringLiteral("tale_list_order"), *stored);
    QCOMPARE(QCoro::waitFor(TaleListSort::load()), order);
  }

  void saveWritesTheName() {
    // Saving each order stores its name, and loading gives the same order back.
    for (TaleListOrder order : kTaleListOrders) {
      QCoro::waitFor(TaleListSort::save(order));
      QCOMPARE(Preferences::instance().getString(QStringLiteral("tale_list_order")),
               taleListOrderName(order));
      QCOMPARE(QCoro::waitFor(TaleListSort::load()), order);
    }
    QCOMPARE(taleListOrderName(TaleListOrder::titleDesc), QStringLiteral("titleDesc"));
    QCOMPARE(taleListOrderMenuText(TaleListOrder::title), QStringLiteral("A to Z"));
    QCOMPARE(taleListOrderMenuText(TaleListOrder::titleDesc), QStringLiteral("Z to A"));
  }

  void sorting_data() {
    QTest::addColumn<TaleListOrder>("order");
    QTest::addColumn<QStringList>("expected");
    // a: "apple" t=100, b: "Apple" t=200, c: "banana" t=200, d: "Zed" t=50, e: "ápple" t=300
    QTest::newRow("newest") << TaleListOrder::newest << QStringList{"e", "b", "c", "a", "d"};
    // Newest gives e at 300, then b and c at 200, a, d; b and c tie and follow title key, "Apple"
    // before "banana", and oldest reverses the times but keeps that tie order.
    QTest::newRow("oldest") << TaleListOrder::oldest << QStringList{"d", "a", "b", "c", "e"};
    // By character code: "apple" < "banana" < "zed" < "ápple".
    QTest::newRow("title") << TaleListOrder::title << QStringList{"a", "b", "c", "d", "e"};
    // Title keys ignore case, so a and b tie and stay in id order even when titles are reversed.
    QTest::newRow("titleDesc") << TaleListOrder::titleDesc << QStringList{"e", "d", "c", "a", "b"};
  }
  void sorting() {
    QFETCH(TaleListOrder, order);
    QFETCH(QStringList, expected);
    // The input is in none of the expected orders, and apply must leave it unchanged.
    const QList<SavedTale> tales = {saved("c", "banana", 200), saved("b", "Apple", 200),
                                    saved("d", "Zed", 50), saved("e", QString::fromUtf8("\xc3\xa1pple"), 300),
                                    saved("a", "apple", 100)};
    const QStringList before = ids(tales);
    QCOMPARE(ids(TaleListSort::apply(tales, order)), expected);
    QCOMPARE(ids(tales), before);
  }

  void equalTitlesFallBackToIdsAscending() {
    const QList<SavedTale> tales = {saved("z2", "apple", 1), saved("a1", "Apple", 2),
                                    saved("m5", "APPLE", 3)};
    QCOMPARE(ids(TaleListSort::apply(tales, TaleListOrder::title)), QStringList({"a1", "m5", "z2"}));
    // Equal title keys fall back to ascending ids under the descending title order as well.
    QCOMPARE(ids(TaleListSort::apply(tales, TaleListOrder::titleDesc)), QStringList({"a1", "m5", "z2"}));
    // Equal times order by title key under both time orders.
    const QList<SavedTale> sameTime = {saved("1", "pear", 7), saved("2", "Fig", 7)};
    // Equal times fall back to ascending title key under both time orders: "Fig" comes before
    // "pear".
    QCOMPARE(ids(TaleListSort::apply(sameTime, TaleListOrder::newest)), QStringList({"2", "1"}));
    QCOMPARE(ids(TaleListSort::apply(sameTime, TaleListOrder::oldest)), QStringList({"2", "1"}));
    QVERIFY(TaleListSort::apply({}, TaleListOrder::title).isEmpty());
  }

  void pictureRect_data() {
    QTest::addColumn<QSizeF>("stage");
    QTest::addColumn<std::optional<QSizeF>>("media");
    QTest::addColumn<QRectF>("rect");
    // The media is fitted inside the stage with its aspect ratio kept and is centered; with no
    // size or a zero side the whole stage is used. 1600x900 on 400x800 scales by 0.25 to 400x225
    // at y (800 - 225) / 2 = 287.5.
    QTest::newRow("unknown size") << QSizeF(400, 800) << std::optional<QSizeF>() << QRectF(0, 0, 400, 800);
    QTest::newRow("zero media") << QSizeF(400, 800) << std::optional<QSizeF>(QSizeF(0, 10))
                                << QRectF(0, 0, 400, 800);
    QTest::newRow("wide on tall") << QSizeF(400, 800) << std::optional<QSizeF>(QSizeF(1600, 900))
                                  << QRectF(0, 287.5, 400, 225);
    // 300x600 on 800x400 scales by 400/600 to 200x400 at x (800 - 200) / 2 = 300, and small media
    // is scaled up: 20x10 on 400x400 by 20 to 400x200 at y 100.
    QTest::newRow("tall on wide") << QSizeF(800, 400) << std::optional<QSizeF>(QSizeF(300, 600))
                                  << QRectF(300, 0, 200, 400);
    QTest::newRow("small scaled up") << QSizeF(400, 400) << std::optional<QSizeF>(QSizeF(20, 10))
                                     << QRectF(0, 100, 400, 200);
  }
  void pictureRect() {
    QFETCH(QSizeF, stage);
    QFETCH(std::optional<QSizeF>, media);
    QFETCH(QRectF, rect);
    QCOMPARE(PictureLine::_pictureRect(stage, media), rect);
  }

  void bandSitsOnThePicturesEdge() {
    // The picture rect is (0, 287.5, 400, 225), so a band 40 high on its lower edge starts at
    // 287.5 + 225 - 40 = 472.5; with atTop it starts at the picture's top, 287.5.
    PictureLine line{QStringLiteral("Hello"), QSizeF(400, 800), QSizeF(1600, 900), false};
    QVERIFY(line.draws());
    // A wide picture on a tall stage: as wide as the stage, on the picture's lower edge,
    // well above the stage's bottom.
    QCOMPARE(line.bandRect(40), QRectF(0, 472.5, 400, 40));
    line.atTop = true;
    QCOMPARE(line.bandRect(40), QRectF(0, 287.5, 400, 40));
    // No band is drawn for text of only spaces, or for a stage with zero width or height.
    QVERIFY(!PictureLine({QStringLiteral("   "), QSizeF(400, 800), std::nullopt, false}).draws());
    QVERIFY(!PictureLine({QStringLiteral("x"), QSizeF(0, 800), std::nullopt, false}).draws());
    QVERIFY(!PictureLine({QStringLiteral("x"), QSizeF(400, 0), std::nullopt, false}).draws());
  }
};

QTEST_GUILESS_MAIN(TestTaleListOrder)
#include "test_tale_list_order.moc"
