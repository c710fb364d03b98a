/*
 * Checks how choice buttons get one shared width with a font size per label, how a sideways group
 * limits and lays out its buttons, how far apart two colours count, and how message text is sized
 * to fill a box. A local measurer widens bold single-line text by a tenth, so the bold fitting of
 * the highlighted label shows in the numbers; every other measurement comes from the shared fake
 * measurer. Many rows hold worked numbers, and several tests check a result against the measurer
 * itself rather than a fixed value.
 */
#include "features/reader/choice_buttons.h"
#include "features/reader/fit_message_text.h"
#include "support/fake_text_measurer.h"

#include <QRegularExpression>
#include <QTest>

using Sizes = QList<double>;

namespace {
// As the fake measurer, with bold words a tenth wider.
class BoldWiderMeasurer final : public TextMeasurer {
public:
  QSizeF lineSize(const QString &text, const NorvaneTextStyle &style, double scaler = 1.0) const override {
    const QSizeF s = _plain.lineSize(text, style, scaler);
    // Weights of 700 and above count as bold. Only single-line widths grow; wrapped sizes stay
    // plain.
    return {s.width() * (style.weight >= 700 ? 1.1 : 1.0), s.height()};
  }
  QSizeF wrappedSize(const QString &text, const NorvaneTextStyle &style, double maxWidth, int maxLines = 0,
                     double scaler = 1.0) const override {
    return _plain.wrappedSize(text, style, maxWidth, maxLines, scaler);
  }

private:
  FakeTextMeasurer _plain;
};
} // namespace

// The fake measurer makes every character half the font size wide, so the expected
// sizes below follow from the label lengths.
class TestChoiceFitting : public QObject {
  Q_OBJECT
  FakeTextMeasurer _m;

  // The 1.15 line height is the factor the fitted-text tests divide by, and size 0 is used to test
  // the default size.
  static NorvaneTextStyle body(double size = 16) {
    NorvaneTextStyle s;
    s.size = size;
    s.height = 1.15;
    return s;
  }

private slots:
  void commonWidthAndSizes_data() {
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("width");
    QTest::addColumn<Sizes>("sizes");
    // Two letters at 16 measure 16 wide, and adding 32 gives only 48, so the width comes from a
    // floor of 96.
    QTest::newRow("short labels: 96") << QStringList{"Go", "No"} << 300.0 << 96.0 << Sizes{16, 16};
    // The 96 floor gives way when the limit is smaller.
    QTest::newRow("short labels, tight limit") << QStringList{"Go"} << 80.0 << 80.0 << Sizes{16};
    // 13 characters at 8 each is 104, plus 32 gives 136.
    QTest::newRow("widest + 32") << QStringList{"Open the door", "Run"} << 300.0 << 136.0 << Sizes{16, 16};
    // Room 168: 24 characters fit at 14, 25 only at 13 (13.5 * 12.5 = 168.75 > 168).
    QTest::newRow("shrinks in half steps") << QStringList(QString(24, 'a')) << 200.0 << 200.0 << Sizes{14};
    QTest::newRow("13.5 just misses") << QStringList(QString(25, 'a')) << 200.0 << 200.0 << Sizes{13};
    // Two labels end with different sizes while the buttons keep one width.
    QTest::newRow("floor at 11, each its own size")
        << QStringList{QString(40, 'a'), QString(20, 'b')} << 200.0 << 200.0 << Sizes{11, 16};
    // With no labels the width still comes out at the 96 floor.
    QTest::newRow("no labels") << QStringList{} << 300.0 << 96.0 << Sizes{};
  }
  void commonWidthAndSizes() {
    QFETCH(QStringList, labels);
    QFETCH(double, limit);
    QFETCH(double, width);
    QFETCH(Sizes, sizes);
    const ChoiceButtonMetrics m = measureChoiceButtons(_m, body(), labels, 1.0, limit);
    QCOMPARE(m.width, width);
    QCOMPARE(m.fontSizes, sizes);
    QVERIFY(m.width <= limit);
  }

  // The highlighted label is drawn bold: its size is found in bold (here a tenth wider),
  // while the column keeps the width of the regular labels.
  void highlightedLabelIsFittedInBold_data() {
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("highlighted");
    QTest::addColumn<double>("width");
    QTest::addColumn<Sizes>("sizes");
    const QStringList two{QString(20, 'a'), QString(10, 'b')};
    // With no highlight, 20 regular characters at 16 give 160 + 32 = 192, and that stays the
    // column width in every row.
    QTest::newRow("none") << two << -1 << 192.0 << Sizes{16, 16};
    // Room 160: 20 bold characters fit at 14.5 (14.5 * 0.55 * 20 = 159.5), not at 15.
    QTest::newRow("the widest") << two << 0 << 192.0 << Sizes{14.5, 16};
    // 10 bold characters at 16 need 88, well inside the room of 160.
    QTest::newRow("a short one keeps its size") << two << 1 << 192.0 << Sizes{16, 16};
    // An index past the last label highlights nothing.
    QTest::newRow("out of range") << two << 2 << 192.0 << Sizes{16, 16};
  }
  void highlightedLabelIsFittedInBold() {
    QFETCH(QStringList, labels);
    QFETCH(int, highlighted);
    QFETCH(double, width);
    QFETCH(Sizes, sizes);
    const BoldWiderMeasurer bold;
    const ChoiceButtonMetrics m = measureChoiceButtons(bold, body(), labels, 1.0, 400, highlighted);
    QCOMPARE(m.width, width);
    QCOMPARE(m.fontSizes, sizes);

    // The group hands its highlight to the measuring.
    ChoiceButtonGroup g;
    g.maxWidth = 400;
    for (const QString &label : labels)
      g.choices.append({label, QStringLiteral("s2")});
    g.highlighted = highlighted;
    QCOMPARE(g.layOut(bold, body(), 1.0, -1).metrics, m);
  }

  void styleWithoutSizeMeasuresAt16() {
    // Size 0 falls back to 16, so 20 characters at 8 each plus 32 gives 192.
    QCOMPARE(measureChoiceButtons(_m, body(0), {QString(20, 'a')}, 1.0, 1000).width, 20 * 8 + 32.0);
  }

  void labelsAreTrimmedAndEmptyShowsEllipsis() {
    // Whitespace is trimmed, and a label that ends up empty shows an ellipsis.
    QCOMPARE(choiceLabels({{"  Left ", "a"}, {"   ", "b"}, {"", "c"}}), (QStringList{"Left", "…", "…"}));
  }

  void sidewaysLimitIsAThirdLessInsetAtLeast48() {
    ChoiceButtonGroup g;
    g.sideways = true;
    g.maxWidth = 1280;
    g.inset = 12;
    // A third of 1280 less the 12 inset is about 414.67. For 150, a third less 12 is 38, so the
    // floor of 48 applies. A group that is not sideways uses the full maxWidth.
    QCOMPARE(g.widthLimit(), 1280 / 3.0 - 12);
    g.maxWidth = 150;
    QCOMPARE(g.widthLimit(), 48.0);
    g.sideways = false;
    QCOMPARE(g.widthLimit(), 150.0);
  }

  void sidewaysGroupSpreadsOrScrolls() {
    ChoiceButtonGroup g;
    g.sideways = true;
    g.maxWidth = 1280;
    g.inset = 12;
    for (int i = 0; i < 5; ++i)
      g.choices.append({QStringLiteral("Choice %1").arg(i), QStringLiteral("s1")});
    // Five buttons need 5 * 56 - 8 = 272. In 400 they spread with gaps of 160 / 6, so the first
    // top sits at 26.667.
    const auto spread = g.layOut(_m, body(), 1.0, 400);
    QVERIFY(!spread.scrolls);
    QCOMPARE(qRound(spread.buttons[0].top() * 1000), qRound(160.0 / 6 * 1000));
    // In 250 the 272 no longer fits, so the buttons stack and the last top is 4 * 56 = 224.
    const auto column = g.layOut(_m, body(), 1.0, 250);
    QVERIFY(column.scrolls);
    QCOMPARE(column.buttons[4].top(), 224.0);
    QCOMPARE(column.contentHeight, 272.0);
  }

  void distance() {
    // Black to white comes out as sqrt(3), so each channel is measured as a fraction. The second
    // check shows that alpha plays no part.
    QCOMPARE(choiceDistance(Qt::black, Qt::white), std::sqrt(3.0));
    QCOMPARE(choiceDistance(QColor(10, 20, 30, 0), QColor(10, 20, 30, 255)), 0.0);
    QVERIFY(choiceDistance(QColor(0xFFFF00), QColor(0xFFEE00)) < 0.35);
  }

  // ---- Fitted words ----

  void nothingForEmptyTextOrNoBox_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRectF>("box");
    // Each row must show nothing: empty text, or a box that is zero, negative or infinite in one
    // direction.
    QTest::newRow("empty text") << QString() << QRectF(0, 0, 400, 300);
    QTest::newRow("no width") << QStringLiteral("Hello") << QRectF(0, 0, 0, 300);
    QTest::newRow("no height") << QStringLiteral("Hello") << QRectF(0, 0, 400, 0);
    QTest::newRow("negative") << QStringLiteral("Hello") << QRectF(0, 0, -4, 300);
    QTest::newRow("unbounded") << QStringLiteral("Hello") << QRectF(0, 0, qInf(), 300);
  }
  void nothingForEmptyTextOrNoBox() {
    QFETCH(QString, text);
    QFETCH(QRectF, box);
    FitMessageText fit{text, body()};
    QVERIFY(!fit.fit(_m, box).shows());
  }

  void neverBelowTwelve() {
    // 600 letters in groups of five separated by spaces cannot fit a 200 x 40 box even at 12, yet
    // the size never drops below 12.
    FitMessageText fit{QString(600, 'w').replace(QRegularExpression("(.{5})"), "\\1 "), body()};
    QCOMPARE(fit.fit(_m, QRectF(0, 0, 200, 40)).fontSize, 12.0);
    // A box lower than one line at 12 answers 12 straight away.
    QCOMPARE(_largestFittingFontSize(_m, body(), QStringLiteral("a b"), 1.0, 10, 400), 12.0);
  }

  void shortWordIsShownSmallerThanItsLineAllows() {
    // "Hi" in 400 x 300: usable height 258, one line would allow 258 / 1.15 = 224.3;
    // a short word takes 85 % of that at most.
    FitMessageText fit{QStringLiteral("Hi"), body()};
    // The usable height is 86 % of the box: 300 * 0.86 = 258.
    const double size = fit.fit(_m, QRectF(0, 0, 400, 300)).fontSize;
    QVERIFY2(std::abs(size - 0.85 * 258 / 1.15) < 0.5, qPrintable(QString::number(size)));
    // Narrow box: capped by 85 % of the width first.
    const double narrow = fit.fit(_m, QRectF(0, 0, 100, 300)).fontSize;
    QVERIFY2(narrow <= 0.85 * 85 + 0.01 && narrow > 60, qPrintable(QString::number(narrow)));
  }

  // Four characters in 100 wide: the size caps would allow 85, but the word is only whole
  // on one line up to 0.98 * 100 / 2 = 49.
  void shortWordIsNeverSplitAcrossLines() {
    FitMessageText fit{QStringLiteral("Boo!"), body()};
    const auto fitted = fit.fit(_m, QRectF(0, 0, 100, 300));
    QVERIFY2(fitted.fontSize * 2 <= 98 && fitted.fontSize > 35, qPrintable(QString::number(fitted.fontSize)));
    NorvaneTextStyle s = body(fitted.fontSize);
    // A height of one line proves the word stayed whole at the chosen size.
    QCOMPARE(_m.wrappedSize(fit.text, s, 100).height(), fitted.fontSize * 1.15); // one line
  }

  void wordsAreNeverBrokenInsideThemselves() {
    // Ten letters in 200 wide: the word fits on its line up to 0.98 * 200 / 5 = 39.2.
    FitMessageText fit{QStringLiteral("abcdefghij"), body()};
    fit.text += QStringLiteral(" and more");
    const double size = fit.fit(_m, QRectF(0, 0, 200, 1000)).fontSize;
    QVERIFY2(size * 5 <= 0.98 * 200 && size > 35, qPrintable(QString::number(size)));
  }

  void wordTooLongForAnySizeStaysAtTwelve() {
    // 30 x's at 12 need 180, wider than 100, so no size lets the word fit and the size stays at
    // the floor.
    FitMessageText fit{QString(30, 'x') + QStringLiteral(" y"), body()};
    QCOMPARE(fit.fit(_m, QRectF(0, 0, 100, 500)).fontSize, 12.0);
  }

  void manyWordsFillTheBoxAndStayInside() {
    QString text;
    for (int i = 0; i < 600; ++i)
      text += QStringLiteral("word ");
    FitMessageText fit{text.trimmed(), body()};
    // The box is offset from the origin, so the centring check covers its position and not just
    // its size.
    const QRectF box(10, 20, 1000, 600);
    const auto fitted = fit.fit(_m, box);
    QVERIFY(fitted.fontSize >= 12);
    NorvaneTextStyle s = body(fitted.fontSize);
    const QSizeF laid = _m.wrappedSize(fit.text, s, box.width());
    // Allows half a pixel over 86 % of the box height.
    QVERIFY(laid.height() <= box.height() * 0.86 + 0.5);
    QVERIFY(box.contains(fitted.textRect.center()));
    // A larger size would no longer fit.
    s.size = fitted.fontSize * 1.15;
    QVERIFY(_m.wrappedSize(fit.text, s, box.width()).height() > box.height() * 0.86);
  }

  void fewGlyphs_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("few");
    // Surrounding spaces are trimmed before counting.
    QTest::newRow("short word") << QStringLiteral(" Yes ") << true;
    QTest::newRow("eight code points") << QStringLiteral("abcdefgh") << true;
    QTest::newRow("nine") << QStringLiteral("abcdefghi") << false;
    // Each emoji counts as one code point, even though each takes two UTF-16 units.
    QTest::newRow("emoji count as one each") << QStringLiteral("😀😀😀😀😀😀😀😀") << true;
    QTest::newRow("two words") << QStringLiteral("a b") << false;
    // Text that is only whitespace does not count as a few glyphs.
    QTest::newRow("blank") << QStringLiteral("   ") << false;
  }
  void fewGlyphs() {
    QFETCH(QString, text);
    QFETCH(bool, few);
    QCOMPARE(_looksLikeFewGlyphs(text), few);
  }
};

QTEST_GUILESS_MAIN(TestChoiceFitting)
#include "test_choice_fitting.moc"
