#include "features/home/home_screen_startup.h"
#include "shared/platform/serial_queue.h"

#include "engine/channel_names.h"
#include "engine/messenger.h"
#include "features/send/drive_clean_up.h"
#include "features/send/tale_drive_service.h"
#include "features/tale/tale.h"
#include "features/tale/tale_errors.h"
#include "shared/errors/state_error.h"
#include "shared/platform/detached_task.h"
#include "shared/platform/file_system.h"
#include "shared/platform/new_tale_id.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <QtConcurrent/QtConcurrentRun>

Q_LOGGING_CATEGORY(lcHome, "norvane.home", QtWarningMsg)

namespace {

const QString shareChannel = engine::channels::share;
const QString shareEventsChannel = engine::channels::shareEvents;
const QString openChannel = engine::channels::windowsOpen;
const QString initialFile = engine::channels::getInitialFile;
const QString initialText = engine::channels::getInitialText;
const QString filePrefix = QStringLiteral("nvq-file:");
const QString genericFailure = QString::fromUtf8(kCouldNotOpenTale);

// Recordings, camera captures and the host's transcoded videos live in the private folder
// only until they are added to a page, so what has these names there is the leftover of a
// run that was killed. Only an earlier run's file goes: one this run made may be in use.
const qint64 runStartedMs = QDateTime::currentMSecsSinceEpoch();
bool isCaptureName(const QString &name) {
  return name.startsWith(QLatin1String("recording-")) || name.startsWith(QLatin1String("capture-")) ||
         name.startsWith(QLatin1String("nvq-video-"));
}

// A hand-off file holds one path; anything longer is not ours to read.
constexpr qint64 handOffLimit = 64 * 1024;

} // namespace

HomeScreenStartup::HomeScreenStartup(HomeScreenView &view, engine::Messenger *messenger,
                                     HomeStartupServices services, QObject *parent)
    : QObject(parent), _view(view), _messenger(messenger), _services(std::move(services)),
      _imports(std::make_shared<SerialQueue>()) {}

HomeScreenStartup::~HomeScreenStartup() {
  if (_messenger && _shareEvents)
    _messenger->cancel(shareEventsChannel, *_shareEvents);
}

void HomeScreenStartup::start() {
  // Each runs on its own; a failure ends only that one, and is logged.
  startDetached(_loadVersion(), "version lookup");
  startDetached(_listenForSharedTale(), "listening for handed-over tales");
  startDetached(_cleanOldSends(), "Drive clean-up");
  startDetached(_sweepLeftovers(), "sweep");
  startDetached(_removeCaptureLeftovers(), "recording clean-up");
}

QCoro::Task<> HomeScreenStartup::_loadVersion() {
  const QString version = _services.programVersion ? _services.programVersion() : QString();
  _view.setVersionLabel(version);
  co_return;
}

QCoro::Task<> HomeScreenStartup::_listenForSharedTale() {
  QPointer<HomeScreenStartup> self(this);
  if (_messenger) {
    if (!_shareEvents) {
      _shareEvents = _messenger->listen(shareEventsChannel, [self](const QVariant &event) {
        if (!self || event.typeId() != QMetaType::QString)
          return;
        const QString text = event.toString();
        if (text.startsWith(filePrefix))
          startDetached(self->_importOpenedFile(text.mid(filePrefix.size())), "import of a shared tale");
        else
          self->_openSharedText(text);
      });
    }
    // Hosts that offer no share channel answer "not implemented": nothing to do.
    _messenger->invokeMethod(shareChannel, initialFile, {}, [self](const engine::MethodResult &result) {
      if (!self || !result.isSuccess() || result.value.typeId() != QMetaType::QString)
        return;
      const QString path = result.value.toString();
      if (!path.isEmpty())
        startDetached(self->_importOpenedFile(path), "import of the initial tale");
    });
    // Before the first read of the hand-off file, so that a tale handed over while it is
    // read is not missed.
    _installOpenHandler();
  }
  co_await _importWindowsOpenPath();
  if (!self || !_messenger)
    co_return;
  _messenger->invokeMethod(shareChannel, initialText, {}, [self](const engine::MethodResult &result) {
    if (self && result.isSuccess() && result.value.typeId() == QMetaType::QString)
      self->_openSharedText(result.value.toString());
  });
}

void HomeScreenStartup::_installOpenHandler() {
  QPointer<HomeScreenStartup> self(this);
  _messenger->setMethodHandler(
      openChannel, [self](const QString &method, const QVariant &, engine::Reply reply) {
        if (method != engine::channels::opened || !self) {
          reply(engine::MethodResult::success());
          return;
        }
        // Each call reads the hand-off file at once; the answer goes out as soon as the file
        // is consumed, so the host can hand over the next tale while this one imports.
        auto answered = std::make_shared<bool>(false);
        auto answer = [reply, answered] {
          if (!*answered) {
            *answered = true;
            reply(engine::MethodResult::success());
          }
        };
        auto importing = [](QPointer<HomeScreenStartup> self, std::function<void()> answer) -> QCoro::Task<> {
          if (self) {
            auto importing = self->_importWindowsOpenPath(answer);
            co_await std::move(importing);
          }
          answer();
        }(self, answer);
        startDetached(std::move(importing), "import of a handed-over tale");
      });
}

std::optional<QString> HomeScreenStartup::_takeHandOffPath() const {
  const QString handOff = _services.handOffFile ? _services.handOffFile() : QString();
  if (handOff.isEmpty())
    return std::nullopt;
  QFile file(handOff);
  if (!file.exists())
    return std::nullopt;
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QByteArray bytes = file.read(handOffLimit + 1);
  const bool readFailed = file.error() != QFileDevice::NoError;
  file.close();
  // An overlapping run that cannot delete the file leaves the tale to the one that did.
  if (!QFile::remove(handOff) || readFailed || bytes.size() > handOffLimit)
    return std::nullopt;
  const QString path = QString::fromUtf8(bytes).trimmed();
  if (path.isEmpty())
    return std::nullopt;
  return path;
}

QCoro::Task<std::optional<QString>> HomeScreenStartup::_privateCopy(QString path) const {
  QString folder;
  try {
    folder = _services.privateFolder ? _services.privateFolder() : QString();
  } catch (const std::exception &e) {
    qCWarning(lcHome) << "no private folder:" << e.what();
    co_return std::nullopt;
  }
  if (folder.isEmpty())
    co_return std::nullopt;
  // Named locals, not temporaries, across the wait (temporaries there trip the compiler).
  auto job = [path, folder]() -> std::optional<QString> {
    if (!QFileInfo(path).isFile())
      return std::nullopt;
    // Copied through the descriptor that made the file; nothing stays on failure. Not
    // forced to disk: the copy never outlives the import.
    try {
      return FileSystem::copyToUniqueFile(path, folder, QStringLiteral("handed-"), QStringLiteral(".nvq"));
    } catch (const std::exception &) {
      return std::nullopt;
    }
  };
  QFuture<std::optional<QString>> future = QtConcurrent::run(std::move(job));
  std::optional<QString> copy = co_await future;
  co_return copy;
}

QCoro::Task<> HomeScreenStartup::_importWindowsOpenPath(std::function<void()> consumed) {
  const std::optional<QString> path = _takeHandOffPath();
  if (consumed)
    consumed();
  if (!path)
    co_return;
  auto importing = _importHandedOver(*path, false);
  co_await importing;
}

QCoro::Task<> HomeScreenStartup::_importOpenedFile(QString path) {
  auto importing = _importHandedOver(path, true);
  co_await importing;
}

QCoro::Task<> HomeScreenStartup::_importHandedOver(QString original, bool sayWhenUnreadable) {
  QPointer<HomeScreenStartup> self(this);
  // The queue outlives the screen so a running import still hands on its turn.
  const std::shared_ptr<SerialQueue> imports = _imports;
  const HomeStartupServices services = _services;
  struct Outcome {
    std::optional<QString> copy;
    std::optional<QString> title;
    QString message;
    bool ran = false;
  };
  // One import at a time, in the order the tales were handed over: two at once could both
  // miss a title clash. The private copy is taken inside the turn so that a slow copy
  // cannot let a later tale overtake it.
  auto job = imports->run([self, services, original, sayWhenUnreadable]() -> QCoro::Task<Outcome> {
    Outcome outcome;
    if (!self)
      co_return outcome;
    // The file belongs to whoever handed it over: import a private copy of it.
    auto copying = self->_privateCopy(original);
    outcome.copy = co_await copying;
    if (!self)
      co_return outcome;
    if (!outcome.copy) {
      outcome.ran = sayWhenUnreadable;
      outcome.message = genericFailure;
      co_return outcome;
    }
    outcome.ran = true;
    self->_view.showOpeningProgress();
    try {
      QString newId = newTaleId();
      outcome.title = co_await services.importFile(*outcome.copy, newId);
      if (services.libraryChanged)
        services.libraryChanged();
    } catch (...) {
      outcome.message = failureMessage<TaleFileException>(std::current_exception(), genericFailure);
    }
    if (self)
      self->_view.closeOpeningProgress();
    co_return outcome;
  });
  const Outcome outcome = co_await job;
  // The copy is ours alone, imported or not.
  if (outcome.copy)
    QFile::remove(*outcome.copy);
  if (!self || !outcome.ran)
    co_return;
  if (outcome.title) {
    qCInfo(lcHome).noquote() << "Saved:" << *outcome.title;
    co_await _view.showSaved(*outcome.title);
  } else {
    qCInfo(lcHome).noquote() << "Not imported:" << outcome.message;
    co_await _view.showMessage(outcome.message);
  }
}

void HomeScreenStartup::_openSharedText(const QString &text) {
  if (_services.holdsTaleLink && _services.holdsTaleLink(text))
    _view.openReaderWithText(text);
}

QCoro::Task<> HomeScreenStartup::_cleanOldSends() {
  auto cleaning = cleanDueDriveCopies(TaleDriveService::sharedInstance());
  co_await std::move(cleaning);
}

QCoro::Task<> HomeScreenStartup::_removeCaptureLeftovers() {
  QString folder;
  try {
    folder = _services.privateFolder ? _services.privateFolder() : QString();
  } catch (const std::exception &e) {
    qCWarning(lcHome) << "no private folder:" << e.what();
    co_return;
  }
  if (folder.isEmpty())
    co_return;
  // Plain files only: links are neither followed nor removed, folders are left alone.
  const QFileInfoList entries = QDir(folder).entryInfoList(
      QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Unsorted);
  for (const QFileInfo &entry : entries) {
    if (!isCaptureName(entry.fileName()) || entry.isSymLink() || !entry.isFile() ||
        entry.lastModified().toMSecsSinceEpoch() >= runStartedMs)
      continue;
    if (!QFile::remove(entry.absoluteFilePath()))
      qCWarning(lcHome) << "could not delete a leftover capture:" << entry.fileName();
  }
}

QCoro::Task<> HomeScreenStartup::_sweepLeftovers() {
  if (!_services.sweepLeftovers)
    co_return;
  auto sweeping = _services.sweepLeftovers();
  co_await std::move(sweeping);
}
