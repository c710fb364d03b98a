#pragma once
// The tale library: the "tales" folder in the user's documents with one tale file per
// tale, its unsaved draft, the media set since its last save and small image caches.
// Screens never touch these files themselves; they go through a TaleStore.
//
// Every operation runs on the UI thread as a coroutine; whole-file rewrites and
// extractions run on background workers. Keep the store alive (the shared pointer
// from documents() or over()) while its tasks run; each task also holds it.

#include "features/tale/normal_tale.h"
#include "features/tale/saved_tale.h"
#include "features/tale/tale.h"
#include "features/tale/tale_image.h"
#include "features/tale/tale_store_source.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include <optional>

class FileHolds;
class TaleDrafts;
class TaleMediaCache;
class TaleSweep;
class TaleTitles;

// The library's change counter, which the tale lists watch: it goes up after a change made
// outside those lists (an import started by the home screen). UI thread only.
class TaleLibraryChanges : public QObject {
  Q_OBJECT
  Q_PROPERTY(int value READ value NOTIFY changed)
public:
  int value() const { return _value; }
  void raise();

Q_SIGNALS:
  void changed(int value);

private:
  int _value = 0;
};

class TaleStore : public std::enable_shared_from_this<TaleStore> {
public:
  // Bytes of an example tale file shipped with the app, by asset name such as
  // "assets/examples/pick-our-dinner.nvq"; none when absent.
  using ExampleSource = std::function<std::optional<QByteArray>(const QString &asset)>;
  // First frame of a video file as JPEG bytes, or none.
  using VideoStillSource = std::function<QCoro::Task<std::optional<QByteArray>>(const QString &videoPath)>;

  // What a store is made with besides its folder. Empty ones are the app's own.
  struct Sources {
    // Where the example tale files come from; the app's: Qt resources ":/" + asset.
    ExampleSource examples;
    // How video stills are made; the app's: the host's media channel
    // (WindowsMedia::videoStill).
    VideoStillSource videoStills;
  };

  // Creates the library folder and makes a store over it, seeded with the examples. The
  // app root makes it once and hands that one to every screen (oneTaleStore), so edits,
  // holds and play state are shared.
  static QCoro::Task<std::shared_ptr<TaleStore>> documents(Sources sources = {});
  // A store over another folder, without seeding (tools and tests).
  static std::shared_ptr<TaleStore> over(const QString &folder, Sources sources = {});

  // The tale editor registers the tale it has open; the sweep keeps that tale's pending
  // media even without a draft. Calls nest (counted per id).
  void beginEditing(const QString &taleId);
  void endEditing(const QString &taleId);
  bool isBeingEdited(const QString &taleId) const;

  // Files that the sweep must leave alone while someone still uses them (counted). A
  // writer's partial file beside a held name (held + "." + more) is held with it.
  void holdFile(const QString &path);
  void releaseFile(const QString &path);
  bool isHeld(const QString &path) const;
  // Ends the use of a prepared file: a copy made for it is deleted and released.
  void discardPrepared(const PreparedTaleFile &prepared);
  // The same holds, for the parts that never touch the library but make or play files its
  // sweep could reach (the page stages, the preparation of videos); their roads hand them.
  const std::shared_ptr<FileHolds> &holds() const { return _holds; }

  // Changes made to this library outside the tale lists; raise() tells the lists.
  TaleLibraryChanges &libraryChanges() { return _libraryChanges; }

  ~TaleStore();
  TaleStore(const TaleStore &) = delete;
  TaleStore &operator=(const TaleStore &) = delete;

  const QString folder;

  // Library and lifecycle. Arguments are taken by value: a task may outlive the caller's
  // temporaries.
  QCoro::Task<QList<SavedTale>> list();
  // The same list without making any cover: a cover comes only from its cache (none when
  // there is none yet), so a list can show every title at once and ask coverFor for the
  // cards in view.
  QCoro::Task<QList<SavedTale>> listTitles();
  // The cover of a listed tale (SavedTale::tale), made and cached when missing.
  QCoro::Task<std::optional<QByteArray>> coverFor(Tale tale);
  QCoro::Task<SavedTale> load(QString taleId);
  // Both saves normalise the tale (once) and answer it as stored.
  QCoro::Task<Tale> saveWords(Tale tale);
  // Ends once the packed file is in place; the library's leftovers are swept on a later
  // turn of the event loop.
  QCoro::Task<Tale> save(Tale tale);
  QCoro::Task<> writePending(QString taleId, QString assetPath, QByteArray bytes);
  // Name that prepared media files (a cleaned video, say) carry in the private temporary
  // folder: preparedFile = AppFolders::privateTemp() + "/" + kPreparedPrefix + anything.
  static constexpr const char *kPreparedPrefix = "nvq_prepared-";
  // Moves a finished prepared file into the pending media of a tale being edited, in
  // place of writePending for media too large to hold in memory: flushed, then renamed
  // into place (copied in chunks and deleted when the folders are on different disks).
  // The file is never read whole. Anything but a regular file directly in the private
  // temporary folder under kPreparedPrefix is refused ("Missing file for <path>.").
  //
  // The sweep deletes unheld "nvq_" files of the temporary folder, so a caller holds the
  // prepared file from before it is created until this call ends, succeeded or not:
  //   store->holdFile(prepared);   // then make the file
  //   co_await store->writePreparedPending(id, asset, prepared);  (a named local task)
  //   store->releaseFile(prepared); // also on failure, after removing what is left
  QCoro::Task<> writePreparedPending(QString taleId, QString assetPath, QString preparedFile);
  QCoro::Task<> deletePending(QString taleId, QString assetPath);
  QCoro::Task<QStringList> pendingPaths(QString taleId);
  QCoro::Task<SavedTale> importFile(QString file, QString newId);
  QCoro::Task<> cloneTale(Tale tale, QString newId, QString newTitle);
  static QSet<QString> scenePaths(const Tale &tale);
  // "delete" in the library's words; the name is taken by the language.
  QCoro::Task<> deleteTale(QString taleId);
  QCoro::Task<PreparedTaleFile> prepareShareFile(QString taleId);
  QCoro::Task<> sweepLeftovers();
  QCoro::Task<> seedBundledExamples();

  // Media, play file and thumbnails.
  QCoro::Task<std::optional<QByteArray>> readAsset(QString taleId, QString assetPath,
                                                   std::optional<qint64> maxBytes = std::nullopt);
  QCoro::Task<QMap<QString, QByteArray>> readSceneMedia(QString taleId, TaleScene scene,
                                                        bool skipVideo = false);
  QCoro::Task<> openForPlay(QString taleId);
  QCoro::Task<> closePlay();
  QCoro::Task<std::optional<QString>> videoFile(QString taleId, TaleScene scene);
  QCoro::Task<std::optional<QByteArray>> thumbFor(QString taleId, TaleScene scene);
  QCoro::Task<std::optional<QByteArray>> videoStill(QString taleId, TaleScene scene);

  // Id of the tale whose file is held open for play.
  std::optional<QString> playId() const;

  // Stable decimal hash of an asset path used in cache and temporary names.
  static QString assetHash(const QString &assetPath);

  // Most bytes readSceneMedia reads of a picture or sound: far above any prepared photo or
  // picked sound, so only a hostile file meets it. Videos are played from files; only a
  // page copy reads one whole, up to the size of the largest file the app downloads.
  static constexpr qint64 kMaxSceneMediumBytes = 64LL * 1024 * 1024;
  static constexpr qint64 kMaxSceneVideoBytes = 2LL * 1024 * 1024 * 1024;

private:
  TaleStore(QString folder, Sources sources);

  QString _file(const QString &taleId) const;
  QString _thumbDir(const QString &taleId) const;
  static void _deleteDir(const QString &dir);
  // Packs a tale file and publishes it at target (held meanwhile); nothing stays on failure.
  QCoro::Task<> _rewriteIntoPlace(QString target, QHash<QString, QString> diskFiles,
                                  std::optional<QString> old, NormalTale tale);
  // Reads a new tale file back and removes it when it does not read (or what follows fails).
  QCoro::Task<SavedTale> _loadNewOrRemove(QString taleId);
  QCoro::Task<std::optional<SavedTale>> _readSaved(QString file);
  QCoro::Task<QList<SavedTale>> _list(bool makeCovers);
  // The titles of every listed tale (draft applied), on a worker; files unchanged since
  // the last list or import answer from what was read then.
  QCoro::Task<QStringList> _titles();
  // Sweeps the leftovers on the next turn of the event loop, once for every call made
  // before it runs; not at all when the store is gone by then.
  void _sweepLater();

  std::shared_ptr<FileHolds> _holds;
  TaleLibraryChanges _libraryChanges;
  // The collaborators: drafts and pending media; the sweep and the examples; the media
  // and their caches (which reads the drafts); the titles kept for imports (which reads
  // the tales through the drafts).
  std::unique_ptr<TaleDrafts> _drafts;
  std::unique_ptr<TaleSweep> _sweep;
  std::unique_ptr<TaleMediaCache> _media;
  std::unique_ptr<TaleTitles> _knownTitles;
  bool _sweepQueued = false;
};
