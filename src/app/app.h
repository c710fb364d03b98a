#pragma once
// Root of the app module: the stack of full-screen pages (the first and lowest stays for
// the life of the app), the channels to the host and the one tale library every screen
// shares. It composes the app: each screen is made here, or by a road made here, with its
// library, its services and its roads to the screens it opens. No screen finds another
// through a hook of the process; the program's start and the journey tests build the same.

#include "engine/messenger.h"
#include "features/creator/page_media.h"
#include "features/creator/ui/creator_tale_list.h"
#include "features/creator/ui/tale_editor_screen.h"
#include "features/home/home_screen_startup.h"
#include "features/home/ui/home_screen.h"
#include "features/reader/tale_link_fetch.h"
#include "features/reader/ui/reader_tale_list.h"
#include "features/send/tale_wifi_share.h"
#include "shared/navigation/ui/page_stack.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <memory>
#include <optional>

namespace engine {
struct AppEntry;
}
class Clock;
class FilePickers;
class Preferences;
class QUrl;
class SoundRecorder;
class TaleDriveService;

// The seams of the process, listed once: what the screens ask of the process rather than
// of the root. The program installs its own (runNorvaneApp); the journey fixture stands in
// for some of them and installs the same list. Empty ones are the built-in defaults.
struct AppSeams {
  // The host's channel for media work (stills, transcodes, camera check); null: none.
  engine::Messenger *mediaChannel = nullptr;
  // File and folder pickers; null: none answer.
  std::shared_ptr<FilePickers> pickers;
  // Where settings are kept; null: the platform's settings.
  std::shared_ptr<Preferences> preferences;
  // The Drive account; null: the signed-out one.
  std::shared_ptr<TaleDriveService> drive;
  // The clock; null: the system's.
  std::shared_ptr<Clock> clock;
  // The private temporary folder; empty: the platform's.
  QString privateTemp;
  // How the other-apps card opens a link; empty: the desktop's.
  std::function<void(const QUrl &)> openUrl;

  // The program's own: the host's media channel, the desktop's pickers and Google Drive.
  static AppSeams program(engine::Messenger *messenger);
};

// Installs every seam of the list, then loads what the screens need before the first
// (fonts, example tales).
void installAppSeams(const AppSeams &seams);

// What the app's roads work with that a journey may stand in for at a seam: the library
// and the network peers. Empty ones are the program's own.
struct AppServices {
  TaleStoreSource taleStore;
  // The home screen's start-up work; none: the standard one over the library.
  std::optional<HomeStartupServices> startup;
  // The Drive file behind a pasted tale link; none: Drive's public download.
  SharedTaleDownload sharedTaleDownload;
  // How the Wi-Fi share finds the address it announces.
  TaleWifiShare::Options wifiShare;
  // The microphone behind the page editor's "Record audio"; none: the desktop's.
  std::function<std::unique_ptr<SoundRecorder>()> soundRecorder;
  // The camera behind "Take photo" and "Record video": the file it shot, or none when the
  // person cancelled; none: the desktop's camera page.
  std::function<QCoro::Task<std::optional<QString>>(PictureSource)> camera;
};

// The roads between the screens, over one set of services. Each road opens its screen over
// the page stack of the screen it is called from, with that screen's own roads.
class AppRoads {
public:
  explicit AppRoads(AppServices services);

  const AppServices &services() const { return *_services; }
  HomeRoads home() const;
  CreatorTaleListScreen::Roads creator() const;
  TaleEditorScreen::Roads taleEditor() const;
  ReaderListScreen::Roads readerList() const;
  TaleLinkRoads links() const;

private:
  std::shared_ptr<const AppServices> _services;
};

class NorvaneApp : public PageStack {
public:
  NorvaneApp(engine::Messenger &messenger, AppServices services, QWidget *parent = nullptr);
  explicit NorvaneApp(engine::Messenger &messenger, TaleStoreSource taleStore = {},
                      QWidget *parent = nullptr);

  // The channels to the host program.
  engine::Messenger &messenger() const { return *_messenger; }
  // The app's one tale library, handed to every screen.
  const TaleStoreSource &taleStore() const { return _roads.services().taleStore; }
  const AppRoads &roads() const { return _roads; }

  // Pushes the first and lowest screen, the home screen, with its roads.
  HomeScreen *start();

private:
  engine::Messenger *_messenger;
  AppRoads _roads;
};

// The app module's own start (app.cpp): the process's seams, then the root with its first
// screen.
QWidget *runNorvaneApp(const engine::AppEntry &entry);

// One tale library made by make on first use and then shared: every caller gets the same
// store, callers during the making wait for it, and a failed making is tried again by the
// next caller (the folder may be writable by then). The app's is over the documents'
// "tales" folder, with its examples (TaleStore::documents).
inline TaleStoreSource oneTaleStore(TaleStoreSource make) {
  struct Shared {
    TaleStoreSource make;
    std::shared_ptr<TaleStore> store;
    // The making under way, awaited by everyone who asks meanwhile.
    std::optional<QFuture<std::shared_ptr<TaleStore>>> making;
  };
  auto shared = std::make_shared<Shared>();
  shared->make = std::move(make);
  // Every answer is a local copy: this QCoro moves from an lvalue given to co_return, which
  // would empty the kept store.
  return [shared]() -> QCoro::Task<std::shared_ptr<TaleStore>> {
    if (std::shared_ptr<TaleStore> kept = shared->store)
      co_return kept;
    if (!shared->making) {
      auto promise = std::make_shared<QPromise<std::shared_ptr<TaleStore>>>();
      promise->start();
      shared->making = promise->future();
      [](std::shared_ptr<Shared> shared,
         std::shared_ptr<QPromise<std::shared_ptr<TaleStore>>> promise) -> QCoro::Task<> {
        try {
          auto making = shared->make();
          std::shared_ptr<TaleStore> store = co_await std::move(making);
          shared->store = store;
          promise->addResult(store);
        } catch (...) {
          promise->setException(std::current_exception());
        }
        shared->making.reset();
        promise->finish();
      }(shared, promise);
      // The making may have ended already, either way.
      if (std::shared_ptr<TaleStore> kept = shared->store)
        co_return kept;
      if (!shared->making) {
        QFuture<std::shared_ptr<TaleStore>> failed = promise->future();
        (void)failed.result(); // rethrows the making's error
      }
    }
    QFuture<std::shared_ptr<TaleStore>> future = *shared->making;
    std::shared_ptr<TaleStore> store = co_await std::move(future);
    co_return store;
  };
}

// The first and lowest screen (first_screen.cpp).
HomeScreen *createFirstScreen(NorvaneApp &app);
