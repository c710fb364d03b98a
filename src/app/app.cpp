#include "app.h"

#include "engine/app_entry.h"
#include "features/creator/ui/creator_flow.h"
#include "features/creator/ui/page_editor_screen.h"
#include "features/creator/ui/page_media_controls.h"
#include "features/creator/ui/send_dialogs.h"
#include "features/home/ui/other_apps_card.h"
#include "features/home/ui/settings_screen.h"
#include "features/reader/play_session.h"
#include "features/reader/reader_stores.h"
#include "features/reader/ui/reader_flow.h"
#include "features/send/tale_links.h"
#include "features/tale/ui/example_tales.h"
#include "features/tale/ui/export_folder.h"
#include "shared/platform/app_folders.h"
#include "shared/platform/clock.h"
#include "shared/platform/preferences.h"
#include "shared/platform/windows_media.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include "features/send/drive_clean_up.h"
#include "features/send/google_drive_service.h"
#include "features/tale/tale_store.h"

#include <QApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>

namespace {

// Tale links are fetched through Drive's public download.
QCoro::Task<> drivePublicDownload(SharedTaleLink link, QString path) {
  co_await TaleDriveService::downloadSharedTaleFile(link.driveFileId, path);
}

// Takes road over the app's library once it is there (at once when it is made already);
// nothing when from has gone meanwhile. The screens hand their roads no library.
QCoro::Task<>
overLibrary(QWidget *from, TaleStoreSource source,
            std::function<QCoro::Task<>(QWidget *from, std::shared_ptr<TaleStore> store)> road) {
  QPointer<QWidget> screen(from);
  if (!source)
    co_return;
  auto getting = source();
  std::shared_ptr<TaleStore> store = co_await std::move(getting);
  if (!screen || !store)
    co_return;
  auto going = road(screen, std::move(store));
  co_await std::move(going);
}

} // namespace

AppRoads::AppRoads(AppServices services) {
  if (!services.sharedTaleDownload)
    services.sharedTaleDownload = &drivePublicDownload;
  _services = std::make_shared<const AppServices>(std::move(services));
}

HomeRoads AppRoads::home() const {
  HomeRoads roads;
  const AppRoads self = *this;
  roads.openCreator = [self](QWidget *from) {
    if (const TaleStoreSource &store = self.services().taleStore)
      openCreatorList(from, creatorStoreOf(store), self.creator());
  };
  roads.openReader = [self](QWidget *from, std::optional<QString> sharedText) {
    openReaderList(from, readerListStoreOf(self.services().taleStore), self.readerList(),
                   std::move(sharedText));
  };
  roads.openSettings = [](QWidget *from) {
    if (PageStack *stack = PageStack::of(from))
      stack->push(new SettingsScreen);
  };
  return roads;
}

CreatorTaleListScreen::Roads AppRoads::creator() const {
  CreatorTaleListScreen::Roads roads;
  roads.openTaleEditor = [services = _services, editor = taleEditor()](QWidget *from, QString taleId) {
    return overLibrary(from, services->taleStore,
                       [editor, taleId](QWidget *over, std::shared_ptr<TaleStore> store) {
                         return openTaleEditor(over, std::move(store), taleId, editor);
                       });
  };
  roads.send = [services = _services](QWidget *screen, SavedTale tale) {
    return overLibrary(screen, services->taleStore,
                       [wifi = services->wifiShare, tale](QWidget *over, std::shared_ptr<TaleStore> store) {
                         return runSendDialogs(over, std::move(store), tale, wifi);
                       });
  };
  return roads;
}

TaleEditorScreen::Roads AppRoads::taleEditor() const {
  auto openPage = [services = _services](QWidget *screen, PageEditorRequest request,
                                         PageEditorActions actions) {
    // Another microphone or camera replaces only itself: the pickers and preparation stay
    // the desktop's.
    if ((services->soundRecorder || services->camera) && !actions.mediaServices) {
      std::shared_ptr<PageMediaServices> media = desktopPageMediaServices(screen, actions.holds);
      if (services->soundRecorder)
        media->makeRecorder = services->soundRecorder;
      if (services->camera) {
        media->pickPicture = [camera = services->camera, desktop = media->pickPicture](PictureSource source) {
          return isCameraSource(source) ? camera(source) : desktop(source);
        };
        media->hasCamera = []() -> QCoro::Task<bool> { co_return true; };
      }
      actions.mediaServices = std::move(media);
    }
    return openPageEditor(screen, std::move(request), std::move(actions));
  };
  return {std::move(openPage), &openPathsScreen};
}

ReaderListScreen::Roads AppRoads::readerList() const {
  auto openTale = [services = _services](QWidget *from, QString taleId) {
    return overLibrary(from, services->taleStore, [taleId](QWidget *over, std::shared_ptr<TaleStore> store) {
      return showVisitOverview(over, visitStoreOver(store), playStoreOver(store), taleId);
    });
  };
  return {links(), std::move(openTale)};
}

TaleLinkRoads AppRoads::links() const {
  return readerLinkRoads(_services->sharedTaleDownload);
}

NorvaneApp::NorvaneApp(engine::Messenger &messenger, AppServices services, QWidget *parent)
    : PageStack(parent), _messenger(&messenger), _roads(std::move(services)) {
  setWindowTitle(QStringLiteral("Norvane Varev"));
}

NorvaneApp::NorvaneApp(engine::Messenger &messenger, TaleStoreSource taleStore, QWidget *parent)
    : NorvaneApp(messenger, AppServices{std::move(taleStore), std::nullopt, {}, {}, {}, {}}, parent) {}

HomeScreen *NorvaneApp::start() {
  HomeScreen *home = createFirstScreen(*this);
  push(home);
  return home;
}

AppSeams AppSeams::program(engine::Messenger *messenger) {
  AppSeams seams;
  // The host's media services (stills, transcodes, camera check) answer on its messenger.
  seams.mediaChannel = messenger;
  seams.pickers = std::make_shared<DesktopFilePickers>();
  // Google Drive in place of the signed-out one, before the home screen's start-up
  // clean-up asks for it. The desktop keeps no sign-in across runs: due copies are cleaned
  // after each one.
  GoogleDriveOptions options;
  options.afterSignIn = [] { startDueDriveCleanUp(TaleDriveService::sharedInstance()); };
  seams.drive = std::make_shared<GoogleDriveService>(std::move(options));
  return seams;
}

void installAppSeams(const AppSeams &seams) {
  MediaChannel::setMessenger(seams.mediaChannel);
  FilePickers::install(seams.pickers);
  Preferences::install(seams.preferences);
  TaleDriveService::install(seams.drive);
  Clock::install(seams.clock);
  AppFolders::overridePrivateTemp(seams.privateTemp);
  OtherAppsCard::setUrlOpener(seams.openUrl);
  // Fonts before any screen; example tales before the store is asked.
  NorvaneStyle::loadFonts();
  installBundledExampleTales();
}

QWidget *runNorvaneApp(const engine::AppEntry &entry) {
  if (!entry.messenger)
    return nullptr;
  // Screens ask the platform for the program's version through the application object.
  QCoreApplication::setApplicationVersion(entry.version);
  // The app speaks English (United States) only: numbers and dates follow it too.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // The first screen's picture decodes on a worker meanwhile.
  HomeScreen::prepare(entry.size, qApp->devicePixelRatio());
  installAppSeams(AppSeams::program(entry.messenger));
  auto *app = new NorvaneApp(*entry.messenger, oneTaleStore([] { return TaleStore::documents(); }));
  app->resize(entry.size);
  app->start();
  return app;
}
