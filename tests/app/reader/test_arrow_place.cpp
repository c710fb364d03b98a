/*
 * Checks the layout helpers for the stage's choice column and its arrow. spreadChoiceTops spaces
 * 48-tall buttons with equal gaps when count * 56 - 8 fits the height, and otherwise stacks them
 * 56 apart from 0. arrowCenterY and arrowHasClearGap place a 40-tall arrow in a gap between
 * buttons. The table rows hold worked numbers, and a final sweep checks that the arrow never
 * overlaps a button whenever a clear gap is reported.
 */
#include "features/reader/arrow_place.h"

#include <QTest>

using Tops = QList<double>;
Q_DECLARE_METATYPE(Tops)

class TestArrowPlace : public QObject {
  Q_OBJECT

  static bool near(const Tops &a, const Tops &b) {
    if (a.size() != b.size())
      return false;
    for (int i = 0; i < a.size(); ++i)
      if (std::abs(a[i] - b[i]) > 0.01)
        return false;
    return true;
  }

private slots:
  void spreadTops_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("height");
    QTest::addColumn<Tops>("tops");
    // Two 48-tall buttons leave 104 of the 200, split into three equal gaps of 34.667: above,
    // between and below.
    QTest::newRow("two spread evenly") << 2 << 200.0 << Tops{34.667, 117.333};
    QTest::newRow("five in 400, gaps of 160/6")
        << 5 << 400.0 << Tops{26.667, 101.333, 176.0, 250.667, 325.333};
    // Three buttons need 3 * 56 - 8 = 160, which is more than 100, so they stack from 0 in steps
    // of 56.
    QTest::newRow("too tall: a scrolling column") << 3 << 100.0 << Tops{0, 56, 112};
    QTest::newRow("five in 250 scroll (272 > 250)") << 5 << 250.0 << Tops{0, 56, 112, 168, 224};
    // 2 * 56 - 8 = 104 equals the height, and an exact fit still spreads: the 8 left over gives
    // three gaps of 2.667.
    QTest::newRow("exactly fits spreads") << 2 << 104.0 << Tops{2.667, 53.333};
    QTest::newRow("no buttons") << 0 << 200.0 << Tops{};
    QTest::newRow("no height") << 2 << 0.0 << Tops{};
    QTest::newRow("negative height") << 2 << -5.0 << Tops{};
  }
  void spreadTops() {
    QFETCH(int, count);
    QFETCH(double, height);
    QFETCH(Tops, tops);
    const Tops got = spreadChoiceTops(count, height);
    QVERIFY2(near(got, tops), qPrintable(QStringLiteral("%1 tops").arg(got.size())));
  }

  void arrowCentre_data() {
    QTest::addColumn<Tops>("tops");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("centre");
    QTest::addColumn<bool>("clear");
    QTest::newRow("no tops: the middle") << Tops{} << 300.0 << 150.0 << true;
    QTest::newRow("middle clear of the buttons") << Tops{0, 250} << 300.0 << 150.0 << true;
    // A button just touching the arrow's reach counts as covered only when it overlaps.
    QTest::newRow("button ends where the arrow starts") << Tops{82} << 300.0 << 150.0 << true;
    // A button at 82.5 to 130.5 overlaps the arrow's span around the middle (130 to 170), so the
    // centre moves to the middle of the gap below: (130.5 + 300) / 2 = 215.25.
    QTest::newRow("button half a pixel into the arrow") << Tops{82.5} << 300.0 << 215.25 << true;
    // The gaps 0–76 and 124–200 have centres 38 and 162, both 62 away from the middle at 100; the
    // upper one wins.
    QTest::newRow("equal gaps: the upper one") << Tops{76} << 200.0 << 38.0 << true;
    // The gap 0–10 is too small. The gap 58–150 (centre 104) lies 96 from the middle at 200, while
    // 198–400 (centre 299) lies 99 away.
    QTest::newRow("nearest gap to the middle") << Tops{10, 150} << 400.0 << 104.0 << true;
    QTest::newRow("no 40 gap: below the nearer end, kept inside") << Tops{0, 50} << 100.0 << 80.0 << false;
    QTest::newRow("no 40 gap, tie: above, kept inside") << Tops{0, 48} << 96.0 << 20.0 << false;
    QTest::newRow("unsorted tops") << Tops{150, 10} << 400.0 << 104.0 << true;
    QTest::newRow("no height") << Tops{0} << 0.0 << 0.0 << true;
  }
  void arrowCentre() {
    QFETCH(Tops, tops);
    QFETCH(double, height);
    QFETCH(double, centre);
    QFETCH(bool, clear);
    // The centres are compared in hundredths after rounding, so 215.25 has to come out exactly to
    // two places.
    QCOMPARE(qRound(arrowCenterY(tops, height) * 100), qRound(centre * 100));
    QCOMPARE(arrowHasClearGap(tops, height), clear);
  }

  // The arrow never covers a button whenever a clear place exists, for every column the
  // stage spreads.
  void spreadColumnsLeaveRoomWhenTheyCan() {
    for (int count = 1; count <= 5; ++count) {
      // Heights step by 37 from 100 up to 1000, which mixes spread columns and scrolling columns.
      for (double h = 100; h <= 1000; h += 37) {
        const Tops tops = spreadChoiceTops(count, h);
        const double y = arrowCenterY(tops, h);
        QVERIFY(y >= 0 && y <= h);
        if (arrowHasClearGap(tops, h))
          for (double t : tops)
            QVERIFY2(!(y + 20 > t && y - 20 < t + 48),
                     qPrintable(QStringLiteral("%1 in %2").arg(count).arg(h)));
      }
    }
  }
};

QTEST_GUILESS_MAIN(TestArrowPlace)
#include "test_arrow_place.moc"
