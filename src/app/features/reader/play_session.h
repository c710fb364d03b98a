#pragma once
// What the play screen decides, without widgets: the tale and the page shown, the pages
// left behind and the back step, which page load may apply its media, recording visits
// and taken buttons, Theater, and leaving once. The screen draws from these fields and
// redraws on changed().

#include "features/tale/tale_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class FileHolds;

// The few store calls a play makes. The real one goes to a TaleStore.
class PlayStore {
public:
  virtual ~PlayStore() = default;
  virtual QCoro::Task<> openForPlay(QString taleId) = 0;
  virtual QCoro::Task<SavedTale> load(QString taleId) = 0;
  // The page's picture and sound, never its video.
  virtual QCoro::Task<QMap<QString, QByteArray>> readSceneMedia(QString taleId, TaleScene scene) = 0;
  virtual QCoro::Task<std::optional<QString>> videoFile(QString taleId, TaleScene scene) = 0;
  virtual QCoro::Task<> closePlay() = 0;
  // The library's holds, where the play's stage holds the video it plays from the sweep;
  // null (a store that is no library) holds nothing.
  virtual std::shared_ptr<FileHolds> holds() const { return nullptr; }
};

std::shared_ptr<PlayStore> playStoreOver(std::shared_ptr<TaleStore> store);

class PlaySession : public QObject {
  Q_OBJECT
public:
  PlaySession(std::shared_ptr<PlayStore> store, QString taleId, std::optional<QString> startPageId,
              QObject *parent = nullptr);
  // Releases the tale file unless leaving already did.
  ~PlaySession() override;

  // The shown state.
  const std::optional<SavedTale> &tale() const { return _tale; }
  const std::optional<QString> &current() const { return _current; }
  const QStringList &history() const { return _history; }
  const QMap<QString, QByteArray> &media() const { return _media; }
  const std::optional<QString> &videoFile() const { return _videoFile; }
  bool pageReady() const { return _pageReady; }
  int pageGeneration() const { return _pageGeneration; }
  bool chrome() const { return _chrome; }
  bool loading() const { return _loading; }
  bool leaving() const { return _leaving; }
  bool mayClose() const { return _mayClose; }
  const std::optional<QString> &error() const { return _error; }

  std::optional<TaleScene> scene() const;
  std::optional<QString> backTarget() const;
  // The next step of a page that offers no buttons; none when there is none.
  std::optional<QString> nextTarget() const;
  // System bars hidden: a text page shown in Theater.
  bool wantsImmersive() const;

  // Opens the tale file, reads the tale, shows the start page and loads its media.
  QCoro::Task<> load();
  // Forward to a page (the next step); records the visit without waiting.
  void go(const QString &pageId);
  void next();
  void back();
  // Records the taken button, then shows its page. A button that leads to the page
  // itself shows that page again from its start.
  QCoro::Task<> choose(TaleChoice button);
  void toggleChrome();
  // Shows the "Leaving" state, waits for overlayShown (the screen's next frame), closes
  // the tale file once, then asks the screen to close, also when the close failed.
  QCoro::Task<> leave(std::function<QCoro::Task<>()> overlayShown = {});

Q_SIGNALS:
  void changed();
  void closeRequested();

private:
  void _show(const QString &pageId, bool pushCurrent, bool dropLast);
  QCoro::Task<> _loadPage();
  QCoro::Task<> _visit(QString pageId);
  void _fail(const QString &message);

  std::shared_ptr<PlayStore> _store;
  QString _taleId;
  std::optional<QString> _startPageId;

  std::optional<SavedTale> _tale;
  std::optional<QString> _current;
  QStringList _history;
  QMap<QString, QByteArray> _media;
  std::optional<QString> _videoFile;
  bool _pageReady = false;
  int _pageGeneration = 0;
  bool _chrome = true;
  bool _loading = true;
  bool _leaving = false;
  bool _mayClose = false;
  bool _closed = false; // closePlay was started
  std::optional<QString> _error;
};
