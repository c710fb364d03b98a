#pragma once
// How the app's one tale library is reached without including the store: a source that
// the app root holds and adapts for its screens. Every call answers the same store, made
// on first use.

#include <QCoroTask>

#include <functional>
#include <memory>

class TaleStore;

using TaleStoreSource = std::function<QCoro::Task<std::shared_ptr<TaleStore>>()>;
