#pragma once
// The app root as the program builds it, in a sandboxed home, for the journey tests: every
// folder the app asks the platform for lies in the sandbox, the preferences are kept in
// memory (the other-apps card already seen, so it fetches nothing), the journey's file
// pickers answer, and fonts and example tales are loaded. Only the seams of the process
// are stood in for; the screens reach each other through the app's own roads. Also the
// small steps every journey takes: waiting for a screen on top, reading a shown dialog,
// clicking and pressing keys where a person would.

#include "app.h"
#include "engine/app_data.h"
#include "engine/channel_names.h"
#include "features/home/ui/home_screen.h"
#include "features/tale/export_folder.h"
#include "features/tale/tale_store.h"
#include "features/tale/ui/example_tales.h"
#include "shared/dialogs/ui/dialog_overlay.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/preferences.h"
#include "shared/theme/ui/norvane_theme_style.h"
#include "support/await_task.h"
#include "support/program_sandbox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace journey {

inline DialogOverlay *shownDialog() {
  DialogOverlay *layer = DialogOverlay::top();
  return layer && layer->isVisible() ? layer : nullptr;
}

inline bool dialogSays(const QString &text) {
  if (DialogOverlay *layer = shownDialog())
    for (QLabel *label : layer->findChildren<QLabel *>())
      if (label->text().contains(text))
        return true;
  return false;
}

inline void click(QWidget *widget) {
  QVERIFY(widget);
  QVERIFY2(widget->isVisible() && widget->isEnabled(), qPrintable(widget->objectName()));
  QTest::mouseClick(widget, Qt::LeftButton);
}

// Keys go where a person's would: to the widget that has the focus, which a screen or
// dialog hands over once it shows (on a busy machine a moment after its text is there).
inline void press(Qt::Key key, int waitMs = 20000) {
  (void)QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, waitMs);
  QWidget *target = QApplication::focusWidget();
  QVERIFY2(target, "nothing has the focus");
  QTest::keyClick(target, key);
}

class AppJourney {
public:
  std::unique_ptr<ProgramSandbox> sandbox;
  std::unique_ptr<engine::Messenger> messenger;
  std::unique_ptr<NorvaneApp> app;
  HomeScreen *home = nullptr;
  std::shared_ptr<MemoryPreferences> preferences;
  // What the documents' library is made with (start), when a journey stands in for them.
  TaleStore::Sources storeSources;

  // From a test's init(): the sandbox, the process's seams and the messenger (the host's
  // channels, where a journey needs them, are registered on it afterwards). False when the
  // sandbox could not be made.
  bool setUp(std::shared_ptr<FilePickers> pickers) {
    sandbox = std::make_unique<ProgramSandbox>();
    if (!sandbox->isValid())
      return false;
    for (const char *name : {"config", "cache", "temp"})
      if (!QDir(sandbox->path()).mkpath(QString::fromLatin1(name)))
        return false;
    qputenv("XDG_CONFIG_HOME", sandbox->filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", sandbox->filePath("cache").toUtf8());
    preferences = std::make_shared<MemoryPreferences>();
    preferences->setBool(QStringLiteral("norvane_other_apps_seen"), true);
    // The program's list, with the journey's stand-ins: no host media channel, the
    // signed-out Drive account, the system clock.
    AppSeams seams;
    seams.pickers = std::move(pickers);
    seams.preferences = preferences;
    seams.privateTemp = sandbox->filePath("temp");
    installAppSeams(seams);
    messenger = std::make_unique<engine::Messenger>();
    return true;
  }

  // The root with its first screen, as the app module builds it, shown at that size;
  // services may stand in at the seams the root offers. The library is the documents' one.
  void start(AppServices services = {}, QSize size = QSize(1024, 720)) {
    if (!services.taleStore)
      services.taleStore = oneTaleStore([sources = storeSources] { return TaleStore::documents(sources); });
    app = std::make_unique<NorvaneApp>(*messenger, std::move(services));
    app->resize(size);
    home = app->start();
    app->show();
    QApplication::setActiveWindow(app.get());
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
  }

  // The program ends: open dialogs are dismissed and the root goes, its library with it.
  void stop() {
    for (int i = 0; i < 10 && DialogOverlay::top(); ++i) {
      DialogOverlay::top()->finish(0);
      QTest::qWait(10);
    }
    app.reset();
    home = nullptr;
  }

  // From a test's cleanup(): the program ends and every seam is put back.
  void tearDown() {
    stop();
    messenger.reset();
    installAppSeams({});
    sandbox.reset();
  }

  template <typename Screen> Screen *topAs() const { return qobject_cast<Screen *>(app->top()); }

  // The screen of that type once it is on top and shown, or null after waitMs.
  template <typename Screen> Screen *waitTop(int waitMs = 20000) const {
    Screen *screen = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          screen = topAs<Screen>();
          return screen && screen->isVisible();
        },
        waitMs);
    return screen;
  }

  std::shared_ptr<TaleStore> store() const { return awaitTask(app->taleStore()()); }

  // From the home screen: the Creator's list with its "New tale" dialog open and the
  // keyboard in the title field, as a person gets there by mouse; null when a step did
  // not come within waitMs.
  CreatorTaleListScreen *openNewTaleDialog(int waitMs = 20000) {
    auto *creator = home ? home->findChild<QPushButton *>(QStringLiteral("CreatorButton")) : nullptr;
    if (!creator)
      return nullptr;
    QTest::mouseClick(creator, Qt::LeftButton);
    auto *list = waitTop<CreatorTaleListScreen>(waitMs);
    if (!list || !QTest::qWaitFor([&] { return list->newTaleButton()->isEnabled(); }, waitMs))
      return nullptr;
    QTest::mouseClick(list->newTaleButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([] { return dialogSays(QStringLiteral("Tale title")); }, waitMs) ||
        !QTest::qWaitFor([] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()); }, waitMs))
      return nullptr;
    return list;
  }

  // A tale file handed to the running app as the host hands it over (a second start, a
  // dropped file): its path in the hand-off file, then a call on the open channel, made
  // again until the app's handler (set up after its first frame) takes it.
  bool handOver(const QString &file, int waitMs = 20000) {
    const QString handOff = engine::handOffFilePath();
    if (!QDir().mkpath(QFileInfo(handOff).absolutePath()))
      return false;
    QFile out(handOff);
    if (!out.open(QIODevice::WriteOnly) || out.write(file.toUtf8()) < 0)
      return false;
    out.close();
    auto answered = std::make_shared<bool>(false);
    return QTest::qWaitFor(
        [&] {
          if (!*answered)
            messenger->invokeMethod(QString(engine::channels::windowsOpen), QString(engine::channels::opened),
                                    {}, [answered](const engine::MethodResult &result) {
                                      *answered = *answered || result.isSuccess();
                                    });
          return *answered;
        },
        waitMs);
  }
};

} // namespace journey
