// The main window: hidden until the app's first frame, the view filling it, the open
// notice and the end of the program when it closes.

#include "engine/view_controller.h"
#include "host/vellix_window.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

namespace {
engine::EngineProject project(const QString &folder = QStringLiteral(NORVANE_BUILD_DIR "/data")) {
  engine::EngineProject p;
  p.dataFolder = folder;
  p.version = QStringLiteral("1.1.0+113");
  return p;
}
} // namespace

class TestHostWindow : public QObject {
  Q_OBJECT
private slots:
  void hiddenUntilTheFirstFrame() {
    VellixWindow window(project());
    QVERIFY(window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
    QWidget *w = window.window();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Norvane Varev"));
    QCOMPARE(w->size(), QSize(1280, 720));
    // The view was made at the client size and covers the window.
    QCOMPARE(window.content(), window.viewController()->view());
    QCOMPARE(window.content()->size(), QSize(1280, 720));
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
      shownThen = window.window()->isVisible() && window.window()->windowHandle()->isExposed();
    });
    QVERIFY(window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
    QCOMPARE(runs, 0);
    QTRY_COMPARE(runs, 1);
    QVERIFY(shownThen);
    window.window()->hide();
    window.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.window()));
    QTest::qWait(50);
    QCOMPARE(runs, 1);
  }

  void viewFollowsTheWindowSize() {
    VellixWindow window(project());
    QVERIFY(window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
    QTRY_VERIFY(window.window()->isVisible());
    window.window()->resize(700, 900);
    QTRY_COMPARE(window.content()->geometry(), QRect(0, 0, 700, 900));
  }

  void noViewNoWindow() {
    VellixWindow window(project(QStringLiteral("/nowhere")));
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
    window.window()->showMinimized();
    window.openNoticed();
    window.openNoticed();
    QTRY_COMPARE(calls, (QStringList{"opened", "opened"}));
    // Restored from the task bar.
    QVERIFY(!window.window()->isMinimized());
  }

  void closingStopsTheApp() {
    VellixWindow window(project());
    QVERIFY(window.open("Norvane Varev", QPoint(10, 10), QSize(1280, 720)));
    QTRY_VERIFY(window.window()->isVisible());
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
    window.setQuitWhenClosed(true);
    QTimer::singleShot(0, window.window(), [&window] {
      QTRY_VERIFY(window.window()->isVisible());
      window.window()->close();
    });
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(30000);
    QCOMPARE(QApplication::exec(), 0);
  }
};

QTEST_MAIN(TestHostWindow)
#include "test_host_window.moc"
