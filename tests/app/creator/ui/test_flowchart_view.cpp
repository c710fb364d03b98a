// The flowchart view as the user meets it: what it paints, taps on boxes, panning and
// zooming by mouse, wheel and keyboard. Screenshots only with NORVANE_SHOTS set.

#include "features/creator/ui/flowchart_view.h"
#include "features/tale/tale_file.h"
#include "features/tale/tale_paths.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "shared/ui/spinner.h"

#include "app/creator/test_flowchart_tales.h"
#include "support/await_task.h"
#include "support/screen_shots.h"

#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace flowtales;

namespace {

// Paints the widget into an image of its own size; the widget need not be shown.
QImage render(TaleFlowchart &view) {
  QImage image(view.size(), QImage::Format_RGB32);
  view.render(&image);
  return image;
}

// Maps a drawing point to widget pixels: canvas times zoom plus pan. At zoom 2 and pan (-150,
// -100), canvas (100, 80) lands at (50, 60).
QPoint inView(const TaleFlowchart &view, QPointF canvas) {
  return (canvas * view.zoom() + view.pan()).toPoint();
}

// Compares red, green and blue within 2 each, ignoring alpha, to allow for smoothing.
bool sameColour(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
         std::abs(a.blue() - b.blue()) <= 2;
}

// The middle of the longest segment of an edge, and whether it runs across.
QPointF middleOfLongest(const TaleFlowEdge &edge) {
  // Keeps the first of equally long segments, since only a strictly longer one replaces it; the
  // edge needs at least two points.
  qsizetype best = 0;
  for (qsizetype i = 0; i + 1 < edge.points.size(); ++i)
    if (taleflow::distance(edge.points[i], edge.points[i + 1]) >
        taleflow::distance(edge.points[best], edge.points[best + 1]))
      best = i;
  return (edge.points[best] + edge.points[best + 1]) / 2;
}

// A 30-page tale with choices, loops back, back-to buttons and self-loops.
Tale thirtyPages() {
  // Gives scene 4 a label and scene 9 text too long for a small box.
  Tale t = loopTale(30, 4);
  t.scenes[4].label = QStringLiteral("The old mill");
  t.scenes[9].text =
      QStringLiteral("A very long passage of words that will not fit in two lines of a small box at all");
  return t;
}

} // namespace

class TestFlowchartView : public QObject {
  Q_OBJECT
private slots:
  // Loads the theme fonts once before any test draws text.
  void initTestCase() { NorvaneStyle::loadFonts(); }

  void emptyTaleShowsNoPages() {
    TaleFlowchart view;
    view.resize(400, 300);
    view.setTale(Tale{}, {}, true);
    QSignalSpy taps(&view, &TaleFlowchart::pageTapped);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // A click in the middle of an empty drawing reports no page.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(200, 150));
    QCOMPARE(taps.count(), 0);
    QCOMPARE(view.accessibleDescription(), QStringLiteral("No pages yet."));
    // Something is written in the middle, on the plain background elsewhere.
    const QImage image = render(view);
    const QColor background = NorvaneTheme::dark().scaffoldBackground;
    // Without setTheme the view paints the dark theme's background.
    QVERIFY(sameColour(image.pixelColor(5, 5), background));
    bool text = false;
    // Looks for any pixel unlike the background in a 200 by 40 area round the centre, where the
    // empty-tale text sits.
    for (int x = 100; x < 300 && !text; ++x)
      for (int y = 130; y < 170 && !text; ++y)
        text = !sameColour(image.pixelColor(x, y), background);
    QVERIFY(text);
  }

  // Marked pages in the secondary fill; back ways in secondary, others in primary.
  void colours() {
    const NorvaneTheme theme = NorvaneTheme::forId(QStringLiteral("Norvane"));
    const NorvaneColorScheme &c = theme.colorScheme;
    TaleFlowchart view;
    view.resize(900, 700);
    view.setTheme(theme);
    // The third page's back-to button leads to page 1; the note names pages 2 and 44, and both
    // count as marked though the tale has only three pages.
    view.setTale(taleOf({"", "", "b:1=Back"}), {QStringLiteral("Page 2 is never reached. Page 44 too.")},
                 true);
    QCOMPARE(view.marked(), (QSet<int>{2, 44}));
    const QImage image = render(view);
    const TaleFlowLayout &layout = view.flowLayout();
    const auto inside = [&](int number) {
      const QRectF r = layout.nodes[number - 1].rect;
      // Samples 4 pixels above the bottom of a box at its centre, in its fill and below its text.
      return image.pixelColor(inView(view, QPointF(r.center().x(), r.bottom() - 4)));
    };
    QVERIFY(sameColour(inside(2), c.secondary));
    QVERIFY(sameColour(inside(1), c.surface));
    QVERIFY(sameColour(inside(3), c.surface));
    // The third edge is the way back from page 3 to page 1.
    QVERIFY(layout.edges[2].isBack);
    QVERIFY(sameColour(image.pixelColor(inView(view, middleOfLongest(layout.edges[2]))), c.secondary));
    QVERIFY(sameColour(image.pixelColor(inView(view, middleOfLongest(layout.edges[0]))), c.primary));
  }

  void tapsReportTheBoxUnderThePointer() {
    TaleFlowchart view;
    view.resize(800, 600);
    // Page 1 offers two choices, to pages 2 and 3.
    view.setTale(taleOf({"c:2=Left,3=Right", "", ""}), {}, true);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy taps(&view, &TaleFlowchart::pageTapped);
    const TaleFlowLayout &layout = view.flowLayout();

    QTest::mouseClick(&view, Qt::LeftButton, {}, inView(view, layout.nodes[1].rect.center()));
    QCOMPARE(taps.count(), 1);
    // The signal carries the page number and its id.
    QCOMPARE(taps[0][0].toInt(), 2);
    QCOMPARE(taps[0][1].toString(), QStringLiteral("p2"));

    // A line or a chip outside every box: nothing.
    QTest::mouseClick(&view, Qt::LeftButton, {}, inView(view, middleOfLongest(layout.edges[0])));
    const TaleFlowEdge &chipped = layout.edges[1];
    QTest::mouseClick(&view, Qt::LeftButton, {},
                      inView(view, *chipped.labelAt + QPointF(chipped.labelWidth, chipped.labelHeight) / 2));
    QCOMPARE(taps.count(), 1);

    // Zoomed and panned, the box under the pointer all the same.
    view.setView(2.0, QPointF(-150, -100));
    QCOMPARE(view.zoom(), 2.0);
    QTest::mouseClick(&view, Qt::LeftButton, {}, inView(view, layout.nodes[2].rect.center()));
    QCOMPARE(taps.count(), 2);
    QCOMPARE(taps[1][0].toInt(), 3);

    // A drag pans and taps nothing.
    const QPoint from = inView(view, layout.nodes[0].rect.center());
    const QPointF before = view.pan();
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    QTest::mouseMove(&view, from + QPoint(20, 10));
    QTest::mouseMove(&view, from + QPoint(40, 30));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, from + QPoint(40, 30));
    QCOMPARE(taps.count(), 2);
    // A drag of (40, 30) moves the pan by exactly that and reports no tap.
    QCOMPARE(view.pan(), before + QPointF(40, 30));
  }

  void panAndZoomStayInBounds() {
    TaleFlowchart view;
    view.resize(800, 600);
    view.setTale(ladderTale(40), {}, true);
    const QSizeF size = view.flowLayout().size;
    QVERIFY(size.height() > 2000);
    // Zoom is held between 0.35 and 3.
    view.setView(10, {});
    QCOMPARE(view.zoom(), 3.0);
    view.setView(0.01, {});
    QCOMPARE(view.zoom(), 0.35);
    view.setView(1, QPointF(5000, 5000));
    // Pan is held so the drawing keeps a 120-pixel margin: at most 120 down, at least 600 minus
    // (height plus 120).
    QCOMPARE(view.pan().y(), 120.0);
    view.setView(1, QPointF(-1e6, -1e6));
    QCOMPARE(view.pan().y(), 600 - (size.height() + 120));
    // A drawing narrower than the view sits in its middle.
    if (size.width() + 240 < 800)
      QCOMPARE(view.pan().x(), (800 - size.width()) / 2);

    // The wheel zooms at the pointer: the point under it stays put.
    view.setTale(treeTale(120), {}, true);
    QVERIFY(view.flowLayout().size.width() > 2000 && view.flowLayout().size.height() > 600);
    view.setView(1, QPointF(-500, -50));
    const QPointF pointer(300, 200);
    const QPointF under = view.toCanvas(pointer);
    // One notch of the wheel, an angle delta of 120, at (300, 200).
    QWheelEvent wheel(pointer, view.mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    QVERIFY(view.zoom() > 1.1);
    // The canvas point under the pointer is the same before and after the zoom.
    QVERIFY(taleflow::distance(view.toCanvas(pointer), under) < 1e-6);
  }

  // The drawing opens with its top-left corner at the view's: a drawing that the window
  // could hold is not cut, whichever way the view was sized and the tale given.
  void opensAtTheTopLeft_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("tale, then size") << QStringLiteral("tale first");
    QTest::newRow("size, then tale") << QStringLiteral("size first");
    QTest::newRow("laid out on a worker") << QStringLiteral("worker");
  }
  void opensAtTheTopLeft() {
    QFETCH(QString, how);
    // Five pages in a column, ending in the fifth: nearly as tall as the window.
    const Tale tale = taleOf({"", "", "", "", ""});
    TaleFlowchart view;
    // Covers sizing before the tale, sizing after it, and laying out through showTale.
    if (how == QLatin1String("size first"))
      view.resize(1280, 720);
    if (how == QLatin1String("worker"))
      awaitTask(view.showTale(tale, {}, true));
    else
      view.setTale(tale, {}, true);
    view.resize(1280, 720);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const TaleFlowLayout &layout = view.flowLayout();
    // The drawing is taller than the window less two margins yet fits within it, so any offset
    // would cut a box.
    QVERIFY(layout.size.height() > 720 - 2 * TaleFlowchart::boundaryMargin && layout.size.height() <= 720);
    QCOMPARE(view.pan().y(), 0.0);
    for (const TaleFlowNode &node : layout.nodes)
      QVERIFY2(view.rect().contains(
                   QRect(inView(view, node.rect.topLeft()), inView(view, node.rect.bottomRight()))),
               qPrintable(QStringLiteral("page %1 is cut").arg(node.number)));
    // The last of the five pages is an end.
    QVERIFY(layout.nodes.last().isEnd);

    // A second drawing keeps the view where the user left it.
    view.setView(1, QPointF(0, -60));
    view.setTale(taleOf({"", "", "", "", "", ""}), {}, true);
    QCOMPARE(view.pan().y(), -60.0);
  }

  // A tale laid out on a worker: a progress mark until the drawing is ready, then the same
  // drawing as one laid out at once. A later tale wins over one still on its way, and a view
  // that went away takes nothing.
  void laysOutOnAWorker() {
    const Tale big = loopTale(1500, 3, true);
    TaleFlowchart view;
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *progress = view.findChild<Spinner *>(QStringLiteral("flowchartProgress"));
    QVERIFY(progress);
    QVERIFY(!progress->isVisible());
    QSignalSpy taps(&view, &TaleFlowchart::pageTapped);

    // While the worker runs, the view has no nodes, shows a centred spinner and ignores taps.
    QCoro::Task<> laying = view.showTale(big, {QStringLiteral("Page 3 can go back.")}, true);
    QVERIFY(view.isLayingOut());
    QVERIFY(view.flowLayout().nodes.isEmpty());
    QVERIFY(progress->isVisible());
    QCOMPARE(progress->geometry().center(), view.rect().center());
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(60, 60));
    QCOMPARE(taps.count(), 0);
    awaitTask(std::move(laying));
    QVERIFY(!view.isLayingOut());
    QVERIFY(!progress->isVisible());
    TaleFlowchart atOnce;
    atOnce.setTale(big, {}, true);
    // The worker's result equals the layout made at once, even though only the worker's call
    // passed a note.
    QVERIFY(view.flowLayout() == atOnce.flowLayout());
    QCOMPARE(view.marked(), QSet<int>{3});
    QCOMPARE(view.accessibleDescription(), QStringLiteral("1500 pages"));

    // The small tale, asked for last, applies and stays even after the big one finishes.
    QCoro::Task<> first = view.showTale(big, {}, false);
    QCoro::Task<> second = view.showTale(taleOf({"", ""}), {}, true);
    awaitTask(std::move(second));
    QCOMPARE(view.flowLayout().nodes.size(), qsizetype(2));
    awaitTask(std::move(first));
    QCOMPARE(view.flowLayout().nodes.size(), qsizetype(2));

    // The view is deleted with its layout task still pending, and the task must still finish.
    auto *gone = new TaleFlowchart;
    QCoro::Task<> orphan = gone->showTale(big, {}, true);
    delete gone;
    awaitTask(std::move(orphan));
  }

  void keyboard() {
    QWidget window;
    auto *before = new QPushButton(QStringLiteral("Before"), &window);
    auto *view = new TaleFlowchart(&window);
    auto *after = new QPushButton(QStringLiteral("After"), &window);
    before->setGeometry(0, 0, 100, 30);
    view->setGeometry(0, 40, 800, 500);
    after->setGeometry(0, 560, 100, 30);
    view->setTale(loopTale(40, 8), {}, true);
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(view->accessibleName(), QStringLiteral("Flowchart"));
    QSignalSpy taps(view, &TaleFlowchart::pageTapped);

    before->setFocus(Qt::TabFocusReason);
    // Tab enters the view on its first box; the next Tab moves between boxes instead of leaving.
    QTest::keyClick(&window, Qt::Key_Tab);
    QVERIFY(view->hasFocus());
    QCOMPARE(view->currentBox(), qsizetype(0));
    QTest::keyClick(view, Qt::Key_Tab);
    QCOMPARE(view->currentBox(), qsizetype(1));
    // Return reports the current box, page 2.
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(taps.count(), 1);
    QCOMPARE(taps[0][0].toInt(), 2);
    QTest::keyClick(view, Qt::Key_Backtab);
    QCOMPARE(view->currentBox(), qsizetype(0));
    // Backtab from the first box leaves the view for the button before it.
    QTest::keyClick(view, Qt::Key_Backtab);
    QVERIFY(before->hasFocus());

    view->setFocus(Qt::OtherFocusReason);
    view->setView(1, QPointF(0, 0));
    const QPointF start = view->pan();
    // Down moves the pan 60 pixels up and Up undoes it; Plus zooms by 1.25 and Minus returns to 1.
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->pan(), start - QPointF(0, 60));
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(view->pan(), start);
    QTest::keyClick(view, Qt::Key_Plus);
    QCOMPARE(view->zoom(), 1.25);
    QTest::keyClick(view, Qt::Key_Minus);
    QCOMPARE(view->zoom(), 1.0);
  }

  // Screenshots for a look by eye.
  void shots() {
    // Skipped unless NORVANE_SHOTS is set.
    if (qEnvironmentVariableIsEmpty("NORVANE_SHOTS"))
      QSKIP("NORVANE_SHOTS not set");
    QList<std::pair<QString, Tale>> tales;
    for (const QString &file :
         QDir(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples")).entryList({"*.nvq"}))
      tales.append({QFileInfo(file).baseName(),
                    readTaleIndex(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/") + file).tale});
    tales.append({QStringLiteral("thirty"), thirtyPages()});
    tales.append({QStringLiteral("loops300"), loopTale(300, 5)});
    tales.append({QStringLiteral("reached300"), loopTale(300, 5, true)});
    tales.append({QStringLiteral("tree300"), treeTale(300)});
    const QList<QSize> sizes{{1280, 720}, {720, 1280}, {800, 600}};
    for (const auto &[name, tale] : tales)
      for (const bool vertical : {true, false})
        for (const QSize size : sizes)
          for (const double zoom : {1.0, 0.35, 2.0}) {
            // Only 1280 by 720 gets all three zooms; the other sizes get zoom 1, making five shots
            // per tale and direction.
            if (size != sizes[0] && zoom != 1.0)
              continue;
            TaleFlowchart view;
            view.setTheme(NorvaneTheme::forId(tale.themeId));
            view.resize(size);
            view.setTale(tale, readTalePaths(tale).notes, vertical);
            view.setView(zoom, {});
            // Named like "flowchart-tree300-v-1280x720-z1" or "-z0.35".
            saveShot(&view, QStringLiteral("flowchart-%1-%2-%3x%4-z%5")
                                .arg(name, vertical ? "v" : "h")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(zoom));
          }
  }
};

QTEST_MAIN(TestFlowchartView)
#include "test_flowchart_view.moc"
