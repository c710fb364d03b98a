#pragma once
// What the home screen does when it first shows: the version label, the channels on
// which tale files and texts are handed over from outside, the import of those tales,
// the clean-up of sent Drive copies whose keep period has passed, the sweep of the
// library's leftovers and of recordings, camera captures and transcoded videos that a
// killed run left behind. The screen itself only draws; it answers through HomeScreenView.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/tale/tale_store_source.h"

class SerialQueue;
class TaleStore;

namespace engine {
class Messenger;
}

// The screen side of the start-up: dialogs and navigation.
class HomeScreenView {
public:
  virtual ~HomeScreenView() = default;
  virtual void setVersionLabel(const QString &label) = 0;
  // The modal "Opening the tale…" dialog that the user cannot dismiss.
  virtual void showOpeningProgress() = 0;
  virtual void closeOpeningProgress() = 0;
  // Complete when the dialog is closed.
  virtual QCoro::Task<> showSaved(QString title) = 0;
  virtual QCoro::Task<> showMessage(QString text) = 0;
  // Opens the reader's list with a handed-over text that holds a tale link.
  virtual void openReaderWithText(const QString &text) = 0;
};

// The library and link services the start-up uses; tests replace them.
struct HomeStartupServices {
  // Imports the file as a new tale under newId and answers the saved tale's title.
  std::function<QCoro::Task<QString>(QString file, QString newId)> importFile;
  std::function<QCoro::Task<>()> sweepLeftovers;
  // Tells the open tale lists to reload.
  std::function<void()> libraryChanged;
  // True when the text holds a tale link or is a Wi-Fi link.
  std::function<bool(const QString &text)> holdsTaleLink;
  // The program's version and build number ("1.1.0+113").
  std::function<QString()> programVersion;
  // The file through which the host hands over a tale named on its command line.
  std::function<QString()> handOffFile;
  // Where private copies of handed-over files go.
  std::function<QString()> privateFolder;

  // The real library (the app's one tale store) and the host's files.
  static HomeStartupServices standard(TaleStoreSource store);
};

class HomeScreenStartup : public QObject {
  Q_OBJECT
public:
  // messenger may be null (no host channels).
  HomeScreenStartup(HomeScreenView &view, engine::Messenger *messenger, HomeStartupServices services,
                    QObject *parent = nullptr);
  ~HomeScreenStartup() override;

  // Starts the start-up operations in order, none waiting for the one before.
  void start();

private:
  friend struct TestAccess;
  QCoro::Task<> _loadVersion();
  QCoro::Task<> _listenForSharedTale();
  // consumed, when given, is called once the hand-off file has been read and deleted
  // (or found missing), before the import: the host may then write the next one.
  QCoro::Task<> _importWindowsOpenPath(std::function<void()> consumed = {});
  // Imports a file that someone outside handed over; the file itself is left alone.
  QCoro::Task<> _importOpenedFile(QString path);
  void _openSharedText(const QString &text);
  QCoro::Task<> _cleanOldSends();
  QCoro::Task<> _sweepLeftovers();
  // Removes an earlier run's "recording-", "capture-" and "nvq-video-" files from the
  // private folder.
  QCoro::Task<> _removeCaptureLeftovers();
  // Reads and deletes the hand-off file; the trimmed path, or none.
  std::optional<QString> _takeHandOffPath() const;
  // Copies a handed-over file into the private folder; the copy, or none.
  QCoro::Task<std::optional<QString>> _privateCopy(QString path) const;
  QCoro::Task<> _importHandedOver(QString original, bool sayWhenUnreadable);
  void _installOpenHandler();

  HomeScreenView &_view;
  QPointer<engine::Messenger> _messenger;
  HomeStartupServices _services;
  // Imports run one at a time so that a title clash between two handed-over tales is
  // always seen; shared so a running import outlives a closed screen.
  std::shared_ptr<SerialQueue> _imports;
  std::optional<int> _shareEvents; // subscription token
};
