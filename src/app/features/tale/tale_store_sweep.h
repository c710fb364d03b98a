#pragma once
// The library's upkeep, owned by TaleStore: the sweep of leftovers and the seeding of the
// example tales.
//
// The sweep's job is that nothing left over is ever used and no stale or orphaned
// thumbnail is ever shown. Cache names carry the size and time of what they were made
// from, so a tale whose file has not changed keeps its thumbnails; a cache folder goes
// with its tale (save, delete) or when its tale file is gone. Folders are moved aside at
// once and deleted on a worker that nobody waits for: a save or import never waits for
// the deletion of many files.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FileHolds;

class TaleSweep {
public:
  // Bytes of an example tale file shipped with the app, by asset name; none when absent.
  using ExampleSource = std::function<std::optional<QByteArray>(const QString &asset)>;

  // folder: the library folder; holds: files in use (kept alive by every deletion this
  // starts); isBeingEdited: whether the editor has a tale open (its pending media stay even
  // without a draft); examples: where the example tale files come from (empty: Qt
  // resources ":/" + asset).
  TaleSweep(QString folder, std::shared_ptr<FileHolds> holds,
            std::function<bool(const QString &taleId)> isBeingEdited, ExampleSource examples = {});

  // Deletes the leftovers of the library folder and the store's files in the private
  // temporary folder. Runs on the calling thread without waiting for anything; folders are
  // deleted on a worker afterwards. Throws FileSystemException when the library folder
  // cannot be read.
  void sweep();
  // Moves a folder out of the way at once and deletes it on a worker; a folder that cannot
  // be moved is deleted here. Missing folders are fine.
  void discardFolder(const QString &path);
  // Writes the example tales on first use (see the marker "examples.seeded"). Returns the
  // ids of the tale files it wrote.
  QStringList seedExamples();

private:
  QString _folder;
  std::shared_ptr<FileHolds> _holds;
  std::function<bool(const QString &)> _isBeingEdited;
  ExampleSource _examples;
};
