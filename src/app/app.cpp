#include "app.h"

#include "engine/app_entry.h"
#include "features/reader/tale_link_fetch.h"
#include "features/reader/ui/reader_flow.h"
#include "features/send/tale_links.h"
#include "features/tale/ui/example_tales.h"
#include "features/tale/ui/export_folder.h"
#include "shared/platform/windows_media.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include "features/tale/tale_store.h"

#include <QLocale>

QWidget *runNorvaneApp(const engine::AppEntry &entry) {
  if (!entry.messenger)
    return nullptr;
  // Screens ask the platform for the program's version through the application object.
  QCoreApplication::setApplicationVersion(entry.version);
  // The app speaks English (United States) only: numbers and dates follow it too.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // The host's media services (stills, transcodes, camera check) answer on this messenger.
  MediaChannel::setMessenger(entry.messenger);
  // Fonts before any screen; example tales and file pickers before the store is asked.
  NorvaneStyle::loadFonts();
  installBundledExampleTales();
  DesktopFilePickers::install();
  // The reader plays on the real page stage and reads pasted Wi-Fi and tale links.
  installPlayStageMaker(&makeReaderPlayStage);
  installReaderLinkRoads();
  auto *app = new NorvaneApp(*entry.messenger, oneTaleStore(TaleStore::documents));
  app->resize(entry.size);
  app->push(createFirstScreen(*app));
  return app;
}
