// The view controller: loading the app module, its root view and the frame callback.

#include "engine/view_controller.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
engine::EngineProject realProject() {
  engine::EngineProject project;
  project.dataFolder = QStringLiteral(NORVANE_BUILD_DIR "/data");
  project.version = QStringLiteral("1.1.0+113");
  project.entryArguments = {QStringLiteral("a.nvq")};
  return project;
}
} // namespace

class TestEngineView : public QObject {
  Q_OBJECT
private slots:
  void moduleThatGivesNoView_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("why"); // part of what the error says beside the file
    QTest::newRow("missing") << QStringLiteral(NORVANE_BUILD_DIR "/nowhere") << "libapp.so"
                             << "norvane_app_main"
                             << "No such file";
    QTest::newRow("not a module") << QStringLiteral(NORVANE_TEST_DIR "/engine") << "test_engine_view.cpp"
                                  << "norvane_app_main"
                                  << "Could not load";
    QTest::newRow("no entry point") << QStringLiteral(NORVANE_BUILD_DIR "/src") << "libnorvane_engine.so"
                                    << "norvane_app_main"
                                    << "no entry point norvane_app_main";
    QTest::newRow("other entry name") << QStringLiteral(NORVANE_BUILD_DIR "/data") << "libapp.so"
                                      << "app_main"
                                      << "no entry point app_main";
    const QFileInfo noView(QStringLiteral(NORVANE_NO_VIEW_MODULE));
    QTest::newRow("entry gives no view") << noView.absolutePath() << noView.fileName() << "norvane_app_main"
                                         << "gave no view";
  }
  void moduleThatGivesNoView() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, entry);
    QFETCH(QString, why);
    engine::EngineProject project;
    project.dataFolder = folder;
    project.appModuleName = name;
    project.entryPointName = entry;
    engine::ViewController controller(640, 480, project);
    QVERIFY(!controller.view());
    // Only a module whose entry ran has an engine (its messenger may hold handlers).
    QCOMPARE(controller.engine() != nullptr, why == "gave no view");
    // The error names the file and says why, for the program to tell the user.
    const QString error = controller.errorString();
    QVERIFY2(error.contains(folder + "/" + name), qPrintable(error));
    QVERIFY2(error.contains(why), qPrintable(error));
    controller.forceRedraw(); // harmless without a view
  }

  void relativeFolderLiesNextToTheProgram() {
    engine::EngineProject project;
    QCOMPARE(engine::ViewController::appModulePath(project),
             QCoreApplication::applicationDirPath() + "/data/libapp.so");
  }

  void appModuleGivesItsRootView() {
    auto controller = std::make_unique<engine::ViewController>(800, 450, realProject());
    QVERIFY2(controller->engine(), qPrintable(controller->errorString()));
    QWidget *view = controller->view();
    QVERIFY(view);
    QCOMPARE(view->size(), QSize(800, 450));
    QCOMPARE(view->windowTitle(), QStringLiteral("Norvane Varev"));
    // The program's version reaches the app, which offers it to its screens.
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.1.0+113"));

    // Deleting the controller stops the app: its view and its engine go.
    QPointer<QWidget> watch(view);
    QPointer<engine::Engine> engineWatch(controller->engine());
    controller.reset();
    QVERIFY(watch.isNull());
    QVERIFY(engineWatch.isNull());
  }

  void nextFrameCallbackRunsOnceAfterAFrame() {
    engine::ViewController controller(320, 200, realProject());
    QVERIFY(controller.view());
    int first = 0, second = 0;
    controller.engine()->setNextFrameCallback([&first] { ++first; });
    // The view is not on screen: it is drawn off screen, so the callback still comes.
    QVERIFY(!controller.view()->isVisible());
    controller.forceRedraw();
    QCOMPARE(first, 0); // never inside the call
    QTRY_COMPARE(first, 1);
    QVERIFY(!controller.view()->isVisible());

    controller.engine()->setNextFrameCallback([&second] { ++second; });
    controller.forceRedraw();
    QTRY_COMPARE(second, 1);
    QCOMPARE(first, 1);

    // A replaced callback is not called.
    int replaced = 0, kept = 0;
    controller.engine()->setNextFrameCallback([&replaced] { ++replaced; });
    controller.engine()->setNextFrameCallback([&kept] { ++kept; });
    controller.forceRedraw();
    QTRY_COMPARE(kept, 1);
    QCOMPARE(replaced, 0);
  }

  void nextFrameWhenPagesCoverTheView_data() {
    QTest::addColumn<bool>("onScreen");
    QTest::newRow("off screen") << false;
    QTest::newRow("on screen") << true;
  }
  void nextFrameWhenPagesCoverTheView() {
    QFETCH(bool, onScreen);
    engine::ViewController controller(320, 200, realProject());
    QWidget *view = controller.view();
    QVERIFY(view);
    // An opaque page over the whole view: Qt then paints the page, not the view.
    auto *cover = new QWidget(view);
    cover->setAttribute(Qt::WA_OpaquePaintEvent);

    cover->setGeometry(view->rect());
    // The view inside a window, as the host holds it.
    QWidget window;
    window.resize(view->size());
    view->setParent(&window);
    if (onScreen) {
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    int frames = 0;
    controller.engine()->setNextFrameCallback([&frames] { ++frames; });
    controller.forceRedraw();
    QTRY_COMPARE(frames, 1);
    view->setParent(nullptr); // the controller deletes it
  }
};

QTEST_MAIN(TestEngineView)
#include "test_engine_view.moc"
