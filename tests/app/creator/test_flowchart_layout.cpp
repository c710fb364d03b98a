#include "features/creator/flowchart/flow_marks.h"
#include "features/creator/flowchart/tale_flowchart.h"

#include "app/creator/test_flowchart_tales.h"
#include "support/fake_text_measurer.h"

#include <QTest>

#include <map>

using namespace flowtales;
using namespace taleflow;

namespace {

const FakeTextMeasurer measurer;

NorvaneTextStyle boxStyle() {
  return NorvaneTheme::_textTheme().bodyMedium; // 14 px, 20 px lines: 7 px a character
}

NorvaneTextStyle labelStyle() {
  NorvaneTextStyle s = boxStyle();
  s.size = 11; // 5.5 px a character
  return s;
}

TaleFlowLayout lay(const Tale &tale, bool vertical) {
  return layoutTaleFlow(tale, labelStyle(), boxStyle(), 1.0, vertical, measurer);
}

// The ranks as drawn: "1|2,3" has page 1 in the first rank and pages 2 and 3 in the second.
QString ranksOf(const TaleFlowLayout &layout, bool vertical) {
  std::map<double, std::map<double, int>> ranks;
  for (const TaleFlowNode &n : layout.nodes)
    ranks[vertical ? n.rect.top() : n.rect.left()][vertical ? n.rect.left() : n.rect.top()] = n.number;
  QStringList out;
  for (const auto &[at, members] : ranks) {
    QStringList numbers;
    for (const auto &[pos, number] : members)
      numbers << QString::number(number);
    out << numbers.join(QLatin1Char(','));
  }
  return out.join(QLatin1Char('|'));
}

QRectF box(const TaleFlowLayout &layout, int number) {
  return layout.nodes[number - 1].rect;
}

const TaleFlowEdge *edge(const TaleFlowLayout &layout, int from, int to) {
  for (const TaleFlowEdge &e : layout.edges)
    if (e.fromNumber == from && e.toNumber == to)
      return &e;
  return nullptr;
}

double maxOf(const QList<QPointF> &points, bool x) {
  double m = -1e9;
  for (const QPointF &p : points)
    m = std::max(m, x ? p.x() : p.y());
  return m;
}

bool near(QPointF a, QPointF b) {
  return distance(a, b) < 1e-6;
}

// A first page that only loops on itself, so every later page stands in one long last rank
// (a row when vertical, a column otherwise); each entry of `links` is one of those pages.
QStringList longRank(int pages, const std::map<int, QString> &links) {
  QStringList out{"c:1=Stay,1=Wait"};
  for (int i = 2; i <= pages; ++i)
    out << (links.count(i) ? links.at(i) : QString());
  return out;
}

// Where the route reaches furthest across the ranks: right when vertical, else down.
double reach(const TaleFlowEdge &e, bool vertical) {
  return maxOf(e.points, vertical);
}

// The segment passes through a box other than the two it joins.
QString throughBox(const TaleFlowLayout &layout, const TaleFlowEdge &e) {
  for (qsizetype i = 0; i + 1 < e.points.size(); ++i)
    for (const TaleFlowNode &n : layout.nodes)
      if (n.number != e.fromNumber && n.number != e.toNumber &&
          segmentHitsRect(e.points[i], e.points[i + 1], n.rect))
        return QStringLiteral("%1 -> %2 runs through %3").arg(e.fromNumber).arg(e.toNumber).arg(n.number);
  return {};
}

// Every pair compared, the way the crossings were first defined.
QList<QList<FlowHit>> allPairHits(const QList<Route> &routes) {
  QList<QList<FlowHit>> hits(routes.size());
  for (qsizetype i = 0; i < routes.size(); ++i)
    for (qsizetype j = i + 1; j < routes.size(); ++j)
      for (qsizetype s = 0; s + 1 < routes[i].size(); ++s)
        for (qsizetype k = 0; k + 1 < routes[j].size(); ++k)
          if (const auto c = segmentCross(routes[i][s], routes[i][s + 1], routes[j][k], routes[j][k + 1]))
            hits[j].append(FlowHit{int(k), c->second});
  for (QList<FlowHit> &h : hits)
    std::stable_sort(h.begin(), h.end(), [](const FlowHit &x, const FlowHit &y) {
      return x.segment != y.segment ? x.segment < y.segment : x.t < y.t;
    });
  return hits;
}

} // namespace

class TestFlowchartLayout : public QObject {
  Q_OBJECT
private slots:
  void emptyAndSinglePage() {
    QCOMPARE(lay(Tale{}, true), TaleFlowLayout{});
    for (const bool vertical : {true, false}) {
      const TaleFlowLayout one = lay(taleOf({QString()}), vertical);
      QCOMPARE(one.nodes.size(), 1);
      QCOMPARE(one.nodes[0].rect, QRectF(24, 24, 156, 76));
      QVERIFY(one.nodes[0].isEnd);
      QCOMPARE(one.nodes[0].text, QStringLiteral("words 1"));
      QVERIFY(one.edges.isEmpty());
      QCOMPARE(one.size, QSizeF(204, 124));
    }
  }

  // Title wrapped at 140 without a line limit, words at size 12 cut to two lines.
  void boxHeights_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("words");
    QTest::addColumn<double>("height");
    QTest::newRow("short: least height") << QString() << QStringLiteral("words") << 76.0;
    QTest::newRow("no words") << QString() << QString() << 76.0;
    // "Page 1 — The great hall of the mountain king · Ends" wraps to three lines of 20.
    QTest::newRow("long title, long words")
        << QStringLiteral("  The great hall of the mountain king ") << QString(100, QLatin1Char('x'))
        << 8 + 60 + 4 + 2 * 12 * 20.0 / 14 + 8;
    // Five lines of title.
    QTest::newRow("longer title, blank words")
        << QStringLiteral("abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi")
        << QStringLiteral("   ") << 8 + 100 + 8.0;
  }
  void boxHeights() {
    QFETCH(QString, label);
    QFETCH(QString, words);
    QFETCH(double, height);
    Tale tale = taleOf({QString()});
    tale.scenes[0].text = words;
    if (!label.isEmpty())
      tale.scenes[0].label = label;
    const TaleFlowLayout layout = lay(tale, true);
    QCOMPARE(layout.nodes[0].rect.height(), std::max(height, 76.0));
    QCOMPARE(layout.nodes[0].label, label.trimmed());
    QCOMPARE(layout.nodes[0].text, words.trimmed());
  }

  void ranks_data() {
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("ranks");
    QTest::newRow("chain") << QStringList{"", "", ""} << "1|2|3";
    QTest::newRow("choice page") << QStringList{"c:2,3", "", ""} << "1|2,3";
    QTest::newRow("rank members in page order") << QStringList{"c:3,2", "", ""} << "1|2,3";
    QTest::newRow("unreachable pages share a last rank")
        << QStringList{"c:4,5", "", "", "", ""} << "1|4,5|2,3";
    QTest::newRow("back-to leaves the rest unreachable") << QStringList{"", "b:1=Back", ""} << "1|2|3";
    QTest::newRow("self loop") << QStringList{"c:1,2", ""} << "1|2";
    QTest::newRow("breadth first") << QStringList{"c:2,4", "c:3,5", "", "", ""} << "1|2,4|3,5";
  }
  void ranks() {
    QFETCH(QStringList, links);
    QFETCH(QString, ranks);
    for (const bool vertical : {true, false})
      QCOMPARE(ranksOf(lay(taleOf(links), vertical), vertical), ranks);
  }

  void rankPlacement() {
    const TaleFlowLayout v = lay(taleOf({"", "", ""}), true);
    QCOMPARE(box(v, 2).top(), 24 + 76 + 72.0);
    QCOMPARE(box(v, 3).top(), 24 + 2 * (76 + 72.0));
    QCOMPARE(edge(v, 1, 2)->points, (QList<QPointF>{{102, 100}, {102, 172}}));
    QVERIFY(!edge(v, 1, 2)->label && !edge(v, 1, 2)->labelAt && !edge(v, 1, 2)->isBack);
    const TaleFlowLayout h = lay(taleOf({"", "", ""}), false);
    QCOMPARE(box(h, 2).left(), 24 + 156 + 72.0);
    QCOMPARE(edge(h, 1, 2)->points, (QList<QPointF>{{180, 62}, {252, 62}}));

    // Vertical: a rank is as tall as its tallest box and its boxes share their top edge.
    // Horizontal: every rank is 156 wide and boxes stack with the spacing between them.
    Tale tall = taleOf({"c:2,3", "c:4,3", "", ""});
    tall.scenes[1].label = QStringLiteral("The great hall of the mountain king");
    const TaleFlowLayout tv = lay(tall, true);
    QCOMPARE(box(tv, 2).top(), box(tv, 3).top());
    QVERIFY(box(tv, 2).height() > 90);
    QCOMPARE(box(tv, 4).top(), box(tv, 2).bottom() + 72);
    const TaleFlowLayout th = lay(tall, false);
    QCOMPARE(box(th, 3).top(), box(th, 2).bottom() + 28);
    QCOMPARE(box(th, 4).left(), box(th, 2).left() + 156 + 72);
  }

  void backWaysTakeTheLane() {
    const Tale tale = taleOf({"", "", "b:1=Back"});
    const TaleFlowLayout v = lay(tale, true);
    const TaleFlowEdge *back = edge(v, 3, 1);
    QVERIFY(back && back->isBack);
    QCOMPARE(back->label, QStringLiteral("Back"));
    double right = 0, bottom = 0;
    for (const TaleFlowNode &n : v.nodes)
      right = std::max(right, n.rect.right());
    QCOMPARE(maxOf(back->points, true), right + 48);
    QVERIFY(near(back->points.first(), QPointF(box(v, 3).right(), box(v, 3).center().y())));
    QVERIFY(near(back->points.last(), QPointF(box(v, 1).right(), box(v, 1).center().y())));
    QVERIFY(back->labelAt.has_value());

    const TaleFlowLayout h = lay(tale, false);
    for (const TaleFlowNode &n : h.nodes)
      bottom = std::max(bottom, n.rect.bottom());
    back = edge(h, 3, 1);
    QCOMPARE(maxOf(back->points, false), bottom + 48);
    QVERIFY(near(back->points.first(), QPointF(box(h, 3).center().x(), box(h, 3).bottom())));
    QVERIFY(near(back->points.last(), QPointF(box(h, 1).center().x(), box(h, 1).bottom())));
  }

  // A way that goes round keeps to the outer lane while it lies within reach; further off,
  // it takes the gap beyond the farther of its own two boxes (half the spacing of 28 out).
  void lanes_data() {
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("beyond"); // the box whose far side the lane keeps to; 0: the outer lane
    QTest::addColumn<double>("by");
    QTest::addColumn<bool>("back"); // to an earlier rank
    const QStringList wide{"c:2,3,4,5,6,7,8,9,10,11", "", "", "", "", "", "", "", "", "", "", "b:2=Back"};
    QTest::newRow("back way in a small tale")
        << QStringList{"", "", "b:1=Back"} << 3 << 1 << 0 << 48.0 << true;
    QTest::newRow("back way beside a wide rank") << wide << 12 << 2 << 2 << 14.0 << true;
    QTest::newRow("onward past neighbours in a long rank")
        << longRank(24, {{3, "c:6,4"}}) << 3 << 6 << 6 << 14.0 << false;
    QTest::newRow("back past neighbours in a long rank")
        << longRank(24, {{8, "c:5,9"}}) << 8 << 5 << 8 << 14.0 << false;
    QTest::newRow("near the end of a long rank the outer lane is in reach")
        << longRank(20, {{20, "c:17,19"}}) << 20 << 17 << 0 << 48.0 << false;
  }
  void lanes() {
    QFETCH(QStringList, links);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, beyond);
    QFETCH(double, by);
    QFETCH(bool, back);
    for (const bool vertical : {true, false}) {
      const TaleFlowLayout layout = lay(taleOf(links), vertical);
      const TaleFlowEdge *e = edge(layout, from, to);
      QVERIFY(e);
      QCOMPARE(e->isBack, back);
      QVERIFY2(throughBox(layout, *e).isEmpty(), qPrintable(throughBox(layout, *e)));
      QVERIFY(distPointToRect(e->points.first(), box(layout, from)) < 0.5);
      QVERIFY(distPointToRect(e->points.last(), box(layout, to)) < 0.5);
      double lane = 0;
      for (const TaleFlowNode &n : layout.nodes)
        lane = std::max(lane, vertical ? n.rect.right() : n.rect.bottom());
      if (beyond > 0)
        lane = vertical ? box(layout, beyond).right() : box(layout, beyond).bottom();
      QCOMPARE(reach(*e, vertical), lane + by);
    }
  }

  // A box standing in the nearest gap sends the lane on to the gap past it. The same drawing
  // laid on its side (ranks as columns, moved well to the right) gives the same lanes.
  void laneStepsPastABoxInTheGap() {
    for (const bool vertical : {true, false}) {
      const auto place = [&](double x, double y, double w, double h) {
        return vertical ? QRectF(x, y, w, h) : QRectF(y + 1000, x, h, w);
      };
      const QRectF source = place(24, 320, 156, 76), target = place(24, 24, 156, 76);
      QList<QRectF> boxes{target, source};
      for (int col = 2; col < 10; ++col)
        boxes.append(place(24 + col * 184, 172, 156, 76));
      QCOMPARE(laneFor(source, target, vertical, FlowObstacles(boxes)), 194.0);
      boxes.append(place(190, 172, 156, 76)); // right in the gap beside the two boxes
      QCOMPARE(laneFor(source, target, vertical, FlowObstacles(boxes)), 190 + 156 + 14.0);
      const Route route = around(source, target, vertical, FlowObstacles(boxes));
      QCOMPARE(maxOf(route, vertical), 360.0);
      // A wall across every gap of the middle rank, reaching past its last box: the lane
      // keeps just beyond the wall, short of the outer lane 48 beyond it.
      boxes.append(place(340, 160, 1560, 100));
      QCOMPARE(laneFor(source, target, vertical, FlowObstacles(boxes)), 1900 + 14.0);
    }
  }

  // On big generated tales no line runs through a box, every line joins its own two boxes,
  // and none strays far beyond them: the length of a line does not grow with the drawing.
  void linesStayNearTheirBoxes() {
    const QList<std::pair<QString, Tale>> tales{
        {"loops, most out of reach", loopTale(400, 5)},
        {"loops, all reached", loopTale(400, 3, true)},
        {"tree", treeTale(400)},
        {"ladder", ladderTale(200)},
    };
    for (const bool vertical : {true, false})
      for (const auto &[name, tale] : tales) {
        const TaleFlowLayout layout = lay(tale, vertical);
        int far = 0;
        for (const TaleFlowEdge &e : layout.edges) {
          const QString through = throughBox(layout, e);
          QVERIFY2(through.isEmpty(), qPrintable(name + QStringLiteral(": ") + through));
          QVERIFY(distPointToRect(e.points.first(), box(layout, e.fromNumber)) < 0.5);
          QVERIFY(distPointToRect(e.points.last(), box(layout, e.toNumber)) < 0.5);
          // Lanes lie within reach beyond the farther box; loops, hops and fillets add a little.
          const QRectF around =
              inflated(box(layout, e.fromNumber).united(box(layout, e.toNumber)), laneReach + 48 + 16);
          for (const QPointF &p : e.points)
            if (!contains(around, p)) {
              ++far;
              break;
            }
        }
        QVERIFY2(far == 0, qPrintable(QStringLiteral("%1: %2 lines stray far").arg(name).arg(far)));
      }
  }

  // A loop leaves its side 12 off the middle, reaches 28 out and comes back 12 the other way.
  void selfLoops() {
    const Tale tale = taleOf({"c:1=Again,2=On", ""});
    const TaleFlowLayout v = lay(tale, true);
    const TaleFlowEdge *loop = edge(v, 1, 1);
    QVERIFY(loop && loop->isBack);
    const QRectF b = box(v, 1);
    QVERIFY(near(loop->points.first(), QPointF(b.center().x() + 12, b.bottom())));
    QVERIFY(near(loop->points.last(), QPointF(b.center().x() - 12, b.bottom())));
    QVERIFY(maxOf(loop->points, false) <= b.bottom() + 28 && maxOf(loop->points, false) > b.bottom() + 20);

    const TaleFlowLayout h = lay(tale, false);
    const QRectF hb = box(h, 1);
    loop = edge(h, 1, 1);
    QVERIFY(near(loop->points.first(), QPointF(hb.right(), hb.center().y() - 12)));
    QVERIFY(near(loop->points.last(), QPointF(hb.right(), hb.center().y() + 12)));

    // A box in the way of the first side sends the loop to the next side.
    const QRectF own(0, 0, 156, 76), below(0, 90, 156, 76);
    const FlowObstacles obstacles({own, below});
    const Route r = selfLoop(own, true, obstacles);
    QVERIFY(near(r.first(), QPointF(156, 38 - 12)));
    QVERIFY(near(r.last(), QPointF(156, 38 + 12)));
    // Nowhere clear: the first side all the same.
    const FlowObstacles boxed({own, below, {0, -90, 156, 76}, {170, 0, 156, 76}, {-170, 0, 156, 76}});
    QVERIFY(near(selfLoop(own, true, boxed).first(), QPointF(78 + 12, 76)));
  }

  void sameRankWays() {
    // Neighbours: a straight line between the facing sides; the label widens the spacing.
    const TaleFlowLayout v = lay(taleOf({"c:2,3", "c:3=Across,4", "", ""}), true);
    const TaleFlowEdge *across = edge(v, 2, 3);
    QCOMPARE(across->points, (QList<QPointF>{{box(v, 2).right(), box(v, 2).center().y()},
                                             {box(v, 3).left(), box(v, 3).center().y()}}));
    QCOMPARE(box(v, 3).left() - box(v, 2).right(), 6 * 5.5 + 12 + 24);
    // A box between them: round the lane.
    const TaleFlowLayout w = lay(taleOf({"c:2,3,4", "c:4,5", "", "", ""}), true);
    double right = 0;
    for (const TaleFlowNode &n : w.nodes)
      right = std::max(right, n.rect.right());
    QCOMPARE(maxOf(edge(w, 2, 4)->points, true), right + 48);
    QVERIFY(!edge(w, 2, 4)->isBack);
  }

  void labelsWidenRankGaps() {
    // Horizontal: width + 36 between neighbouring ranks.
    const TaleFlowLayout h = lay(taleOf({"c:2=Go to the tower,3", "", ""}), false);
    QCOMPARE(box(h, 2).left() - box(h, 1).right(), 15 * 5.5 + 36);
    // Across two ranks: both gaps grow equally until the label fits.
    const Tale far = taleOf({"", "", "b:1=Back to the very start of it all"});
    const TaleFlowLayout h2 = lay(far, false);
    const double each = (32 * 5.5 + 36) / 2;
    QCOMPARE(box(h2, 2).left() - box(h2, 1).right(), each);
    QCOMPARE(box(h2, 3).left() - box(h2, 2).right(), each);
    // Vertical: a label's height always fits a gap of 72.
    const TaleFlowLayout v2 = lay(far, true);
    QCOMPARE(box(v2, 2).top() - box(v2, 1).bottom(), 72.0);
  }

  void hops() {
    const FlowObstacles none(QList<QRectF>{});
    // The later line hops, bulging left of a line that runs down; the earlier stays straight.
    const QList<Route> crossing{{{0, 50}, {100, 50}}, {{50, 0}, {50, 100}}};
    QList<Route> out = jumps(crossing, none);
    QCOMPARE(out[0], crossing[0]);
    QCOMPARE(out[1].size(), 9);
    QVERIFY(near(out[1][1], QPointF(50, 42)));
    QVERIFY(near(out[1][4], QPointF(42, 50)));
    QVERIFY(near(out[1][7], QPointF(50, 58)));
    // A box on that side turns the hop the other way.
    const FlowObstacles leftBox({QRectF(30, 45, 12, 10)});
    out = jumps(crossing, leftBox);
    QVERIFY(near(out[1][4], QPointF(58, 50)));
    // Lines on one course crossing at one place: one hop; a crossing further on gets its own.
    const QList<Route> bundle{
        {{0, 50}, {100, 50}}, {{0, 50}, {100, 50}}, {{30, 52}, {100, 52}}, {{50, 0}, {50, 100}}};
    QCOMPARE(jumps(bundle, none)[3].size(), 9);
    const QList<Route> apart{{{0, 30}, {100, 30}}, {{0, 60}, {100, 60}}, {{50, 0}, {50, 100}}};
    QCOMPARE(jumps(apart, none)[2].size(), 16);
    // Under a box inflated by 6: no hop.
    QCOMPARE(jumps(crossing, FlowObstacles({QRectF(52, 40, 20, 20)}))[1], crossing[1]);
  }

  void noHop_data() {
    QTest::addColumn<QPointF>("a1");
    QTest::addColumn<QPointF>("a2");
    QTest::addColumn<QPointF>("b1");
    QTest::addColumn<QPointF>("b2");
    QTest::newRow("near the start of the later line")
        << QPointF(0, 8) << QPointF(100, 8) << QPointF(50, 0) << QPointF(50, 100);
    QTest::newRow("near the end of the earlier line")
        << QPointF(0, 50) << QPointF(100, 50) << QPointF(92, 0) << QPointF(92, 100);
    QTest::newRow("parallel") << QPointF(0, 0) << QPointF(100, 0) << QPointF(0, 1) << QPointF(100, 1);
    QTest::newRow("together") << QPointF(0, 0) << QPointF(100, 0) << QPointF(20, 0) << QPointF(80, 0);
    QTest::newRow("apart") << QPointF(0, 0) << QPointF(10, 0) << QPointF(50, -5) << QPointF(50, 5);
  }
  void noHop() {
    QFETCH(QPointF, a1);
    QFETCH(QPointF, a2);
    QFETCH(QPointF, b1);
    QFETCH(QPointF, b2);
    const QList<Route> routes{{a1, a2}, {b1, b2}};
    QCOMPARE(jumps(routes, FlowObstacles(QList<QRectF>{})), routes);
  }

  // The grid finds exactly the crossings that comparing every pair finds.
  void crossingsMatchAllPairs() {
    int found = 0;
    for (const bool vertical : {true, false})
      for (const Tale &tale :
           {loopTale(150, 3), loopTale(90, 11), loopTale(150, 3, true), treeTale(120), ladderTale(60),
            taleOf(longRank(40, {{3, "c:9,4"}, {12, "c:5,13"}, {20, "c:27,21"}}))}) {
        QList<Route> routes;
        for (const TaleFlowEdge &e : lay(tale, vertical).edges)
          routes.append(e.points);
        const QList<QList<FlowHit>> expected = allPairHits(routes);
        QCOMPARE(crossingHits(routes), expected);
        for (const auto &h : expected)
          found += int(h.size());
      }
    QVERIFY(found > 0);
    // Random lines of every length and direction, many crossing.
    QRandomGenerator rng(5);
    QList<Route> random;
    for (int r = 0; r < 120; ++r) {
      Route route;
      const int points = 2 + int(rng.bounded(5));
      for (int p = 0; p < points; ++p)
        route.append(QPointF(rng.bounded(2000.0) - 300, rng.bounded(1500.0) - 200));
      random.append(route);
    }
    const auto expected = allPairHits(random);
    QCOMPARE(crossingHits(random), expected);
    QVERIFY(std::any_of(expected.begin(), expected.end(), [](const auto &h) { return h.size() > 3; }));
    // Lines along a few shared rows and columns, many lying over one another, some of them
    // meeting at their ends, with slanting lines among them.
    QList<Route> lattice;
    for (int r = 0; r < 300; ++r) {
      Route route{QPointF(40.0 * rng.bounded(60), 40.0 * rng.bounded(8))};
      for (int p = 0; p < 3; ++p) {
        const QPointF last = route.last();
        const double step = 40.0 * (1 + rng.bounded(20)) * (rng.bounded(2) ? 1 : -1);
        if (r % 7 == 0)
          route.append(last + QPointF(step, step / 2));
        else
          route.append(p % 2 == 0 ? last + QPointF(step, 0) : last + QPointF(0, step / 4));
      }
      lattice.append(route);
    }
    const auto latticeHits = allPairHits(lattice);
    QCOMPARE(crossingHits(lattice), latticeHits);
    QVERIFY(std::any_of(latticeHits.begin(), latticeHits.end(), [](const auto &h) { return h.size() > 3; }));
  }

  void labelPlacement() {
    const FlowObstacles none(QList<QRectF>{});
    const Route lying{{0, 100}, {200, 100}};
    // Above a lying line, 5 clear of it, at its middle.
    QCOMPARE(labelOn(lying, 50, 16, none), QPointF(75, 100 - 5 - 22 + 3));
    // Left of a standing line.
    QCOMPARE(labelOn(Route{{100, 0}, {100, 200}}, 50, 16, none), QPointF(100 - 5 - 62 + 6, 92));
    // A box above sends it below.
    const FlowObstacles above({QRectF(0, 40, 200, 50)});
    QCOMPARE(labelOn(lying, 50, 16, above), QPointF(75, 105 + 3));
    // No words: no chip.
    QVERIFY(!labelOn(lying, 0, 16, none));
    // Nowhere fits: the middle of the best segment on its preferred side all the same.
    const FlowObstacles everywhere({QRectF(-100, 0, 400, 200)});
    QCOMPARE(labelOn(lying, 50, 16, everywhere), QPointF(75, 100 - 5 - 22 + 3));
    // The segment nearest the chord between the ends comes first.
    const Route lane{{0, 0}, {40, 0}, {40, 300}, {0, 300}};
    QCOMPARE(rankedSegments(lane), (QList<int>{0, 2, 1}));
    QCOMPARE(rankedSegments(Route{{0, 0}, {0.2, 0}}), QList<int>{0});
  }

  // A moved line never runs back through the box it leaves (a hop near a side may dip 2 in).
  void movedLinesStayOutOfBoxes() {
    for (const bool vertical : {true, false})
      for (const Tale &tale : {loopTale(120, 4), loopTale(60, 12), treeTale(80)}) {
        const TaleFlowLayout layout = lay(tale, vertical);
        for (const TaleFlowEdge &e : layout.edges)
          for (qsizetype i = 0; i + 1 < e.points.size(); ++i)
            for (const int end : {e.fromNumber, e.toNumber})
              QVERIFY2(!segmentHitsRect(e.points[i], e.points[i + 1], inflated(box(layout, end), -3)),
                       qPrintable(QStringLiteral("%1 -> %2").arg(e.fromNumber).arg(e.toNumber)));
      }
  }

  void chipsOfOnePageMoveApart() {
    for (const bool vertical : {true, false}) {
      const TaleFlowLayout layout = lay(taleOf({"c:2=Left,2=Right", ""}), vertical);
      const TaleFlowEdge &first = layout.edges[0], &second = layout.edges[1];
      QCOMPARE(first.points.size(), 2);
      QCOMPARE(second.points.size(), 4); // a detour beside the first line
      QVERIFY(first.labelAt && second.labelAt);
      const QRectF a = chipRect(*first.labelAt, first.labelWidth, first.labelHeight);
      const QRectF b = chipRect(*second.labelAt, second.labelWidth, second.labelHeight);
      QVERIFY(!overlaps(a, b));
      QVERIFY(!overlaps(a, box(layout, 1)) && !overlaps(b, box(layout, 2)));
    }
  }

  void spreadingStopsAfterTwelveMoves() {
    QList<Route> routes;
    QList<std::optional<QPointF>> at;
    QList<FlowLabelWay> ways;
    for (int i = 0; i < 30; ++i) {
      routes.append(Route{{0, 0}, {0, 400}});
      at.append(QPointF(-40, 190));
      ways.append(
          FlowLabelWay{QStringLiteral("p%1").arg(i), 30, 16, {-78, -76, 156, 76}, {-78, 400, 156, 76}});
    }
    const int moved = spreadLabels(routes, at, ways, FlowObstacles(QList<QRectF>{}));
    QVERIFY(moved > 0 && moved <= 12);
  }

  void segmentTests_data() {
    QTest::addColumn<QPointF>("p");
    QTest::addColumn<QPointF>("q");
    QTest::addColumn<bool>("hits"); // against (10, 10)-(20, 20)
    QTest::newRow("through") << QPointF(0, 15) << QPointF(30, 15) << true;
    QTest::newRow("end inside") << QPointF(0, 0) << QPointF(15, 15) << true;
    QTest::newRow("along the right edge, outside") << QPointF(20, 5) << QPointF(20, 15) << false;
    QTest::newRow("passes by") << QPointF(0, 25) << QPointF(30, 25) << false;
  }
  void segmentTests() {
    QFETCH(QPointF, p);
    QFETCH(QPointF, q);
    QFETCH(bool, hits);
    QCOMPARE(segmentHitsRect(p, q, QRectF(10, 10, 10, 10)), hits);
  }

  // The rounding runs from one leg to the other along a curve tangent to both, always
  // turning the same way: no notch.
  void filletRoundsCorners() {
    const Route corner{{0, 0}, {100, 0}, {100, 100}};
    const Route round = fillet(corner);
    QCOMPARE(round.size(), 7);
    QVERIFY(near(round[1], QPointF(84, 0)));
    QVERIFY(near(round[5], QPointF(100, 16)));
    double heading = 0;
    for (qsizetype i = 1; i + 1 < round.size(); ++i) {
      const QPointF d = round[i + 1] - round[i];
      const double h = std::atan2(d.y(), d.x());
      QVERIFY2(h >= heading - 1e-9, "the curve turns back");
      heading = h;
      QVERIFY(round[i].x() <= 100 && round[i].y() >= 0); // inside the corner
    }
    QVERIFY(std::abs(heading - std::numbers::pi / 2) < 1e-9);
    // A leg shorter than 1 keeps its corner; short routes stay as they are.
    QCOMPARE(fillet(Route{{0, 0}, {100, 0}, {100, 0.5}}), (Route{{0, 0}, {100, 0}}));
    QCOMPARE(fillet(Route{{0, 0}, {5, 5}}), (Route{{0, 0}, {5, 5}}));
    QCOMPARE(clean(Route{{0, 0}, {0.3, 0}, {1, 0}}), (Route{{0, 0}, {1, 0}}));
  }

  void marksAndTaps() {
    QCOMPARE(markedPagesIn(
                 {QStringLiteral("Pages 3, 6, and 8 are never played."), QStringLiteral("Page 12 loops.")}),
             (QSet<int>{3, 6, 8, 12}));
    QCOMPARE(markedPagesIn({QStringLiteral("99999999999999999999 and 4")}), QSet<int>{4});
    QVERIFY(markedPagesIn({}).isEmpty());

    TaleFlowLayout layout;
    layout.nodes.append(TaleFlowNode{1, "a", {}, {}, false, QRectF(0, 0, 100, 50)});
    layout.nodes.append(TaleFlowNode{2, "b", {}, {}, false, QRectF(50, 0, 100, 50)});
    QCOMPARE(taleFlowNodeAt(layout, QPointF(10, 10)), qsizetype(0));
    QCOMPARE(taleFlowNodeAt(layout, QPointF(60, 10)), qsizetype(1)); // the last drawn wins
    QVERIFY(!taleFlowNodeAt(layout, QPointF(150, 10)));              // right edge is outside
    QVERIFY(!taleFlowNodeAt(layout, QPointF(10, 50)));               // bottom edge too
  }

  // Whatever the tale: boxes never overlap, everything lies inside the size with its border,
  // and every line starts at its own box and ends at its target.
  void generatedTales() {
    for (const bool vertical : {true, false})
      for (const Tale &tale : {loopTale(200, 1), treeTale(200), ladderTale(80), loopTale(30, 9)}) {
        const TaleFlowLayout layout = lay(tale, vertical);
        QCOMPARE(layout.nodes.size(), tale.scenes.size());
        for (qsizetype i = 0; i < layout.nodes.size(); ++i) {
          const QRectF r = layout.nodes[i].rect;
          QVERIFY(r.left() >= 24 - 1e-9 && r.top() >= 24 - 1e-9);
          QVERIFY(r.right() <= layout.size.width() - 24 + 1e-9 &&
                  r.bottom() <= layout.size.height() - 24 + 1e-9);
          for (qsizetype k = 0; k < i; ++k)
            QVERIFY(!overlaps(r, layout.nodes[k].rect));
        }
        for (const TaleFlowEdge &e : layout.edges) {
          QVERIFY(e.points.size() >= 2);
          QVERIFY(distPointToRect(e.points.first(), box(layout, e.fromNumber)) < 0.5);
          QVERIFY(distPointToRect(e.points.last(), box(layout, e.toNumber)) < 0.5);
          QCOMPARE(e.labelAt.has_value(), e.labelWidth > 0);
        }
      }
  }
};

QTEST_GUILESS_MAIN(TestFlowchartLayout)
#include "test_flowchart_layout.moc"
