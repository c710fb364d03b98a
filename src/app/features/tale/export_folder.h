#pragma once
// Where exported tale files go: the export folder setting, its write test, the export of
// a tale and the file pickers the desktop offers (behind an interface tests can script).

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class TaleStore;

// Where an export went.
struct ExportPlace {
  QString folder;
  QString name;
  bool operator==(const ExportPlace &) const = default;
};

// What a media pick offers: photos, videos or sound files.
enum class MediaPickKind { image, video, audio };

// The system's folder and file pickers. The app installs the desktop's dialogs at start;
// until then every pick answers none.
class FilePickers {
public:
  virtual ~FilePickers() = default;
  // A folder, or none when cancelled.
  virtual QCoro::Task<std::optional<QString>> pickFolder(QString startFolder) = 0;
  // One file with the given extension (no dot), or none when cancelled.
  virtual QCoro::Task<std::optional<QString>> pickFile(QString startFolder, QString extension) = 0;
  // One photo, video or sound file, or none when cancelled (also where the platform has no
  // such picker).
  virtual QCoro::Task<std::optional<QString>> pickMedia(MediaPickKind kind) {
    (void)kind;
    co_return std::nullopt;
  }

  static FilePickers &instance();
  static void install(std::shared_ptr<FilePickers> pickers);
};

class ExportFolder {
public:
  // "export_folder_uri" when set and not empty.
  static QCoro::Task<std::optional<QString>> uri();
  // "export_folder_label" when set and not empty, else "Norvane Varev".
  static QCoro::Task<QString> label();
  // Lets the user pick a folder: none when cancelled, "" when it was stored, else the
  // reason it cannot be used ("That folder cannot be written.").
  static QCoro::Task<std::optional<QString>> choose();
  // True when a file can be created, written and deleted in folder (a uniquely named
  // test file, so nothing there is touched).
  static bool canWrite(const QString &folder);
};

// The user's downloads folder, created with its parents when missing.
QCoro::Task<QString> downloadsDirectory();

// The file name an export of a tale with this title gets: the export name with control
// characters and path separators left out, shortened so that it stays within 255 bytes
// with room for a "-NN" added on a name clash.
QString safeExportName(const QString &title);

// Writes the tale's file into the export folder (or "Norvane Varev" in the downloads
// folder) under its export name, never over an existing file: a clash adds "-2", "-3"...
// before ".nvq". The file is written under a temporary name in that folder and renamed
// when whole. Errors pass on unchanged; a temporary prepared file is deleted either way.
QCoro::Task<ExportPlace> exportToDownloads(std::shared_ptr<TaleStore> store, QString taleId);
