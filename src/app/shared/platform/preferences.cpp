#include "shared/platform/preferences.h"

#include "shared/platform/file_system.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {
std::mutex storeMutex;
std::shared_ptr<Preferences> &storeSlot() {
  static std::shared_ptr<Preferences> store;
  return store;
}

// A tale's reading progress: one key per tale, so together they grow with the library.
const char *const kProgressPrefix = "nvq_reader_progress_";

// Own-file keys name their files: plain words only (tale ids are such words).
bool plainFileWord(const QString &key) {
  static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_-]{1,200}$"));
  return word.match(key).hasMatch();
}

QString ownFileFolderOf(const QString &iniFile) {
  const QFileInfo info(iniFile);
  return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-values");
}
} // namespace

Preferences &Preferences::instance() {
  std::lock_guard lock(storeMutex);
  auto &slot = storeSlot();
  if (!slot)
    slot = std::make_shared<SettingsPreferences>();
  return *slot;
}

void Preferences::install(std::shared_ptr<Preferences> store) {
  std::lock_guard lock(storeMutex);
  storeSlot() = std::move(store);
}

// Writes own-file values on a thread of its own, the latest change of each key last. The
// INI keys of earlier versions are dropped from the INI file once their own file exists.
class SettingsPreferences::Writer {
public:
  Writer(QString iniFile, QString folder, bool held)
      : _iniFile(std::move(iniFile)), _folder(std::move(folder)), _held(held) {
    _thread = std::thread([this] { _run(); });
    // Nothing is lost when the program ends: quitting waits for the pending saves.
    if (QCoreApplication *app = QCoreApplication::instance())
      _quitHook = QObject::connect(app, &QCoreApplication::aboutToQuit, [this] { flush(); });
  }
  ~Writer() {
    QObject::disconnect(_quitHook);
    {
      std::lock_guard lock(_mutex);
      _stop = true;
      _held = false;
    }
    _wake.notify_all();
    _thread.join();
  }

  // None removes the key's file.
  void put(const QString &key, std::optional<QByteArray> content) {
    {
      std::lock_guard lock(_mutex);
      _pending.insert(key, std::move(content));
    }
    _wake.notify_all();
  }
  void dropFromIni(const QString &key) {
    {
      std::lock_guard lock(_mutex);
      _fromIni.insert(key);
    }
    _wake.notify_all();
  }
  void flush() {
    std::unique_lock lock(_mutex);
    _held = false;
    _wake.notify_all();
    _done.wait(lock, [this] { return _pending.isEmpty() && _fromIni.isEmpty() && !_busy; });
  }
  QString fileOf(const QString &key) const { return _folder + QLatin1Char('/') + key; }

private:
  void _run() {
    _sweepUnfinished();
    std::unique_lock lock(_mutex);
    for (;;) {
      _wake.wait(lock, [this] { return _stop || (!_held && (!_pending.isEmpty() || !_fromIni.isEmpty())); });
      if (_pending.isEmpty() && _fromIni.isEmpty()) {
        if (_stop)
          return;
        continue;
      }
      const QHash<QString, std::optional<QByteArray>> batch = std::exchange(_pending, {});
      const QSet<QString> fromIni = std::exchange(_fromIni, {});
      _busy = true;
      lock.unlock();
      _write(batch, fromIni);
      lock.lock();
      _busy = false;
      _done.notify_all();
    }
  }

  void _write(const QHash<QString, std::optional<QByteArray>> &batch, const QSet<QString> &fromIni) {
    if (!batch.isEmpty())
      QDir().mkpath(_folder);
    // One save is flushed on its own; many (the move out of the INI file, a burst of
    // saves) are flushed together once, which is far quicker than one flush each.
    const bool together = batch.size() > 1;
    FileSystem::PublishOptions options;
    options.durable = !together;
    QSet<QString> removed;
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
      try {
        if (it.value()) {
          FileSystem::writeReplacing(fileOf(it.key()), *it.value(), options);
        } else {
          QFile::remove(fileOf(it.key()));
          removed.insert(it.key());
        }
      } catch (const std::exception &e) {
        qWarning() << "saving a preference failed:" << e.what();
      }
    }
    if (together)
      _syncFolderFileSystem();
    if (fromIni.isEmpty())
      return;
    // A key whose file could not be written stays in the INI file, readable next time.
    QSettings ini(_iniFile, QSettings::IniFormat);
    for (const QString &key : fromIni)
      if (removed.contains(key) || QFileInfo::exists(fileOf(key)))
        ini.remove(key);
    ini.sync();
  }

  void _syncFolderFileSystem() {
    const int fd = ::open(QFile::encodeName(_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0)
      qWarning() << "flushing saved preferences failed:" << qt_error_string(errno);
    if (fd >= 0)
      ::close(fd);
  }

  // Saves cut short by a power cut leave their unique siblings behind.
  void _sweepUnfinished() {
    const QStringList left = QDir(_folder).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
    for (const QString &name : left)
      QFile::remove(_folder + QLatin1Char('/') + name);
  }

  const QString _iniFile;
  const QString _folder;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::condition_variable _done;
  QHash<QString, std::optional<QByteArray>> _pending;
  QSet<QString> _fromIni;
  bool _held;
  bool _busy = false;
  bool _stop = false;
  QMetaObject::Connection _quitHook;
  std::thread _thread;
};

SettingsPreferences::SettingsPreferences()
    : _settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Norvane Varev"), QStringLiteral("preferences"))) {
  _start(Options{{QString::fromLatin1(kProgressPrefix)}, false});
}

SettingsPreferences::SettingsPreferences(const QString &fileName, Options options)
    : _settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat)) {
  _start(std::move(options));
}

SettingsPreferences::~SettingsPreferences() = default;

QString SettingsPreferences::ownFileFolder() const {
  return ownFileFolderOf(_settings->fileName());
}

void SettingsPreferences::_start(Options options) {
  _prefixes = std::move(options.ownFilePrefixes);
  if (_prefixes.isEmpty())
    return;
  _writer = std::make_unique<Writer>(_settings->fileName(), ownFileFolder(), options.holdWrites);
  // Values that earlier versions kept in the INI file move to their own files. Until they
  // are written there they are read from here; a file already there is newer and wins.
  const QStringList keys = _settings->allKeys();
  for (const QString &key : keys) {
    if (!_ownFile(key))
      continue;
    const QVariant value = _settings->value(key);
    if (!QFileInfo::exists(_writer->fileOf(key)) && value.typeId() == QMetaType::QString) {
      _cache.insert(key, value.toString());
      _writer->put(key, value.toString().toUtf8());
    }
    _writer->dropFromIni(key);
  }
}

bool SettingsPreferences::_ownFile(const QString &key) const {
  if (!_writer || !plainFileWord(key))
    return false;
  return std::any_of(_prefixes.begin(), _prefixes.end(),
                     [&](const QString &prefix) { return key.startsWith(prefix); });
}

std::optional<QString> SettingsPreferences::getString(const QString &key) const {
  if (_ownFile(key)) {
    {
      std::lock_guard lock(_cacheMutex);
      if (auto it = _cache.constFind(key); it != _cache.cend())
        return it.value();
    }
    // Not read or written in this run, so no save of it is pending: the file is whole.
    std::optional<QString> value;
    QFile file(_writer->fileOf(key));
    if (file.open(QIODevice::ReadOnly)) {
      value = QString::fromUtf8(file.readAll());
    } else if (const QVariant v = _settings->value(key); v.isValid() && v.typeId() == QMetaType::QString) {
      value = v.toString();
    }
    std::lock_guard lock(_cacheMutex);
    return _cache.insert(key, value).value();
  }
  const QVariant v = _settings->value(key);
  if (!v.isValid() || v.typeId() != QMetaType::QString)
    return std::nullopt;
  return v.toString();
}

std::optional<bool> SettingsPreferences::getBool(const QString &key) const {
  // INI files keep everything as text.
  QString s;
  if (_ownFile(key)) {
    s = getString(key).value_or(QString());
  } else {
    const QVariant v = _settings->value(key);
    if (!v.isValid())
      return std::nullopt;
    s = v.toString();
  }
  if (s == QLatin1String("true"))
    return true;
  if (s == QLatin1String("false"))
    return false;
  return std::nullopt;
}

void SettingsPreferences::setString(const QString &key, const QString &value) {
  if (_ownFile(key)) {
    {
      std::lock_guard lock(_cacheMutex);
      _cache.insert(key, value);
    }
    _writer->put(key, value.toUtf8());
    return;
  }
  _settings->setValue(key, value);
  _settings->sync();
}

void SettingsPreferences::setBool(const QString &key, bool value) {
  const QString text = value ? QStringLiteral("true") : QStringLiteral("false");
  if (_ownFile(key)) {
    setString(key, text);
    return;
  }
  _settings->setValue(key, text);
  _settings->sync();
}

void SettingsPreferences::remove(const QString &key) {
  if (_ownFile(key)) {
    {
      std::lock_guard lock(_cacheMutex);
      _cache.insert(key, std::nullopt);
    }
    _writer->put(key, std::nullopt);
    if (_settings->contains(key))
      _writer->dropFromIni(key);
    return;
  }
  _settings->remove(key);
  _settings->sync();
}

void SettingsPreferences::flush() {
  if (_writer)
    _writer->flush();
}

std::optional<QString> MemoryPreferences::getString(const QString &key) const {
  const QVariant v = _values.value(key);
  if (v.typeId() != QMetaType::QString)
    return std::nullopt;
  return v.toString();
}

std::optional<bool> MemoryPreferences::getBool(const QString &key) const {
  const QVariant v = _values.value(key);
  if (v.typeId() != QMetaType::Bool)
    return std::nullopt;
  return v.toBool();
}

void MemoryPreferences::setString(const QString &key, const QString &value) {
  _values.insert(key, value);
}
void MemoryPreferences::setBool(const QString &key, bool value) {
  _values.insert(key, value);
}
void MemoryPreferences::remove(const QString &key) {
  _values.remove(key);
}
