/*
 * Adapts one shared TaleStore to the reader's two narrower store interfaces, each method
 * forwarding to the store unchanged. readerListStoreOf turns a TaleStoreSource into a source of
 * list stores: each call awaits the source and wraps the store it yields.
 */
#include "features/reader/reader_stores.h"

#include "features/tale/tale_store.h"

namespace {

class TaleReaderListStore final : public ReaderListStore {
public:
  explicit TaleReaderListStore(std::shared_ptr<TaleStore> store) : _store(std::move(store)) {}
  QCoro::Task<QList<SavedTale>> list() override { return _store->list(); }
  QCoro::Task<SavedTale> importFile(QString file, QString newId) override {
    return _store->importFile(std::move(file), std::move(newId));
  }
  // Overrides the base default of nullptr with the store's own change notifier.
  TaleLibraryChanges *libraryChanges() override { return &_store->libraryChanges(); }

private:
  std::shared_ptr<TaleStore> _store;
};

class TaleVisitStore final : public VisitStore {
public:
  explicit TaleVisitStore(std::shared_ptr<TaleStore> store) : _store(std::move(store)) {}
  QCoro::Task<SavedTale> load(QString taleId) override { return _store->load(std::move(taleId)); }
  QCoro::Task<std::optional<QByteArray>> thumbFor(QString taleId, TaleScene page) override {
    return _store->thumbFor(std::move(taleId), std::move(page));
  }
  QCoro::Task<std::optional<QByteArray>> videoStill(QString taleId, TaleScene page) override {
    return _store->videoStill(std::move(taleId), std::move(page));
  }

private:
  std::shared_ptr<TaleStore> _store;
};

// A coroutine of its own, so the source it asks is its copy, not the caller's lambda.
QCoro::Task<std::shared_ptr<ReaderListStore>> readerListStore(TaleStoreSource source) {
  auto making = source();
  std::shared_ptr<TaleStore> store = co_await std::move(making);
  // A source that yields no store gives a null list store, not an adapter over nothing.
  if (!store)
    co_return std::shared_ptr<ReaderListStore>();
  co_return std::make_shared<TaleReaderListStore>(std::move(store));
}

} // namespace

ReaderListStoreSource readerListStoreOf(TaleStoreSource source) {
  // An empty source gives an empty function, so callers can test the result the same way they test
  // the source.
  if (!source)
    return {};
  return [source = std::move(source)] { return readerListStore(source); };
}

std::shared_ptr<VisitStore> visitStoreOver(std::shared_ptr<TaleStore> store) {
  return std::make_shared<TaleVisitStore>(std::move(store));
}
