#pragma once
// The media side of a library, owned by TaleStore: a page's media read wherever they live
// (pending or in the tale file), the tale file held open for play, files for players in
// the private temporary folder, and the cached thumbnails, covers and stills
// ("<id>.thumbs"). Callers keep the owning store alive while a task runs.

#include "features/tale/tale.h"
#include "features/tale/tale_store_internal.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class OpenTaleFile;
class QThreadPool;
class SerialQueue;
class TaleDrafts;

class TaleMediaCache {
public:
  // First frame of a video file as JPEG bytes, or none.
  using VideoStillSource = std::function<QCoro::Task<std::optional<QByteArray>>(const QString &videoPath)>;

  // holds: the library's, where the files being made or read are held from its sweep.
  // stills: how video stills are made (empty: the host's media channel).
  TaleMediaCache(QString folder, const TaleDrafts &drafts, FileHolds &holds, VideoStillSource stills = {});
  ~TaleMediaCache();
  TaleMediaCache(const TaleMediaCache &) = delete;
  TaleMediaCache &operator=(const TaleMediaCache &) = delete;

  // Stable decimal hash of an asset path used in cache and temporary names.
  static QString assetHash(const QString &assetPath);

  QCoro::Task<std::optional<QByteArray>> readAsset(QString taleId, QString assetPath,
                                                   std::optional<qint64> maxBytes);
  QCoro::Task<QMap<QString, QByteArray>> readSceneMedia(QString taleId, TaleScene scene, bool skipVideo);
  QCoro::Task<> openForPlay(QString taleId);
  QCoro::Task<> closePlay();
  std::optional<QString> playId() const { return _playId; }
  QCoro::Task<std::optional<QString>> videoFile(QString taleId, TaleScene scene);
  // known: what the caller has just read of the tale file, to spare reading it again.
  QCoro::Task<std::optional<QByteArray>> thumbFor(QString taleId, TaleScene scene,
                                                  const tale_store_internal::KnownTaleFile *known);
  QCoro::Task<std::optional<QByteArray>> videoStill(QString taleId, TaleScene scene);
  // The cover of a tale: the first page with media gives it.
  QCoro::Task<std::optional<QByteArray>> coverOf(Tale tale,
                                                 const tale_store_internal::KnownTaleFile *known = nullptr);
  // The cover cache a list can read without making anything (any thread); none otherwise.
  std::optional<QByteArray> cachedCover(const Tale &tale,
                                        const tale_store_internal::KnownTaleFile &known) const;

private:
  QString _file(const QString &taleId) const;
  QString _thumbDir(const QString &taleId) const;
  template <typename Fn> auto _play(Fn fn) -> std::invoke_result_t<Fn>;
  QCoro::Task<> _closePlayNow();
  QCoro::Task<> _openForPlayNow(QString taleId);
  QCoro::Task<std::optional<QByteArray>> _readAssetNow(QString taleId, QString safePath,
                                                       std::optional<qint64> maxBytes);
  QCoro::Task<std::optional<QString>> _assetFile(QString taleId, QString assetPath);
  std::optional<qint64> _assetLength(const QString &taleId, const QString &assetPath,
                                     const tale_store_internal::KnownTaleFile *known = nullptr) const;
  QCoro::Task<std::optional<QByteArray>> _smallCoverPhoto(QString taleId, TaleScene scene);
  QCoro::Task<std::optional<QByteArray>> _videoStillNow(QString taleId, TaleScene scene);
  static std::optional<QByteArray> _jpegOrShrink(const QByteArray &bytes);
  static bool _looksLikeImage(const QByteArray &bytes);

  // Temporary-folder file of a medium: "nvq_" + id + "_" + hash + "_" + ms + extension.
  QString _temporaryName(const QString &taleId, const QString &safePath, qint64 ms,
                         const QString &extension) const;
  // Extracts one medium into target once, however many callers ask at the same time.
  QCoro::Task<> _extractOnce(QString taleId, QString safePath, QString target, bool throughHeldFile);
  QCoro::Task<> _extractNow(QString taleId, QString safePath, QString target, QString file);
  void _writeCache(const QString &taleId, const QString &name, const QByteArray &bytes) const;
  std::optional<QByteArray> _readCache(const QString &taleId, const QString &name) const;

  struct Extraction;

  const QString _folder;
  const TaleDrafts &_drafts;
  FileHolds &_holds;
  const VideoStillSource _stills;
  // One extraction per target file: later callers wait for it.
  QHash<QString, std::shared_ptr<Extraction>> _extractions;
  std::shared_ptr<OpenTaleFile> _playFile;
  std::optional<QString> _playId;
  std::unique_ptr<SerialQueue> _playQueue;
  std::unique_ptr<SerialQueue> _stillQueue;
  // Thumbnails and covers are made here, not on Qt's shared pool: Qt's own painting splits
  // large fills and image conversions into pieces on that pool and waits for them, so a
  // list queueing hundreds of thumbnails there would hold the window until they were made.
  // Last, so it is gone (its work done) before what that work uses.
  std::unique_ptr<QThreadPool> _workers;
};
