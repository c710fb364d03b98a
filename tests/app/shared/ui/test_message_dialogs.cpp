// The look applied to widgets, the message dialogs and the other-apps card.

#include "features/home/ui/other_apps_card.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/dialogs/ui/stay_message.h"
#include "shared/theme/norvane_themes.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "support/accessibility_check.h"
#include "support/screen_shots.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Tests the widget look, the message dialogs and the other-apps card, each on a fresh window from
// this helper, which applies the look for themeId (the app look when none is given), sizes the
// window and shows it. A dialog test starts a coroutine that awaits showStayMessage or
// showSavedDialog; the task begins at once, so DialogOverlay::top() already holds the open layer
// when the next line runs. The test then finds the dialog's parts by object name and waits for
// layout with spinUntil. It ends the dialog with OK, Escape, a backdrop tap, by destroying the
// window or with finish(0), and a flag or the awaited task shows that the coroutine resumed. The
// card tests swap the global URL opener for a recorder and put it back at the end.
std::unique_ptr<QWidget> screen(const std::optional<QString> &themeId = std::nullopt,
                                QSize size = {400, 720}) {
  auto w = std::make_unique<QWidget>();
  NorvaneStyle::apply(w.get(), themeId);
  w->resize(size);
  w->show();
  return w;
}

// A widget's rectangle in its dialog panel's coordinates.
QRect inPanel(DialogOverlay *layer, QWidget *w) {
  // Maps the widget's top-left corner into the panel and keeps its size, so a child's rectangle
  // can be compared with geometry() values of the panel's direct children, such as the OK button.
  return QRect(w->mapTo(layer->panel(), QPoint(0, 0)), w->size());
}

// Spins the event loop until done() or a bound.
template <typename F> bool spinUntil(F done) {
  // At most 200 waits of 10 ms, about two seconds, with events processed during each wait.
  for (int i = 0; i < 200 && !done(); ++i)
    QTest::qWait(10);
  // done() is asked once more, so a condition that turns true on the last wait still counts.
  return done();
}
} // namespace

class TestMessageDialogs : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void fontIsLoaded() {
    // The fonts must be loaded before any family is compared, and the application default must
    // already use the look's family.
    QVERIFY(NorvaneStyle::loadFonts());
    QVERIFY(NorvaneTheme::fontFamily().contains(QStringLiteral("Atkinson")));
    QCOMPARE(QApplication::font().family(), NorvaneTheme::fontFamily());
    auto w = screen();
    QLabel *l =
        NorvaneStyle::label(QStringLiteral("Hello"), NorvaneTheme::dark().textTheme.bodyLarge, w.get());
    // QFontInfo reports the family actually resolved, so a font that failed to load would show up
    // here as a fallback name.
    QCOMPARE(QFontInfo(l->font()).family(), NorvaneTheme::fontFamily());
    QCOMPARE(QFontInfo(w->font()).family(), NorvaneTheme::fontFamily());
  }

  void filledButtonsFillTheirWidth_data() {
    QTest::addColumn<std::optional<QString>>("themeId");
    QTest::newRow("app") << std::optional<QString>();
    QTest::newRow("Light") << std::optional<QString>(QStringLiteral("Light"));
    QTest::newRow("Sunset") << std::optional<QString>(QStringLiteral("Sunset"));
  }
  void filledButtonsFillTheirWidth() {
    QFETCH(std::optional<QString>, themeId);
    auto w = screen(themeId, {360, 300});
    auto *box = new QVBoxLayout(w.get());
    box->setContentsMargins(20, 20, 20, 20);
    QPushButton *filled = NorvaneStyle::filledButton(QStringLiteral("Go"));
    QPushButton *outlined = NorvaneStyle::outlinedButton(QStringLiteral("Back"));
    box->addWidget(filled);
    box->addWidget(outlined);
    box->addStretch();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    for (QPushButton *b : {filled, outlined}) {
      // 360 wide minus 20 of margin on each side leaves 320 for each button.
      QCOMPARE(b->width(), 320);
      QVERIFY(b->height() >= 56);
    }
    // Both kinds draw their words at one size and weight (18, semi-bold).
    for (QPushButton *b : {filled, outlined}) {
      QCOMPARE(QFontInfo(b->font()).pixelSize(), 18);
      QCOMPARE(b->font().weight(), QFont::DemiBold);
    }
    // The filled button wears the look's primary colour.
    const NorvaneTheme theme = themeId ? NorvaneTheme::forId(themeId) : NorvaneTheme::dark();
    const QImage shot = filled->grab().toImage();
    // The pixel sits 6 down from the top middle, inside the fill and above the centred word.
    QCOMPARE(QColor(shot.pixel(shot.width() / 2, 6)), theme.filledButton.background);
    saveShot(w.get(), QStringLiteral("buttons-") + (themeId ? *themeId : QStringLiteral("app")));
  }

  void stayMessageHasNoTitleAndClosesWithOk() {
    auto w = screen();
    const QString text = QStringLiteral("Could not open that tale.");
    bool closed = false;
    auto run = [&]() -> QCoro::Task<> {
      co_await showStayMessage(w.get(), text);
      closed = true;
    };
    // The task is eager: it runs into showStayMessage and stops there, and closed turns true only
    // after the dialog ends.
    run();
    DialogOverlay *layer = DialogOverlay::top();
    QVERIFY(layer);
    QVERIFY(!layer->findChild<QLabel *>(QStringLiteral("dialogTitle")));
    auto *label = layer->findChild<QLabel *>(QStringLiteral("dialogText"));
    QCOMPARE(label->text(), text);
    auto *ok = layer->findChild<QPushButton *>();
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    // The button reaches its full 56 only once the dialog has been laid out, so measuring before
    // that would compare sizes that are not final yet.
    QVERIFY(spinUntil([&] { return ok->isVisible() && ok->height() >= 56; }));
    // OK sits 16 under the text and is as wide as the dialog's content.
    QCOMPARE(ok->geometry().top() - inPanel(layer, label).bottom() - 1, 16);
    ACCESSIBLE_NAMES_CHECK(w.get());
    // The test expects the button to span the panel less 48 of side margins in total.
    QCOMPARE(ok->width(), layer->panel()->width() - 48);
    saveShot(w.get(), QStringLiteral("stay-message"));
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(spinUntil([&] { return closed; }));
    // Once the dialog has ended, no overlay is left on top.
    QVERIFY(!DialogOverlay::top());
  }

  void aTapOutsideCloses() {
    auto w = screen();
    bool closed = false;
    auto run = [&]() -> QCoro::Task<> {
      co_await showSavedDialog(w.get(), QStringLiteral("Pick our dinner"));
      closed = true;
    };
    run();
    DialogOverlay *layer = DialogOverlay::top();
    QVERIFY(layer);
    QCOMPARE(layer->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Saved"));
    QCOMPARE(layer->findChild<QLabel *>(QStringLiteral("dialogText"))->text(),
             QStringLiteral("Pick our dinner"));
    saveShot(w.get(), QStringLiteral("saved-dialog"));
    ACCESSIBLE_NAMES_CHECK(w.get());
    // From the keyboard: OK has the focus and wears the ring.
    QTest::keyClick(layer, Qt::Key_Tab);
    // QTRY_VERIFY polls, because the focus may move only after the key event is handled.
    QTRY_VERIFY(layer->findChild<QPushButton *>()->hasFocus());
    QVERIFY(NorvaneStyle::focusRing());
    saveShot(w.get(), QStringLiteral("saved-dialog-keyboard"));
    // A tap on the panel itself does nothing; one on the backdrop closes.
    QTest::mouseClick(layer, Qt::LeftButton, {}, layer->panel()->geometry().center());
    // The short wait gives a wrongly handled tap time to close the dialog before closed is
    // checked.
    QTest::qWait(20);
    QVERIFY(!closed);
    // The corner point lies on the backdrop, outside the panel.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(spinUntil([&] { return closed; }));
  }

  void escapeClosesAndAClosedWindowAnswers() {
    auto w = screen();
    bool closed = false;
    auto run = [&](QWidget *s) -> QCoro::Task<> {
      co_await showStayMessage(s, QStringLiteral("x"));
      closed = true;
    };
    run(w.get());
    QVERIFY(DialogOverlay::top());
    // Escape is sent to the focused button rather than the layer, and it still ends the dialog.
    QTest::keyClick(DialogOverlay::top()->findChild<QPushButton *>(), Qt::Key_Escape);
    QVERIFY(spinUntil([&] { return closed; }));

    closed = false;
    run(w.get());
    // Destroying the window while the dialog is up must still resume the awaiting coroutine,
    // otherwise closed never turns true and the spin fails.
    w.reset();
    QVERIFY(spinUntil([&] { return closed; }));
  }

  void longTextWrapsWithOkUnderIt() {
    auto w = screen();
    QString text;
    for (int i = 0; i < 30; ++i)
      text += QStringLiteral("This sentence keeps going so that it has to wrap. ");
    // The task is kept so it can be awaited after finish(0), letting the coroutine end before the
    // window goes.
    auto task = showStayMessage(w.get(), text);
    DialogOverlay *layer = DialogOverlay::top();
    auto *label = layer->findChild<QLabel *>(QStringLiteral("dialogText"));
    auto *ok = layer->findChild<QPushButton *>();
    QVERIFY(spinUntil([&] { return ok->isVisible(); }));
    // More than five lines of height shows that the text wrapped instead of running off to the
    // side.
    QVERIFY(label->height() > 5 * QFontMetrics(label->font()).height());
    QVERIFY(label->width() <= layer->panel()->width());
    QVERIFY(ok->geometry().top() >
            inPanel(layer, layer->findChild<QScrollArea *>(QStringLiteral("dialogTextScroll"))).bottom());
    QVERIFY(layer->panel()->geometry().bottom() <= w->height());
    saveShot(w.get(), QStringLiteral("stay-message-long"));
    // finish(0) ends the dialog with 0; waitFor then runs the event loop until the task has
    // finished.
    layer->finish(0);
    QCoro::waitFor(std::move(task));
  }

  void aMessageTooLongForTheWindowScrollsInsideTheDialog_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("720x1280") << QSize(720, 1280);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void aMessageTooLongForTheWindowScrollsInsideTheDialog() {
    QFETCH(QSize, size);
    auto w = screen(std::nullopt, size);
    QString text;
    for (int i = 0; i < 60; ++i)
      text += QStringLiteral("Line %1 of a message that goes on well past the window's edge. ").arg(i);
    // The closing sentence is the last line that has to be scrolled into view.
    text += QStringLiteral("The end.");
    auto task = showStayMessage(w.get(), text);
    DialogOverlay *layer = DialogOverlay::top();
    auto *ok = layer->findChild<QPushButton *>();
    QVERIFY(spinUntil([&] { return ok->isVisible(); }));
    // The whole dialog, its button included, stays inside the window.
    const QRect panel = layer->panel()->geometry();
    QVERIFY(panel.top() >= 0 && panel.bottom() < w->height());
    // The button is mapped to window coordinates, since it lies inside the panel and not directly
    // on the window.
    QVERIFY(QRect(ok->mapTo(w.get(), QPoint(0, 0)), ok->size()).bottom() < w->height());
    // The text scrolls, and its last line can be brought into view.
    auto *scroll = layer->findChild<QScrollArea *>(QStringLiteral("dialogTextScroll"));
    QVERIFY(scroll);
    QScrollBar *bar = scroll->verticalScrollBar();
    // A maximum above 0 means the text is taller than its viewport.
    QVERIFY(bar->maximum() > 0);
    // Only the TabFocus bit is tested, so a policy of StrongFocus also passes.
    QCOMPARE(scroll->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    ACCESSIBLE_NAMES_CHECK(w.get());
    scroll->setFocus();
    QTest::keyClick(scroll, Qt::Key_End);
    // End must move the scroll bar all the way to its maximum.
    QCOMPARE(bar->value(), bar->maximum());
    auto *label = layer->findChild<QLabel *>(QStringLiteral("dialogText"));
    // The label's bottom edge in viewport coordinates, after scrolling, must fall inside the
    // viewport.
    const int labelBottom = label->mapTo(scroll->viewport(), QPoint(0, label->height())).y();
    QVERIFY(labelBottom <= scroll->viewport()->height());
    saveShot(w.get(), QStringLiteral("stay-message-scrolls-%1x%2").arg(size.width()).arg(size.height()));
    layer->finish(0);
    QCoro::waitFor(std::move(task));
  }

  // Content that appears after the dialog is up (a line under the button, more text in
  // the scrolling part) grows the panel to fit, never past the window, where it scrolls.
  void aDialogGrowsWithContentAddedLater_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("a line, 1280x720") << QSize(1280, 720) << 1 << false;
    QTest::newRow("a line, 800x600") << QSize(800, 600) << 1 << false;
    QTest::newRow("many lines, 800x600") << QSize(800, 600) << 80 << true;
    QTest::newRow("many lines, 720x1280") << QSize(720, 1280) << 150 << true;
  }
  void aDialogGrowsWithContentAddedLater() {
    QFETCH(QSize, size);
    QFETCH(int, lines);
    QFETCH(bool, scrolls);
    auto w = screen(std::nullopt, size);
    auto task = showStayMessage(w.get(), QStringLiteral("Getting the tale."));
    DialogOverlay *layer = DialogOverlay::top();
    QVERIFY(layer);
    auto *ok = layer->findChild<QPushButton *>();
    QVERIFY(spinUntil([&] { return ok->isVisible() && ok->height() >= 56; }));
    // The height before anything is added, to show later that the panel grew.
    const int before = layer->panel()->height();

    // A message line under the button, as a dialog shows a failure later.
    auto *late = new QLabel(QStringLiteral("The link did not answer. Try again."));
    late->setObjectName(QStringLiteral("lateLine"));
    late->setWordWrap(true);
    // Adding to panelLayout places the line after the OK button already in it.
    layer->panelLayout()->addWidget(late);
    late->show();
    // And text appended inside the scrolling part.
    auto *text = layer->findChild<QLabel *>(QStringLiteral("dialogText"));
    QString more = text->text();
    for (int i = 0; i < lines; ++i)
      more += QStringLiteral("\nAnother line that came in after the dialog opened (%1).").arg(i);
    text->setText(more);

    const auto inside = [&](QWidget *child) {
      const QRect r(child->mapTo(layer->panel(), QPoint(0, 0)), child->size());
      // True only when the whole child, not just a part of it, lies inside the panel.
      return layer->panel()->rect().contains(r);
    };
    // Laid out again (the line and the text may settle in separate rounds): the new line
    // under the button, whole, nothing squeezed together; the text scrolls only when the
    // window cannot hold it.
    auto *scroll = layer->findChild<QScrollArea *>(QStringLiteral("dialogTextScroll"));
    // All conditions are polled together, because the late line and the longer text may settle in
    // separate layout rounds.
    QVERIFY(spinUntil([&] {
      return late->geometry().top() > ok->geometry().bottom() &&
             late->height() >= late->heightForWidth(late->width()) && inside(late) && inside(ok) &&
             (scroll->verticalScrollBar()->maximum() > 0) == scrolls;
    }));
    QVERIFY(layer->panel()->height() > before);
    const QRect panel = layer->panel()->geometry();
    QVERIFY(panel.top() >= 0 && panel.bottom() < w->height());
    if (!scrolls) // all of the text is in sight
      QCOMPARE(scroll->viewport()->height(), scroll->widget()->height());
    saveShot(w.get(),
             QStringLiteral("dialog-grows-%1x%2-%3").arg(size.width()).arg(size.height()).arg(lines));
    layer->finish(0);
    QCoro::waitFor(std::move(task));
  }

  void otherAppsCardShowsWhatTheLoaderAnswers() {
    auto w = screen();
    auto *box = new QVBoxLayout(w.get());
    box->setContentsMargins(0, 0, 0, 0);
    auto *card = new OtherAppsCard(
        []() -> QCoro::Task<std::optional<OtherAppsListing>> { co_return std::nullopt; }, {}, w.get());
    box->addWidget(card);
    box->addStretch();
    card->show();
    // The sentence is checked straight after show, before any event loop, so the fallback is
    // present from the start.
    QCOMPARE(card->sentence(), QStringLiteral("Check out our other apps"));
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(spinUntil([&] { return card->height() > 0; }));
    QCOMPARE(card->pos(), QPoint(0, 0));
    // The band at rest: wherever an earlier test left the pointer, it is not on the card.
    card->setAttribute(Qt::WA_UnderMouse, false);
    // The band: 16 in from the sides, 8 down, 141414 with a green top line.
    const QImage shot = w->grab(card->geometry()).toImage();
    QCOMPARE(QColor(shot.pixel(16, 8)), QColor(0x3D, 0xDC, 0x84));
    QCOMPARE(QColor(shot.pixel(20, 12)), QColor(0x14, 0x14, 0x14));
    // The point 8 in is outside the band's 16 inset, so it shows the page background.
    QCOMPARE(QColor(shot.pixel(8, 20)), NorvaneTheme::dark().scaffoldBackground);
    // 9 up from the bottom, the same colour as the top line is expected.
    QCOMPARE(QColor(shot.pixel(20, shot.height() - 9)), QColor(0x3D, 0xDC, 0x84));
    saveShot(w.get(), QStringLiteral("other-apps-fallback"));
  }

  void tappingRunsOnTapThenOpensThePage() {
    QStringList events;
    // The opener is global, so it is reset at the end of the test.
    OtherAppsCard::setUrlOpener([&](const QUrl &url) { events << QStringLiteral("open ") + url.toString(); });
    const QString page =
        QUrl(OtherAppsListing::fallback().url).resolved(QUrl(QStringLiteral("/apps.html"))).toString();
    auto w = screen();
    auto *box = new QVBoxLayout(w.get());
    auto *card = new OtherAppsCard(
        [page]() -> QCoro::Task<std::optional<OtherAppsListing>> {
          co_return OtherAppsListing{QStringLiteral("A very long sentence about the other apps that we make, "
                                                    "so long that it has to wrap onto another line"),
                                     page};
        },
        [&]() -> QCoro::Task<> {
          events << QStringLiteral("onTap");
          co_return;
        },
        w.get());
    box->addWidget(card);
    box->addStretch();
    card->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(spinUntil([&] { return card->sentence().startsWith(QStringLiteral("A very long")); }));
    saveShot(w.get(), QStringLiteral("other-apps-listing"));
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    QVERIFY(spinUntil([&] { return events.size() == 2; }));
    // Both entries must come in this order: the onTap coroutine first, then the opener with the
    // page.
    QCOMPARE(events, QStringList({QStringLiteral("onTap"), QStringLiteral("open ") + page}));
    OtherAppsCard::setUrlOpener({});
  }

  void aPageOffTheMakersHostIsNeverOpened() {
    QList<QUrl> opened;
    OtherAppsCard::setUrlOpener([&](const QUrl &url) { opened << url; });
    auto w = screen();
    auto *card = new OtherAppsCard(
        []() -> QCoro::Task<std::optional<OtherAppsListing>> {
          // A host other than the fallback page's.
          co_return OtherAppsListing{QStringLiteral("x"), QStringLiteral("https://elsewhere.test/")};
        },
        {}, w.get());
    card->show();
    QVERIFY(spinUntil([&] { return card->sentence() == QStringLiteral("x"); }));
    // waitFor runs tap() to its end, so any call to the opener would already have been recorded.
    QCoro::waitFor(card->tap());
    QVERIFY(opened.isEmpty());
    OtherAppsCard::setUrlOpener({});
  }
};

QTEST_MAIN(TestMessageDialogs)
#include "test_message_dialogs.moc"
