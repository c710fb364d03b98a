/*
 * Backs the tale editor. TaleStoreEditAdapter forwards TaleEditStore calls to a TaleStore. Pure
 * helpers build new tales by adding, removing or moving pages, and they produce the text for page
 * rows. TaleEditSession holds the loaded tale and the title being typed. Each session edit builds
 * a new tale from _tale, saves it through the store, adopts the tale the store returns and then
 * calls onChanged. Media are written as pending files under the tale id. After a page is deleted
 * and the shortened tale is saved, pending files that no page uses are removed. Creating a session
 * begins editing in the store, and close or destruction ends it.
 */
#include "features/creator/tale_edit.h"

#include "features/tale/tale_store.h"
#include "shared/errors/state_error.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSet>
#include <exception>

namespace {

// Messages of warning severity and above are on by default for this category; debug and info
// messages stay off unless logging rules turn them on.
Q_LOGGING_CATEGORY(lcTaleEdit, "norvane.creator.edit", QtWarningMsg)

class TaleStoreEditAdapter final : public TaleEditStore {
public:
  // Shares ownership of the store. Each override hands its arguments straight to it, except load
  // and writePreparedPending.
  explicit TaleStoreEditAdapter(std::shared_ptr<TaleStore> store) : _store(std::move(store)) {}

  // The store answers a SavedTale, and only its tale is passed on.
  QCoro::Task<Tale> load(QString taleId) override {
    auto loading = _store->load(std::move(taleId));
    SavedTale saved = co_await std::move(loading);
    co_return saved.tale;
  }
  QCoro::Task<Tale> saveWords(Tale tale) override { return _store->saveWords(std::move(tale)); }
  QCoro::Task<Tale> save(Tale tale) override { return _store->save(std::move(tale)); }
  QCoro::Task<> writePending(QString taleId, QString assetPath, QByteArray bytes) override {
    return _store->writePending(std::move(taleId), std::move(assetPath), std::move(bytes));
  }
  QCoro::Task<> deletePending(QString taleId, QString assetPath) override {
    return _store->deletePending(std::move(taleId), std::move(assetPath));
  }
  QCoro::Task<QStringList> pendingPaths(QString taleId) override {
    return _store->pendingPaths(std::move(taleId));
  }
  QCoro::Task<QMap<QString, QByteArray>> readSceneMedia(QString taleId, TaleScene scene,
                                                        bool skipVideo) override {
    return _store->readSceneMedia(std::move(taleId), std::move(scene), skipVideo);
  }
  QCoro::Task<std::optional<QString>> videoFile(QString taleId, TaleScene scene) override {
    return _store->videoFile(std::move(taleId), std::move(scene));
  }
  QCoro::Task<> writePreparedPending(QString taleId, QString assetPath, QString preparedFile) override {
    // Held while it moves, so no sweep of leftovers takes it on the way.
    _store->holdFile(preparedFile);
    // The hold is released on both the success and the failure path, and the exception is
    // rethrown. A failed move therefore leaves no hold behind.
    try {
      // preparedFile is copied rather than moved here, because it is still needed to release the
      // hold afterwards.
      auto moving = _store->writePreparedPending(std::move(taleId), std::move(assetPath), preparedFile);
      co_await std::move(moving);
    } catch (...) {
      _store->releaseFile(preparedFile);
      throw;
    }
    _store->releaseFile(preparedFile);
  }
  void beginEditing(const QString &taleId) override { _store->beginEditing(taleId); }
  void endEditing(const QString &taleId) override { _store->endEditing(taleId); }
  std::shared_ptr<FileHolds> holds() const override { return _store->holds(); }

private:
  std::shared_ptr<TaleStore> _store;
};

} // namespace

// Linear scan that returns the index of the first scene with this id, or -1 if there is none. If
// ids repeat, the earliest one wins.
qsizetype indexOfPage(const QList<TaleScene> &scenes, const QString &pageId) {
  for (qsizetype i = 0; i < scenes.size(); ++i)
    if (scenes[i].id == pageId)
      return i;
  return -1;
}

// Default version: it reads the whole prepared file into memory and writes it as a pending asset.
// If the file cannot be opened, it throws TaleFileException naming the asset.
QCoro::Task<> TaleEditStore::writePreparedPending(QString taleId, QString assetPath, QString preparedFile) {
  QFile file(preparedFile);
  if (!file.open(QIODevice::ReadOnly))
    throw TaleFileException(QStringLiteral("Missing file for ") + assetPath + QLatin1Char('.'));
  const QByteArray bytes = file.readAll();
  file.close();
  auto writing = writePending(std::move(taleId), std::move(assetPath), bytes);
  co_await std::move(writing);
  // Runs only after writePending succeeds, so a failed write leaves the prepared file in place.
  // The result of remove is not checked.
  QFile::remove(preparedFile);
}

// Builds the adapter that session code uses in place of a TaleStore.
std::shared_ptr<TaleEditStore> taleEditStoreOf(std::shared_ptr<TaleStore> store) {
  return std::make_shared<TaleStoreEditAdapter>(std::move(store));
}

// Any kind other than Text is named "media".
QString pageKindName(PageKind kind) {
  return kind == PageKind::Text ? QStringLiteral("text") : QStringLiteral("media");
}

// ---- Pure operations ----

TaleScene newPage(const QString &id, PageKind kind) {
  TaleScene page;
  page.id = id;
  page.kind = pageKindName(kind);
  // A new page starts with video sound on, the line at the bottom, audio looping and video not
  // looping.
  page.videoMuted = false;
  page.lineAtTop = false;
  page.audioLoop = true;
  page.videoLoop = false;
  return page;
}

// The new page goes right after afterIndex when that index is valid, and otherwise at the end.
// With 3 scenes, afterIndex 1 inserts at 2. afterIndex 3, -1 or none all append at 3.
AddedPage withNewPage(const Tale &tale, PageKind kind, std::optional<qsizetype> afterIndex) {
  const QString id = nextSceneId(tale);
  QList<TaleScene> scenes = tale.scenes;
  qsizetype at = scenes.size();
  if (afterIndex && *afterIndex >= 0 && *afterIndex < scenes.size())
    at = *afterIndex + 1;
  scenes.insert(at, newPage(id, kind));
  return {tale.copyWith({.scenes = scenes}), id};
}

// Removes every scene with pageId. For each remaining scene it then calls
// sceneWithoutDeletedTarget with the deleted id and the id of the scene that now follows it in the
// shortened list. The last scene gets no following id.
Tale withoutPage(const Tale &tale, const QString &pageId) {
  QList<TaleScene> kept;
  for (const TaleScene &scene : tale.scenes)
    if (scene.id != pageId)
      kept.append(scene);
  QList<TaleScene> rewired;
  rewired.reserve(kept.size());
  for (qsizetype i = 0; i < kept.size(); ++i) {
    const std::optional<QString> following =
        i + 1 < kept.size() ? std::optional<QString>(kept[i + 1].id) : std::nullopt;
    rewired.append(sceneWithoutDeletedTarget(kept[i], pageId, following));
  }
  return tale.copyWith({.scenes = rewired});
}

// Returns nullopt when the move would change nothing or either index is out of range. QList::move
// leaves the item at index to, so moving 0 to 2 in [A,B,C] gives [B,C,A].
std::optional<Tale> withPageMoved(const Tale &tale, qsizetype from, qsizetype to) {
  const qsizetype count = tale.scenes.size();
  if (from == to || from < 0 || to < 0 || from >= count || to >= count)
    return std::nullopt;
  QList<TaleScene> scenes = tale.scenes;
  scenes.move(from, to);
  return tale.copyWith({.scenes = scenes});
}

// Gathers every asset path referenced by any scene. It returns the pending paths not among them,
// keeping their order and any repeats.
QStringList unusedPendingPaths(const Tale &tale, const QStringList &pendingPaths) {
  QSet<QString> used;
  for (const TaleScene &scene : tale.scenes)
    for (const QString &path : sceneAssetPaths(scene))
      used.insert(path);
  QStringList unused;
  for (const QString &path : pendingPaths)
    if (!used.contains(path))
      unused.append(path);
  return unused;
}

// Puts the text through normalizeTale as the title of an otherwise empty tale. Typed text is then
// compared in the normalised form.
QString normalTitle(const QString &fieldText) {
  Tale probe;
  probe.title = fieldText;
  return normalizeTale(probe).title;
}

// The user is asked before deleting if any page points at the one being deleted, or if the confirm
// setting is on.
bool mustAskBeforeDelete(const QStringList &warningLines, bool confirmDelete) {
  return !warningLines.isEmpty() || confirmDelete;
}

// Returns an empty string when nothing points at the page.
QString deletePageQuestionText(const QStringList &warningLines) {
  if (warningLines.isEmpty())
    return QString();
  return QStringLiteral("These pages point at it:\n") + warningLines.join(QLatin1Char('\n')) +
         QStringLiteral("\n\nChoices that point here will be removed. If a page has fewer than 2 choices "
                        "left, it continues to the next page.");
}

// Turns the page editor's answer into what to save and which page to open next. An unknown
// currentId gives an empty step, which saves nothing and ends editing. A deletion saves the tale
// without the page and asks for unused media to be dropped. Otherwise the edited scene replaces
// the one at its index. If a new page was requested, it is inserted after that index and opened
// next; for example, editing index 2 puts the new page at 3.
EditStep editStep(const Tale &tale, const QString &currentId, const PageEditResult &answer) {
  EditStep step;
  const qsizetype at = indexOfPage(tale.scenes, currentId);
  if (at < 0)
    return step;
  if (answer.deleted) {
    step.save = withoutPage(tale, currentId);
    step.dropUnused = true;
    return step;
  }
  QList<TaleScene> scenes = tale.scenes;
  scenes[at] = answer.scene;
  const Tale edited = tale.copyWith({.scenes = scenes});
  if (!answer.createKind) {
    step.save = edited;
    step.openNext = answer.openId;
    return step;
  }
  AddedPage added = withNewPage(edited, *answer.createKind, at);
  step.save = std::move(added.tale);
  step.openNext = added.id;
  return step;
}

// Prefers the trimmed page text and falls back to the kind label.
QString pageRowWords(const TaleScene &page) {
  const QString words = page.text.trimmed();
  if (!words.isEmpty())
    return words;
  return page.isTextPage() ? QStringLiteral("Text") : QStringLiteral("Media");
}

// A back link takes precedence over choices. Its label falls back to "Back" when its text is
// missing or blank.
QString pageWayOn(const TaleScene &page) {
  if (page.hasBackTo()) {
    const QString words = page.backToText.value_or(QString()).trimmed();
    return words.isEmpty() ? QStringLiteral("Back") : words;
  }
  if (page.asksChoice())
    return QString::number(page.choices.size()) + QStringLiteral(" choices");
  return QStringLiteral("Tap to continue");
}

// Marks come in a fixed order: text, video, image, audio, muted, loop. Muted and Loop appear only
// on video pages. Loop needs the video to loop, or audio that loops.
QList<PageMark> pageMarks(const TaleScene &page) {
  QList<PageMark> marks;
  const bool video = page.video.has_value();
  if (page.isTextPage())
    marks.append(PageMark::Text);
  if (video)
    marks.append(PageMark::Video);
  if (page.image)
    marks.append(PageMark::Image);
  if (page.audio)
    marks.append(PageMark::Audio);
  if (video && page.videoMuted)
    marks.append(PageMark::Muted);
  if (video && (page.videoLoop || (page.audio && page.audioLoop)))
    marks.append(PageMark::Loop);
  return marks;
}

// ---- The session ----

std::shared_ptr<TaleEditSession> TaleEditSession::create(std::shared_ptr<TaleEditStore> store,
                                                         QString taleId) {
  // Returns a shared_ptr so the session coroutines can call shared_from_this.
  return std::shared_ptr<TaleEditSession>(new TaleEditSession(std::move(store), std::move(taleId)));
}

TaleEditSession::TaleEditSession(std::shared_ptr<TaleEditStore> store, QString taleId)
    : _store(std::move(store)), _taleId(std::move(taleId)) {
  // Each session begins editing once here, matched by exactly one endEditing from close or the
  // destructor.
  _store->beginEditing(_taleId);
}

// Ends editing only if close has not already done so.
TaleEditSession::~TaleEditSession() {
  if (!_closed)
    _store->endEditing(_taleId);
}

// Safe to call twice. onChanged is cleared so no callback runs after closing.
void TaleEditSession::close() {
  if (_closed)
    return;
  _closed = true;
  onChanged = nullptr;
  _store->endEditing(_taleId);
}

// Listeners are told nothing once the session is closed.
void TaleEditSession::_changed() {
  if (!_closed && onChanged)
    onChanged();
}

// Notifies only when the text actually changes.
void TaleEditSession::setTitleText(const QString &text) {
  if (_titleText == text)
    return;
  _titleText = text;
  _changed();
}

// The title counts as dirty when the normalised typed text differs from the title last loaded or
// stored.
bool TaleEditSession::titleDirty() const {
  return normalTitle(_titleText) != _savedTitle;
}

// On success, the typed and saved titles both start as the loaded title and the loading state
// ends. On failure, _tale stays empty, so most edit operations do nothing.
QCoro::Task<> TaleEditSession::load() {
  auto self = shared_from_this();
  try {
    auto loading = _store->load(_taleId);
    Tale tale = co_await std::move(loading);
    // A load that finishes after close is discarded.
    if (_closed)
      co_return;
    _titleText = tale.title;
    _savedTitle = tale.title;
    _tale = std::move(tale);
    _loading = false;
    _changed();
  } catch (...) {
    // The progress indicator stays; leaving closes without saving.
    qCWarning(lcTaleEdit) << "load failed:"
                          << failureMessage(std::current_exception(), QStringLiteral("unknown error"));
  }
}

// With pack set, the store's full save runs and _saving is left to the caller. Otherwise saveWords
// runs, and _saving is raised and lowered around it.
QCoro::Task<> TaleEditSession::save(Tale tale, bool pack) {
  auto self = shared_from_this();
  if (!pack && !_closed) {
    _saving = true;
    _changed();
  }
  try {
    // The store normalises it, once, and answers what it stored.
    Tale titled = tale.copyWith({.title = _titleText});
    auto saving = pack ? _store->save(std::move(titled)) : _store->saveWords(std::move(titled));
    Tale stored = co_await std::move(saving);
    if (_closed)
      co_return;
    // Taken from the stored tale, so titleDirty compares against the title the store kept.
    _savedTitle = stored.title;
    _tale = std::move(stored);
    if (!pack)
      _saving = false;
    _changed();
  } catch (...) {
    if (!pack && !_closed) {
      _saving = false;
      _changed();
    }
    // Callers such as _saveQuietly and leave decide how to report the failure.
    throw;
  }
}

// Turns a failed save into a logged warning and false, for callers that only need to know whether
// it worked.
QCoro::Task<bool> TaleEditSession::_saveQuietly(Tale tale) {
  try {
    auto saving = save(std::move(tale));
    co_await std::move(saving);
    co_return true;
  } catch (...) {
    qCWarning(lcTaleEdit) << "saving the words failed:"
                          << failureMessage(std::current_exception(), QStringLiteral("unknown error"));
    co_return false;
  }
}

// Returns false when no tale is loaded, the save failed or the session closed meanwhile.
QCoro::Task<bool> TaleEditSession::saveTitle() {
  auto self = shared_from_this();
  if (!_tale)
    co_return false;
  auto saving = _saveQuietly(*_tale);
  const bool saved = co_await std::move(saving);
  co_return saved && !_closed;
}

QCoro::Task<> TaleEditSession::setTheme(QString themeId) {
  auto self = shared_from_this();
  if (!_tale)
    co_return;
  auto saving = _saveQuietly(_tale->copyWith({.themeId = themeId}));
  co_await std::move(saving);
}

// Returns the new page's id only if it was saved and the session is still open.
QCoro::Task<std::optional<QString>> TaleEditSession::addPage(PageKind kind) {
  auto self = shared_from_this();
  if (!_tale)
    co_return std::nullopt;
  AddedPage added = withNewPage(*_tale, kind);
  auto saving = _saveQuietly(std::move(added.tale));
  const bool saved = co_await std::move(saving);
  if (!saved || _closed)
    co_return std::nullopt;
  co_return added.id;
}

// Reads all of the page's media, video included. Each asset of the copy that was found among them
// is written as a pending file, and the copy is then saved after its original.
QCoro::Task<> TaleEditSession::copyPage(qsizetype index) {
  auto self = shared_from_this();
  if (!_tale || index < 0 || index >= _tale->scenes.size())
    co_return;
  const TaleScene original = _tale->scenes[index];
  // The id is chosen from the tale as it is now. It is checked again before inserting, in case
  // another edit took it meanwhile.
  const QString newId = nextSceneId(*_tale);
  try {
    auto reading = _store->readSceneMedia(_taleId, original, false);
    QMap<QString, QByteArray> media = co_await std::move(reading);
    if (_closed)
      co_return;
    const TaleScene copy = duplicateScene(original, newId, media);
    for (const QString &path : sceneAssetPaths(copy)) {
      const auto bytes = media.constFind(path);
      if (bytes == media.constEnd())
        continue;
      auto writing = _store->writePending(_taleId, path, *bytes);
      co_await std::move(writing);
      if (_closed)
        co_return;
    }
    // Releases the media bytes before the save.
    media.clear();
    // The tale may have changed while the media were copied: place the copy after its
    // page as it stands now, under an id still free.
    if (!_tale)
      co_return;
    QList<TaleScene> scenes = _tale->scenes;
    const qsizetype at = indexOfPage(scenes, original.id);
    // Nothing is saved if the original page is gone or the new id is now in use.
    if (at < 0 || indexOfPage(scenes, newId) >= 0)
      co_return;
    scenes.insert(at + 1, copy);
    auto saving = _saveQuietly(_tale->copyWith({.scenes = scenes}));
    co_await std::move(saving);
  } catch (...) {
    qCWarning(lcTaleEdit) << "copying a page failed:"
                          << failureMessage(std::current_exception(), QStringLiteral("unknown error"));
  }
}

QCoro::Task<> TaleEditSession::deletePage(QString pageId) {
  auto self = shared_from_this();
  if (!_tale || indexOfPage(_tale->scenes, pageId) < 0)
    co_return;
  // Built once, so the same shortened tale is both saved and used to find unused media.
  const Tale shortened = withoutPage(*_tale, pageId);
  auto saving = _saveQuietly(shortened);
  if (!co_await std::move(saving))
    co_return; // the media stay: the tale still uses them
  try {
    auto dropping = dropUnusedAssets(shortened);
    co_await std::move(dropping);
  } catch (...) {
    qCWarning(lcTaleEdit) << "dropping unused media failed:"
                          << failureMessage(std::current_exception(), QStringLiteral("unknown error"));
  }
}

QCoro::Task<> TaleEditSession::reorderPages(qsizetype from, qsizetype to) {
  auto self = shared_from_this();
  if (!_tale)
    co_return;
  std::optional<Tale> moved = withPageMoved(*_tale, from, to);
  if (!moved)
    co_return;
  auto saving = _saveQuietly(std::move(*moved));
  co_await std::move(saving);
}

// Lists pending files under tale.id and deletes those the tale no longer uses, one at a time. A
// failed deletion stops the rest.
QCoro::Task<> TaleEditSession::dropUnusedAssets(Tale tale) {
  auto self = shared_from_this();
  auto listing = _store->pendingPaths(tale.id);
  const QStringList pending = co_await std::move(listing);
  for (const QString &path : unusedPendingPaths(tale, pending)) {
    auto deleting = _store->deletePending(tale.id, path);
    co_await std::move(deleting);
  }
}

// Uses save directly, so a failure reaches the caller instead of being logged. A page id the tale
// lacks saves nothing.
QCoro::Task<> TaleEditSession::savePage(TaleScene page) {
  auto self = shared_from_this();
  if (!_tale)
    co_return;
  QList<TaleScene> scenes = _tale->scenes;
  const qsizetype at = indexOfPage(scenes, page.id);
  if (at < 0)
    co_return;
  scenes[at] = std::move(page);
  auto saving = save(_tale->copyWith({.scenes = scenes}));
  co_await std::move(saving);
}

// A value writes the asset as a pending file, and nullopt deletes it.
QCoro::Task<> TaleEditSession::setAsset(QString assetPath, std::optional<QByteArray> bytes) {
  auto self = shared_from_this();
  if (bytes) {
    auto writing = _store->writePending(_taleId, assetPath, *bytes);
    co_await std::move(writing);
  } else {
    auto deleting = _store->deletePending(_taleId, assetPath);
    co_await std::move(deleting);
  }
}

// After moving the prepared file, it asks the store for the video file of a scene whose video is
// this asset path, and returns that answer.
QCoro::Task<std::optional<QString>> TaleEditSession::setPreparedAsset(QString assetPath,
                                                                      QString preparedFile) {
  auto self = shared_from_this();
  auto moving = _store->writePreparedPending(_taleId, assetPath, std::move(preparedFile));
  co_await std::move(moving);
  TaleScene holder;
  holder.video = assetPath;
  auto finding = _store->videoFile(_taleId, holder);
  co_return co_await std::move(finding);
}

// Opens the editor on a page and keeps going while each answer names a next page. The loop ends on
// close, cancel, a failed save or a page that no longer exists.
QCoro::Task<> TaleEditSession::edit(QString pageId, PageEditorOpener open) {
  auto self = shared_from_this();
  // A second tap on a row while a page editor is open starts no second loop.
  if (_editing)
    co_return;
  _editing = true;
  // Clears _editing however the coroutine leaves, including when an await throws.
  struct EditingEnds {
    TaleEditSession *session;
    ~EditingEnds() { session->_editing = false; }
  } editingEnds{this};
  QString current = std::move(pageId);
  while (!_closed && _tale) {
    // A snapshot is taken, and the later editStep works from it and not from _tale.
    const Tale tale = *_tale;
    const qsizetype at = indexOfPage(tale.scenes, current);
    if (at < 0)
      break;
    PageEditorRequest request{tale, tale.scenes[at], {}, std::nullopt, {}};
    try {
      // Video bytes are skipped here; the editor gets the video's file path from videoFile
      // instead.
      auto reading = _store->readSceneMedia(_taleId, request.page, true);
      request.media = co_await std::move(reading);
      auto finding = _store->videoFile(_taleId, request.page);
      request.videoFile = co_await std::move(finding);
    } catch (const TaleFileException &e) {
      request.media.clear();
      request.videoFile.reset();
      request.mediaProblem = e.message();
    } catch (...) {
      qCWarning(lcTaleEdit) << "reading page media failed:"
                            << failureMessage(std::current_exception(), QStringLiteral("unknown error"));
      request.media.clear();
      request.videoFile.reset();
      request.mediaProblem = QStringLiteral("The media of this page could not be read.");
    }
    if (_closed)
      break;
    auto opening = open(std::move(request));
    const std::optional<PageEditResult> answer = co_await std::move(opening);
    if (_closed)
      break;
    // Counted each time an editor returns, even when it was cancelled.
    ++_thumbRefresh;
    _changed();
    if (!answer)
      break;
    const EditStep step = editStep(tale, current, *answer);
    if (step.save) {
      auto saving = _saveQuietly(*step.save);
      if (!co_await std::move(saving))
        break;
      if (step.dropUnused) {
        try {
          auto dropping = dropUnusedAssets(*step.save);
          co_await std::move(dropping);
        } catch (...) {
          qCWarning(lcTaleEdit) << "dropping unused media failed:"
                                << failureMessage(std::current_exception(), QStringLiteral("unknown error"));
        }
      }
    }
    if (!step.openNext || _closed)
      break;
    current = *step.openNext;
  }
}

// Returns Ignored while a save is running or after close, and Close when no tale was loaded.
// Otherwise it raises _saving, waits for coverShown if it is set, and packs the tale. On success,
// _saving stays raised and Close is returned; on failure it is lowered and Failed is returned.
QCoro::Task<TaleEditSession::LeaveOutcome> TaleEditSession::leave() {
  auto self = shared_from_this();
  if (_saving)
    co_return LeaveOutcome::Ignored;
  if (!_tale)
    co_return LeaveOutcome::Close;
  _saving = true;
  _changed();
  if (coverShown) {
    auto drawn = coverShown();
    co_await std::move(drawn);
  }
  if (_closed)
    co_return LeaveOutcome::Ignored;
  try {
    auto packing = save(*_tale, true);
    co_await std::move(packing);
  } catch (...) {
    qCWarning(lcTaleEdit) << "packing the tale failed:"
                          << failureMessage(std::current_exception(), QStringLiteral("unknown error"));
    if (!_closed) {
      _saving = false;
      _changed();
    }
    co_return LeaveOutcome::Failed;
  }
  co_return _closed ? LeaveOutcome::Ignored : LeaveOutcome::Close;
}
