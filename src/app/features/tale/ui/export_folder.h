#pragma once
// The result dialog of an export or of a folder choice, and the desktop's pickers.

#include "features/tale/export_folder.h"

#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

// Title: title, else "Saved" or "Not saved". Text when saved: the folder, a line break and
// the name; otherwise why, else "Could not export.". Closes with "OK".
QCoro::Task<> showExportDialog(QWidget *context, bool saved, std::optional<QString> folder = std::nullopt,
                               std::optional<QString> name = std::nullopt,
                               std::optional<QString> title = std::nullopt,
                               std::optional<QString> why = std::nullopt);

// QFileDialog behind FilePickers. The app installs it at start.
class DesktopFilePickers : public FilePickers {
public:
  QCoro::Task<std::optional<QString>> pickFolder(QString startFolder) override;
  QCoro::Task<std::optional<QString>> pickFile(QString startFolder, QString extension) override;
  QCoro::Task<std::optional<QString>> pickMedia(MediaPickKind kind) override;
  // The dialog's name filter for a kind: its file name patterns in lower and upper case.
  static QString mediaFilter(MediaPickKind kind);
};
