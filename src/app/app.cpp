#include "app.h"

#include "engine/app_entry.h"
#include "features/creator/ui/page_editor_screen.h"
#include "features/creator/ui/page_media_controls.h"
#include "features/creator/ui/paths_screen.h"
#include "features/creator/ui/send_dialogs.h"
#include "features/home/ui/settings_screen.h"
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

// Tale links are fetched through Drive's public download.
QCoro::Task<> drivePublicDownload(SharedTaleLink link, QString path) {
  co_await TaleDriveService::downloadSharedTaleFile(link.driveFileId, path);
}

// The page editor over the tale editor, with the library's small page pictures for its
// target fields.
QCoro::Task<std::optional<PageEditResult>> openAppPageEditor(QWidget *screen,
                                                             std::shared_ptr<TaleStore> store,
                                                             PageEditorRequest request,
                                                             PageEditorActions actions) {
  if (store) {
    const QString taleId = request.tale.id;
    actions.thumbFor = [store, taleId](TaleScene page) -> QCoro::Task<std::optional<QByteArray>> {
      co_return co_await store->thumbFor(taleId, std::move(page));
    };
  }
  co_return co_await openPageEditor(screen, std::move(request), std::move(actions));
}

// The paths screen over the tale editor; it answers the page the author chose to edit.
QCoro::Task<std::optional<QString>> openAppPathsScreen(QWidget *screen, std::shared_ptr<TaleStore> store,
                                                       Tale tale) {
  PageStack *stack = PageStack::of(screen);
  if (!stack || !store)
    co_return std::nullopt;
  const std::optional<QVariant> answer =
      co_await stack->pushForResult(new PathsScreen(std::move(tale), taleEditStoreOf(store)));
  if (!answer || !answer->canConvert<QString>())
    co_return std::nullopt;
  co_return answer->toString();
}

// The tale editor over the creator's list; completes when it has closed.
QCoro::Task<> openAppTaleEditor(QWidget *from, std::shared_ptr<TaleStore> store, QString taleId,
                                TaleEditorScreen::Roads roads) {
  PageStack *stack = PageStack::of(from);
  if (!stack || !store)
    co_return;
  auto pushing = stack->pushForResult(new TaleEditorScreen(TaleEditorScreen::sourcesOf(std::move(store)),
                                                           std::move(taleId), std::move(roads)));
  co_await std::move(pushing);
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
    PageStack *stack = PageStack::of(from);
    const TaleStoreSource &store = self.services().taleStore;
    if (!stack || !store)
      return;
    stack->push(new CreatorTaleListScreen(creatorStoreOf(store), self.creator()));
  };
  roads.openReader = [self](QWidget *from, std::optional<QString> sharedText) {
    openReaderList(from, self.services().taleStore, self.links(), std::move(sharedText));
  };
  roads.openSettings = [](QWidget *from) {
    if (PageStack *stack = PageStack::of(from))
      stack->push(new SettingsScreen);
  };
  return roads;
}

CreatorTaleListScreen::Roads AppRoads::creator() const {
  CreatorTaleListScreen::Roads roads;
  roads.openTaleEditor = [editor = taleEditor()](QWidget *from, std::shared_ptr<TaleStore> store,
                                                 QString taleId) {
    return openAppTaleEditor(from, std::move(store), std::move(taleId), editor);
  };
  roads.send = [services = _services](QWidget *screen, std::shared_ptr<TaleStore> store, SavedTale tale) {
    return runSendDialogs(screen, std::move(store), std::move(tale), services->wifiShare);
  };
  return roads;
}

TaleEditorScreen::Roads AppRoads::taleEditor() const {
  auto openPage = [services = _services](QWidget *screen, std::shared_ptr<TaleStore> store,
                                         PageEditorRequest request, PageEditorActions actions) {
    // Another microphone or camera replaces only itself: the pickers and preparation stay
    // the desktop's.
    if ((services->soundRecorder || services->camera) && !actions.mediaServices) {
      std::shared_ptr<PageMediaServices> media = desktopPageMediaServices(screen);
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
    return openAppPageEditor(screen, std::move(store), std::move(request), std::move(actions));
  };
  return {std::move(openPage), &openAppPathsScreen};
}

ReaderListScreen::Roads AppRoads::readerList() const {
  return {links(), &showVisitOverview};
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
  auto *app = new NorvaneApp(*entry.messenger, oneTaleStore(TaleStore::documents));
  app->resize(entry.size);
  app->start();
  return app;
}
