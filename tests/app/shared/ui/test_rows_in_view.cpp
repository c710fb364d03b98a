// Lists that make widgets only for the rows near the view: which rows are made, and the row
// at the top of the view staying still while rows above it turn out taller than judged.

#include "shared/ui/rows_in_view.h"

#include <QScrollBar>
#include <QtTest>

namespace {

// A list of rows judged 100 tall; rows measured get their own height.
struct FakeList {
  explicit FakeList(int count) : heights(count, 100), made(count, false) { layOut(); }
  void layOut() {
    tops = QList<int>(heights.size(), 0);
    int y = 0;
    for (qsizetype i = 0; i < heights.size(); ++i) {
      tops[i] = y;
      y += heights[i];
    }
  }
  RowsInViewSteps steps(QScrollBar *bar, int screen) {
    RowsInViewSteps s;
    s.viewTop = [bar] { return bar->value(); };
    s.screen = [screen] { return screen; };
    s.room = [](int screen) { return screen; };
    s.kept = [this] { return kept; };
    s.wanted = wanted;
    s.isMade = [this](int i) { return bool(made[i]); };
    s.drop = [this](int i) { made[i] = false; };
    s.makeAndMeasure = [this](int i) {
      made[i] = true;
      const int height = measured.value(i, 100);
      const bool changed = heights[i] != height;
      heights[i] = height;
      return changed;
    };
    s.layOut = [this] { layOut(); };
    s.bar = [bar] { return bar; };
    return s;
  }
  QList<int> madeRows() const {
    QList<int> rows;
    for (qsizetype i = 0; i < made.size(); ++i)
      if (made[i])
        rows << int(i);
    return rows;
  }
  QList<int> heights;
  QList<int> tops;
  QList<bool> made;
  QHash<int, int> measured;
  QList<int> kept;
  int wanted = -1;
};

} // namespace

class TestRowsInView : public QObject {
  Q_OBJECT
private slots:
  void rowAtY_data() {
    QTest::addColumn<QList<int>>("tops");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("row");
    const QList<int> tops{0, 100, 250};
    QTest::newRow("no rows") << QList<int>() << 10 << -1;
    QTest::newRow("above all") << tops << -40 << 0;
    QTest::newRow("on a top") << tops << 100 << 1;
    QTest::newRow("inside a row") << tops << 249 << 1;
    QTest::newRow("below all") << tops << 5000 << 2;
  }
  void rowAtY() {
    QFETCH(QList<int>, tops);
    QFETCH(int, y);
    QFETCH(int, row);
    QCOMPARE(::rowAtY(tops, y), row);
  }

  // Rows above the view's top measured taller push the top row down: the scroll bar follows
  // it so it is seen where it was; at the very top of the list nothing is shifted.
  void topRowStaysStill_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("settledAt");
    QTest::addColumn<QList<int>>("madeRows");
    QTest::newRow("scrolled down") << 1000 << 1150 << QList<int>{8, 9, 10, 11, 12, 13, 14, 15, 16, 30, 40};
    QTest::newRow("at the top") << 0 << 0 << QList<int>{0, 1, 2, 3, 4, 5, 30, 40};
  }
  void topRowStaysStill() {
    QFETCH(int, start);
    QFETCH(int, settledAt);
    QFETCH(QList<int>, madeRows);
    FakeList list(50);
    for (const int row : {0, 1, 7, 8, 9})
      list.measured.insert(row, 150);
    list.made[30] = true; // focused, far below: kept
    list.made[20] = true; // out of range and not kept: dropped
    list.kept = {30};
    list.wanted = 40; // made although out of range
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 10000);
    bar.setValue(start);
    const int anchor = ::rowAtY(list.tops, start);
    const int seenAt = list.tops[anchor] - start;

    const RowsSettled settled = settleRowsInView(list.tops, list.steps(&bar, 300));

    QVERIFY(settled.madeOrDropped);
    QVERIFY(settled.moved);
    QCOMPARE(bar.value(), settledAt);
    QCOMPARE(list.tops[anchor] - bar.value(), seenAt);
    QCOMPARE(list.madeRows(), madeRows);
  }
};

QTEST_MAIN(TestRowsInView)
#include "test_rows_in_view.moc"
