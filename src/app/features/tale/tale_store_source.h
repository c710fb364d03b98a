#pragma once
// How a screen reaches the app's one tale library without including the store: a source
// that its owner (the app root) hands over. Every call answers the same store, made on
// first use.

#include <QCoroTask>

#include <functional>
#include <memory>

class TaleStore;

using TaleStoreSource = std::function<QCoro::Task<std::shared_ptr<TaleStore>>()>;
