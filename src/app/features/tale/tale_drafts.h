#pragma once
// The unsaved side of a library, owned by TaleStore: each tale's draft of words
// ("<id>.words.json") and the media set since its last save ("<id>.pending/<asset path>"),
// and which tales the editor has open.

#include "features/tale/tale.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class FileHolds;

class TaleDrafts {
public:
  // holds: the library's, where the files being written are held from its sweep.
  TaleDrafts(QString folder, FileHolds &holds);

  // The editor's open tales: their pending media stay even without a draft. Calls nest
  // (counted per id).
  void beginEditing(const QString &taleId);
  void endEditing(const QString &taleId);
  bool isBeingEdited(const QString &taleId) const;

  QString wordsFile(const QString &taleId) const;
  QString pendingDir(const QString &taleId) const;
  // The pending file of an asset; throws for an unsafe id or asset path.
  QString pendingFile(const QString &taleId, const QString &assetPath) const;
  // The asset path with "/" separators, when it is one a tale file may hold; throws
  // "Missing file for <path>." otherwise.
  static QString safeAsset(const QString &assetPath);
  // The tale's pending media by asset path (regular files only, links left out).
  QMap<QString, QString> pendingMap(const QString &taleId) const;
  // The tale's draft, read by the description reader's rules; none without one.
  std::optional<Tale> readWords(const QString &taleId) const;
  // The draft with the media that are neither in the tale file nor pending taken out.
  static Tale withoutMissingMedia(const Tale &draft, const QSet<QString> &present);

  // Replaces the draft with the tale, normalised, flushed to disk; answers the tale as
  // written.
  Tale saveWords(const Tale &tale);
  void writePending(const QString &taleId, const QString &assetPath, const QByteArray &bytes);
  // See TaleStore::writePreparedPending.
  QCoro::Task<> writePreparedPending(QString taleId, QString assetPath, QString preparedFile);
  void deletePending(const QString &taleId, const QString &assetPath);

private:
  QString _folder;
  FileHolds &_holds;
  QHash<QString, int> _editing;
};
