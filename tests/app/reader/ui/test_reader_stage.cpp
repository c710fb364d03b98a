// The page stage as a widget: keys, taps through its transform, the seam its owners use,
// and (with NORVANE_SHOTS set) screenshots of the pages to look at.

#include "app/reader/stage_media_fakes.h"
#include "features/reader/ui/page_turn_keys.h"
#include "features/reader/ui/reader_stage.h"
#include "shared/text/text_measurer.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "support/screen_shots.h"

#include <QAccessible>
#include <QBuffer>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Draws a diagonal two-colour gradient with a filled ellipse, then encodes it as PNG bytes, the
// same form the stage's media map holds for a picture read from a file. The ellipse is centred at
// 30 % of the width and 70 % of the height, with radii of 20 % of each. For 1280 x 720, that is a
// centre at (384, 504) and radii of 256 by 144.
QByteArray pictureBytes(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, size.width(), size.height());
  g.setColorAt(0, QColor(0x2E6B8A));
  g.setColorAt(1, QColor(0xE0A050));
  p.fillRect(image.rect(), g);
  p.setBrush(QColor(0x30, 0x50, 0x30));
  p.drawEllipse(QPointF(size.width() * 0.3, size.height() * 0.7), size.width() * 0.2, size.height() * 0.2);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Every page built here has the id "s1", so a test that needs a second, distinct page sets its own
// id. Each choice i is labelled "Choice number i+1" and leads to "s(i+2)". For example, choices =
// 3 gives labels 1 to 3 with next pages s2, s3 and s4.
TaleScene page(const QString &kind, int choices,
               const QString &text = QStringLiteral("The fox looked back.")) {
  TaleScene s;
  s.id = QStringLiteral("s1");
  s.kind = kind;
  s.text = text;
  for (int i = 0; i < choices; ++i)
    s.choices.append({QStringLiteral("Choice number %1").arg(i + 1), QStringLiteral("s%1").arg(i + 2)});
  return s;
}

// Counts each callback the stage fires, and keeps every chosen choice in order, so a test can
// check both how many were fired and which ones.
struct Calls {
  int next = 0, back = 0, leave = 0, chrome = 0;
  QList<TaleChoice> chosen;
};

} // namespace

class TestReaderStage : public QObject {
  Q_OBJECT

  ReaderStageFields fieldsFor(const TaleScene &scene, Calls &calls, bool keys = true) {
    // Each callback captures calls by reference. Every test therefore declares its Calls before
    // the stage, so the counters are destroyed after the stage that may still call them.
    ReaderStageFields f;
    f.scene = scene;
    f.onNext = [&calls] { ++calls.next; };
    f.onBack = [&calls] { ++calls.back; };
    f.onChoose = [&calls](const TaleChoice &c) { calls.chosen.append(c); };
    f.onToggleChrome = [&calls] { ++calls.chrome; };
    // With keys false, onLeave stays empty. keysOnlyWithAWayOut shows that the stage then takes no
    // focus and ignores every key.
    if (keys)
      f.onLeave = [&calls] { ++calls.leave; };
    return f;
  }

private slots:
  // The width and wrapping checks below measure text in the app font, so it must be loaded before
  // any test runs.
  void initTestCase() { NorvaneStyle::loadFonts(); }

  // The real measurer with the app font: an unwrapped line has its natural width, and the
  // stage's buttons grow to their longest label.
  void realMeasurerGivesNaturalWidths() {
    const FontTextMeasurer &m = FontTextMeasurer::instance();
    NorvaneTextStyle style = NorvaneTheme::dark().textTheme.bodyLarge;
    const double shortWidth = m.lineSize(QStringLiteral("Choice"), style).width();
    const double longWidth = m.lineSize(QStringLiteral("Choice number 10"), style).width();
    QVERIFY(shortWidth > 20);
    QVERIFY(longWidth > shortWidth * 2);
    // An empty line measures zero wide. Any width for an empty label comes only from the button's
    // own sides.
    QCOMPARE(m.lineSize(QString(), style).width(), 0.0);
    // Wrapping at 70 % of the natural width cannot fit the label on one line. The height divided
    // by one line's height (size times height factor) must round to 2 lines.
    const QSizeF wrapped = m.wrappedSize(QStringLiteral("Choice number 10"), style, longWidth * 0.7);
    QVERIFY(wrapped.width() <= longWidth * 0.7 + 0.5);
    QCOMPARE(qRound(wrapped.height() / (style.size * style.height)), 2);

    FakeServices services;
    Calls calls;
    ReaderStage stage(nullptr, &services);
    stage.resize(1280, 720);
    stage.setFields(fieldsFor(page("text", 3), calls));
    stage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stage));
    const auto l = stage.currentLayout();
    double widest = 0;
    for (const QString &label : l.columns[0].layout.labels)
      widest = std::max(widest, m.lineSize(label, style).width());
    // The column is exactly as wide as its widest label plus 32. For example, a widest label of
    // 150 gives a column of 182, so every button grows to the longest label.
    QCOMPARE(l.columns[0].layout.metrics.width, widest + 32);
    // The first label fits at its regular size, so the layout does not shrink it.
    QCOMPARE(l.columns[0].layout.metrics.fontSizes.first(), style.size);
  }

  // The widest label, highlighted from the keyboard, is drawn bold: in the real font its
  // bold words still fit between the button's sides.
  void aHighlightedLabelFitsInBold() {
    FakeServices services;
    Calls calls;
    ReaderStage stage(nullptr, &services);
    stage.resize(1280, 720);
    TaleScene scene = page("text", 2);
    scene.choices[0].text = QStringLiteral("Walk down to the old mill by the river");
    stage.setFields(fieldsFor(scene, calls));
    stage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stage));
    stage.setFocus();
    // From no highlight, the first Tab lands on index 0, which is the long label set above.
    QTest::keyClick(&stage, Qt::Key_Tab);
    QCOMPARE(stage.highlight(), std::optional<int>(0));
    const auto l = stage.currentLayout();
    const ChoiceButtonGroup::Layout &column = l.columns[0].layout;
    const NorvaneTextStyle style = NorvaneTheme::dark().textTheme.bodyLarge;
    // The room for a label is the button width minus the horizontal padding on both sides.
    const double room = column.metrics.width - 2 * ChoiceButtons::kPadX;
    NorvaneTextStyle bold = style;
    bold.weight = ChoiceButtons::kHighlightWeight;
    // Measures at the size the layout chose for this label, not the theme size, because the layout
    // may have shrunk it.
    bold.size = column.metrics.fontSizes[0];
    QVERIFY(FontTextMeasurer::instance().lineSize(column.labels[0], bold).width() <= room);
    // Only the long highlighted label is made smaller. The short label at index 1 keeps the full
    // theme size.
    QVERIFY(column.metrics.fontSizes[0] < style.size); // a little smaller than its regular size
    QCOMPARE(column.metrics.fontSizes[1], style.size);
  }

  void keysOnlyWithAWayOut() {
    FakeServices services;
    Calls calls;
    ReaderStage stage(nullptr, &services);
    stage.resize(800, 600);
    stage.setFields(fieldsFor(page("text", 3), calls, false));
    stage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stage));
    // Without onLeave, the stage refuses focus altogether. The key clicks below then neither
    // highlight a choice nor choose or leave.
    QCOMPARE(stage.focusPolicy(), Qt::NoFocus);
    for (int key : {Qt::Key_Space, Qt::Key_Tab, Qt::Key_Return, Qt::Key_Escape})
      QTest::keyClick(&stage, Qt::Key(key));
    QVERIFY(!stage.highlight());
    QCOMPARE(calls.leave, 0);
    QVERIFY(calls.chosen.isEmpty());
  }

  void tabWalksChoicesAndEnterChooses() {
    FakeServices services;
    Calls calls;
    // A line edit sits beside the stage, so the test would see it if Tab moved focus out of the
    // stage or a rebuild took focus.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    auto *stage = new ReaderStage(nullptr, &services);
    layout->addWidget(field);
    layout->addWidget(stage);
    window.resize(1280, 720);
    stage->setFields(fieldsFor(page("media", 10), calls));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    stage->setFocus();
    QTest::keyClick(stage, Qt::Key_Tab);
    QCOMPARE(stage->highlight(), std::optional<int>(0));
    QCOMPARE(QApplication::focusWidget(), stage); // Tab stays inside the stage
    for (int i = 1; i < 10; ++i)
      QTest::keyClick(stage, Qt::Key_Tab);
    QCOMPARE(stage->highlight(), std::optional<int>(9));
    QTest::keyClick(stage, Qt::Key_Tab);
    // Tab from the last of the ten choices (index 9) wraps back to index 0.
    QCOMPARE(stage->highlight(), std::optional<int>(0)); // wraps
    QTest::keyClick(stage, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(stage->highlight(), std::optional<int>(9));
    // Both Shift+Tab and Backtab step back: 0 wraps to 9, then 9 goes to 8.
    QTest::keyClick(stage, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(stage->highlight(), std::optional<int>(8));
    // Keypad Enter and Return both choose. The first choice recorded is index 8, whose label is
    // "Choice number 9".
    QTest::keyClick(stage, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(stage, Qt::Key_Return);
    QCOMPARE(calls.chosen.size(), 2);
    QCOMPARE(calls.chosen[0].text, QStringLiteral("Choice number 9"));
    // Repeats are left alone.
    QTest::keyClick(stage, Qt::Key_Escape);
    // Escape reaches onLeave because fieldsFor was called with keys on.
    QCOMPARE(calls.leave, 1);
    // A new page clears the highlight, and a rebuild leaves the focus where it is.
    field->setFocus();
    // A different id marks this as a new page rather than the same page with new fields.
    TaleScene other = page("media", 2);
    other.id = QStringLiteral("s9");
    stage->setFields(fieldsFor(other, calls));
    QVERIFY(!stage->highlight());
    QCOMPARE(QApplication::focusWidget(), field);
  }

  // The stage fills the play screen and marks the highlighted choice itself: the app's
  // focus ring, which a text field beside it wears, never frames the whole page.
  void theStageWearsNoFocusRing() {
    FakeServices services;
    Calls calls;
    QWidget window;
    // Applies the app style, whose focus ring the test then watches appear on the field and leave
    // when the stage has focus.
    NorvaneStyle::apply(&window, std::nullopt);
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    field->setAccessibleName(QStringLiteral("Words"));
    auto *stage = new ReaderStage(nullptr, &services);
    layout->addWidget(field);
    layout->addWidget(stage);
    window.resize(800, 600);
    stage->setFields(fieldsFor(page("media", 3), calls));
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    field->setFocus(Qt::TabFocusReason);
    // A Shift+Tab on the field marks keyboard use, so the ring is drawn once the field is focused
    // again.
    QTest::keyClick(field, Qt::Key_Tab, Qt::ShiftModifier); // the keyboard is in use
    field->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(NorvaneStyle::focusRing() != nullptr, 2000);
    stage->setFocus(Qt::TabFocusReason);
    QTest::keyClick(stage, Qt::Key_Tab);
    QCOMPARE(stage->highlight(), std::optional<int>(0));
    // Focus on the stage, with a choice highlighted, removes the ring entirely instead of moving
    // it onto the stage.
    QTRY_VERIFY_WITH_TIMEOUT(NorvaneStyle::focusRing() == nullptr, 2000);
  }

  void backToButtonCanBeHighlightedAndChosen() {
    FakeServices services;
    Calls calls;
    ReaderStage stage(nullptr, &services);
    stage.resize(720, 1280);
    TaleScene s = page("text", 0);
    // With a backToNext target and an empty backToText, the single button shows "…". Choosing it
    // sends a choice whose next is that target, s4.
    s.backToNext = QStringLiteral("s4");
    s.backToText = QString();
    stage.setFields(fieldsFor(s, calls));
    stage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stage));
    const auto l = stage.currentLayout();
    QCOMPARE(l.columns.size(), 1);
    QCOMPARE(l.columns[0].layout.labels, QStringList{QStringLiteral("…")});
    QTest::keyClick(&stage, Qt::Key_Tab);
    QTest::keyClick(&stage, Qt::Key_Return);
    QCOMPARE(calls.chosen.size(), 1);
    QCOMPARE(calls.chosen[0].next, QStringLiteral("s4"));
  }

  // Screen readers find the painted buttons by name and can press them.
  void paintedControlsAreAccessible() {
    FakeServices services;
    Calls calls;
    ReaderStage stage(nullptr, &services);
    stage.resize(1280, 720);
    stage.setFields(fieldsFor(page("media", 3), calls));
    stage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stage));
    // The controls are there once the page's picture shows.
    QVERIFY(QTest::qWaitFor([&] { return stage.media().shownScene().has_value(); }, 5000));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&stage);
    QVERIFY(iface);
    // Six children: the three choice buttons, then Previous page, Next page and Close, in that
    // order.
    QCOMPARE(iface->childCount(), 6);
    QStringList names;
    for (int i = 0; i < iface->childCount(); ++i)
      names << iface->child(i)->text(QAccessible::Name);
    QCOMPARE(names, (QStringList{"Choice number 1", "Choice number 2", "Choice number 3", "Previous page",
                                 "Next page", "Close"}));
    QAccessibleInterface *second = iface->child(1);
    QCOMPARE(iface->indexOfChild(second), 1);
    // Hit testing at the centre of the second button's rect returns that same child, so the
    // accessible rects match what is painted.
    QCOMPARE(iface->childAt(second->rect().center().x(), second->rect().center().y()), second);
    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(calls.chosen.size(), 1);
    QCOMPARE(calls.chosen[0].text, QStringLiteral("Choice number 2"));
    // Child 5 is Close, and pressing it calls onLeave.
    iface->child(5)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(calls.leave, 1);
  }

  void pageKeysPassThroughTheStage() {
    FakeServices services;
    Calls calls;
    auto *stage = new ReaderStage(nullptr, &services);
    int left = 0, right = 0;
    // The stage sits inside PageTurnKeys, so arrow keys sent to the stage pass through it to the
    // turn callbacks.
    PageTurnKeys keys(
        stage, [&] { ++left; }, [&] { ++right; }, false);
    keys.resize(800, 600);
    stage->setFields(fieldsFor(page("text", 0), calls));
    keys.show();
    QVERIFY(QTest::qWaitForWindowExposed(&keys));
    QTest::keyClick(stage, Qt::Key_Right);
    QTest::keyClick(stage, Qt::Key_Left);
    QTest::keyClick(stage, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(stage, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(stage, Qt::Key_Right, Qt::KeypadModifier);
    QTest::sendKeyEvent(QTest::KeyAction::Press, stage, Qt::Key_Right, QString(), Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(stage, &repeat);
    // The Alt+Left is not counted, so left stays at 1. Of the five Right events sent (plain, Ctrl,
    // keypad, bare press and auto-repeat), four turn the page.
    QCOMPARE(left, 1);
    QCOMPARE(right, 4);
    // A text field keeps its arrows.
    auto *field = new QLineEdit(QStringLiteral("abc"));
    // The same wrapper around a line edit, with its last argument true, leaves the field's Left
    // arrow to the field: left stays 1.
    PageTurnKeys around(
        field, [&] { ++left; }, [&] { ++right; }, true);
    around.show();
    QTest::keyClick(field, Qt::Key_Left);
    QCOMPARE(left, 1);
  }

  // A preview: laid out as a full window, drawn at half size; taps map back.
  void scaledTapsMapBackThroughTheTransform() {
    FakeServices services;
    Calls calls;
    ReaderStage stage(nullptr, &services);
    stage.resize(640, 400);
    // The layout is 1280 x 720, drawn in a 640 x 400 widget. At half scale it is 640 x 360, which
    // leaves (400 - 360) / 2 = 20 pixels above, so layout (0, 0) maps to widget (0, 20).
    stage.setLayoutSize(QSize(1280, 720));
    TaleScene s = page("media", 2);
    s.image = QStringLiteral("assets/s1.png");
    ReaderStageFields f = fieldsFor(s, calls);
    f.media.insert(*s.image, pictureBytes(QSize(1280, 720)));
    stage.setFields(f);
    stage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stage));
    QCOMPARE(stage.toWidget(QPointF(0, 0)), QPoint(0, 20)); // letterboxed 640 x 360 in 400
    // x = 200 of 1280 is in the left third and goes back. The next tap, at (640, 200), is in the
    // middle and toggles the chrome.
    QTest::mouseClick(&stage, Qt::LeftButton, {}, stage.toWidget(QPointF(200, 360)));
    QTest::mouseClick(&stage, Qt::LeftButton, {}, stage.toWidget(QPointF(640, 200)));
    QCOMPARE(calls.back, 1);
    QCOMPARE(calls.chrome, 1);
    QCOMPARE(calls.next, 0);
    const auto l = stage.currentLayout();
    // Button and close rects are in layout coordinates, so they go through toWidget before the
    // click.
    QTest::mouseClick(&stage, Qt::LeftButton, {}, stage.toWidget(l.columns[0].buttonRect(1).center()));
    QCOMPARE(calls.chosen.size(), 1);
    QCOMPARE(calls.chosen[0].text, QStringLiteral("Choice number 2"));
    QTest::mouseClick(&stage, Qt::LeftButton, {}, stage.toWidget(l.closeRect->center()));
    QCOMPARE(calls.leave, 1);
    // Without next, a right-third tap does nothing.
    f.onNext = nullptr;
    f.scene.choices.clear();
    stage.setFields(f);
    QTest::mouseClick(&stage, Qt::LeftButton, {}, stage.toWidget(QPointF(1200, 100)));
    QCOMPARE(calls.next, 0);
    QVERIFY(!stage.currentLayout().nextArrow);
  }

  // Drawn at a scale below 1 (a preview), every button is whole: its right and bottom
  // ends show the button colour, not the page behind it.
  void scaledButtonsAreDrawnWhole_data() {
    // Against the 800 x 600 layout, these widget sizes give ratios of 0.8 by 0.6, 0.87 both ways,
    // and 1.
    QTest::addColumn<QSize>("widget");
    QTest::newRow("half") << QSize(640, 360);
    QTest::newRow("0.87") << QSize(696, 522);
    QTest::newRow("full") << QSize(800, 600);
  }
  void scaledButtonsAreDrawnWhole() {
    QFETCH(QSize, widget);
    FakeServices services;
    Calls calls;
    ReaderStage stage(nullptr, &services);
    stage.resize(widget);
    stage.setLayoutSize(QSize(800, 600));
    stage.setFields(fieldsFor(page("text", 2), calls));
    stage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stage));
    const auto l = stage.currentLayout();
    QVERIFY(!l.columns.isEmpty());
    const QImage shot = stage.grab().toImage();
    // A column beside the words: the primary colour at 55 % over the surface.
    const auto &cs = NorvaneTheme::dark().colorScheme;
    // Blends each channel at 55 % primary and 45 % surface. For example, primary 200 and surface
    // 20 give 110 + 9 = 119.
    const auto mix = [](int a, int b) { return qRound(a * 0.55 + b * 0.45); };
    const QColor button(mix(cs.primary.red(), cs.surface.red()), mix(cs.primary.green(), cs.surface.green()),
                        mix(cs.primary.blue(), cs.surface.blue()));
    // Allows a summed channel difference below 24, to absorb rounding and edge blending at
    // fractional scales.
    const auto near = [&](QColor c) {
      return qAbs(c.red() - button.red()) + qAbs(c.green() - button.green()) +
                 qAbs(c.blue() - button.blue()) <
             24;
    };
    for (int i = 0; i < 2; ++i) {
      const QRectF r = l.columns[0].buttonRect(i);
      // Just inside the right end (on the middle line) and just above the bottom edge.
      const QPoint right = stage.toWidget(QPointF(r.right() - r.height() / 2, r.center().y()));
      const QPoint bottom = stage.toWidget(QPointF(r.center().x(), r.bottom() - 8));
      QVERIFY2(near(shot.pixelColor(right)), qPrintable(shot.pixelColor(right).name()));
      QVERIFY2(near(shot.pixelColor(bottom)), qPrintable(shot.pixelColor(bottom).name()));
    }
  }

  // A quick drag to the left goes on, to the right goes back; a slow one does nothing.
  void swipesFollowTheDragSpeed() {
    FakeServices services;
    Calls calls;
    ReaderStage stage(nullptr, &services);
    stage.resize(900, 600);
    stage.setFields(fieldsFor(page("text", 0), calls));
    stage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stage));
    // Sends raw mouse events straight to the stage, so the waits between moves alone set the drag
    // speed.
    const auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
      const QPointF at(x, 300);
      QMouseEvent e(type, at, stage.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(&stage, &e);
    };
    // One press, four evenly spaced moves each stepMs apart, then the release at the end point.
    const auto drag = [&](int from, int to, int stepMs) {
      send(QEvent::MouseButtonPress, from, Qt::LeftButton);
      for (int i = 1; i <= 4; ++i) {
        QTest::qWait(stepMs);
        send(QEvent::MouseMove, from + (to - from) * i / 4, Qt::LeftButton);
      }
      send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    };
    // 400 px in about 60 ms is fast enough to count as a swipe. Leftward goes to the next page,
    // and rightward (the next drag) goes back.
    drag(700, 300, 15); // about -6,000 px/s
    QCOMPARE(calls.next, 1);
    drag(300, 700, 15);
    QCOMPARE(calls.back, 1);
    // 40 px over about 240 ms is roughly 167 px/s. The total stays 2, so this drag fires no swipe
    // and no tap toggle.
    drag(430, 470, 60); // 40 px over a quarter second: a slow drag, not a tap either
    QCOMPARE(calls.next + calls.back + calls.chrome, 2);
  }

  void tapsWaitForTheNewPageButLeavingNeverWaits() {
    FakeServices services;
    Calls calls;
    ReaderStage stage(nullptr, &services);
    stage.resize(900, 600);
    TaleScene a = page("media", 0);
    a.video = QStringLiteral("assets/a.mp4");
    ReaderStageFields f = fieldsFor(a, calls);
    f.media.insert(*a.video, "a");
    // Holds the video's initialisation, so the page is not yet shown when the stage appears.
    services.holdNextInit = true;
    stage.setFields(f);
    stage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stage));
    QVERIFY(!stage.media().shownScene());
    // A right-third tap before the page shows does nothing, but Escape still leaves at once.
    QTest::mouseClick(&stage, Qt::LeftButton, {}, QPoint(850, 300));
    QCOMPARE(calls.next, 0);
    QTest::keyClick(&stage, Qt::Key_Escape);
    QCOMPARE(calls.leave, 1);
    services.videos.first()->releaseInit();
    // Polls until the released initialisation lets the page show. After that, the same tap goes to
    // the next page.
    QTRY_VERIFY(stage.media().shownScene());
    QTest::mouseClick(&stage, Qt::LeftButton, {}, QPoint(850, 300));
    QCOMPARE(calls.next, 1);
  }

  // An owner may rebuild or drop the stage from inside a callback.
  void ownerMayReplaceOrDeleteTheStageFromACallback() {
    FakeServices services;
    Calls calls;
    auto *stage = new ReaderStage(nullptr, &services);
    QPointer<ReaderStage> guard(stage);
    stage->resize(900, 600);
    ReaderStageFields f = fieldsFor(page("text", 0), calls);
    TaleScene second = page("text", 0);
    second.id = QStringLiteral("s2");
    // Captures the second page by value, since it must still exist when the stage runs this
    // callback. The callback replaces the stage's fields while the stage is still handling the
    // tap.
    f.onNext = [&, second] {
      ++calls.next;
      ReaderStageFields g = fieldsFor(second, calls);
      // The new page's onBack deletes the stage from inside its own tap handling. The guard, not
      // the raw pointer, shows whether it is gone.
      g.onBack = [&] { delete guard.data(); };
      guard->setFields(g);
    };
    stage->setFields(f);
    stage->show();
    QVERIFY(QTest::qWaitForWindowExposed(stage));
    QTest::mouseClick(stage, Qt::LeftButton, {}, QPoint(850, 300));
    QCOMPARE(calls.next, 1);
    QCOMPARE(stage->fields().scene.id, QStringLiteral("s2"));
    // x = 50 is in the left third, so the tap calls onBack, which deletes the stage.
    QTest::mouseClick(stage, Qt::LeftButton, {}, QPoint(50, 300));
    QVERIFY(!guard);
  }

  // The close cross over a white picture still stands out: it has a dark disc behind it.
  void closeButtonReadsOverALightPicture() {
    FakeServices services;
    Calls calls;
    ReaderStage stage(nullptr, &services);
    stage.resize(800, 600);
    TaleScene s = page("media", 0);
    s.image = QStringLiteral("assets/s1.png");
    ReaderStageFields f = fieldsFor(s, calls);
    QImage white(QSize(800, 600), QImage::Format_RGB32);
    white.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    white.save(&buffer, "PNG");
    f.media.insert(*s.image, bytes);
    stage.setFields(f);
    stage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stage));
    const auto l = stage.currentLayout();
    QVERIFY(l.closeRect);
    // The close button must lie over the picture for this check to test contrast against white.
    QVERIFY(l.mediaRect.contains(*l.closeRect)); // the button lies over the picture
    QImage shot;
    // Polls until the picture is drawn: a point near the left edge of the page is almost white
    // (gray above 240).
    QVERIFY(QTest::qWaitFor(
        [&] {
          shot = stage.grab().toImage();
          return qGray(shot.pixel(stage.stageTransform().map(QPointF(10, 300)).toPoint())) > 240;
        },
        2000));
    // Beside the cross, inside the disc: dark enough for the light cross to read.
    const QPointF c = stage.stageTransform().map(l.closeRect->center());
    const QColor near(shot.pixel((c + QPointF(14, 0)).toPoint()));
    QVERIFY2(near.lightness() < 160, qPrintable(near.name()));
  }

  void spaceAndReplayDriveTheVideo() {
    FakeServices services;
    Calls calls;
    ReaderStage stage(nullptr, &services);
    stage.resize(1280, 720);
    TaleScene s = page("media", 0);
    s.video = QStringLiteral("assets/s1.mp4");
    ReaderStageFields f = fieldsFor(s, calls);
    f.media.insert(*s.video, "v");
    stage.setFields(f);
    stage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stage));
    // The stage opened one player for the page's video and started it, because autoplay is left at
    // its default here.
    FakeVideo *v = services.videos.first();
    QVERIFY(v->playing);
    QTest::keyClick(&stage, Qt::Key_Space);
    QVERIFY(!v->playing);
    v->finish();
    QVERIFY(stage.media().ended());
    // The replay icon sits in the middle; a tap on it replays instead of toggling chrome.
    QTest::mouseClick(&stage, Qt::LeftButton, {}, QPoint(640, 360));
    QVERIFY(QTest::qWaitFor([&] { return v->playing; }, 2000));
    QCOMPARE(calls.chrome, 0);
    QVERIFY(!stage.media().ended());
    // Toggling the chrome does not reopen the video.
    const int opened = stage.media().openGeneration();
    f.chrome = false;
    stage.setFields(f);
    QCOMPARE(stage.media().openGeneration(), opened);
  }

  void shots() {
    // Writes screenshots only when NORVANE_SHOTS is set, so an ordinary run skips this slot.
    if (qEnvironmentVariableIsEmpty("NORVANE_SHOTS"))
      QSKIP("set NORVANE_SHOTS to a folder to write screenshots");
    const QByteArray landscapePicture = pictureBytes(QSize(1600, 900));
    const QByteArray portraitPicture = pictureBytes(QSize(900, 1400));
    QString many;
    // Builds 600 words: "river" where i is a multiple of 9 (67 times) and "the" elsewhere. trimmed
    // drops the final space.
    for (int i = 0; i < 600; ++i)
      many += (i % 9 == 0 ? QStringLiteral("river ") : QStringLiteral("the "));
    struct Case {
      QString name;
      TaleScene scene;
      QByteArray picture;
      bool chrome = true;
      int highlight = -1;
      bool ended = false;
      bool preview = false;
    };
    QList<Case> cases;
    const auto media = [&](int n, bool top, const QByteArray &pic) {
      TaleScene s =
          page("media", n, QStringLiteral("The fox stopped at the river and looked back at the hill."));
      s.image = QStringLiteral("assets/s1.png");
      s.lineAtTop = top;
      return Case{QString(), s, pic};
    };
    // Each count gives a media case and a text case, ten in all. The nine cases added below bring
    // the total to 19, and at three sizes that makes 57 shots.
    for (int n : {0, 2, 5, 6, 10}) {
      Case c = media(n, false, landscapePicture);
      c.name = QStringLiteral("media_%1").arg(n);
      cases << c;
      Case t{QStringLiteral("text_%1").arg(n), page("text", n, QStringLiteral("Where will you go now?")), {}};
      cases << t;
    }
    Case top = media(0, true, portraitPicture);
    top.name = QStringLiteral("media_line_top");
    cases << top;
    Case backTo{QStringLiteral("back_to"), page("text", 0, QStringLiteral("The end of this path.")), {}};
    backTo.scene.backToNext = QStringLiteral("s1");
    backTo.scene.backToText = QStringLiteral("Try again");
    cases << backTo;
    cases << Case{QStringLiteral("text_one_word"), page("text", 0, QStringLiteral("Boo!")), {}};
    cases << Case{QStringLiteral("text_600_words"), page("text", 0, many.trimmed()), {}};
    Case hl = media(6, false, landscapePicture);
    hl.name = QStringLiteral("highlight");
    hl.highlight = 2;
    cases << hl;
    Case theater = media(2, false, landscapePicture);
    theater.name = QStringLiteral("chrome_off");
    theater.chrome = false;
    cases << theater;
    Case ended = media(0, false, landscapePicture);
    ended.name = QStringLiteral("video_ended");
    ended.ended = true;
    cases << ended;
    Case veiled{QStringLiteral("text_over_picture"),
                page("text", 3, QStringLiteral("Night fell over the river.")), landscapePicture};
    veiled.scene.image = QStringLiteral("assets/s1.png");
    cases << veiled;
    Case paused = media(2, false, landscapePicture);
    paused.name = QStringLiteral("preview_paused");
    paused.preview = true;
    cases << paused;

    // Real picture sizes, fake players.
    struct ShotServices : FakeServices {
      std::optional<QSize> pictureSize(const QByteArray &bytes) override {
        return StageMediaServices::pictureSize(bytes);
      }
    };
    for (const QSize size : {QSize(1280, 720), QSize(720, 1280), QSize(800, 600)}) {
      for (const Case &c : cases) {
        ShotServices services;
        Calls calls;
        ReaderStage stage(nullptr, &services);
        stage.resize(size);
        ReaderStageFields f = fieldsFor(c.scene, calls);
        f.chrome = c.chrome;
        if (c.scene.image)
          f.media.insert(*c.scene.image, c.picture);
        // A preview neither autoplays nor offers a way out.
        if (c.preview) {
          f.preview = true;
          f.autoplay = false;
          f.onLeave = nullptr;
        }
        // Ended and preview cases need a video, so there is a player to finish or to show as
        // paused.
        if (c.ended || c.preview) {
          f.scene.video = QStringLiteral("assets/s1.mp4");
          f.media.insert(*f.scene.video, "v");
        }
        stage.setFields(f);
        stage.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stage));
        if (c.ended)
          services.videos.first()->finish();
        // highlight = -1 sends no Tab. highlight = 2 sends three Tabs, since the first lands on
        // index 0.
        for (int i = 0; i <= c.highlight; ++i)
          QTest::keyClick(&stage, Qt::Key_Tab);
        // Names each shot by size and case, for example stage_1280x720_media_2.
        saveShot(&stage, QStringLiteral("stage_%1x%2_%3").arg(size.width()).arg(size.height()).arg(c.name));
      }
    }
  }
};

QTEST_MAIN(TestReaderStage)
#include "test_reader_stage.moc"
