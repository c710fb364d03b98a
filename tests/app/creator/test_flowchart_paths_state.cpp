// The paths screen's decisions without widgets: picks and modes, the tapped box's page, the
// summary's sentences and where the header stands.

#include "features/creator/paths_state.h"

#include "app/creator/test_flowchart_tales.h"

#include <QTest>

using namespace flowtales;

class TestFlowchartPathsState : public QObject {
  Q_OBJECT
private slots:
  // Each row gives page 2's link in the notation of taleOf (empty for a plain page, "c:" for
  // choices, "b:" for a back-to button, "N=words" per target) and the sentence expected for it.
  // The three pages are p1 to p3 with texts "words 1" to "words 3", so a reached page reads "Page
  // N — words N".
  void where_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("where");
    // The words after '=' are two blanks here, and the expected sentence shows the ellipsis, so
    // words that are only blanks count as no words at all.
    QTest::newRow("back-to without words")
        << "b:1=  " << QStringLiteral("\u2026 goes to Page 1 \u2014 words 1.");
    QTest::newRow("back-to with words")
        << "b:1= Home " << QStringLiteral("Home goes to Page 1 \u2014 words 1.");
    // "3=" gives empty words, which also show as the ellipsis; each choice gets its own line, and
    // the lines are joined by a newline with none after the last.
    QTest::newRow("choices, one line each")
        << "c:1=Left,3="
        << QStringLiteral("Left goes to Page 1 \u2014 words 1.\n\u2026 goes to Page 3 \u2014 words 3.");
    // The tale has only p1 to p3, so p9 names no scene; that choice's line says "a missing page"
    // instead of a page name.
    QTest::newRow("choice to a missing page")
        << "c:1=Up,9=Down"
        << QStringLiteral("Up goes to Page 1 \u2014 words 1.\nDown goes to a missing page.");
    // With no choices and no back-to button, page 2's next field, set to p3 in where(), decides
    // the sentence.
    QTest::newRow("next page") << "" << QStringLiteral("Continues to Page 3 \u2014 words 3.");
  }
  void where() {
    QFETCH(QString, link);
    QFETCH(QString, where);
    Tale tale = taleOf({"", link, ""});
    // next is set for every row, even rows that have choices or a back-to button; the expected
    // sentences show that those take precedence over next.
    tale.scenes[1].next = QStringLiteral("p3");
    QCOMPARE(pathsPageWhere(tale, tale.scenes[1]), where);
  }

  void endsAndMissingPages() {
    Tale tale = taleOf({"", ""});
    // With no choices, no back-to button and no next, the page ends.
    tale.scenes[1].next.reset();
    QCOMPARE(pathsPageWhere(tale, tale.scenes[1]), QStringLiteral("This page ends."));
    // "gone" matches no scene id, so the continuation is reported as missing instead of named.
    tale.scenes[1].next = QStringLiteral("gone");
    QCOMPARE(pathsPageWhere(tale, tale.scenes[1]), QStringLiteral("Continues to a missing page."));
    // The label takes the place of the page's text in its name: p1 still has the text "words 1",
    // yet the name reads "Start".
    tale.scenes[0].label = QStringLiteral("Start");
    QCOMPARE(pathsPageName(tale, QStringLiteral("p1")), QStringLiteral("Page 1 \u2014 Start"));
  }

  void tappedBoxes() {
    const Tale tale = taleOf({"", "", ""});
    // Box numbers start at 1 and map to 0-based scene indices; 0, a number past the last page, and
    // any number in an empty tale give no index.
    QCOMPARE(summaryPageIndex(tale, 1), qsizetype(0));
    QCOMPARE(summaryPageIndex(tale, 3), qsizetype(2));
    QVERIFY(!summaryPageIndex(tale, 0));
    QVERIFY(!summaryPageIndex(tale, 4));
    QVERIFY(!summaryPageIndex(Tale{}, 1));
  }

  void modes() {
    PathsScreenState state;
    // The second argument is the orientation taken on entering the flowchart; as the later steps
    // show, it is ignored while the flowchart is already shown and when leaving it.
    state.chooseFlowchart(true, true);
    QVERIFY(state.flowchart && state.vertical);
    // Choosing "Horizontal", then "Flowchart" again while shown, keeps it.
    state.vertical = false;
    state.chooseFlowchart(true, true);
    QVERIFY(!state.vertical);
    // Back to the one path and into the flowchart again: the orientation is read afresh.
    state.chooseFlowchart(false, false);
    QVERIFY(!state.flowchart);
    state.chooseFlowchart(true, true);
    QVERIFY(state.vertical);
    state.chooseFlowchart(false, true);
    // The value passed on leaving (true) is lost; only the false passed on entering counts, so the
    // flowchart opens horizontal.
    state.chooseFlowchart(true, false);
    QVERIFY(!state.vertical);
  }

  // Another button on a page of the one path changes what follows.
  void picksChangeThePath() {
    PathsScreenState state;
    // p1 offers choices to p2 and p3, and the other pages are plain; with no pick, the path
    // follows p1's first choice.
    const Tale tale = taleOf({"c:2,3", "", "", ""});
    const TalePathReport before = state.report(tale);
    QCOMPARE(before.path[1].id, QStringLiteral("p2"));
    // A pick is stored by page id and choice index, and report() recomputes the path from it, so
    // index 1 sends the path to p3.
    state.pick(QStringLiteral("p1"), 1);
    const TalePathReport after = state.report(tale);
    QCOMPARE(after.path[0].chosen, 1);
    QCOMPARE(after.path[1].id, QStringLiteral("p3"));
  }

  void header() {
    // A landscape size puts the header beside the content, and a portrait size does not.
    QVERIFY(pathsHeaderBeside({1280, 720}));
    QVERIFY(!pathsHeaderBeside({720, 1280}));
    // The width is 38% of the given width, kept between 220 and 300: 500 × 0.38 = 190 rises to
    // 220, 700 × 0.38 = 266 stays, and 1280 × 0.38 = 486.4 falls to 300.
    QCOMPARE(pathsHeaderWidth(500), 220.0);
    QCOMPARE(pathsHeaderWidth(700), 700 * 0.38);
    QCOMPARE(pathsHeaderWidth(1280), 300.0);
  }
};

// No widget is created, so a GUI-less application is enough to run the slots.
QTEST_GUILESS_MAIN(TestFlowchartPathsState)
#include "test_flowchart_paths_state.moc"
