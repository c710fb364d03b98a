#pragma once
// The list of importable tale files in the reader's get-a-tale dialog.

#include "features/tale/device_downloads.h"
#include "features/tale/export_folder.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

// A text in the medium title style (the section headings of the get-a-tale dialog, the
// Wi-Fi share and the send dialog).
QLabel *sectionTitle(QWidget *context, const QString &text);

class DownloadTaleList : public QWidget {
  Q_OBJECT
public:
  // Called with the private copy of the chosen file. When it completes (or fails) and
  // the copy is still there, the copy is deleted: a failed import leaves nothing behind.
  using OnChosen = std::function<QCoro::Task<>(ChosenImport)>;

  explicit DownloadTaleList(OnChosen onChosen, QWidget *parent = nullptr);

  // The copy becomes onChosen's: the list neither deletes it nor reports a failure of
  // onChosen. For callers whose import outlives the list (the list's dialog closes on a
  // choice) and that report their own errors.
  void handOverCopies() { _handsOver = true; }

  QString label() const { return _label; }
  QList<DownloadTale> files() const { return _files; }
  bool loading() const { return _loading; }
  QToolButton *chooseFolderButton() const { return _folderButton; }
  QToolButton *chooseFileButton() const { return _fileButton; }
  // The row widget of a listed file (tests tap it).
  QWidget *rowFor(const QString &filePath) const;

Q_SIGNALS:
  // The list has (re)loaded.
  void loaded();
  // A choice has been handled (imported, failed or dropped).
  void chosenHandled();

protected:
  void showEvent(QShowEvent *event) override;

private:
  QCoro::Task<> _load();
  QCoro::Task<> _choose(QString filePath);
  QCoro::Task<> _otherFolder();
  QCoro::Task<> _chooseFile();
  QCoro::Task<> _hand(QString copy);
  void _rebuild();

  OnChosen _onChosen;
  QString _label = QStringLiteral("Norvane Varev");
  QList<DownloadTale> _files;
  bool _loading = true;
  bool _started = false;
  bool _handsOver = false;

  QLabel *_title = nullptr;
  QWidget *_spinner = nullptr;
  QWidget *_rows = nullptr;
  QVBoxLayout *_rowsLayout = nullptr;
  QToolButton *_folderButton = nullptr;
  QToolButton *_fileButton = nullptr;
};
