// The start-up's real services: the tale store and the host's hand-off file. Kept apart
// from the start-up logic so that its tests link without the store.
#include "features/home/home_screen_startup.h"

#include "engine/app_data.h"
#include "features/home/program_version.h"
#include "features/tale/tale_store.h"
#include "shared/platform/app_folders.h"

HomeStartupServices HomeStartupServices::standard(TaleStoreSource taleStore) {
  HomeStartupServices s;
  s.importFile = [taleStore](QString file, QString newId) -> QCoro::Task<QString> {
    auto getting = taleStore();
    const std::shared_ptr<TaleStore> store = co_await std::move(getting);
    auto importing = store->importFile(file, newId);
    const SavedTale saved = co_await std::move(importing);
    co_return saved.tale.title;
  };
  s.sweepLeftovers = [taleStore]() -> QCoro::Task<> {
    auto getting = taleStore();
    const std::shared_ptr<TaleStore> store = co_await std::move(getting);
    auto sweeping = store->sweepLeftovers();
    co_await std::move(sweeping);
  };
  // The library is there by then (an import used it): its lists hear at once.
  s.libraryChanged = [taleStore] {
    [](TaleStoreSource taleStore) -> QCoro::Task<> {
      auto getting = taleStore();
      const std::shared_ptr<TaleStore> store = co_await std::move(getting);
      if (store)
        store->libraryChanges().raise();
    }(taleStore);
  };
  // Tale links arrive only through the share channels, which this host does not offer.
  s.holdsTaleLink = [](const QString &) { return false; };
  s.programVersion = &::programVersion;
  s.handOffFile = [] { return engine::handOffFilePath(); };
  s.privateFolder = [] { return AppFolders::privateTemp(); };
  return s;
}
