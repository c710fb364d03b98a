#include "app.h"

#include "engine/app_entry.h"
#include "features/home/ui/home_screen.h"
#include "features/reader/tale_link_fetch.h"
#include "features/reader/ui/reader_flow.h"
#include "features/send/tale_links.h"
#include "features/tale/ui/example_tales.h"
#include "features/tale/ui/export_folder.h"
#include "shared/platform/windows_media.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include "features/send/drive_clean_up.h"
#include "features/send/google_drive_service.h"
#include "features/tale/tale_store.h"

#include <QApplication>
#include <QLocale>
#include <QLoggingCategory>

namespace {

// The Google Drive service, in place of the signed-out one, before the home screen's
// start-up clean-up asks for it.
void installGoogleDrive() {
  GoogleDriveOptions options;
  // The desktop keeps no sign-in across runs: due copies are cleaned after each one.
  options.afterSignIn = [] { startDueDriveCleanUp(TaleDriveService::sharedInstance()); };
  TaleDriveService::install(std::make_shared<GoogleDriveService>(std::move(options)));
}

} // namespace

QWidget *runNorvaneApp(const engine::AppEntry &entry) {
  if (!entry.messenger)
    return nullptr;
  // Screens ask the platform for the program's version through the application object.
  QCoreApplication::setApplicationVersion(entry.version);
  // The app speaks English (United States) only: numbers and dates follow it too.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // The host's media services (stills, transcodes, camera check) answer on this messenger.
  MediaChannel::setMessenger(entry.messenger);
  // The first screen's picture decodes on a worker meanwhile.
  HomeScreen::prepare(entry.size, qApp->devicePixelRatio());
  // Fonts before any screen; example tales and file pickers before the store is asked.
  NorvaneStyle::loadFonts();
  installBundledExampleTales();
  DesktopFilePickers::install();
  installGoogleDrive();
  // The reader plays on the real page stage and reads pasted Wi-Fi and tale links.
  installPlayStageMaker(&makeReaderPlayStage);
  installReaderLinkRoads();
  // Tale links are fetched through Drive's public download.
  installSharedTaleDownload([](SharedTaleLink link, QString path) -> QCoro::Task<> {
    auto downloading = TaleDriveService::downloadSharedTaleFile(link.driveFileId, path);
    co_await std::move(downloading);
  });
  auto *app = new NorvaneApp(*entry.messenger, oneTaleStore(TaleStore::documents));
  app->resize(entry.size);
  app->push(createFirstScreen(*app));
  return app;
}
