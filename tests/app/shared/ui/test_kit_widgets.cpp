// The kit's widgets: the icon set, icon buttons, the title bar and the spinner; and, when
// NORVANE_SHOTS names a folder, screenshots of every kit piece at three window sizes.

#include "kit_test_screen.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/ui/brief_notice.h"
#include "shared/ui/busy_cover.h"
#include "shared/ui/elided_label.h"
#include "shared/ui/icon_button.h"
#include "shared/ui/norvane_icons.h"
#include "shared/ui/progress_dialog.h"
#include "shared/ui/question_dialog.h"
#include "shared/ui/spinner.h"
#include "shared/ui/title_bar.h"
#include "support/await_task.h"
#include "support/screen_shots.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Paints one icon into a transparent square image that is larger than the icon's box by border on
// every side, so any ink outside the box lands in the margin. For example, size 48 with border 8
// gives a 64×64 image whose box covers pixels 8 to 55 on both axes. p.end() finishes painting
// before the image is returned.
QImage drawnAt(NorvaneIcon icon, int size, const QColor &color, int border = 0) {
  QImage image(size + 2 * border, size + 2 * border, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  NorvaneIcons::paint(p, icon, QRectF(border, border, size, size), color);
  p.end();
  return image;
}

// Counts pixels with any alpha inside area; QRect's right() and bottom() are inclusive, which is
// why both loops use <=.
int inkedPixels(const QImage &image, const QRect &area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0)
        ++count;
  return count;
}

} // namespace

// Each private slot runs as one test; rows from a matching _data slot run the test once per row,
// and each test builds its own window with kitScreen and parents its widgets to it.
class TestKitWidgets : public QObject {
  Q_OBJECT
private slots:
  void everyIconDrawsInsideItsBoxInItsColour_data() {
    // NorvaneIcon is used as a column type, so each icon from NorvaneIcons::all() becomes one row
    // tagged with its name.
    QTest::addColumn<NorvaneIcon>("icon");
    for (NorvaneIcon icon : NorvaneIcons::all())
      QTest::newRow(qPrintable(NorvaneIcons::name(icon))) << icon;
  }
  void everyIconDrawsInsideItsBoxInItsColour() {
    QFETCH(NorvaneIcon, icon);
    const QColor colour(224, 122, 61);
    const int border = 8, size = 48;
    const QImage image = drawnAt(icon, size, colour, border);
    const QRect box(border, border, size, size);
    // Something is drawn, and nothing spills beyond the box.
    QVERIFY2(inkedPixels(image, box) > size * size / 40, "the icon is (almost) empty");
    // The counts match only if the 8-pixel margin around the box holds no ink at all.
    QCOMPARE(inkedPixels(image, box), inkedPixels(image, image.rect()));
    // One colour: every fully covered pixel is it (give or take the rounding where
    // antialiased edges overlap).
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb px = image.pixel(x, y);
        // Only fully opaque pixels are checked, since at alpha 255 the stored channels are the
        // plain colour; partly covered edge pixels carry reduced channels and would fail. Each
        // channel may differ from 224, 122 or 61 by at most 2.
        if (qAlpha(px) == 255)
          QVERIFY2(qAbs(qRed(px) - colour.red()) <= 2 && qAbs(qGreen(px) - colour.green()) <= 2 &&
                       qAbs(qBlue(px) - colour.blue()) <= 2,
                   qPrintable(QColor::fromRgb(px).name()));
      }
  }

  void iconsAreTellApartAndScale() {
    QSet<QByteArray> seen;
    for (NorvaneIcon icon : NorvaneIcons::all()) {
      const QImage image = drawnAt(icon, 32, Qt::white);
      // The raw bytes of the whole 32×32 image are the key, so the test catches icons that draw
      // exactly the same pixels; two drawings that differ by a single pixel still pass.
      const QByteArray bytes(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
      QVERIFY2(!seen.contains(bytes),
               qPrintable(NorvaneIcons::name(icon) + QStringLiteral(" looks like another icon")));
      seen.insert(bytes);
    }
    // A QIcon carries the drawing for normal and dense screens.
    const QIcon icon = NorvaneIcons::icon(NorvaneIcon::send, Qt::white, 24);
    // Only the number of sizes is checked: one drawing for normal screens and one for dense ones.
    QCOMPARE(icon.availableSizes().size(), 2);
    const QPixmap dense = NorvaneIcons::pixmap(NorvaneIcon::send, Qt::white, 24, 2.0);
    // At a device pixel ratio of 2.0, a 24-pixel icon has 48×48 device pixels while keeping a
    // logical size of 24.
    QCOMPARE(dense.size(), QSize(48, 48));
    QCOMPARE(dense.devicePixelRatio(), 2.0);
  }

  // Enter, Return and Space press a focused icon button; nothing presses a disabled one.
  void iconButtonPresses_data() {
    QTest::addColumn<int>("key");
    // Keys and modifiers are stored as plain ints and cast back to Qt::Key and
    // Qt::KeyboardModifiers in the test.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("presses");
    QTest::newRow("return") << int(Qt::Key_Return) << 0 << true << 1;
    QTest::newRow("enter") << int(Qt::Key_Enter) << 0 << true << 1;
    // Keypad Enter sends Key_Enter with KeypadModifier; it must press the button, whereas
    // Control+Return must not.
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << 1;
    QTest::newRow("space") << int(Qt::Key_Space) << 0 << true << 1;
    QTest::newRow("letter") << int(Qt::Key_A) << 0 << true << 0;
    QTest::newRow("ctrl+return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true << 0;
    QTest::newRow("disabled return") << int(Qt::Key_Return) << 0 << false << 0;
  }
  void iconButtonPresses() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, enabled);
    QFETCH(int, presses);
    auto screen = kitScreen();
    auto *button = new IconButton(NorvaneIcon::download, QStringLiteral("Get a tale"), screen.get());
    button->setEnabled(enabled);
    button->show();
    QSignalSpy clicked(button, &IconButton::clicked);
    // Tab focus gives the button the keyboard focus that the key click below needs; without it the
    // key would go nowhere and every row would count 0 presses.
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Enter animates the press, so its click comes from the event loop.
    QTest::qWait(250);
    // Counting only after the wait also gives keys that must not press (a letter, Ctrl+Return, a
    // disabled button) the same time to emit a click by mistake.
    QCOMPARE(clicked.count(), presses);
  }

  // The keyboard's place shows once: the kit's ring goes round the button and the button
  // draws no ring of its own inside it.
  void iconButtonShowsOneFocusMark() {
    auto screen = kitScreen();
    auto *first = new IconButton(NorvaneIcon::download, QStringLiteral("Get a tale"), screen.get());
    auto *second = new IconButton(NorvaneIcon::help, QStringLiteral("Help"), screen.get());
    first->move(20, 20);
    second->move(120, 20);
    first->show();
    second->show();
    // The window must be active before Tab can move focus, and only keyboard navigation turns on
    // the kit's focus ring.
    QVERIFY(QTest::qWaitForWindowActive(screen.get()));
    first->setFocus();
    // Focus moves by Tab rather than setFocus, so the second button receives it the way the
    // keyboard gives it.
    QTest::keyClick(first, Qt::Key_Tab);
    QTRY_VERIFY(second->hasFocus());
    QVERIFY(NorvaneStyle::focusRing());
    const QColor primary = NorvaneStyle::themeOf(second).colorScheme.primary;
    // grab() captures only the button's own rectangle, so a ring the kit draws around the button
    // stays outside the image.
    const QImage own = second->grab().toImage();
    int marked = 0;
    for (int y = 0; y < own.height(); ++y)
      for (int x = 0; x < own.width(); ++x) {
        const QColor c = own.pixelColor(x, y);
        // A pixel counts as a mark when it is mostly opaque (alpha above 128) and its red, green
        // and blue differences from the theme's primary colour add up to less than 40.
        if (c.alpha() > 128 && qAbs(c.red() - primary.red()) + qAbs(c.green() - primary.green()) +
                                       qAbs(c.blue() - primary.blue()) <
                                   40)
          ++marked;
      }
    QCOMPARE(marked, 0);
  }

  void iconButtonIsNamedByItsTooltip() {
    auto screen = kitScreen();
    auto *button = new IconButton(NorvaneIcon::trash, QStringLiteral("Delete page"), screen.get());
    button->show();
    QCOMPARE(button->toolTip(), QStringLiteral("Delete page"));
    QCOMPARE(button->accessibleName(), QStringLiteral("Delete page"));
    // StrongFocus lets the button take focus both by Tab and by click.
    QCOMPARE(button->focusPolicy(), Qt::StrongFocus);
    button->setLabel(QStringLiteral("Remove choice"));
    // The name is read back through the accessibility interface, so setLabel must update what
    // assistive tools see, not just the tooltip.
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
             QStringLiteral("Remove choice"));
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->role(), QAccessible::Button);
    QSignalSpy clicked(button, &IconButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    button->setIconPixelSize(56);
    // A 56-pixel icon gives an 80×80 hint, which is 12 pixels of room on each side.
    QCOMPARE(button->sizeHint(), QSize(80, 80));
  }

  void titleBarReportsBackAndClose() {
    auto screen = kitScreen();
    // The leading button follows the Leading value: back emits backClicked, close emits
    // closeClicked, and none leaves no button.
    auto *bar = new TitleBar(QStringLiteral("Theme"), TitleBar::Leading::back, screen.get());
    bar->resize(600, 64);
    bar->show();
    QSignalSpy back(bar, &TitleBar::backClicked), close(bar, &TitleBar::closeClicked);
    QVERIFY(bar->leadingButton());
    QCOMPARE(bar->leadingButton()->accessibleName(), QStringLiteral("Back"));
    QTest::mouseClick(bar->leadingButton(), Qt::LeftButton);
    QCOMPARE(back.count(), 1);
    QCOMPARE(close.count(), 0);

    bar->setLeading(TitleBar::Leading::close);
    QCOMPARE(bar->leadingButton()->accessibleName(), QStringLiteral("Close"));
    QCOMPARE(bar->leadingButton()->iconKind(), NorvaneIcon::close);
    bar->leadingButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar->leadingButton(), Qt::Key_Return);
    // A Return press arrives through the event loop, so the test waits on the spy instead of
    // reading its count at once.
    QVERIFY(close.wait(1000));
    // Back stays at 1, so the close button does not also report back.
    QCOMPARE(back.count(), 1);

    bar->setLeading(TitleBar::Leading::none);
    // With Leading::none, leadingButton() returns null, and code using it must check for that.
    QVERIFY(!bar->leadingButton());
  }

  // Where the title sits: centred when it fits, never under a button, cut when too long.
  void titleKeepsClearOfTheButtons_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("actions");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("centred");
    QTest::addColumn<bool>("whole");
    // Columns: the title, how many help actions to add, the bar width, whether the title is
    // centred within a pixel, and whether it is shown whole.
    QTest::newRow("short, centred") << "Reader" << 3 << 800 << true << true;
    QTest::newRow("short, small bar") << "Settings" << 0 << 300 << true << true;
    // Its exact advance lies between two whole pixels: a width rounded down cut it.
    QTest::newRow("fits with room to spare") << "About Norvane Varev" << 0 << 1280 << true << true;
    QTest::newRow("long, many actions") << QString(60, QLatin1Char('W')) << 3 << 800 << false << false;
    QTest::newRow("long, narrow") << QStringLiteral("A very long tale title that cannot fit") << 2 << 320
                                  << false << false;
    // A back button on the left and four actions on the right leave more free room on the left, so
    // the title fits only if it moves off-centre.
    QTest::newRow("lopsided: fits only off-centre")
        << QStringLiteral("Edit tale, page four") << 4 << 560 << false << true;
  }
  void titleKeepsClearOfTheButtons() {
    QFETCH(QString, title);
    QFETCH(int, actions);
    QFETCH(int, width);
    QFETCH(bool, centred);
    QFETCH(bool, whole);
    auto screen = kitScreen();
    auto *bar = new TitleBar(title, TitleBar::Leading::back, screen.get());
    for (int i = 0; i < actions; ++i)
      bar->addIconAction(NorvaneIcon::help, QStringLiteral("Help %1").arg(i));
    bar->resize(width, 64);
    bar->show();
    // Layout applies the new width asynchronously, so geometry is read only once the bar actually
    // has it.
    QVERIFY(spinUntil([bar, width] { return bar->width() == width; }));
    QWidget *label = bar->titleWidget();
    const QRect t = label->geometry();
    // The title may touch the leading button's last pixel column but must not start inside it.
    QVERIFY(t.left() >= bar->leadingButton()->geometry().right());
    for (QWidget *action : bar->actionWidgets())
      QVERIFY2(t.right() < action->geometry().left(), "the title runs under an action");
    // Centred means the title's centre is within 1 pixel of half the bar width, e.g. 399 to 401
    // for an 800-wide bar.
    QCOMPARE(qAbs(t.center().x() - width / 2) <= 1, centred);
    auto *elided = qobject_cast<ElidedLabel *>(label);
    QVERIFY(elided);
    const QString shown = elided->shownText();
    // The shown text, cut or not, must itself fit in the label's width.
    QVERIFY(elided->fontMetrics().horizontalAdvance(shown) <= t.width());
    // The title is shown whole exactly when its natural width fits the label; a natural width that
    // sits between two whole pixels is where rounding could wrongly cut it.
    QCOMPARE(shown == title, elided->naturalWidth() <= t.width());
    QCOMPARE(shown == title, whole);
    // A cut title ends in the ellipsis character U+2026.
    if (shown != title)
      QVERIFY(shown.endsWith(QChar(0x2026)));
  }

  // Every action sits centred in the bar, whatever its size hint says: a widget whose
  // minimum size is larger than its hint once sat low.
  void actionsSitCentredInTheBar() {
    auto screen = kitScreen();
    auto *bar = new TitleBar(QStringLiteral("Reader"), TitleBar::Leading::back, screen.get());
    auto *small = new QToolButton;
    small->setAccessibleName(QStringLiteral("Sort"));
    // Its minimum (48) is larger than its size hint; the check below confirms the hint is shorter.
    small->setMinimumSize(48, 48);
    QVERIFY(small->sizeHint().height() < 48);
    bar->addActionWidget(small);
    IconButton *help = bar->addIconAction(NorvaneIcon::help, QStringLiteral("Help"));
    bar->resize(600, 64);
    bar->show();
    QVERIFY(spinUntil([bar] { return bar->width() == 600; }));
    for (QWidget *w : {static_cast<QWidget *>(bar->leadingButton()), static_cast<QWidget *>(small),
                       static_cast<QWidget *>(help)}) {
      QCOMPARE(w->size(), QSize(48, 48));
      // In a 64-pixel bar a 48-pixel control centred vertically starts at (64 − 48) / 2 = 8.
      QCOMPARE(w->geometry().top(), 8);
    }
    // Consecutive actions touch with no gap and no overlap.
    QCOMPARE(small->geometry().right() + 1, help->geometry().left()); // they do not overlap

    // A compact button at the end stands in a full button's slot: as far from the bar's
    // end as the back arrow is from its start, its ring clear of the window's edge.
    auto *compact = new QToolButton;
    compact->setAccessibleName(QStringLiteral("Help"));
    compact->setFixedSize(32, 32);
    bar->addActionWidget(compact);
    // The new widget is added at the end, so the test waits until layout has put it after help.
    QVERIFY(spinUntil([&] { return compact->geometry().center().x() > help->geometry().center().x(); }));
    const QWidget *back = bar->leadingButton();
    // The compact button's centre is as far from the right edge as the back button's centre is
    // from the left edge.
    QCOMPARE(600 - (compact->x() + compact->width() / 2), back->x() + back->width() / 2);
    // A 32-pixel button centred in the 64-pixel bar starts at (64 − 32) / 2 = 16.
    QCOMPARE(compact->geometry().top(), 16);
    // The 8-pixel gap after help is (48 − 32) / 2, so the 32-pixel button sits centred in a
    // 48-pixel slot.
    QCOMPARE(help->geometry().right() + 1 + 8, compact->geometry().left());
  }

  // Screens hide actions that do not apply (Next on the last page): the rest close up.
  void hiddenActionsTakeNoRoom() {
    auto screen = kitScreen();
    // Eighty W's are wider than any room the bar offers, so the title always takes all the free
    // width and its width shows how much room the actions leave.
    auto *bar = new TitleBar(QString(80, QLatin1Char('W')), TitleBar::Leading::back, screen.get());
    IconButton *save = bar->addIconAction(NorvaneIcon::check, QStringLiteral("Save"));
    IconButton *help = bar->addIconAction(NorvaneIcon::help, QStringLiteral("Help"));
    bar->resize(500, 64);
    bar->show();
    QVERIFY(spinUntil([bar] { return bar->width() == 500; }));
    const int withBoth = bar->titleWidget()->width();
    // The last action ends 4 pixels before the bar's right edge: its right() is 500 − 4 − 1 = 495.
    QCOMPARE(help->geometry().right(), 500 - 4 - 1);
    save->hide();
    // A hidden save gives its whole width back to the title, and help keeps its place at the end.
    QVERIFY(spinUntil([&] { return bar->titleWidget()->width() == withBoth + save->width(); }));
    QCOMPARE(help->geometry().right(), 500 - 4 - 1);
    help->hide();
    // With no visible actions, the title stops 16 pixels from the right edge, at right() 483.
    QVERIFY(spinUntil([&] { return bar->titleWidget()->geometry().right() == 500 - 16 - 1; }));
    save->show();
    // With save shown again and help still hidden, the title has given up only save's width, and
    // it stays clear of save.
    QVERIFY(spinUntil([&] { return bar->titleWidget()->width() == withBoth + help->width(); }));
    QVERIFY(bar->titleWidget()->geometry().right() < save->geometry().left());
  }

  void megabyteTitleLaysOutAtOnce() {
    auto screen = kitScreen(std::nullopt, {1280, 720});
    auto *box = new QVBoxLayout(screen.get());
    box->setContentsMargins(0, 0, 0, 0);
    auto *bar = new TitleBar(QString(), TitleBar::Leading::back);
    box->addWidget(bar);
    box->addStretch(1);
    QString title;
    for (int i = 0; i < 256 * 1024; ++i)
      title += QStringLiteral("Chapter\n%1 ").arg(i % 10);
    QVERIFY(title.size() > 2 * 1024 * 1024);
    // The clock covers setting the title and three resizes with forced repaints, so every one of
    // them must avoid laying out the whole text.
    QElapsedTimer clock;
    clock.start();
    bar->setTitle(title);
    for (const QSize size : {QSize(1280, 720), QSize(720, 1280), QSize(800, 600)}) {
      screen->resize(size);
      QVERIFY(spinUntil([&] { return bar->width() == size.width(); }));
      screen->repaint();
    }
    // Generous: shaping the whole text takes seconds, the head tens of milliseconds.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    auto *label = qobject_cast<ElidedLabel *>(bar->titleWidget());
    // The newlines show as spaces, so the head reads as one line.
    QVERIFY(label->shownText().startsWith(QStringLiteral("Chapter 0 Chapter 1")));
    QVERIFY(label->shownText().endsWith(QChar(0x2026)));
    QVERIFY(!label->shownText().contains(QLatin1Char('\n')));
    // The accessible name is capped at 512 characters, while title() still returns the full text
    // unchanged.
    QVERIFY(label->accessibleName().size() <= 512);
    QCOMPARE(bar->title(), title);
  }

  void titleRowOfTheScreensOwn() {
    auto screen = kitScreen();
    auto *bar = new TitleBar(QStringLiteral("Page"), TitleBar::Leading::back, screen.get());
    auto *row = new QWidget;
    auto *rowBox = new QHBoxLayout(row);
    rowBox->setContentsMargins(0, 0, 0, 0);
    rowBox->addWidget(new IconButton(NorvaneIcon::arrowLeftCircle, QStringLiteral("Previous page")));
    rowBox->addWidget(new QLabel(QStringLiteral("Page 2")));
    rowBox->addWidget(new IconButton(NorvaneIcon::arrowRightCircle, QStringLiteral("Next page")));
    // The custom row replaces the title; the bar's own ElidedLabel stays as a child but is hidden.
    bar->setTitleWidget(row);
    bar->resize(700, 64);
    bar->show();
    QCOMPARE(bar->titleWidget(), row);
    QVERIFY(spinUntil([row] { return row->isVisible() && row->width() > 0; }));
    QVERIFY(!bar->findChild<ElidedLabel *>()->isVisible());
    QVERIFY(row->geometry().left() > bar->leadingButton()->geometry().right());
    // Checks that the row's icon buttons, now inside the bar, carry names too.
    QVERIFY(unnamedControls(bar).isEmpty());
  }

  void spinnerTurnsOnlyWhileShown() {
    auto screen = kitScreen();
    auto *spinner = new Spinner(screen.get(), 24);
    QCOMPARE(spinner->size(), QSize(24, 24));
    // A spinner that has not been shown is not turning yet.
    QVERIFY(!spinner->isTurning());
    spinner->show();
    QVERIFY(spinner->isTurning());
    const int start = spinner->angle();
    // The angle advances over time while the spinner is shown.
    QVERIFY(spinUntil([&] { return spinner->angle() != start; }));
    spinner->hide();
    QVERIFY(!spinner->isTurning());
    screen->hide();
    spinner->show();
    // show() on a child of a hidden window leaves the child not visible, and the spinner stays
    // stopped.
    QVERIFY(!spinner->isTurning()); // shown in a hidden window: nothing to turn for
  }

  void everyKitControlIsNamed() {
    auto screen = kitScreen();
    auto *box = new QVBoxLayout(screen.get());
    auto *bar = new TitleBar(QStringLiteral("Settings"), TitleBar::Leading::close);
    bar->addIconAction(NorvaneIcon::help, QStringLiteral("Help"));
    box->addWidget(bar);
    auto *body = new QWidget;
    box->addWidget(body, 1);
    new Spinner(body);
    auto *cover = new BusyCover(body);
    // The short wait lets pending layout and show events settle before controls are checked for
    // names.
    QTest::qWait(20);
    QVERIFY(unnamedControls(screen.get()).isEmpty());
    cover->setBusy(true);
    // setBusy with no text gives the cover the name "Busy".
    QCOMPARE(cover->accessibleName(), QStringLiteral("Busy"));
    showBriefNotice(screen.get(), QStringLiteral("Saved"));
    QVERIFY(unnamedControls(screen.get()).isEmpty());
    ProgressDialog progress(screen.get(), QStringLiteral("Sending…"));
    QVERIFY(unnamedControls(progress.layer()).isEmpty());
    // The progress layer takes its accessible name from the dialog's text.
    QCOMPARE(progress.layer()->accessibleName(), QStringLiteral("Sending…"));
  }

  // Screenshots for a look by eye (NORVANE_SHOTS=folder).
  void shots() {
    if (qEnvironmentVariableIsEmpty("NORVANE_SHOTS"))
      QSKIP("set NORVANE_SHOTS to a folder to write screenshots");
    {
      // The whole icon set, large, to check the drawing itself.
      auto sheet = kitScreen(std::nullopt, {1280, 720});
      auto *grid = new QGridLayout(sheet.get());
      const QList<NorvaneIcon> icons = NorvaneIcons::all();
      for (int i = 0; i < icons.size(); ++i) {
        auto *button = new IconButton(icons[i], NorvaneIcons::name(icons[i]));
        button->setIconPixelSize(64);
        // Nine columns: icon i goes to row i / 9 and column i % 9.
        grid->addWidget(button, i / 9, i % 9);
      }
      QTest::qWait(50);
      saveShot(sheet.get(), QStringLiteral("kit-icons-large"));
    }
    // Three sizes times two looks make six screens, each writing six shots, plus the icon sheet:
    // 37 images in all.
    for (const QSize size : {QSize(1280, 720), QSize(720, 1280), QSize(800, 600)}) {
      const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
      for (const auto &theme : {std::optional<QString>(), std::optional<QString>(QStringLiteral("Light"))}) {
        // A theme of nullopt stands for the app's own look and is tagged "app" in the file names.
        const QString look = theme ? *theme : QStringLiteral("app");
        auto screen = kitScreen(theme, size);
        auto *box = new QVBoxLayout(screen.get());
        box->setContentsMargins(0, 0, 0, 0);
        auto *bar =
            new TitleBar(QStringLiteral("Creator: a tale with a title long enough to be cut at the end"),
                         TitleBar::Leading::back);
        bar->addIconAction(NorvaneIcon::sort, QStringLiteral("Sort tales"));
        bar->addIconAction(NorvaneIcon::download, QStringLiteral("Get a tale"));
        bar->addIconAction(NorvaneIcon::help, QStringLiteral("Help"));
        box->addWidget(bar);
        auto *body = new QWidget;
        auto *grid = new QGridLayout(body);
        const QList<NorvaneIcon> icons = NorvaneIcons::all();
        for (int i = 0; i < icons.size(); ++i)
          grid->addWidget(new IconButton(icons[i], NorvaneIcons::name(icons[i])), i / 7, i % 7);
        grid->addWidget(new Spinner(nullptr, 40), 5, 0);
        box->addWidget(body, 1);
        QTest::qWait(50);
        // The pointer rests away from the controls, so only the keyboard focus shows.
        QTest::mouseMove(screen.get(), QPoint(size.width() - 2, size.height() / 2));
        // Focus is given with TabFocusReason so the ring that keyboard focus shows appears in the
        // shot.
        bar->leadingButton()->setFocus(Qt::TabFocusReason);
        QTest::qWait(30);
        saveShot(screen.get(), QStringLiteral("kit-titlebar-icons-%1-%2").arg(look, tag));

        showBriefNotice(screen.get(), QStringLiteral("Saved"));
        QTest::qWait(30);
        saveShot(screen.get(), QStringLiteral("kit-notice-%1-%2").arg(look, tag));

        auto *cover = new BusyCover(body);
        cover->setBusy(true, QStringLiteral("Saving"));
        QTest::qWait(30);
        saveShot(screen.get(), QStringLiteral("kit-busy-%1-%2").arg(look, tag));
        // The cover is cleared so the following shots do not show it.
        cover->setBusy(false);

        {
          // The dialog lives only in this block, and the wait after it lets it go before the
          // question opens.
          ProgressDialog progress(screen.get(), QStringLiteral("Getting the tale…"),
                                  look == QLatin1String("Light"));
          progress.setValue(0.4);
          QTest::qWait(30);
          saveShot(screen.get(), QStringLiteral("kit-progress-%1-%2").arg(look, tag));
        }
        QTest::qWait(30);

        auto asked =
            Question<int>()
                .title(QStringLiteral("Save theme?"))
                .text(QStringLiteral("Apply saves this theme on this phone. A tale you already made keeps "
                                     "its own theme."))
                .button(QStringLiteral("Cancel"), 0)
                .button(QStringLiteral("Discard"), 1)
                .button(QStringLiteral("Apply"), 2)
                .ask(screen.get());
        QTest::qWait(30);
        // Tab moves focus from the dialog's first focused control to the next one, so the shot
        // shows the ring on a dialog control.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::qWait(30);
        saveShot(screen.get(), QStringLiteral("kit-question-%1-%2").arg(look, tag));
        QVERIFY(unnamedControls(DialogOverlay::top()).isEmpty());
        // Dismissing the top overlay ends the question; awaitTask then lets its task finish before
        // the next dialog opens.
        DialogOverlay::top()->finish(DialogOverlay::dismissed);
        awaitTask(std::move(asked));

        TextQuestion q;
        q.title = QStringLiteral("Tale title");
        q.hint = QStringLiteral("First fire");
        q.confirmText = QStringLiteral("Create");
        auto typed = askText(screen.get(), q);
        QTest::qWait(30);
        // The focused widget is the dialog's text field, so the shot shows typed text rather than
        // the hint.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("The lantern"));
        saveShot(screen.get(), QStringLiteral("kit-text-%1-%2").arg(look, tag));
        DialogOverlay::top()->finish(DialogOverlay::dismissed);
        awaitTask(std::move(typed));
        // The names check runs on the whole window after both dialogs have been dismissed.
        QVERIFY(unnamedControls(screen.get()).isEmpty());
      }
    }
  }
};

// Creates the application and runs every private slot of the class as a test.
QTEST_MAIN(TestKitWidgets)
#include "test_kit_widgets.moc"
