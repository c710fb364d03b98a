/*
 * Drives HomeScreen widgets directly over fake start-up services that read a handed file from
 * disk, report a fixed version and point the hand-off file and private folder into a temporary
 * directory. makeScreen shows a screen and waits until its start-up has filled the version, so
 * each test begins after the first frame's work. The tests then check the layout per window shape,
 * the picture's fit, the drawn icons, the start-up order, the tab order with its focus ring, and
 * the Saved, opening and failure dialogs, found through the topmost DialogOverlay. One test builds
 * a whole NorvaneApp to walk its page stack.
 */
#include "app.h"
#include "engine/messenger.h"
#include "features/home/ui/app_help_ui.h"
#include "features/home/ui/home_picture.h"
#include "features/home/ui/home_screen.h"
#include "features/home/ui/home_screen_icons.h"
#include "features/home/ui/settings_screen.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "support/accessibility_check.h"
#include "support/screen_shots.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

HomeStartupServices fakeServices(const QString &handOff, const QString &privateDir) {
  HomeStartupServices s;
  // The import result is the file's whole text, which handedOverTaleShowsSaved later expects as
  // the Saved dialog's text; an unreadable file throws inside the coroutine, giving the import a
  // failure to report.
  s.importFile = [](QString file, QString) -> QCoro::Task<QString> {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
      throw std::runtime_error("unreadable");
    co_return QString::fromUtf8(f.readAll());
  };
  // Sweeping, library changes and tale links do nothing here, so only the import and the hand-off
  // file shape what a screen shows.
  s.sweepLeftovers = []() -> QCoro::Task<> { co_return; };
  s.libraryChanged = [] {};
  s.holdsTaleLink = [](const QString &) { return false; };
  // The fixed version is the text the tests wait for in the version label.
  s.programVersion = [] { return QStringLiteral("1.1.0+113"); };
  // The hand-off file lies in the shared temporary directory, so a file written there by one test
  // is still present when later tests start their screens.
  s.handOffFile = [handOff] { return handOff; };
  s.privateFolder = [privateDir] { return privateDir; };
  return s;
}

// The dialog layer on top, when it is the named one... or any when name is empty.
DialogOverlay *shownLayer(const QString &name = {}) {
  // Only the topmost overlay counts: if it is hidden or has another name, the result is nullptr
  // even when a lower layer shows.
  DialogOverlay *top = DialogOverlay::top();
  if (!top || !top->isVisible() || (!name.isEmpty() && top->objectName() != name))
    return nullptr;
  return top;
}

QString labelText(QWidget *in, const QString &name) {
  // An absent widget or label gives an empty string, so polling loops can call this before the
  // dialog exists.
  QLabel *label = in ? in->findChild<QLabel *>(name) : nullptr;
  return label ? label->text() : QString();
}

} // namespace

// The temporary directory lives as long as the test object, so every test function shares it.
class TestHomeScreenUi : public QObject {
  Q_OBJECT
  QTemporaryDir dir;

  // Returns nullptr when the window is never exposed or the version never arrives within 5 s;
  // callers turn that into a failure with QVERIFY(screen).
  std::unique_ptr<HomeScreen> makeScreen(engine::Messenger *messenger, QSize size) {
    auto screen = std::make_unique<HomeScreen>(
        messenger, fakeServices(dir.filePath("open-path.txt"), dir.path()), HomeRoads{});
    screen->resize(size);
    screen->show();
    if (!QTest::qWaitForWindowExposed(screen.get()))
      return nullptr;
    // The start-up begins after the first frame; its version lookup comes first.
    if (!QTest::qWaitFor([&] { return !screen->versionLabel().isEmpty(); }, 5000))
      return nullptr;
    return screen;
  }

private slots:
  // The square row shows that a window counts as landscape only when it is strictly wider than
  // high.
  void layouts_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("portrait") << QSize(720, 1280) << false;
    QTest::newRow("landscape") << QSize(1280, 720) << true;
    QTest::newRow("square is portrait") << QSize(900, 900) << false;
  }
  void layouts() {
    QFETCH(QSize, size);
    QFETCH(bool, landscape);
    engine::Messenger messenger;
    auto screen = makeScreen(&messenger, size);
    QVERIFY(screen);
    QCOMPARE(screen->isLandscape(), landscape);
    auto *creator = screen->findChild<QPushButton *>("CreatorButton");
    auto *reader = screen->findChild<QPushButton *>("ReaderButton");
    QVERIFY(creator && reader);
    QCOMPARE(creator->text(), QString("Creator"));
    QCOMPARE(reader->text(), QString("Reader"));
    QVERIFY(creator->height() >= 64 && reader->height() >= 64);
    QVERIFY(creator->isEnabled() && reader->isEnabled());
    const QRect c(creator->mapTo(screen.get(), QPoint()), creator->size());
    const QRect r(reader->mapTo(screen.get(), QPoint()), reader->size());
    if (landscape) {
      // Two equal columns side by side, 16 apart, within the side margins.
      QCOMPARE(c.top(), r.top());
      QVERIFY(qAbs(c.width() - r.width()) <= 1);
      // QRect::right() is left() + width() − 1, so the extra minus one turns the difference into
      // the empty gap; for example c.right() 631 and r.left() 648 give 16.
      QCOMPARE(r.left() - c.right() - 1, 16);
      QCOMPARE(c.left(), 24);
    } else {
      // Stacked, each as wide as the column.
      QVERIFY(r.top() > c.bottom());
      // The column is the window less two side margins of 24; for a 720-wide window that is 672.
      QCOMPARE(c.width(), size.width() - 48);
      QCOMPARE(c.left(), 24);
    }
    // The label is filled by the start-up work, so it is polled rather than read once.
    QTRY_COMPARE_WITH_TIMEOUT(screen->findChild<QLabel *>("VersionLabel")->text(), QString("1.1.0+113"),
                              5000);
    QCOMPARE(screen->findChild<QToolButton *>("AboutButton")->toolTip(), QString("About Norvane Varev"));
    QCOMPARE(screen->findChild<QToolButton *>("SettingsButton")->toolTip(), QString("Settings"));
    // Every control must carry an accessible name before the shot is saved.
    ACCESSIBLE_NAMES_CHECK(screen.get());
    saveShot(screen.get(), QString("home-screen-%1x%2").arg(size.width()).arg(size.height()));
  }

  // The picture keeps its row's height where the column is wide enough, and shrinks whole,
  // centred, where it is not: it is never cut at the window's edges.
  void pictureFitsWithoutCropping_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("rowHeight");
    QTest::newRow("landscape") << QSize(1280, 720) << 140;
    QTest::newRow("small landscape") << QSize(800, 600) << 140;
    QTest::newRow("portrait") << QSize(720, 1280) << 220;
    // 488 is 2 × 220 for the picture plus 48 of margins, so the column is exactly wide enough; at
    // 487 the picture must shrink by one pixel.
    QTest::newRow("portrait just wide enough") << QSize(488, 900) << 220;
    QTest::newRow("portrait one pixel narrower") << QSize(487, 900) << 220;
    QTest::newRow("narrow portrait") << QSize(360, 740) << 220;
    QTest::newRow("very narrow") << QSize(260, 700) << 220;
  }
  void pictureFitsWithoutCropping() {
    QFETCH(QSize, size);
    QFETCH(int, rowHeight);
    engine::Messenger messenger;
    auto screen = makeScreen(&messenger, size);
    QVERIFY(screen);
    auto *picture = screen->findChild<HomePicture *>("HomePicture");
    QVERIFY(picture);
    QTRY_COMPARE(picture->height(), rowHeight);
    const QRect shown = picture->shownRect();
    QVERIFY(!shown.isEmpty());
    const QRect onScreen(picture->mapTo(screen.get(), shown.topLeft()), shown.size());
    // Inside the column, between the side margins of 24.
    QVERIFY2(onScreen.left() >= 24 && onScreen.right() < size.width() - 24,
             qPrintable(QString("shown at %1..%2").arg(onScreen.left()).arg(onScreen.right())));
    // Whole: the shipped picture is twice as wide as high.
    QVERIFY(qAbs(shown.width() - 2 * shown.height()) <= 2);
    // With a 720-wide portrait window the row is 672 ≥ 440, so the picture shows at 440×220;
    // narrower rows scale it down, keeping it whole.
    if (picture->width() >= 2 * rowHeight)
      QCOMPARE(shown.size(), QSize(2 * rowHeight, rowHeight));
    else // as wide as its row allows (the column, less a scroll bar when one shows)
      QVERIFY(shown.width() >= picture->width() - 2 && shown.width() <= picture->width());
    // Centred in its row.
    QVERIFY(qAbs(shown.center().x() - picture->width() / 2) <= 1);
    QVERIFY(qAbs(shown.center().y() - picture->height() / 2) <= 1);
    saveShot(screen.get(), QString("home-picture-%1x%2").arg(size.width()).arg(size.height()));
  }

  // The icons are drawn when asked for, at the size and density asked for, in their colour.
  void iconsAreDrawnAtTheSizeAsked_data() {
    QTest::addColumn<QIcon>("icon");
    QTest::addColumn<qreal>("ratio");
    // Icons are asked for in this colour, and every fully opaque pixel must match it exactly.
    const QColor colour(0xF3, 0xE6, 0xD0);
    for (qreal ratio : {1.0, 2.0}) {
      const QByteArray at = QByteArray::number(ratio) + "x";
      QTest::newRow("creator " + at) << HomeIcons::creator(colour, 28) << ratio;
      QTest::newRow("reader " + at) << HomeIcons::reader(colour, 28) << ratio;
      QTest::newRow("info " + at) << HomeIcons::info(colour, 22) << ratio;
      QTest::newRow("settings " + at) << HomeIcons::settings(colour, 22) << ratio;
    }
  }
  void iconsAreDrawnAtTheSizeAsked() {
    QFETCH(QIcon, icon);
    QFETCH(qreal, ratio);
    QVERIFY(!icon.isNull());
    // A 21×21 logical pixmap at ratio 2 is 42×42 device pixels, tagged with that ratio.
    const QImage image = icon.pixmap(QSize(21, 21), ratio).toImage();
    QCOMPARE(image.size(), QSize(21, 21) * ratio);
    QCOMPARE(image.devicePixelRatio(), ratio);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Only fully opaque pixels are checked, so anti-aliased edges with partial alpha may blend
        // freely.
        if (c.alpha() == 255) {
          ++inked;
          QCOMPARE(c.rgb(), QColor(0xF3, 0xE6, 0xD0).rgb());
        }
      }
    // Drawn, not empty, and not a filled square either.
    QVERIFY(inked > image.width());
    QVERIFY(inked < image.width() * image.height() / 2);
  }

  // The start-up work waits for the screen's first frame, then runs in its order.
  void startUpRunsAfterTheFirstFrameInOrder() {
    engine::Messenger messenger;
    // A shared list lets the copied lambdas inside the services record into the same place the
    // test reads.
    auto calls = std::make_shared<QStringList>();
    HomeStartupServices services = fakeServices(dir.filePath("open-path.txt"), dir.path());
    services.programVersion = [calls] {
      calls->append("version");
      return QStringLiteral("1.1.0+113");
    };
    services.handOffFile = [calls, path = dir.filePath("open-path.txt")] {
      calls->append("hand-off");
      return path;
    };
    services.sweepLeftovers = [calls]() -> QCoro::Task<> {
      calls->append("sweep");
      co_return;
    };
    auto screen = std::make_unique<HomeScreen>(&messenger, services, HomeRoads{});
    screen->resize(800, 600);
    screen->show();
    // Right after show(), before any frame, none of the start-up work has run and the label is
    // still empty.
    QVERIFY(calls->isEmpty());
    QVERIFY(screen->versionLabel().isEmpty());
    QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
    QTRY_COMPARE_WITH_TIMEOUT(calls->size(), 3, 5000);
    QCOMPARE(*calls, (QStringList{"version", "hand-off", "sweep"}));
    QCOMPARE(screen->versionLabel(), QString("1.1.0+113"));
    // Shown again later, it does not start again.
    screen->hide();
    screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
    QTest::qWait(50);
    QCOMPARE(calls->size(), 3);
  }

  void turningTheWindowRebuildsTheLayout() {
    engine::Messenger messenger;
    auto screen = makeScreen(&messenger, QSize(720, 1280));
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->versionLabel().isEmpty(), 5000);
    // Turning the window to landscape makes the screen rebuild its layout; isLandscape is polled
    // until that has happened.
    screen->resize(1280, 720);
    QTRY_VERIFY_WITH_TIMEOUT(screen->isLandscape(), 5000);
    // The version survives the rebuild.
    QCOMPARE(screen->findChild<QLabel *>("VersionLabel")->text(), QString("1.1.0+113"));
  }

  void aboutOpensTheHelpScreenAndTheRolesStayPut() {
    engine::Messenger messenger;
    AppServices services;
    services.startup = fakeServices(dir.filePath("open-path.txt"), dir.path());
    // The whole app is built over the fake start-up services; depth() counts the screens stacked
    // on it.
    NorvaneApp app(messenger, std::move(services));
    app.resize(1280, 720);
    HomeScreen *home = app.start();
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QTRY_COMPARE_WITH_TIMEOUT(home->versionLabel(), QString("1.1.0+113"), 5000);
    // Without a library (no store source here) the Creator button opens nothing.
    home->findChild<QPushButton *>("CreatorButton")->click();
    // Without a library the Creator click adds no screen, so the depth stays 1.
    QCOMPARE(app.depth(), 1);
    home->findChild<QToolButton *>("SettingsButton")->click();
    QCOMPARE(app.depth(), 2);
    QVERIFY(qobject_cast<SettingsScreen *>(app.top()));
    app.pop();
    // The depth after the settings pop is polled, not read at once.
    QTRY_COMPARE_WITH_TIMEOUT(app.depth(), 1, 5000);
    home->findChild<QToolButton *>("AboutButton")->click();
    QCOMPARE(app.depth(), 2);
    QVERIFY(app.top() != home);
    app.pop();
    QCOMPARE(app.top(), home);
  }

  void tabWalksTheControlsInReadingOrderWithARing() {
    engine::Messenger messenger;
    auto screen = makeScreen(&messenger, QSize(1280, 720));
    QVERIFY(screen);
    QVERIFY(QTest::qWaitForWindowActive(screen.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->versionLabel().isEmpty(), 5000);
    // As the page stack leaves it: the screen has the focus, no control yet.
    screen->setFocus(Qt::OtherFocusReason);
    QVERIFY(!NorvaneStyle::focusRing());
    QStringList order;
    for (int i = 0; i < 4; ++i) {
      // Keys go to the focused widget, or to the screen while nothing has focus.
      QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : screen.get();
      QTest::keyClick(from, Qt::Key_Tab);
      QWidget *now = QApplication::focusWidget();
      QVERIFY(now);
      order << now->objectName();
      QWidget *ring = NorvaneStyle::focusRing();
      QVERIFY2(ring, qPrintable("no focus ring on " + now->objectName()));
    }
    QCOMPARE(order, QStringList({"CreatorButton", "ReaderButton", "AboutButton", "SettingsButton"}));
    // Two Shift+Backtab presses from SettingsButton walk back through AboutButton to ReaderButton.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("ReaderButton"));
    saveShot(screen.get(), "home-screen-after-tab");
  }

  void theRoleIconsStandApartFromTheirLabels() {
    engine::Messenger messenger;
    auto screen = makeScreen(&messenger, QSize(1280, 720));
    QVERIFY(screen);
    for (const char *name : {"CreatorButton", "ReaderButton"}) {
      auto *button = screen->findChild<QPushButton *>(name);
      const QImage image = button->grab().toImage();
      const qreal dpr = image.devicePixelRatio();
      // The pixel 2 in from the left edge at mid-height is taken as the button's background.
      const QColor ground = image.pixelColor(2, image.height() / 2);
      // Columns with ink (icon or text) along the button's middle band.
      QList<bool> ink;
      for (int x = 0; x < image.width(); ++x) {
        bool any = false;
        // Only the middle 30–70 % band is scanned; a column counts as ink once any pixel there
        // differs in lightness from the background by more than 60.
        for (int y = int(image.height() * 0.3); y < int(image.height() * 0.7) && !any; ++y) {
          const QColor c = image.pixelColor(x, y);
          any = qAbs(c.lightness() - ground.lightness()) > 60;
        }
        ink << any;
      }
      const qsizetype iconStart = ink.indexOf(true);
      QVERIFY(iconStart >= 0);
      // The icon spans at most 28 logical pixels; the first ink after it is the label.
      qsizetype iconEnd = iconStart;
      // The icon ends at the last ink column within 28 logical pixels, scaled by the device ratio,
      // of the first ink.
      for (qsizetype x = iconStart; x < qMin<qsizetype>(ink.size(), iconStart + qRound(28 * dpr)); ++x)
        if (ink[x])
          iconEnd = x;
      // The label starts at the first ink past that 28-pixel window.
      const qsizetype textStart = ink.indexOf(true, iconStart + qRound(28 * dpr));
      QVERIFY(textStart > iconEnd);
      // The gap is measured in logical pixels; at ratio 2, an icon ending at 60 and a label
      // starting at 80 give 10, which passes.
      QVERIFY2(
          (textStart - iconEnd) / dpr >= 8,
          qPrintable(QString("%1: %2 px between icon and label").arg(name).arg((textStart - iconEnd) / dpr)));
    }
  }

  void aHugeTitleInTheSavedDialogShowsQuickly() {
    engine::Messenger messenger;
    auto screen = makeScreen(&messenger, QSize(1280, 720));
    QVERIFY(screen);
    // The title is 8 Mi copies of 'w'; showing it and grabbing one frame must take under 2 s.
    const QString title(8 * 1024 * 1024, QLatin1Char('w'));
    QElapsedTimer timer;
    timer.start();
    screen->showSaved(title);
    QTRY_VERIFY_WITH_TIMEOUT(labelText(shownLayer(), "dialogTitle") == "Saved", 5000);
    screen->grab();
    const qint64 ms = timer.elapsed();
    qInfo("8 MiB title in the Saved dialog: %lld ms", ms);
    QVERIFY2(ms < 2000, qPrintable(QString("took %1 ms").arg(ms)));
    // The dialog's text label ends up holding fewer than 1000 characters, not the whole title.
    QVERIFY(labelText(shownLayer(), "dialogText").size() < 1000);
    // finish(0) closes the layer the way a button would, and the test waits until it is gone.
    shownLayer()->finish(0);
    QTRY_VERIFY_WITH_TIMEOUT(!shownLayer(), 5000);
  }

  void progressIgnoresEscape() {
    engine::Messenger messenger;
    auto screen = makeScreen(&messenger, QSize(1280, 720));
    QVERIFY(screen);
    screen->showOpeningProgress();
    QTRY_VERIFY_WITH_TIMEOUT(shownLayer("OpeningDialog"), 5000);
    DialogOverlay *progress = shownLayer("OpeningDialog");
    QTest::keyClick(progress, Qt::Key_Escape);
    // The click at (5, 5) lands outside the panel; neither it nor Escape may close the progress
    // layer.
    QTest::mouseClick(progress, Qt::LeftButton, {}, QPoint(5, 5)); // outside the panel
    QVERIFY(shownLayer("OpeningDialog"));
    ACCESSIBLE_NAMES_CHECK(screen.get());
    saveShot(screen.get(), "home-screen-opening");
    // Only closeOpeningProgress removes it.
    screen->closeOpeningProgress();
    QTRY_VERIFY_WITH_TIMEOUT(!shownLayer("OpeningDialog"), 5000);
  }

  void handedOverTaleShowsSaved() {
    engine::Messenger messenger;
    auto screen = makeScreen(&messenger, QSize(1280, 720));
    QVERIFY(screen);
    const QString tale = dir.filePath("tale.nvq");
    {
      // The tale and the hand-off file naming it are written inside this block, so both are closed
      // and flushed before the message below.
      QFile f(tale);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("Our tale");
      QFile h(dir.filePath("open-path.txt"));
      QVERIFY(h.open(QIODevice::WriteOnly));
      h.write(tale.toUtf8() + "\n");
    }
    // Start-up has already passed, and the test expects this message to make the screen act on the
    // tale named in the hand-off file.
    messenger.invokeMethod("norvane/windows_open", "opened");
    QTRY_VERIFY_WITH_TIMEOUT(labelText(shownLayer(), "dialogTitle") == "Saved", 5000);
    DialogOverlay *saved = shownLayer();
    // The text is the file's contents because the fake importer returns them.
    QCOMPARE(labelText(saved, "dialogText"), QString("Our tale"));
    ACCESSIBLE_NAMES_CHECK(screen.get());
    saveShot(screen.get(), "home-screen-saved");
    saved->findChild<QPushButton *>()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!shownLayer(), 5000);
    // Importing leaves the handed file in place.
    QVERIFY(QFile::exists(tale));
    // The keyboard is on one of the screen's controls, not left on the bare window.
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused && screen->isAncestorOf(focused));
    QVERIFY2(focused->focusPolicy() & Qt::TabFocus, focused->metaObject()->className());
  }

  void failedImportShowsTheMessage() {
    engine::Messenger messenger;
    auto screen = makeScreen(&messenger, QSize(720, 1280));
    QVERIFY(screen);
    // A share event names a file that does not exist, so the fake importer throws and the screen
    // must show its failure message.
    messenger.sendEvent("norvane/share-events", QString("nvq-file:" + dir.filePath("missing.nvq")));
    QTRY_VERIFY_WITH_TIMEOUT(labelText(shownLayer(), "dialogText") == "Could not open that tale.", 5000);
    // The failure dialog has only text, no title label.
    QVERIFY(!shownLayer()->findChild<QLabel *>("dialogTitle"));
    shownLayer()->findChild<QPushButton *>()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!shownLayer(), 5000);
  }
};

QTEST_MAIN(TestHomeScreenUi)
#include "test_home_screen_ui.moc"
