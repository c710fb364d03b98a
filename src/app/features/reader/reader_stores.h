#pragma once
// What the reader's screens ask of the tale library, each no more than it uses: the list
// its tales, their changes and its imports; the visit overview one tale and its pages'
// small pictures. Both are adapted from the app's TaleStore here alone; tests give fakes.

#include "features/tale/saved_tale.h"
#include "features/tale/tale.h"
#include "features/tale/tale_store_source.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class TaleLibraryChanges;

// The store calls the reader's tale list makes.
class ReaderListStore {
public:
  virtual ~ReaderListStore() = default;
  virtual QCoro::Task<QList<SavedTale>> list() = 0;
  // Copies a received tale file into the library as a tale of its own, under newId.
  virtual QCoro::Task<SavedTale> importFile(QString file, QString newId) = 0;
  // The library's changes made outside the list; none for a store that has no others.
  virtual TaleLibraryChanges *libraryChanges() { return nullptr; }
};

using ReaderListStoreSource = std::function<QCoro::Task<std::shared_ptr<ReaderListStore>>()>;
// The list's store over the app's library; empty when source is.
ReaderListStoreSource readerListStoreOf(TaleStoreSource source);

// The store calls the visit overview makes.
class VisitStore {
public:
  virtual ~VisitStore() = default;
  virtual QCoro::Task<SavedTale> load(QString taleId) = 0;
  // The small picture of a page: its photo's thumbnail, or its video's first frame; none
  // when it has none.
  virtual QCoro::Task<std::optional<QByteArray>> thumbFor(QString taleId, TaleScene page) = 0;
  virtual QCoro::Task<std::optional<QByteArray>> videoStill(QString taleId, TaleScene page) = 0;
};

std::shared_ptr<VisitStore> visitStoreOver(std::shared_ptr<TaleStore> store);
