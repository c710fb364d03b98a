/*
 * Checks the path report for tales built from short link strings: its summary, path count and
 * notes, the sample path with picked choices, the cap of ten thousand paths, the visit budget on
 * tales that never end, a deep chain, and the helpers that find a reader's back target and the
 * pages that point at a page. taleOf numbers pages from 1 and starts at p1, and ladder builds
 * layered tales whose path count doubles with each layer.
 */
#include "features/tale/tale_paths.h"

#include <QTest>

namespace {

// Pages p1..pN; each entry of `links` describes one page:
//   ""            plain page (continues to the page after it)
//   "c:2,3"       choices to p2 and p3
//   "b:1"         back-to button to p1
TaleScene page(int number, const QString &link) {
  TaleScene s;
  s.id = QStringLiteral("p%1").arg(number);
  s.kind = QStringLiteral("text");
  // The spaces around the text show that path steps trim it.
  s.text = QStringLiteral(" words %1 ").arg(number);
  // Choices get empty text, so the report falls back to default choice names.
  if (link.startsWith(QLatin1String("c:"))) {
    for (const QString &n : link.mid(2).split(QLatin1Char(',')))
      s.choices.append(TaleChoice{QString(), QStringLiteral("p") + n});
  } else if (link.startsWith(QLatin1String("b:"))) {
    s.backToNext = QStringLiteral("p") + link.mid(2);
  }
  return s;
}

Tale taleOf(const QStringList &links) {
  Tale t;
  t.id = QStringLiteral("t");
  t.title = QStringLiteral("T");
  for (int i = 0; i < links.size(); ++i)
    t.scenes.append(page(i + 1, links[i]));
  t.start = t.scenes.isEmpty() ? QString() : t.scenes.first().id;
  return t;
}

// A start page, then layers of two pages; every page leads to both pages of the next
// layer. The last layer either loops between its two pages or continues to one ending page.
Tale ladder(int layers, bool loopAtEnd) {
  // A ladder has 1 + 2 * layers pages, plus one ending page when it does not loop, so ladder(30,
  // true) has 61; each layer doubles the ways forward, so ladder(10, false) has 2^10 = 1024 paths.
  QStringList links{QStringLiteral("c:2,3")};
  for (int layer = 1; layer < layers; ++layer) {
    const QString both = QStringLiteral("c:%1,%2").arg(2 * layer + 2).arg(2 * layer + 3);
    links << both << both;
  }
  // a is the first page of the last layer; in the looping form both its pages choose a or a + 1,
  // otherwise a continues to a + 1 and a + 1 to the ending page a + 2.
  const int a = 2 * layers;
  if (loopAtEnd)
    links << QStringLiteral("c:%1,%2").arg(a).arg(a + 1) << QStringLiteral("c:%1,%2").arg(a).arg(a + 1);
  else
    links << QString() << QString() << QString(); // a plain, b plain, then the ending page
  return taleOf(links);
}

} // namespace

class TestTalePaths : public QObject {
  Q_OBJECT
private slots:
  void reports_data() {
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("pathCount");
    QTest::addColumn<QStringList>("notes");

    QTest::newRow("empty tale") << QStringList() << "0 paths, 0 endings" << 0 << QStringList();
    QTest::newRow("one page") << QStringList{""} << "1 path, 1 ending" << 1 << QStringList();
    // A back-to link gives a path with no ending; it counts as one path and is noted.
    QTest::newRow("back to start") << QStringList{"", "b:1"} << "1 path, 0 endings" << 1
                                   << QStringList{"Page 2 can go back."};
    QTest::newRow("branch") << QStringList{"c:2,3", "c:4,4", "c:4,4,4", ""} << "2 paths, 1 ending" << 2
                            << QStringList{"Both choices on page 2 go to the same page.",
                                           "Every choice on page 3 goes to the same page."};
    // Plain pages continue to the page after them, so only the last page can end the tale.
    QTest::newRow("three ways to the end")
        << QStringList{"c:2,3", "c:3,4", "", ""} << "3 paths, 1 ending" << 3 << QStringList();
    // A loop that can still reach the ending makes the summary "Many" while pathCount stays 0.
    QTest::newRow("loop that can end")
        << QStringList{"c:2,3", "c:1,3", ""} << "Many paths, 1 ending" << 0 << QStringList();
    // Pages 2 and 3 loop among themselves and can reach no ending.
    QTest::newRow("dead loop") << QStringList{"c:2,4", "", "c:2,3", ""} << "1 path, 1 ending" << 1
                               << QStringList{"Pages 2 and 3 never reach an ending."};
    QTest::newRow("one stuck page") << QStringList{"c:2,3", "c:2,2", ""} << "1 path, 1 ending" << 1
                                    << QStringList{"Both choices on page 2 go to the same page.",
                                                   "Page 2 never reaches an ending."};
    // Pages 3, 6 and 8 cannot be reached from p1, so they are listed as never played.
    QTest::newRow("never played") << QStringList{"c:2,4", "c:4,5", "", "c:5,7", "b:7", "", "c:9,4", "", ""}
                                  << "Many paths, 1 ending" << 0
                                  << QStringList{"Page 5 can go back.",
                                                 "Pages 3, 6, and 8 are never played."};
    QTest::newRow("one never played")
        << QStringList{"c:3,3", "", ""} << "1 path, 1 ending" << 1
        << QStringList{"Both choices on page 1 go to the same page.", "Page 2 is never played."};
    // A back-to link into a loop with no ending: counted, and its pages are on a path.
    QTest::newRow("back-to return counts")
        << QStringList{"c:2,3", "b:1", "c:3,3"} << "1 path, 0 endings" << 1
        << QStringList{"Page 2 can go back.", "Both choices on page 3 go to the same page.",
                       "Page 3 never reaches an ending."};
  }
  void reports() {
    QFETCH(QStringList, links);
    QFETCH(QString, summary);
    QFETCH(int, pathCount);
    QFETCH(QStringList, notes);
    const TalePathReport report = readTalePaths(taleOf(links));
    QCOMPARE(report.summary(), summary);
    QCOMPARE(report.pathCount, pathCount);
    QCOMPARE(report.notes, notes);
  }

  void backToPathSteps() {
    Tale t = taleOf({"", "b:1"});
    t.scenes[1].label = QStringLiteral("  Gate ");
    const TalePathReport report = readTalePaths(t);
    // The path follows the back-to button from p2 to p1 and ends with a step that only records the
    // loop, loopsTo being page number 1; the label is trimmed and the button shows as one default
    // choice.
    QCOMPARE(report.path.size(), 3);
    QCOMPARE(report.path[0], (TalePathStep{.id = "p1", .number = 1, .text = "words 1"}));
    QCOMPARE(report.path[1], (TalePathStep{.id = "p2",
                                           .number = 2,
                                           .text = "words 2",
                                           .label = "Gate",
                                           .choices = QStringList{"First choice"}}));
    QCOMPARE(report.path[2], (TalePathStep{.id = "p1", .number = 1, .loopsTo = 1}));
    QCOMPARE(report.endingCount, 0);

    const TalePathReport single = readTalePaths(taleOf({""}));
    // A single plain page is both the start and an ending.
    QCOMPARE(single.path, (QList<TalePathStep>{{.id = "p1", .number = 1, .text = "words 1", .ends = true}}));
  }

  void picksFollowButtons_data() {
    QTest::addColumn<int>("pick");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("then");
    // -100 means no entry in picks; the chosen index is clamped to the choices, -1 to 0 and 99 to
    // the last index 5, and the next step follows that choice.
    QTest::newRow("no pick") << -100 << 0 << "p2";
    QTest::newRow("second") << 1 << 1 << "p3";
    QTest::newRow("beyond last") << 99 << 5 << "p7";
    QTest::newRow("negative") << -1 << 0 << "p2";
  }
  void picksFollowButtons() {
    QFETCH(int, pick);
    QFETCH(int, chosen);
    QFETCH(QString, then);
    Tale t = taleOf({"c:2,3,4,5,6,7", "", "", "", "", "", ""});
    t.scenes[0].choices[2].text = QStringLiteral("  Go  ");
    QHash<QString, int> picks;
    if (pick != -100)
      picks.insert(QStringLiteral("p1"), pick);
    const TalePathReport report = readTalePaths(t, picks);
    QCOMPARE(report.path[0].chosen, chosen);
    // Blank choice texts get ordinal names up to the fifth and "Choice 6" after it, and a set text
    // is trimmed.
    QCOMPARE(report.path[0].choices,
             std::optional<QStringList>(
                 {"First choice", "Second choice", "Go", "Fourth choice", "Fifth choice", "Choice 6"}));
    QCOMPARE(report.path[1].id, then);
    QVERIFY(report.path.last().ends);
  }

  void countStopsAtTenThousand() {
    // 2^15 = 32768 paths pass the cap, so the count stops at 10000 and reads as many; there are no
    // notes, since every page reaches the ending.
    const TalePathReport report = readTalePaths(ladder(15, false)); // 2^15 ways to the one ending
    QCOMPARE(report.pathCount, 10000);
    QVERIFY(report.manyPaths);
    QCOMPARE(report.summary(), QStringLiteral("Many paths, 1 ending"));
    QVERIFY(report.notes.isEmpty());
    QCOMPARE(readTalePaths(ladder(10, false)).summary(), QStringLiteral("1024 paths, 1 ending"));
  }

  // Endless partial paths that never end nor close a counted loop: the visit budget stops
  // the walk, which then counts as many paths.
  void visitBudgetOnLadder() {
    const Tale t = ladder(30, true);
    QCOMPARE(t.scenes.size(), 61);
    // The walk stops on its budget with the count still 0; the sample path takes first choices
    // from p1 through one page per layer to p60, whose first choice is itself, giving 32 steps and
    // loopsTo 60.
    const TalePathReport report = readTalePaths(t);
    QVERIFY(report.manyPaths);
    QCOMPARE(report.pathCount, 0);
    QCOMPARE(report.summary(), QStringLiteral("Many paths, 0 endings"));
    QCOMPARE(report.notes.size(), 1);
    QVERIFY(report.notes[0].startsWith(QLatin1String("Pages 1, 2, 3, ")));
    QVERIFY(report.notes[0].endsWith(QLatin1String(", and 61 never reach an ending.")));
    QCOMPARE(report.path.size(), 32); // start, one page a layer, then the loop-closing step
    QCOMPARE(report.path.last().loopsTo, std::optional<int>(60));

    // A small tale with such a loop is still counted exactly.
    QCOMPARE(readTalePaths(ladder(4, true)).summary(), QStringLiteral("0 paths, 0 endings"));
  }

  void deepChainUsesNoRecursion() {
    QStringList links;
    // 6000 plain pages in a chain make one path of 6000 steps, which the walk must handle without
    // deep recursion.
    for (int i = 0; i < 6000; ++i)
      links << QString();
    const TalePathReport report = readTalePaths(taleOf(links));
    QCOMPARE(report.summary(), QStringLiteral("1 path, 1 ending"));
    QCOMPARE(report.path.size(), 6000);
  }

  void backTargets_data() {
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("target"); // empty: none
    // The start page and an empty id get no target whatever the history; otherwise the last
    // history entry decides when it names another page, and it gives none when it is the page
    // itself or empty, without looking further back.
    QTest::newRow("start page") << QStringList{"p3"} << "p1"
                                << "";
    QTest::newRow("empty id") << QStringList{"p3"} << ""
                              << "";
    QTest::newRow("last visited") << QStringList{"p1", "p4"} << "p2"
                                  << "p4";
    QTest::newRow("last is the page") << QStringList{"p1", "p2"} << "p2"
                                      << "";
    QTest::newRow("last empty") << QStringList{"p1", ""} << "p2"
                                << "";
    // With no history, a page that exactly one page points at goes back there: p2 is named only by
    // p1's choice, while p3 is named by both p1 and p2.
    QTest::newRow("one page points at it") << QStringList() << "p2"
                                           << "p1";
    QTest::newRow("two pages point at it") << QStringList() << "p3"
                                           << "";
    // p4's back-to target decides alone, so its plain next to p5 does not count.
    QTest::newRow("back-to decides alone") << QStringList() << "p5"
                                           << "";
  }
  void backTargets() {
    QFETCH(QStringList, history);
    QFETCH(QString, page);
    QFETCH(QString, target);
    // p2 gets an explicit next to p3, and p4 has both a back-to link to p1 and a next to p5.
    Tale t = taleOf({"c:2,3", "", "", "b:1", ""});
    t.scenes[1].next = QStringLiteral("p3");
    t.scenes[3].next = QStringLiteral("p5");
    const std::optional<QString> back = readerBackTarget(history, page, t);
    QCOMPARE(back.value_or(QString()), target);
  }

  void pointers() {
    Tale t = taleOf({"c:2,3", "", "", "b:3", ""});
    t.scenes[3].next = QStringLiteral("p5");
    t.scenes[2].next = QStringLiteral("p3"); // itself: never listed
    const auto ids = [](const QList<TaleScene> &pages) {
      QStringList out;
      for (const TaleScene &p : pages)
        out << p.id;
      return out;
    };
    // p2, which reaches p3 only by position, is not listed, and p3's link to itself is left out;
    // p4's back-to link counts, p5 gets none because p4's back-to decides alone, and an empty id
    // matches nothing.
    QCOMPARE(ids(pagesThatPointAt(t, QStringLiteral("p3"))), (QStringList{"p1", "p4"}));
    QCOMPARE(ids(pagesThatPointAt(t, QStringLiteral("p5"))), QStringList());
    QCOMPARE(ids(pagesThatPointAt(t, QString())), QStringList());
    // The same pages by their display names.
    QCOMPARE(pagesPointingAt(t, QStringLiteral("p3")), (QStringList{"Page 1", "Page 4"}));
  }
};

QTEST_GUILESS_MAIN(TestTalePaths)
#include "test_tale_paths.moc"
