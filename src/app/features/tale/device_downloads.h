#pragma once
// Tale files that can be imported: those found in the export folder and the downloads
// folder, or one the user picks. Every import works on a private copy in the app's own
// temporary folder.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

struct DownloadTale {
  QString filePath; // full path
  QString name;     // file name, the row's title
  QString folder;   // where it was found, the row's subtitle
  bool operator==(const DownloadTale &) const = default;
};

// The private copy of a chosen tale file; the importer deletes it after the import.
struct ChosenImport {
  QString file;
};

// Files ending ".nvq" (any case) directly in each folder that exists, in folder order;
// a file already taken from an earlier folder is skipped. Sorted by lower-cased name.
QList<DownloadTale> _desktopImportTales(const QStringList &folders);
// Searches the export folder (when set), "Norvane Varev" in the downloads folder and the
// downloads folder itself.
QCoro::Task<QList<DownloadTale>> listImportTales();

// The system file picker for one ".nvq" file; none when cancelled or not a tale file name.
QCoro::Task<std::optional<QString>> pickNvqFile();

// The private temporary folder + "/" + name. Neither creates nor checks the file; a name
// that is not one plain file-name component is refused (FileSystemException).
QCoro::Task<QString> cacheTaleFile(QString name);

// Copies path to cacheTaleFile of its file name, replacing an older copy; the copy is
// written under a temporary name and renamed when whole. A missing file fails with
// FileSystemException("Could not read that tale.").
QCoro::Task<QString> copyDownload(QString path);
