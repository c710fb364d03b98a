/*
 * Checks the reader stage's pure layout and input rules with no window: FakeTextMeasurer sizes the
 * text. Choices are split into columns, and a layout kind is chosen from screen shape, page kind,
 * choice count and whether the media size is known. Each kind places the picture, choice
 * viewports, words, arrows, close button and gesture area. The input tests classify taps, swipes
 * and keyboard highlight moves, and turn drag samples into a velocity.
 */
#include "features/reader/arrow_place.h"
#include "features/reader/reader_stage_layout.h"
#include "support/fake_text_measurer.h"

#include <QTest>

using Tops = QList<double>;

// _m is the text measurer passed to every layOutReaderStage call here.
class TestReaderStageLayout : public QObject {
  Q_OBJECT
  FakeTextMeasurer _m;

  // Builds scene s1 of the given kind with fixed words, an optional picture, and choices "Way 1"
  // to "Way n", all leading to s2.
  static TaleScene page(const QString &kind, int choices, bool image = true) {
    TaleScene s;
    s.id = QStringLiteral("s1");
    s.kind = kind;
    s.text = QStringLiteral("Once upon a time");
    if (image)
      s.image = QStringLiteral("assets/s1.png");
    for (int i = 0; i < choices; ++i)
      s.choices.append({QStringLiteral("Way %1").arg(i + 1), QStringLiteral("s2")});
    return s;
  }

  // Defaults: 1920x1080 media, a visual present, back, next and close all shown, and body text
  // size 16.
  StageLayoutInput input(QSizeF screen, TaleScene scene,
                         std::optional<QSizeF> media = QSizeF(1920, 1080)) const {
    StageLayoutInput in;
    in.screen.size = screen;
    in.scene = std::move(scene);
    in.mediaSize = media;
    in.hasVisual = true;
    in.showBack = in.showNext = in.showClose = true;
    in.bodyLarge.size = 16;
    return in;
  }

  // Counts the buttons in one column: right when the flag is set, left otherwise.
  static int count(const StageColumns &c, bool right) { return int((right ? c.right : c.left).size()); }

private slots:
  // In landscape the first five choices go to the right column and the rest to the left. In
  // portrait all stay in the right column.
  void columnsSplitInLandscape_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("left");
    QTest::newRow("5 landscape") << 5 << true << 5 << 0;
    QTest::newRow("6 landscape") << 6 << true << 5 << 1;
    QTest::newRow("10 landscape") << 10 << true << 5 << 5;
    QTest::newRow("10 portrait") << 10 << false << 10 << 0;
  }
  void columnsSplitInLandscape() {
    QFETCH(int, n);
    QFETCH(bool, landscape);
    QFETCH(int, right);
    QFETCH(int, left);
    const StageColumns c = splitStageColumns(page("media", n).offeredChoices(), landscape);
    QCOMPARE(count(c, true), right);
    QCOMPARE(count(c, false), left);
    // The left column continues the order, so with six or more choices it starts at "Way 6".
    if (left > 0)
      QCOMPARE(c.left.first().text, QStringLiteral("Way 6"));
  }

  // Portrait, including a square screen, gives Upright for a media page with choices and a known
  // media size. An unknown size or a text page gives Column. With no choices, or in landscape, the
  // kind is Overlay.
  void layoutKind_data() {
    QTest::addColumn<QSizeF>("screen");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("choices");
    QTest::addColumn<bool>("mediaKnown");
    QTest::addColumn<int>("layout");
    using K = ReaderStageLayout::Kind;
    QTest::newRow("portrait media page, size known")
        << QSizeF(720, 1280) << "media" << 2 << true << int(K::Upright);
    QTest::newRow("portrait media page, size unknown")
        << QSizeF(720, 1280) << "media" << 2 << false << int(K::Column);
    QTest::newRow("portrait text page") << QSizeF(720, 1280) << "text" << 2 << true << int(K::Column);
    QTest::newRow("portrait, no choices") << QSizeF(720, 1280) << "media" << 0 << true << int(K::Overlay);
    QTest::newRow("landscape") << QSizeF(1280, 720) << "media" << 3 << true << int(K::Overlay);
    QTest::newRow("square counts as portrait") << QSizeF(800, 800) << "media" << 2 << true << int(K::Upright);
  }
  void layoutKind() {
    QFETCH(QSizeF, screen);
    QFETCH(QString, kind);
    QFETCH(int, choices);
    QFETCH(bool, mediaKnown);
    QFETCH(int, layout);
    const auto l =
        layOutReaderStage(input(screen, page(kind, choices),
                                mediaKnown ? std::optional<QSizeF>(QSizeF(1920, 1080)) : std::nullopt),
                          _m);
    QCOMPARE(int(l.kind), layout);
  }

  // The three branches of the upright layout; the arrows avoid the buttons where they are.
  void uprightBranches_data() {
    QTest::addColumn<QSizeF>("media");
    QTest::addColumn<int>("choices");
    QTest::addColumn<QRectF>("picture");
    QTest::addColumn<QRectF>("viewport");
    QTest::addColumn<bool>("scrolls");
    // 1920x1080 scaled to width 720 is 405 high. Picture 405 plus gap 40 plus block 104 is 549, so
    // the block top is (1280 − 549) / 2 = 365.5 and the viewport top is 365.5 + 405 + 40 = 810.5.
    QTest::newRow("picture and choices centred as one block")
        << QSizeF(1920, 1080) << 2 << QRectF(0, 365.5, 720, 405) << QRectF(16, 810.5, 688, 104) << false;
    // The 1100-high picture takes the top. The viewport starts 40 below it at 1140 and fills the
    // remaining 140, too little for ten buttons, so it scrolls.
    QTest::newRow("too tall: fills down to the bottom and scrolls")
        << QSizeF(720, 1100) << 10 << QRectF(0, 0, 720, 1100) << QRectF(16, 1140, 688, 140) << true;
    // 1240 + 40 leaves nothing below the picture, so the viewport is 0.4 × 1280 = 512 high, ending
    // at the bottom (top 768), over the picture.
    QTest::newRow("no 48 left: anchored at the bottom, 40 % high")
        << QSizeF(720, 1240) << 10 << QRectF(0, 0, 720, 1240) << QRectF(16, 768, 688, 512) << true;
  }
  void uprightBranches() {
    QFETCH(QSizeF, media);
    QFETCH(int, choices);
    QFETCH(QRectF, picture);
    QFETCH(QRectF, viewport);
    QFETCH(bool, scrolls);
    const QSizeF screen(720, 1280);
    const auto l = layOutReaderStage(input(screen, page("media", choices), media), _m);
    QCOMPARE(int(l.kind), int(ReaderStageLayout::Kind::Upright));
    QCOMPARE(l.pictureLayer, picture);
    QCOMPARE(l.columns.size(), 1);
    QCOMPARE(l.columns[0].viewport, viewport);
    QCOMPARE(l.columns[0].layout.scrolls, scrolls);
    // The tops the arrows avoid are where the buttons stand.
    const Tops tops = _uprightChoiceTops(choices, media, screen);
    for (int i = 0; i < choices; ++i)
      QCOMPARE(tops[i], viewport.top() + i * 56.0);
    QVERIFY(l.line.has_value());
    // Upright lets gestures land anywhere on the screen.
    QCOMPARE(l.gestureRect, QRectF(0, 0, 720, 1280));
    // The arrows keep off the height of every button that shows.
    for (int i = 0; i < choices; ++i) {
      // Clipping to the viewport gives an empty rect for a button scrolled out of view, and such
      // buttons do not constrain the arrows.
      const QRectF button = l.columns[0].buttonRect(i).intersected(l.columns[0].viewport);
      for (const QRectF &arrow : {*l.backArrow, *l.nextArrow})
        QVERIFY(button.isEmpty() || !(arrow.top() < button.bottom() && arrow.bottom() > button.top()));
    }
  }

  void columnThreshold_data() {
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("scrolls");
    // Two choices: block 104; the block stays whole while H - 160 >= 0.35 H (H >= 246.2).
    QTest::newRow("just above") << 247.0 << false;
    QTest::newRow("just below") << 246.0 << true;
    QTest::newRow("tall") << 1280.0 << false;
  }
  void columnThreshold() {
    QFETCH(double, height);
    QFETCH(bool, scrolls);
    const auto l = layOutReaderStage(input(QSizeF(240, height), page("text", 2)), _m);
    QCOMPARE(int(l.kind), int(ReaderStageLayout::Kind::Column));
    const auto &col = l.columns[0];
    // A whole block sits 16 above the bottom, 104 high. The picture takes the rest above it, less
    // a 40 gap.
    if (!scrolls) {
      QCOMPARE(col.viewport.bottom(), height - 16);
      QCOMPARE(col.viewport.height(), 104.0);
      QCOMPARE(l.pictureLayer.height(), height - 16 - 104 - 40);
    } else {
      // When scrolling, the choice area is the smaller of block + 56 and 0.45 H. At 246 that is
      // 110.7, the picture gets 135.3, and the viewport starts 40 into the area.
      const double area = std::min(104.0 + 56, 0.45 * height);
      QCOMPARE(l.pictureLayer.height(), height - area);
      QCOMPARE(col.viewport.top(), height - area + 40);
    }
    // The words stay in the area above the choice block; arrows beside the picture only.
    QVERIFY(l.wordsBox->bottom() <= col.viewport.top());
    QVERIFY(l.backArrow->bottom() <= l.pictureLayer.bottom());
    // In Column layout gestures are taken only over the picture.
    QCOMPARE(l.gestureRect, l.pictureLayer);
  }

  void overlayColumnsAndArrows() {
    const auto l = layOutReaderStage(input(QSizeF(1280, 720), page("media", 6)), _m);
    // Six choices make two columns: columns[0] is the right one with the first five, and
    // columns[1] the left one starting at index 5. Both sit 12 from their screen edge and span the
    // full height.
    QCOMPARE(l.columns.size(), 2);
    const auto &right = l.columns[0];
    const auto &left = l.columns[1];
    QCOMPARE(right.layout.buttons.size(), 5);
    QCOMPARE(left.firstIndex, 5);
    QCOMPARE(right.viewport.right(), 1280.0 - 12);
    QCOMPARE(left.viewport.left(), 12.0);
    QCOMPARE(right.viewport.height(), 720.0);
    QVERIFY(right.group.sideways);
    // One button on the left in the middle: the arrow takes the upper of two equal gaps.
    QCOMPARE(l.backArrow->center().y(), 168.0);
    // Five on the right spread 80 apart: the gaps above and below the middle one tie.
    QCOMPARE(l.nextArrow->center().y(), 296.0);
    // The close button is a 48 square, 12 from the right edge and 4 from the top.
    QCOMPARE(*l.closeRect, QRectF(1280 - 12 - 48, 4, 48, 48));
  }

  void smallLandscapeNudgesColumnsAndCentresArrows() {
    // 5 buttons in 300: gaps of 10 leave no room, so the column moves in by 40 and the
    // arrow sits in the middle.
    const StageScreen small{QSizeF(560, 300)};
    // The nudge applies only to a small screen with buttons; the 1280x720 screen and zero buttons
    // both give 0.
    QCOMPARE(_choiceNudge(small, 5, 300), 40.0);
    QCOMPARE(_choiceNudge(StageScreen{QSizeF(1280, 720)}, 5, 300), 0.0); // not a small screen
    QCOMPARE(_choiceNudge(small, 0, 300), 0.0);
    QCOMPARE(_arrowY(small, spreadChoiceTops(5, 300), 300), 150.0);
    const auto l = layOutReaderStage(input(small.size, page("media", 5)), _m);
    // The nudge moves the right column in from its usual 12 margin by a further 40.
    QCOMPARE(l.columns[0].viewport.right(), 560.0 - 12 - 40);
    QCOMPARE(l.nextArrow->center().y(), 150.0);
  }

  void landscapeTextWordsKeepClearOfBothColumns() {
    // On both screen sizes, a text page's words must fit between the right column (columns[0]) and
    // the left column (columns[1]), with a veil under them.
    for (const QSizeF screen : {QSizeF(1280, 720), QSizeF(800, 450)}) {
      const auto l = layOutReaderStage(input(screen, page("text", 8)), _m);
      QCOMPARE(l.columns.size(), 2);
      QVERIFY(l.wordsBox->right() <= l.columns[0].viewport.left());
      QVERIFY(l.wordsBox->left() >= l.columns[1].viewport.right());
      QVERIFY(l.veil);
    }
  }

  void wordsMarginsFollowChrome() {
    auto in = input(QSizeF(720, 1280), page("text", 0, false));
    in.hasVisual = false;
    auto l = layOutReaderStage(in, _m);
    // With no visual and chrome shown, the words keep 72 from each side and 12 from top and
    // bottom.
    QCOMPARE(*l.wordsBox, QRectF(72, 12, 720 - 144, 1280 - 24));
    QVERIFY(!l.veil); // nothing under the words to veil
    in.chrome = false;
    l = layOutReaderStage(in, _m);
    // Without chrome the margins become 24 on every side, and no arrows or close button are laid
    // out.
    QCOMPARE(*l.wordsBox, QRectF(24, 24, 720 - 48, 1280 - 48));
    QVERIFY(!l.chromeShown && !l.backArrow && !l.nextArrow && !l.closeRect);
  }

  void arrowsFollowTheirCallbacks() {
    auto in = input(QSizeF(1280, 720), page("media", 0));
    in.showNext = false;
    in.showClose = false;
    const auto l = layOutReaderStage(in, _m);
    // Each arrow or close rect exists only when its show flag is set.
    QVERIFY(l.backArrow && !l.nextArrow && !l.closeRect);
  }

  void highlightMapsAcrossColumns() {
    auto in = input(QSizeF(1280, 720), page("media", 10));
    // The highlight is an index over all choices. Index 6 lands in the left column as its local 1
    // (6 − 5); the other column gets −1.
    in.highlight = 6;
    auto l = layOutReaderStage(in, _m);
    QCOMPARE(l.columns[0].group.highlighted, -1);
    QCOMPARE(l.columns[1].group.highlighted, 1);
    in.highlight = 4;
    l = layOutReaderStage(in, _m);
    QCOMPARE(l.columns[0].group.highlighted, 4);
    QCOMPARE(l.columns[1].group.highlighted, -1);
  }

  void textPageMediaCovers_mediaPageFits() {
    auto in = input(QSizeF(1280, 720), page("text", 0), QSizeF(1000, 1000));
    // A text page covers the screen: 1000x1000 scales to 1280x1280, centred at y (720 − 1280) / 2
    // = −280.
    auto l = layOutReaderStage(in, _m);
    QCOMPARE(l.mediaRect, QRectF(0, -280, 1280, 1280));
    in.scene.kind = QStringLiteral("media");
    l = layOutReaderStage(in, _m);
    // A media page fits inside the screen: 720x720, centred at x (1280 − 720) / 2 = 280.
    QCOMPARE(l.mediaRect, QRectF(280, 0, 720, 720));
  }

  void highlightColourFallsBackWhenTooClose() {
    const NorvaneTheme contrast = NorvaneTheme::forId(QStringLiteral("HighContrast"));
    // The HighContrast scheme gets its onPrimary colour. A scheme whose primary and secondary are
    // far apart keeps secondary.
    QCOMPARE(stageHighlightColor(contrast.colorScheme), contrast.colorScheme.onPrimary);
    NorvaneColorScheme apart;
    apart.primary = QColor(0x202080);
    apart.secondary = QColor(0xFFD040);
    apart.onPrimary = Qt::white;
    QCOMPARE(stageHighlightColor(apart), apart.secondary);
  }

  // ---- Input ----

  void taps_data() {
    // With width 300, x below 100 is Back, 100 to 200 inclusive is Middle, and above 200 is Next.
    // A side whose action is off gives None, not Middle.
    QTest::addColumn<double>("x");
    QTest::addColumn<bool>("back");
    QTest::addColumn<bool>("next");
    QTest::addColumn<int>("tap");
    QTest::newRow("left third") << 10.0 << true << true << int(StageTap::Back);
    QTest::newRow("exactly one third is the middle") << 100.0 << true << true << int(StageTap::Middle);
    QTest::newRow("exactly two thirds is the middle") << 200.0 << true << true << int(StageTap::Middle);
    QTest::newRow("right third") << 200.5 << true << true << int(StageTap::Next);
    QTest::newRow("right third without next") << 290.0 << true << false << int(StageTap::None);
    QTest::newRow("left third without back") << 0.0 << false << true << int(StageTap::None);
  }
  void taps() {
    QFETCH(double, x);
    QFETCH(bool, back);
    QFETCH(bool, next);
    QFETCH(int, tap);
    QCOMPARE(int(classifyTap(x, 300, back, next)), tap);
  }

  void swipes_data() {
    // Velocity is in pixels per second. Beyond +250 (a rightward swipe) is Back and beyond −250 is
    // Next. Exactly ±250 gives None, as does a side that is switched off.
    QTest::addColumn<double>("v");
    QTest::addColumn<bool>("next");
    QTest::addColumn<int>("tap");
    QTest::newRow("right fast: back") << 251.0 << true << int(StageTap::Back);
    QTest::newRow("250 is not enough") << 250.0 << true << int(StageTap::None);
    QTest::newRow("-250 is not enough") << -250.0 << true << int(StageTap::None);
    QTest::newRow("left fast: next") << -251.0 << true << int(StageTap::Next);
    QTest::newRow("left fast without next") << -900.0 << false << int(StageTap::None);
  }
  void swipes() {
    QFETCH(double, v);
    QFETCH(bool, next);
    QFETCH(int, tap);
    QCOMPARE(int(classifySwipe(v, true, next)), tap);
  }

  void choiceHighlightMoves_data() {
    // With nothing highlighted, +1 picks the first and −1 the last. Moves wrap at both ends. A
    // result that would not change the highlight, including zero delta or no choices, comes back
    // empty.
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("from"); // -1: none
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("to"); // -1: no change
    QTest::newRow("first Tab") << 3 << -1 << 1 << 0;
    QTest::newRow("first Shift+Tab") << 3 << -1 << -1 << 2;
    QTest::newRow("wraps forward") << 3 << 2 << 1 << 0;
    QTest::newRow("wraps back") << 3 << 0 << -1 << 2;
    QTest::newRow("one back-to button can be highlighted") << 1 << -1 << 1 << 0;
    QTest::newRow("one button stays") << 1 << 0 << 1 << -1;
    QTest::newRow("no choices") << 0 << -1 << 1 << -1;
    QTest::newRow("no move") << 3 << 1 << 0 << -1;
  }
  void choiceHighlightMoves() {
    QFETCH(int, n);
    QFETCH(int, from);
    QFETCH(int, delta);
    QFETCH(int, to);
    const auto got = moveChoice(n, from < 0 ? std::nullopt : std::optional<int>(from), delta);
    QCOMPARE(got.value_or(-1), to);
  }

  void dragVelocityFromRecentMoves() {
    DragVelocity v;
    v.start(0, 1000);
    v.move(10, 1010);
    v.move(30, 1050);
    v.move(60, 1100);
    // All samples fall within 100 ms of 1100: (60 − 0) over 0.1 s is 600.
    QCOMPARE(v.velocity(1100), 600.0);
    // Slow start, fast finish: only the last 100 ms count.
    v.start(0, 0);
    v.move(5, 500);
    v.move(6, 900);
    v.move(56, 1000);
    // Only samples within 100 ms of 1000 count: (56 − 6) over 0.1 s is 500.
    QCOMPARE(v.velocity(1000), 500.0);
    // Held still before lifting: no swipe.
    QCOMPARE(v.velocity(1500), 0.0);
    // Events that came slowly: the lone recent move pairs with the one before it.
    v.start(0, 0);
    v.move(-100, 10);
    v.move(-400, 160);
    // Only the move at 160 is within 100 ms of 170, so it pairs with the one at 10: −300 over 0.15
    // s is −2000.
    QCOMPARE(v.velocity(170), -2000.0);
    DragVelocity none;
    // A tracker that never started reports 0.
    QCOMPARE(none.velocity(0), 0.0);
  }
};

QTEST_GUILESS_MAIN(TestReaderStageLayout)
#include "test_reader_stage_layout.moc"
