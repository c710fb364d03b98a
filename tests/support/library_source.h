#pragma once
// A source that answers the same library at every call, as the app root's does: a screen
// and the roads it is handed may each ask it.

#include "features/tale/tale_store_source.h"

#include <memory>

inline TaleStoreSource librarySource(std::shared_ptr<TaleStore> store) {
  return [store]() -> QCoro::Task<std::shared_ptr<TaleStore>> {
    std::shared_ptr<TaleStore> kept = store; // co_return moves from what it is given
    co_return kept;
  };
}
