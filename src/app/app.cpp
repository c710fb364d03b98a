#include "app.h"

#include "engine/app_entry.h"
#include "features/creator/windows_media.h"
#include "features/tale/ui/example_tales.h"
#include "features/tale/ui/export_folder.h"
#include "shared/theme/ui/norvane_theme_style.h"

#include "features/tale/tale_store.h"

#include <QCoroFuture>
#include <QFuture>
#include <QLocale>
#include <QPromise>

TaleStoreSource oneDocumentsTaleStore() {
  struct Shared {
    std::shared_ptr<TaleStore> store;
    // The first making, awaited by everyone who asks while it runs.
    std::optional<QFuture<std::shared_ptr<TaleStore>>> making;
  };
  auto shared = std::make_shared<Shared>();
  return [shared]() -> QCoro::Task<std::shared_ptr<TaleStore>> {
    if (shared->store)
      co_return shared->store;
    if (!shared->making) {
      auto promise = std::make_shared<QPromise<std::shared_ptr<TaleStore>>>();
      promise->start();
      shared->making = promise->future();
      [](std::shared_ptr<Shared> shared,
         std::shared_ptr<QPromise<std::shared_ptr<TaleStore>>> promise) -> QCoro::Task<> {
        try {
          auto making = TaleStore::documents();
          std::shared_ptr<TaleStore> store = co_await std::move(making);
          shared->store = store;
          promise->addResult(store);
        } catch (...) {
          // The next caller tries again (the folder may be writable by then).
          promise->setException(std::current_exception());
        }
        shared->making.reset();
        promise->finish();
      }(shared, promise);
    }
    if (shared->store)
      co_return shared->store;
    QFuture<std::shared_ptr<TaleStore>> future = *shared->making;
    std::shared_ptr<TaleStore> store = co_await std::move(future);
    co_return store;
  };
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
  // Fonts before any screen; example tales and file pickers before the store is asked.
  NorvaneStyle::loadFonts();
  installBundledExampleTales();
  DesktopFilePickers::install();
  auto *app = new NorvaneApp(*entry.messenger, oneDocumentsTaleStore());
  app->resize(entry.size);
  app->push(createFirstScreen(*app));
  return app;
}
