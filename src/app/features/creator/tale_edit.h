#pragma once
// The tale editor's logic, without widgets: what adding, copying, deleting and moving
// pages does to a tale, one step of the edit loop over the page editor's answer, which
// pending media are no longer used, and the texts and marks of a page row. The screen
// (features/creator/ui) draws this state and asks the user its questions.

#include "features/creator/page_edit_result.h"
#include "features/tale/tale.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class FileHolds;
class TaleStore;

// The store calls the tale editor makes. taleEditStoreOf adapts the app's TaleStore;
// tests give a fake.
class TaleEditStore {
public:
  virtual ~TaleEditStore() = default;
  virtual QCoro::Task<Tale> load(QString taleId) = 0;
  // Both normalise the tale and answer it as stored.
  virtual QCoro::Task<Tale> saveWords(Tale tale) = 0;
  virtual QCoro::Task<Tale> save(Tale tale) = 0;
  virtual QCoro::Task<> writePending(QString taleId, QString assetPath, QByteArray bytes) = 0;
  virtual QCoro::Task<> deletePending(QString taleId, QString assetPath) = 0;
  // Moves a prepared file of the private temporary folder (a cleaned video) into the
  // pending media. This default reads it and writes it as bytes, then deletes it.
  virtual QCoro::Task<> writePreparedPending(QString taleId, QString assetPath, QString preparedFile);
  virtual QCoro::Task<QStringList> pendingPaths(QString taleId) = 0;
  virtual QCoro::Task<QMap<QString, QByteArray>> readSceneMedia(QString taleId, TaleScene scene,
                                                                bool skipVideo) = 0;
  virtual QCoro::Task<std::optional<QString>> videoFile(QString taleId, TaleScene scene) = 0;
  // While a tale is being edited the store's sweep keeps its pending media.
  virtual void beginEditing(const QString &taleId) = 0;
  virtual void endEditing(const QString &taleId) = 0;
  // The library's holds, for the editor's previews and prepared videos; null (a store that
  // is no library) holds nothing.
  virtual std::shared_ptr<FileHolds> holds() const { return nullptr; }
};

std::shared_ptr<TaleEditStore> taleEditStoreOf(std::shared_ptr<TaleStore> store);

// ---- Pure operations on a tale ----

// The index of the page with that id, or -1.
qsizetype indexOfPage(const QList<TaleScene> &scenes, const QString &pageId);

// A fresh page: empty words, no label, media or links, sound looping.
TaleScene newPage(const QString &id, PageKind kind);

struct AddedPage {
  Tale tale;
  QString id;
};
// A new page with the id nextSceneId gives, right after the page at afterIndex, or at the
// end when afterIndex is none or past the end.
AddedPage withNewPage(const Tale &tale, PageKind kind, std::optional<qsizetype> afterIndex = std::nullopt);

// The tale without that page; every other page's links to it are dropped, and a page left
// with fewer than 2 choices continues to the page that follows it in the shortened list.
Tale withoutPage(const Tale &tale, const QString &pageId);

// The page at `from` taken out and put at `to` (its index in the reordered list); none
// when nothing would change or an index is outside the list.
std::optional<Tale> withPageMoved(const Tale &tale, qsizetype from, qsizetype to);

// Pending paths that no page of the tale uses any more, in the given order.
QStringList unusedPendingPaths(const Tale &tale, const QStringList &pendingPaths);

// The title a save stores for what the title field holds.
QString normalTitle(const QString &fieldText);

// ---- Deleting a page: whether to ask, and what ----

// Pages that lead to the deleted page force the question; otherwise the setting decides.
bool mustAskBeforeDelete(const QStringList &warningLines, bool confirmDelete);
// The question's text below its title "Delete this page?" (empty without warning lines).
QString deletePageQuestionText(const QStringList &warningLines);

// ---- One step of the edit loop ----

struct EditStep {
  std::optional<Tale> save;        // the tale to save as words; none: nothing to save
  bool dropUnused = false;         // drop pending media nobody uses, after the save
  std::optional<QString> openNext; // page whose editor opens next; none ends the loop
};
// What the answer for the page `currentId` of `tale` (the tale the editor was opened
// with) changes. A page missing from the tale ends the loop without saving.
EditStep editStep(const Tale &tale, const QString &currentId, const PageEditResult &answer);

// ---- Page rows ----

// The page's words trimmed, or "Text"/"Media" when it has none.
QString pageRowWords(const TaleScene &page);
// How the page goes on: its back-to words (or "Back"), "N choices", or "Tap to continue".
QString pageWayOn(const TaleScene &page);

enum class PageMark { Text, Video, Image, Audio, Muted, Loop };
// The small marks of a page row, in the order they are drawn.
QList<PageMark> pageMarks(const TaleScene &page);

// ---- The editing session of one tale ----

// What the page editor is opened with.
struct PageEditorRequest {
  Tale tale;
  TaleScene page;
  QMap<QString, QByteArray> media; // without the video
  std::optional<QString> videoFile;
  QString mediaProblem; // why the media could not be read; empty when they were
};

// Opens the page editor and waits for its answer (none when it closed without one).
using PageEditorOpener = std::function<QCoro::Task<std::optional<PageEditResult>>(PageEditorRequest)>;

// The state of the tale editor for one tale. Held by shared pointer so that a step still
// running when the screen goes away keeps it alive; close() makes every such step stop at
// its next resume, as the screen is no longer shown.
class TaleEditSession : public std::enable_shared_from_this<TaleEditSession> {
public:
  enum class LeaveOutcome { Ignored, Close, Failed };

  static std::shared_ptr<TaleEditSession> create(std::shared_ptr<TaleEditStore> store, QString taleId);
  ~TaleEditSession();

  const QString &taleId() const { return _taleId; }
  const std::optional<Tale> &tale() const { return _tale; }
  bool loading() const { return _loading; }
  bool saving() const { return _saving; }
  bool closed() const { return _closed; }
  // The edit loop is running (a page editor is open, or its answer is being saved).
  bool editing() const { return _editing; }
  int thumbRefresh() const { return _thumbRefresh; }
  const QString &savedTitle() const { return _savedTitle; }

  // The title field's text; every save takes it.
  const QString &titleText() const { return _titleText; }
  void setTitleText(const QString &text);
  // The title field holds something other than what a save stored. Compared in the stored
  // form, so a padded title settles once saved.
  bool titleDirty() const;

  // Called after every change of the state above (the screen redraws).
  std::function<void()> onChanged;
  // Waited for once the saving cover is up, before the tale is packed on leaving (the
  // screen lets the cover be drawn first).
  std::function<QCoro::Task<>()> coverShown;

  // The screen is gone.
  void close();

  QCoro::Task<> load();
  // Stores the tale (normalised, with the field's title) as words, or packs it. Failures
  // go to the caller; the session keeps its last saved tale.
  QCoro::Task<> save(Tale tale, bool pack = false);
  // False when there was nothing to save or the save failed.
  QCoro::Task<bool> saveTitle();
  QCoro::Task<> setTheme(QString themeId);
  // The id of the page added, to be opened; none when nothing was added.
  QCoro::Task<std::optional<QString>> addPage(PageKind kind);
  QCoro::Task<> copyPage(qsizetype index);
  // Deletes after the user agreed; the media only the page used go after the save.
  QCoro::Task<> deletePage(QString pageId);
  QCoro::Task<> reorderPages(qsizetype from, qsizetype to);
  QCoro::Task<> dropUnusedAssets(Tale tale);

  // The page editor's actions: store a page (failures go to the page editor), write or
  // delete a pending medium.
  QCoro::Task<> savePage(TaleScene page);
  QCoro::Task<> setAsset(QString assetPath, std::optional<QByteArray> bytes);
  // Moves a prepared file into the pending media; answers the file the page's video plays
  // from now.
  QCoro::Task<std::optional<QString>> setPreparedAsset(QString assetPath, QString preparedFile);

  // The edit loop from that page on.
  QCoro::Task<> edit(QString pageId, PageEditorOpener open);

  // Packs the tale; Close when the screen may close, Failed to show "Could not save this tale.".
  QCoro::Task<LeaveOutcome> leave();

private:
  TaleEditSession(std::shared_ptr<TaleEditStore> store, QString taleId);
  void _changed();
  // Runs a words save whose failure only ends the operation (it is logged).
  QCoro::Task<bool> _saveQuietly(Tale tale);

  std::shared_ptr<TaleEditStore> _store;
  QString _taleId;
  std::optional<Tale> _tale;
  bool _loading = true;
  bool _saving = false;
  bool _closed = false;
  bool _editing = false;
  int _thumbRefresh = 0;
  QString _savedTitle;
  QString _titleText;
};
