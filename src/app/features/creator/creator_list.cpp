/*
 * Adapts the app's TaleStore to the list's store calls and keeps one tale list's state for a
 * screen. The session gets its store through the source on its first reload and keeps it. It then
 * loads the sort order, tales, theme id and other-apps flag, and publishes them only if it is
 * still the newest reload. Each reload takes a new generation number, so an older one that
 * finishes late changes nothing. After close, callbacks are dropped and late results are ignored;
 * delete always reloads, a successful clone does too, and clone and export end the busy line that
 * beginBusy set.
 */
#include "features/creator/creator_list.h"

#include "features/home/other_apps.h"
#include "features/reader/reader_interface_theme.h"
#include "shared/errors/state_error.h"
#include "shared/platform/new_tale_id.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcCreatorList, "norvane.creator.list", QtWarningMsg)

class TaleStoreListAdapter final : public CreatorListStore {
public:
  explicit TaleStoreListAdapter(std::shared_ptr<TaleStore> store) : _store(std::move(store)) {}
  QCoro::Task<QList<SavedTale>> list() override { return _store->list(); }
  QCoro::Task<> save(Tale tale) override {
    auto saving = _store->save(std::move(tale));
    co_await std::move(saving);
  }
  QCoro::Task<> deleteTale(QString taleId) override { return _store->deleteTale(std::move(taleId)); }
  QCoro::Task<> cloneTale(Tale tale, QString newId, QString newTitle) override {
    return _store->cloneTale(std::move(tale), std::move(newId), std::move(newTitle));
  }
  QCoro::Task<ExportPlace> exportToDownloads(QString taleId) override {
    // The leading :: is needed here, since the member of the same name would otherwise hide the
    // free function.
    return ::exportToDownloads(_store, std::move(taleId));
  }
  // The pointer refers to the store's own object, so it stays valid only while this adapter's
  // store is alive.
  TaleLibraryChanges *libraryChanges() override { return &_store->libraryChanges(); }

private:
  std::shared_ptr<TaleStore> _store;
};

} // namespace

CreatorStoreSource creatorStoreOf(std::function<QCoro::Task<std::shared_ptr<TaleStore>>()> source) {
  return [source = std::move(source)]() -> QCoro::Task<std::shared_ptr<CreatorListStore>> {
    auto making = source();
    std::shared_ptr<TaleStore> store = co_await std::move(making);
    co_return std::make_shared<TaleStoreListAdapter>(std::move(store));
  };
}

// For example "  Notes " gives "Notes", and "   " gives "Untitled".
QString newTaleTitle(const QString &typed) {
  const QString title = typed.trimmed();
  return title.isEmpty() ? QStringLiteral("Untitled") : title;
}

// The constructor is private, so each session lives in a shared_ptr; the coroutines need that to
// call shared_from_this.
std::shared_ptr<CreatorListSession> CreatorListSession::create(CreatorStoreSource source) {
  return std::shared_ptr<CreatorListSession>(new CreatorListSession(std::move(source)));
}

// Clearing the callbacks stops any notice after the screen is gone; running coroutines check
// _closed before writing state.
void CreatorListSession::close() {
  _closed = true;
  onChanged = nullptr;
  onStore = nullptr;
}

void CreatorListSession::_changed() {
  if (!_closed && onChanged)
    onChanged();
}

QCoro::Task<> CreatorListSession::reload() {
  // Holds the session alive across the awaits even if the screen drops its pointer.
  auto self = shared_from_this();
  const int generation = ++_generation;
  // Notifies only when the visible state changes. A first reload is already loading, with no
  // failure and no busy text, so it sends no notice here.
  if (!_closed && (!_loading || _loadFailed || !_busyText.isEmpty())) {
    _loading = true;
    _loadFailed = false;
    _busyText.clear();
    _changed();
  }
  try {
    std::shared_ptr<CreatorListStore> store = _store;
    if (!store) {
      auto making = _source();
      store = co_await std::move(making);
      // Kept at once: a reload started meanwhile uses the same store.
      if (!_store) {
        _store = store;
        if (!_closed && onStore)
          onStore(*store);
      }
    }
    auto loadingOrder = TaleListSort::load();
    const TaleListOrder order = co_await std::move(loadingOrder);
    auto listing = store->list();
    const QList<SavedTale> listed = co_await std::move(listing);
    auto loadingTheme = ReaderInterfaceTheme::load();
    const QString themeId = co_await std::move(loadingTheme);
    auto loadingSeen = OtherAppsPrompt::seen();
    const bool seen = co_await std::move(loadingSeen);
    // Reload A takes generation 1 and B takes 2; if A finishes after B started, 1 != 2 and A's
    // results are dropped.
    if (_closed || generation != _generation)
      co_return;
    _store = store;
    _order = order;
    _tales = TaleListSort::apply(listed, order);
    _themeId = themeId;
    _otherAppsSeen = seen;
    _loading = false;
    _loadFailed = false;
    _changed();
  } catch (...) {
    qCWarning(lcCreatorList) << "reload failed:"
                             << failureMessage(std::current_exception(), QStringLiteral("unknown error"));
    // An older reload's failure is dropped as well, so it cannot mark a newer reload as failed.
    if (_closed || generation != _generation)
      co_return;
    _loading = false;
    _loadFailed = true;
    _changed();
  }
}

// The order is saved first and then applied to the tales already held, without a reload. If the
// save throws, the exception propagates and the order stays as it was.
QCoro::Task<> CreatorListSession::chooseOrder(TaleListOrder order) {
  auto self = shared_from_this();
  auto saving = TaleListSort::save(order);
  co_await std::move(saving);
  if (_closed)
    co_return;
  _order = order;
  _tales = TaleListSort::apply(_tales, order);
  _changed();
}

QCoro::Task<std::optional<QString>> CreatorListSession::create(QString typed) {
  auto self = shared_from_this();
  if (!_store)
    co_return std::nullopt;
  // The theme id is read again here, not taken from the last reload. A failure to load it is
  // outside the try and propagates.
  auto loadingTheme = ReaderInterfaceTheme::load();
  const QString themeId = co_await std::move(loadingTheme);
  Tale tale;
  tale.format = 1;
  tale.id = newTaleId();
  tale.title = newTaleTitle(typed);
  tale.start = QString();
  tale.themeId = themeId;
  try {
    auto saving = _store->save(tale);
    co_await std::move(saving);
  } catch (...) {
    qCWarning(lcCreatorList) << "making a tale failed:"
                             << failureMessage(std::current_exception(), QStringLiteral("unknown error"));
    co_return std::nullopt;
  }
  co_return tale.id;
}

// The reload runs even after a failed delete, so the list shows what the store actually holds.
QCoro::Task<bool> CreatorListSession::deleteTale(QString taleId) {
  auto self = shared_from_this();
  if (!_store)
    co_return false;
  bool deleted = true;
  try {
    auto deleting = _store->deleteTale(taleId);
    co_await std::move(deleting);
  } catch (...) {
    qCWarning(lcCreatorList) << "delete failed:"
                             << failureMessage(std::current_exception(), QStringLiteral("unknown error"));
    deleted = false;
  }
  auto reloading = reload();
  co_await std::move(reloading);
  co_return deleted;
}

bool CreatorListSession::beginBusy(const QString &text) {
  // Only one busy action runs at a time. Empty text is refused because an empty _busyText means
  // idle.
  if (!_store || !_busyText.isEmpty() || text.isEmpty())
    return false;
  _busyText = text;
  _changed();
  return true;
}

void CreatorListSession::_endBusy() {
  if (_closed)
    return;
  _busyText.clear();
  _changed();
}

// With no store it still ends the busy line and returns false. After close, the reload is skipped.
QCoro::Task<bool> CreatorListSession::clone(SavedTale tale) {
  auto self = shared_from_this();
  bool cloned = false;
  if (_store) {
    try {
      auto cloning = _store->cloneTale(tale.tale, newTaleId(), copyTaleName(tale.tale.title));
      co_await std::move(cloning);
      cloned = true;
    } catch (...) {
      qCWarning(lcCreatorList) << "clone failed:"
                               << failureMessage(std::current_exception(), QStringLiteral("unknown error"));
    }
    if (cloned && !_closed) {
      auto reloading = reload();
      co_await std::move(reloading);
    }
  }
  _endBusy();
  co_return cloned;
}

QCoro::Task<ExportOutcome> CreatorListSession::exportTale(SavedTale tale) {
  auto self = shared_from_this();
  ExportOutcome outcome;
  if (!_store) {
    _endBusy();
    co_return outcome;
  }
  try {
    auto exporting = _store->exportToDownloads(tale.tale.id);
    outcome.place = co_await std::move(exporting);
    outcome.saved = true;
  } catch (...) {
    // On failure, why holds the exception's message, or "Could not export." when it gives none;
    // saved stays false.
    outcome.why = failureMessage(std::current_exception(), QStringLiteral("Could not export."));
  }
  _endBusy();
  co_return outcome;
}

QCoro::Task<> CreatorListSession::markOtherAppsSeen() {
  auto self = shared_from_this();
  auto marking = OtherAppsPrompt::markSeen();
  co_await std::move(marking);
  if (_closed)
    co_return;
  _otherAppsSeen = true;
  _changed();
}

QCoro::Task<> CreatorListSession::rereadOtherAppsSeen() {
  auto self = shared_from_this();
  auto loadingSeen = OtherAppsPrompt::seen();
  const bool seen = co_await std::move(loadingSeen);
  // Sends a notice only when the flag actually changed.
  if (_closed || seen == _otherAppsSeen)
    co_return;
  _otherAppsSeen = seen;
  _changed();
}
