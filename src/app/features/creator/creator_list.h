#pragma once
// The creator's tale list without widgets: which tales it shows in which order, the
// newest reload winning, the busy line of a clone or an export, and making, deleting,
// cloning and exporting a tale. A reload that fails says so, so the screen can offer to
// try again instead of waiting forever.

#include "features/tale/export_folder.h"
#include "features/tale/tale_list_order.h"
#include "features/tale/tale_store.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The store calls the list makes. creatorStoreOf adapts the app's TaleStore; tests give a fake.
class CreatorListStore {
public:
  virtual ~CreatorListStore() = default;
  virtual QCoro::Task<QList<SavedTale>> list() = 0;
  virtual QCoro::Task<> save(Tale tale) = 0;
  virtual QCoro::Task<> deleteTale(QString taleId) = 0;
  virtual QCoro::Task<> cloneTale(Tale tale, QString newId, QString newTitle) = 0;
  virtual QCoro::Task<ExportPlace> exportToDownloads(QString taleId) = 0;
  // The library's changes made outside the list; none for a store that has no others.
  virtual TaleLibraryChanges *libraryChanges() { return nullptr; }
};

using CreatorStoreSource = std::function<QCoro::Task<std::shared_ptr<CreatorListStore>>()>;
CreatorStoreSource creatorStoreOf(std::function<QCoro::Task<std::shared_ptr<TaleStore>>()> source);

// The title a new tale gets for what was typed: trimmed, "Untitled" when blank.
QString newTaleTitle(const QString &typed);

// How an export ended, for the export dialog.
struct ExportOutcome {
  bool saved = false;
  ExportPlace place;
  QString why; // when not saved
};

class CreatorListSession : public std::enable_shared_from_this<CreatorListSession> {
public:
  static std::shared_ptr<CreatorListSession> create(CreatorStoreSource source);

  const std::shared_ptr<CreatorListStore> &store() const { return _store; }
  const QList<SavedTale> &tales() const { return _tales; }
  TaleListOrder order() const { return _order; }
  const QString &themeId() const { return _themeId; }
  bool loading() const { return _loading; }
  bool loadFailed() const { return _loadFailed; }
  bool otherAppsSeen() const { return _otherAppsSeen; }
  const QString &busyText() const { return _busyText; }
  int generation() const { return _generation; }
  bool canAct() const { return _store != nullptr; }

  std::function<void()> onChanged;
  // Called once, with the store as soon as the list has it.
  std::function<void(CreatorListStore &)> onStore;
  void close(); // the screen is gone

  QCoro::Task<> reload();
  QCoro::Task<> chooseOrder(TaleListOrder order);
  // Saves a new empty tale titled from what was typed; its id, none when it failed or
  // the list has no store yet.
  QCoro::Task<std::optional<QString>> create(QString typed);
  // Deletes after the user agreed, then reloads. False when the delete failed.
  QCoro::Task<bool> deleteTale(QString taleId);
  // A clone or an export starts: false when one already runs or there is no store yet.
  bool beginBusy(const QString &text);
  // Clones and reloads; ends the busy line. False when the copy failed.
  QCoro::Task<bool> clone(SavedTale tale);
  // Exports; ends the busy line.
  QCoro::Task<ExportOutcome> exportTale(SavedTale tale);
  QCoro::Task<> markOtherAppsSeen();
  // Reads the seen flag again (a send may have shown the other-apps card).
  QCoro::Task<> rereadOtherAppsSeen();

private:
  explicit CreatorListSession(CreatorStoreSource source) : _source(std::move(source)) {}
  void _changed();
  void _endBusy();

  CreatorStoreSource _source;
  std::shared_ptr<CreatorListStore> _store;
  QList<SavedTale> _tales;
  TaleListOrder _order = TaleListOrder::newest;
  QString _themeId = QStringLiteral("Norvane");
  bool _loading = true;
  bool _loadFailed = false;
  bool _otherAppsSeen = true;
  QString _busyText;
  int _generation = 0;
  bool _closed = false;
};
