/*
 * Drives one play of a tale: load opens the file through a PlayStore, reads the tale, picks the
 * start page, records the visit and then reads that page's media; go, back and choose move the
 * shown page, and leave or the destructor closes the file. Each coroutine copies the store pointer
 * and tale id and watches the session through a QPointer, so after every await it stops if the
 * session is gone. _pageGeneration numbers page loads so that only the newest load applies its
 * media or its failure. Each state change emits changed() so the screen redraws.
 */
#include "features/reader/play_session.h"

#include "features/reader/reader_progress.h"
#include "features/reader/reader_visits.h"
#include "features/tale/tale_errors.h"
#include "features/tale/tale_paths.h"
#include "shared/errors/state_error.h"

#include <QDebug>
#include <QPointer>

namespace {

// Adapts a TaleStore to PlayStore by forwarding each call and shares ownership of the store with
// every other holder.
class TalePlayStore : public PlayStore {
public:
  explicit TalePlayStore(std::shared_ptr<TaleStore> store) : _store(std::move(store)) {}
  QCoro::Task<> openForPlay(QString taleId) override { return _store->openForPlay(std::move(taleId)); }
  QCoro::Task<SavedTale> load(QString taleId) override { return _store->load(std::move(taleId)); }
  QCoro::Task<QMap<QString, QByteArray>> readSceneMedia(QString taleId, TaleScene scene) override {
    return _store->readSceneMedia(std::move(taleId), std::move(scene), true);
  }
  QCoro::Task<std::optional<QString>> videoFile(QString taleId, TaleScene scene) override {
    return _store->videoFile(std::move(taleId), std::move(scene));
  }
  QCoro::Task<> closePlay() override { return _store->closePlay(); }
  std::shared_ptr<FileHolds> holds() const override { return _store->holds(); }

private:
  std::shared_ptr<TaleStore> _store;
};

// Started without waiting: its failure is logged, never lost.
QCoro::Task<> closeQuietly(std::shared_ptr<PlayStore> store) {
  try {
    // The store pointer is a by-value parameter held in the coroutine frame, so it stays alive
    // until the close ends even when the session is already destroyed.
    auto closing = store->closePlay();
    co_await std::move(closing);
  } catch (const std::exception &e) {
    qWarning() << "closing the played tale failed:" << e.what();
  }
}

} // namespace

std::shared_ptr<PlayStore> playStoreOver(std::shared_ptr<TaleStore> store) {
  return std::make_shared<TalePlayStore>(std::move(store));
}

PlaySession::PlaySession(std::shared_ptr<PlayStore> store, QString taleId, std::optional<QString> startPageId,
                         QObject *parent)
    : QObject(parent), _store(std::move(store)), _taleId(std::move(taleId)),
      _startPageId(std::move(startPageId)) {}

// Sharing _closed with leave means the session starts closePlay at most once, whichever of the two
// runs first.
PlaySession::~PlaySession() {
  if (!_closed) {
    _closed = true;
    closeQuietly(_store);
  }
}

// No scene until the tale is loaded and a non-empty page id is current; readerScene may still
// answer none for an id the tale lacks.
std::optional<TaleScene> PlaySession::scene() const {
  if (!_tale || !_current || _current->isEmpty())
    return std::nullopt;
  return readerScene(_tale->tale, *_current);
}

std::optional<QString> PlaySession::backTarget() const {
  if (!_tale || !_current)
    return std::nullopt;
  return readerBackTarget(_history, *_current, _tale->tale);
}

// A page that offers a choice never gives a next step, even if it names one; an empty next counts
// as none.
std::optional<QString> PlaySession::nextTarget() const {
  const std::optional<TaleScene> page = scene();
  if (!page || page->offersChoice() || !page->next || page->next->isEmpty())
    return std::nullopt;
  return page->next;
}

// _chrome starts true, so a session begins with the system bars shown until toggleChrome hides the
// chrome on a text page.
bool PlaySession::wantsImmersive() const {
  const std::optional<TaleScene> page = scene();
  return page && page->isTextPage() && !_chrome;
}

QCoro::Task<> PlaySession::load() {
  QPointer<PlaySession> self(this);
  std::shared_ptr<PlayStore> store = _store;
  const QString taleId = _taleId;
  try {
    auto opening = store->openForPlay(taleId);
    co_await std::move(opening);
    auto loading = store->load(taleId);
    SavedTale saved = co_await std::move(loading);
    if (!self)
      co_return;
    std::optional<QString> start;
    // A requested start page is used only when the tale has a scene for it; otherwise the tale's
    // own start page is used.
    if (_startPageId && readerScene(saved.tale, *_startPageId))
      start = _startPageId;
    else
      start = readerStartPage(saved.tale);
    _tale = std::move(saved);
    _current = start;
    // Loading ends before the visit is recorded and the media read, so the screen can show the
    // page while its media still arrive.
    _loading = false;
    Q_EMIT changed();
    // A changed() handler may destroy the session, so self is checked again before going on.
    if (!self || !start || start->isEmpty())
      co_return;
    auto visiting = ReaderProgress::visit(taleId, *start);
    co_await std::move(visiting);
    if (!self)
      co_return;
    auto page = _loadPage();
    co_await std::move(page);
  } catch (...) {
    // A failure without a sentence for the reader shows the general one.
    const QString message =
        failureMessage<TaleFileException>(std::current_exception(), QString::fromUtf8(kCouldNotOpenTale));
    // A session destroyed while the load was failing gets no error; otherwise the tale's file
    // error text or the general sentence is shown.
    if (self)
      self->_fail(message);
  }
}

void PlaySession::_fail(const QString &message) {
  _error = message;
  _loading = false;
  Q_EMIT changed();
}

// Bumping the generation first makes every older load still awaiting drop its result: a load
// started as 3 finds 4 after a quick go and returns without touching _media.
QCoro::Task<> PlaySession::_loadPage() {
  const int k = ++_pageGeneration;
  const std::optional<TaleScene> page = scene();
  if (!page)
    co_return;
  _media.clear();
  _videoFile.reset();
  _pageReady = false;
  Q_EMIT changed();
  QPointer<PlaySession> self(this);
  std::shared_ptr<PlayStore> store = _store;
  const QString taleId = _taleId;
  try {
    auto reading = store->readSceneMedia(taleId, *page);
    QMap<QString, QByteArray> media = co_await std::move(reading);
    if (!self || self->_pageGeneration != k)
      co_return;
    auto finding = store->videoFile(taleId, *page);
    std::optional<QString> video = co_await std::move(finding);
    if (!self || self->_pageGeneration != k)
      co_return;
    _media = std::move(media);
    _videoFile = std::move(video);
    _pageReady = true;
    Q_EMIT changed();
  } catch (...) {
    const QString message =
        failureMessage<TaleFileException>(std::current_exception(), QString::fromUtf8(kCouldNotOpenTale));
    // A superseded load's failure is dropped as well, so it cannot mark a newer page as failed.
    if (self && self->_pageGeneration == k)
      self->_fail(message);
  }
}

QCoro::Task<> PlaySession::_visit(QString pageId) {
  try {
    auto visiting = ReaderProgress::visit(_taleId, std::move(pageId));
    co_await std::move(visiting);
  } catch (const std::exception &e) {
    qWarning() << "recording a visit failed:" << e.what();
  }
}

// go pushes the page being left onto the history; back drops the last history entry instead and
// pushes nothing.
void PlaySession::_show(const QString &pageId, bool pushCurrent, bool dropLast) {
  if (dropLast && !_history.isEmpty())
    _history.removeLast();
  if (pushCurrent && _current && !_current->isEmpty())
    _history.append(*_current);
  _current = pageId;
  _media.clear();
  _videoFile.reset();
  _pageReady = false;
  Q_EMIT changed();
  // Neither task is awaited: _visit only logs its own failure, and _loadPage discards its result
  // when a newer page replaced it.
  _visit(pageId);
  _loadPage();
}

// Ignored before the tale loads, for an empty id, for the page already shown and for an id the
// tale has no scene for.
void PlaySession::go(const QString &pageId) {
  if (!_tale || pageId.isEmpty() || (_current && pageId == *_current) || !readerScene(_tale->tale, pageId))
    return;
  _show(pageId, true, false);
}

void PlaySession::next() {
  if (const std::optional<QString> target = nextTarget())
    go(*target);
}

void PlaySession::back() {
  const std::optional<QString> target = backTarget();
  if (!target)
    return;
  _show(*target, false, true);
}

QCoro::Task<> PlaySession::choose(TaleChoice button) {
  const std::optional<TaleScene> page = scene();
  if (!page)
    co_return;
  QPointer<PlaySession> self(this);
  // Recording the button comes first, but its failure is only logged and the move still happens.
  try {
    auto taking = ReaderProgress::take(_taleId, page->id, button);
    co_await std::move(taking);
  } catch (const std::exception &e) {
    qWarning() << "recording a taken button failed:" << e.what();
  }
  if (!self)
    co_return;
  if (_current && button.next == *_current && readerScene(_tale->tale, button.next)) {
    // Going forward to the shown page would do nothing and leave the buttons dead: show it
    // again from its start instead, without growing the history.
    _loadPage();
    co_return;
  }
  go(button.next);
}

void PlaySession::toggleChrome() {
  _chrome = !_chrome;
  Q_EMIT changed();
}

// A second call returns at once; _leaving is never reset, so a session leaves only once.
QCoro::Task<> PlaySession::leave(std::function<QCoro::Task<>()> overlayShown) {
  if (_leaving)
    co_return;
  _leaving = true;
  Q_EMIT changed();
  QPointer<PlaySession> self(this);
  std::shared_ptr<PlayStore> store = _store;
  if (overlayShown) {
    auto drawn = overlayShown();
    co_await std::move(drawn);
  }
  if (!self)
    co_return;
  if (!_closed) {
    _closed = true;
    // A close that fails still closes the screen: the overlay swallows all input, so
    // staying would trap the reader.
    auto closing = closeQuietly(store);
    co_await std::move(closing);
  }
  if (!self)
    co_return;
  // _mayClose is set before closeRequested, so a screen handling the signal already sees it true.
  _mayClose = true;
  Q_EMIT changed();
  Q_EMIT closeRequested();
}
