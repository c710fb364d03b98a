// The main window: hidden until the app's first frame, the view filling it, the open
// notice and the end of the program when it closes.

#include "engine/app_data.h"
#include "engine/view_controller.h"
#include "host/vellix_window.h"
#include "support/program_sandbox.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QHash>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {
// Builds the engine project the window starts from. By default it points at the build's data
// folder, while a folder holding no app, such as "/nowhere" in noViewNoWindow, makes open fail.
engine::EngineProject project(const QString &folder = QStringLiteral(NORVANE_BUILD_DIR "/data")) {
  engine::EngineProject p;
  p.dataFolder = folder;
  p.version = QStringLiteral("1.1.0+113");
  return p;
}
} // namespace

// Most tests build a window from project(), then wait with QTRY for it to appear. The window is
// shown only after the view's first frame, which comes later in the event loop.
class TestHostWindow : public QObject {
  Q_OBJECT
private slots:
  void hiddenUntilTheFirstFrame() {
    VellixWindow window(project());
    QVERIFY(window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
    QWidget *w = window.window();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Norvane Varev"));
    // Assistive technology finds the program as a window named by its title.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::Window);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Norvane Varev"));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // boundedTo shrinks each side separately. On the 800 by 600 test screen with no panels, 1280
    // by 720 becomes 800 by 600.
    const QSize fitted = QSize(1280, 720).boundedTo(area.size());
    QCOMPARE(w->size(), fitted);
    // The view was made at the client size and covers the window.
    QCOMPARE(window.content(), window.viewController()->view());
    QCOMPARE(window.content()->size(), fitted);
    // Right after open the window is still hidden, and it becomes visible only once the event loop
    // has reached the first frame.
    QVERIFY(!w->isVisible());
    QTRY_VERIFY(w->isVisible());
    QCOMPARE(window.content()->geometry(), w->rect());
  }

  // Work left until after the first frame runs once, when the window is on screen.
  void afterFirstFrameRunsOnceTheWindowIsShown() {
    VellixWindow window(project());
    int runs = 0;
    bool shownThen = false;
    window.setAfterFirstFrame([&] {
      ++runs;
      // Visibility and exposure are read at the moment the callback runs, which shows it is called
      // after the window is on screen, not before.
      shownThen = window.window()->isVisible() && window.window()->windowHandle()->isExposed();
    });
    QVERIFY(window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
    QCOMPARE(runs, 0);
    QTRY_COMPARE(runs, 1);
    QVERIFY(shownThen);
    window.window()->hide();
    window.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.window()));
    // Gives the event loop 50 ms so that any second call caused by the hide and show would have
    // happened before the count is checked.
    QTest::qWait(50);
    QCOMPARE(runs, 1);
  }

  // The first window fits the screen's free area (the test screen is 800 by 600), stays
  // inside it, and has a smallest size.
  void firstWindowFitsTheScreen() {
    VellixWindow window(project());
    QVERIFY(window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
    QWidget *w = window.window();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // On failure, the message prints the position and size so it shows where the window landed.
    QVERIFY2(
        area.contains(QRect(w->pos(), w->size())),
        qPrintable(QStringLiteral("%1,%2 %3x%4").arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())));
    // The minimum is itself cut to the free area, so a screen smaller than kMinimumSize still gets
    // a minimum it can hold.
    QCOMPARE(w->minimumSize(), PlatformWindow::kMinimumSize.boundedTo(area.size()));
  }

  // The rows trace how the window is placed. Size is cut to the area, and the origin is then moved
  // inside it. Off the far edge: 900 + 800 exceeds 1280, so x = 1280 - 800 = 480, and 500 + 500
  // exceeds 800, so y = 300. A panel at the top raises y from 10 to the area's top, 32.
  void fitToArea_data() {
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("placed");
    QTest::addColumn<QMargins>("frame");
    QTest::newRow("fits as asked") << QPoint(10, 10) << QSize(1280, 720) << QRect(0, 0, 1920, 1040)
                                   << QRect(10, 10, 1280, 720) << QMargins();
    QTest::newRow("small screen") << QPoint(10, 10) << QSize(1280, 720) << QRect(0, 0, 800, 600)
                                  << QRect(0, 0, 800, 600) << QMargins();
    QTest::newRow("panel at the top") << QPoint(10, 10) << QSize(1280, 720) << QRect(0, 32, 1366, 736)
                                      << QRect(10, 32, 1280, 720) << QMargins();
    QTest::newRow("off the far edge") << QPoint(900, 500) << QSize(800, 500) << QRect(0, 0, 1280, 800)
                                      << QRect(480, 300, 800, 500) << QMargins();
    // A 100 by 100 request grows to kMinimumSize, keeping the asked origin.
    QTest::newRow("never below the smallest")
        << QPoint(10, 10) << QSize(100, 100) << QRect(0, 0, 1280, 800)
        << QRect(QPoint(10, 10), PlatformWindow::kMinimumSize) << QMargins();
    // Width is cut to the screen's 1024, and x is clamped from 1930 to the screen's left edge at
    // 1920, so the window ends at 2944. The 720 height fits in 768.
    QTest::newRow("second screen") << QPoint(1930, 10) << QSize(1280, 720) << QRect(1920, 0, 1024, 768)
                                   << QRect(1920, 10, 1024, 720) << QMargins();
    // A window manager's title bar and borders: the whole frame fits the free area.
    const QMargins titled(1, 24, 1, 1);
    QTest::newRow("framed, fits as asked") << QPoint(10, 10) << QSize(1280, 720) << QRect(0, 0, 1920, 1040)
                                           << QRect(10, 10, 1280, 720) << titled;
    // The margins add 2 to the width and 25 to the height. The result holds the frame's top-left
    // corner and the client size: 1280 - 2 = 1278 and 720 - 25 = 695.
    QTest::newRow("framed, 1280 by 720 screen")
        << QPoint(10, 10) << QSize(1280, 720) << QRect(0, 0, 1280, 720) << QRect(0, 0, 1278, 695) << titled;
    QTest::newRow("framed, 800 by 600 screen")
        << QPoint(10, 10) << QSize(1280, 720) << QRect(0, 0, 800, 600) << QRect(0, 0, 798, 575) << titled;
    QTest::newRow("framed, panel at the top") << QPoint(10, 10) << QSize(1280, 720) << QRect(0, 32, 1366, 736)
                                              << QRect(10, 32, 1280, 711) << titled;
    // x = 1280 - 800 - 2 = 478 and y = 800 - 500 - 25 = 275, so the whole frame ends at the area's
    // right and bottom edges.
    QTest::newRow("framed, off the far edge") << QPoint(900, 500) << QSize(800, 500) << QRect(0, 0, 1280, 800)
                                              << QRect(478, 275, 800, 500) << titled;
  }
  void fitToArea() {
    QFETCH(QPoint, origin);
    QFETCH(QSize, size);
    QFETCH(QRect, area);
    QFETCH(QRect, placed);
    QFETCH(QMargins, frame);
    QCOMPARE(PlatformWindow::fitToArea(origin, size, area, frame), placed);
  }

  // Ctrl+Q takes the road of the window's close: the app stops with it.
  void ctrlQClosesTheWindow() {
    VellixWindow window(project());
    QVERIFY(window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
    QTRY_VERIFY(window.window()->isVisible());
    QApplication::setActiveWindow(window.window());
    // The window must be active for the key click to reach its shortcut.
    QVERIFY(QTest::qWaitForWindowActive(window.window()));
    QTest::keyClick(window.window(), Qt::Key_Q, Qt::ControlModifier);
    // After the close, both the window and the view controller read null, which the test relies on
    // to see that the app stopped.
    QTRY_VERIFY(!window.window());
    QVERIFY(!window.viewController());
  }

  // A tale file dropped on the window goes through the hand-off file, followed by the
  // open notice, as a tale handed over by the desktop; other files are left alone.
  void droppedTalesTakeTheHandOffRoad() {
    QTemporaryDir home;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // Points the data folder into a temporary folder so the hand-off file is written there. The
    // old value is put back at the end of the test.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QVERIFY(QDir().mkpath(engine::localAppDataFolder()));
    QStringList files;
    for (const QString &name :
         {QStringLiteral("one.nvq"), QStringLiteral("notes.txt"), QStringLiteral("Two.NVQ")}) {
      QFile f(home.filePath(name));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("x");
      files << f.fileName();
    }
    VellixWindow window(project());
    QVERIFY(window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
    QTRY_VERIFY(window.window()->isVisible());
    QStringList taken;
    // Replaces the app's own handler, so the test sees exactly which paths arrive.
    window.viewController()->engine()->messenger().setMethodHandler(
        "norvane/windows_open", [&taken](const QString &, const QVariant &, engine::Reply reply) {
          // As the app does: read the path and take the file away.
          QFile handOff(engine::handOffFilePath());
          if (handOff.open(QIODevice::ReadOnly))
            taken << QString::fromUtf8(handOff.readAll());
          handOff.close();
          handOff.remove();
          reply(engine::MethodResult::success());
        });
    QMimeData data;
    // The text file is listed first to show that the drop skips it and still takes the tale after
    // it. Two.NVQ is not part of this drop.
    data.setUrls({QUrl::fromLocalFile(files[1]), QUrl::fromLocalFile(files[0])});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.window(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.window(), &drop);
    QVERIFY(drop.isAccepted());
    // QTRY is needed because the handler runs later through the messenger, not during sendEvent.
    QTRY_COMPARE(taken, (QStringList{files[0]}));
    // Nothing else to drop: a plain text file is refused at the door.
    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(files[1])});
    QDragEnterEvent refused(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.window(), &refused);
    // A drag carrying no tale is not accepted at drag enter, so no drop can follow.
    QVERIFY(!refused.isAccepted());
    if (oldData.isEmpty())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", oldData);
  }

  // Several tale files dropped at once on the running app are each imported into the
  // library, one after another through the hand-off file.
  void threeDroppedTalesAreEachImported() {
    // Saves these five variables so they can be restored after both inner scopes end, once the
    // window and the sandbox are gone.
    const QStringList keys{"HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
    QHash<QString, QByteArray> old;
    for (const QString &key : keys)
      old.insert(key, qgetenv(key.toLatin1()));
    {
      ProgramSandbox home;
      QVERIFY(home.isValid());
      qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
      qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
      QVERIFY(QDir().mkpath(engine::localAppDataFolder()));
      QStringList files;
      for (const QString &name :
           {QStringLiteral("one.nvq"), QStringLiteral("two.nvq"), QStringLiteral("three.nvq")}) {
        files << home.filePath(name);
        QVERIFY(QFile::copy(QStringLiteral(NORVANE_SOURCE_DIR "/assets/examples/pick-our-dinner.nvq"),
                            files.last()));
      }
      const QDir library(home.filePath("Documents/tales"));
      // Counts the .nvq files in the library folder, which is how the test sees each import.
      const auto tales = [&] { return library.entryList({QStringLiteral("*.nvq")}, QDir::Files).size(); };
      {
        VellixWindow window(project());
        QVERIFY(window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
        QTRY_VERIFY_WITH_TIMEOUT(window.window()->isVisible(), 15000);
        engine::Messenger &messenger = window.viewController()->engine()->messenger();
        // The app listens once its home screen has started, and has seeded its examples.
        QTRY_VERIFY_WITH_TIMEOUT(messenger.hasMethodHandler(QStringLiteral("norvane/windows_open")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(tales() >= 2, 15000);
        // Pauses briefly so the count taken as "before" is not read while seeding is still adding
        // files.
        QTest::qWait(100);
        const qsizetype before = tales();
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &file : files)
          urls << QUrl::fromLocalFile(file);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.window(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.window(), &drop);
        QVERIFY(drop.isAccepted());
        // All three files are copies of the same example, yet each must add one file, giving
        // exactly three more than before.
        QTRY_COMPARE_WITH_TIMEOUT(tales(), before + 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(engine::handOffFilePath()), 5000);
        // The dropped files themselves stay where they were.
        for (const QString &file : files)
          QVERIFY(QFile::exists(file));
      }
    }
    // Restores each saved variable, and unsets the ones that were empty before.
    for (const QString &key : keys)
      if (old.value(key).isEmpty())
        qunsetenv(key.toLatin1());
      else
        qputenv(key.toLatin1(), old.value(key));
  }

  void viewFollowsTheWindowSize() {
    VellixWindow window(project());
    QVERIFY(window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
    QTRY_VERIFY(window.window()->isVisible());
    // 900 is taller than the 720 first asked for, so the view has to grow with the window, not
    // just shrink.
    window.window()->resize(700, 900);
    QTRY_COMPARE(window.content()->geometry(), QRect(0, 0, 700, 900));
  }

  void noViewNoWindow() {
    VellixWindow window(project(QStringLiteral("/nowhere")));
    // With no app in the data folder there is no view, and open returns false.
    QVERIFY(!window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
  }

  void openNoticeCallsOpened() {
    VellixWindow window(project());
    QVERIFY(window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
    QTRY_VERIFY(window.window()->isVisible());
    engine::Messenger &messenger = window.viewController()->engine()->messenger();
    QStringList calls;
    messenger.setMethodHandler(
        "norvane/windows_open",
        [&calls](const QString &method, const QVariant &arguments, engine::Reply reply) {
          calls.append(method + (arguments.isValid() ? "+args" : ""));
          reply(engine::MethodResult::success());
        });
    // The window is minimized first, so the notice is also shown to bring it back.
    window.window()->showMinimized();
    window.openNoticed();
    window.openNoticed();
    // Each openNoticed sends one "opened" call without arguments; any arguments would add "+args"
    // to the recorded name.
    QTRY_COMPARE(calls, (QStringList{"opened", "opened"}));
    // Restored from the task bar.
    QVERIFY(!window.window()->isMinimized());
  }

  void closingStopsTheApp() {
    VellixWindow window(project());
    QVERIFY(window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
    QTRY_VERIFY(window.window()->isVisible());
    // The QPointer turns null when the view is deleted, which shows that closing destroys it.
    QPointer<QWidget> view = window.viewController()->view();
    window.window()->close();
    QVERIFY(!window.window());
    QVERIFY(!window.viewController());
    QVERIFY(view.isNull());
    window.openNoticed(); // no channel any more: nothing happens
  }

  void closingEndsTheProgramWithZero() {
    VellixWindow window(project());
    QVERIFY(window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
    // With this set, closing the window ends the event loop with exit code 0.
    window.setQuitWhenClosed(true);
    // Queued with singleShot so the close runs inside the exec below, which is what the QCOMPARE
    // waits on.
    QTimer::singleShot(0, window.window(), [&window] {
      QTRY_VERIFY(window.window()->isVisible());
      window.window()->close();
    });
    QTimer guard;
    guard.setSingleShot(true);
    // After 30 seconds the guard ends exec with 7, so a window that never closes fails the
    // QCOMPARE instead of hanging the test.
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(30000);
    QCOMPARE(QApplication::exec(), 0);
  }
};

// The full QTEST_MAIN is needed because the tests create widgets and windows.
QTEST_MAIN(TestHostWindow)
#include "test_host_window.moc"
