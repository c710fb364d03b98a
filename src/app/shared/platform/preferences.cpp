#include "shared/platform/preferences.h"

#include "shared/platform/file_system.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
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

bool isOwnFileKey(const QStringList &prefixes, const QString &key) {
  return plainFileWord(key) && std::any_of(prefixes.begin(), prefixes.end(),
                                           [&](const QString &prefix) { return key.startsWith(prefix); });
}

// Copies of the INI file whose own-file values are still to move: "<name>-moving-<ms>.ini"
// beside it, the newest first.
QStringList movingCopiesOf(const QString &iniFile) {
  const QFileInfo info(iniFile);
  QDir dir(info.absolutePath());
  const QString head = info.completeBaseName() + QStringLiteral("-moving-");
  QStringList names = dir.entryList({head + QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden);
  const auto stamp = [&](const QString &name) { return name.mid(head.size()).chopped(4).toLongLong(); };
  std::sort(names.begin(), names.end(),
            [&](const QString &a, const QString &b) { return stamp(a) > stamp(b); });
  QStringList paths;
  for (const QString &name : names)
    paths.append(dir.filePath(name));
  return paths;
}

// The own-file values that earlier versions kept in the INI file leave it before anyone
// parses it: read as text, they go with the whole file to a moving copy (linked, or copied
// and flushed), and the INI file is replaced by the same text without their lines. The
// writer moves them from the copy. Killed at any step, the next start finds every value
// in the INI file or in a moving copy. Parsing a large INI file takes far longer than this
// (it held up the first window for most of a second).
void splitOwnKeysOut(const QString &iniFile, const QStringList &prefixes) {
  QFile in(iniFile);
  if (!in.open(QIODevice::ReadOnly))
    return;
  const QByteArray text = in.readAll();
  in.close();
  // Cheap first look: nothing to do for a file that holds no such key.
  if (std::none_of(prefixes.begin(), prefixes.end(),
                   [&](const QString &prefix) { return text.contains(prefix.toUtf8()); }))
    return;
  QByteArray kept;
  kept.reserve(text.size());
  bool general = true;
  bool dropping = false; // inside a dropped value continued over lines
  qsizetype dropped = 0;
  for (qsizetype at = 0; at < text.size();) {
    qsizetype end = text.indexOf('\n', at);
    end = end < 0 ? text.size() : end + 1;
    const QByteArrayView line(text.constData() + at, end - at);
    QByteArrayView content = line;
    while (!content.isEmpty() && (content.back() == '\n' || content.back() == '\r'))
      content.chop(1);
    // A value ends with its line unless an odd run of backslashes ends the line.
    qsizetype slashes = 0;
    while (slashes < content.size() && content[content.size() - 1 - slashes] == '\\')
      ++slashes;
    const bool continues = slashes % 2 == 1;
    bool drop = dropping;
    if (!dropping) {
      const QByteArrayView trimmed = content.trimmed();
      if (trimmed.startsWith('[')) {
        const qsizetype close = trimmed.indexOf(']');
        const QByteArrayView section = trimmed.sliced(1, close < 0 ? trimmed.size() - 1 : close - 1);
        general = section == QByteArrayView("General");
      } else if (general) {
        const qsizetype equals = trimmed.indexOf('=');
        if (equals > 0)
          drop = isOwnFileKey(prefixes, QString::fromUtf8(trimmed.first(equals).trimmed()));
      }
    }
    dropping = drop && continues;
    if (drop)
      ++dropped;
    else
      kept.append(line);
    at = end;
  }
  if (dropped == 0)
    return;
  const QFileInfo info(iniFile);
  const QString moving = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                         QStringLiteral("-moving-") + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                         QStringLiteral(".ini");
  try {
    if (::link(QFile::encodeName(iniFile).constData(), QFile::encodeName(moving).constData()) != 0)
      FileSystem::copyFile(iniFile, moving);
    FileSystem::syncFolder(info.absolutePath());
    FileSystem::writeReplacing(iniFile, kept);
  } catch (const std::exception &e) {
    // Left as it was: the values are read from the INI file and moved as they are read.
    qWarning() << "moving saved preferences out of the settings file failed:" << e.what();
  }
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
  Writer(QString iniFile, QString folder, QStringList prefixes, bool held)
      : _iniFile(std::move(iniFile)), _folder(std::move(folder)), _prefixes(std::move(prefixes)), _held(held),
        _moving(movingCopiesOf(_iniFile)), _movingRead(_moving.isEmpty()) {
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

  // A value still in a moving copy (waits until the copies are read); none when the copies
  // do not hold it or it has been written to its own file since.
  std::optional<QString> fromMovingCopy(const QString &key) {
    std::unique_lock lock(_mutex);
    _done.wait(lock, [this] { return _movingRead; });
    if (auto it = _fromMoving.constFind(key); it != _fromMoving.cend())
      return it.value();
    return std::nullopt;
  }

private:
  void _run() {
    _sweepUnfinished();
    _readMovingCopies();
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

  // The values of the moving copies (newest first) that have no file of their own yet are
  // queued like saves; a save made meanwhile is newer and wins.
  void _readMovingCopies() {
    if (_moving.isEmpty())
      return;
    QHash<QString, QString> values;
    for (const QString &copy : std::as_const(_moving)) {
      QSettings ini(copy, QSettings::IniFormat);
      for (const QString &key : ini.allKeys()) {
        if (values.contains(key) || !isOwnFileKey(_prefixes, key) || QFileInfo::exists(fileOf(key)))
          continue;
        const QVariant value = ini.value(key);
        if (value.typeId() == QMetaType::QString)
          values.insert(key, value.toString());
      }
    }
    {
      std::lock_guard lock(_mutex);
      for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (!_pending.contains(it.key()))
          _pending.insert(it.key(), it.value().toUtf8());
      _fromMoving = std::move(values);
      _movingRead = true;
      _movingToRemove = _moving;
    }
    _done.notify_all();
    _wake.notify_all();
  }

  // A moving copy goes once every value it held is written; after a failure the next
  // start moves them again.
  void _write(const QHash<QString, std::optional<QByteArray>> &batch, const QSet<QString> &fromIni) {
    QStringList movedCopies;
    {
      std::lock_guard lock(_mutex);
      movedCopies = std::exchange(_movingToRemove, {});
    }
    if (!batch.isEmpty())
      QDir().mkpath(_folder);
    // One save is flushed on its own; many (the move out of the INI file, a burst of
    // saves) are flushed together once, which is far quicker than one flush each.
    const bool together = batch.size() > 1;
    FileSystem::PublishOptions options;
    options.durable = !together;
    QSet<QString> removed;
    bool failed = false;
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
      try {
        if (it.value()) {
          FileSystem::writeReplacing(fileOf(it.key()), *it.value(), options);
        } else {
          QFile::remove(fileOf(it.key()));
          removed.insert(it.key());
        }
      } catch (const std::exception &e) {
        failed = true;
        qWarning() << "saving a preference failed:" << e.what();
      }
    }
    if (together)
      _syncFolderFileSystem();
    if (!movedCopies.isEmpty() && !failed) {
      // Their values are on disk in files of their own (or newer saves replaced them).
      {
        std::lock_guard lock(_mutex);
        for (auto it = batch.cbegin(); it != batch.cend(); ++it)
          _fromMoving.remove(it.key());
        _fromMoving.squeeze();
      }
      for (const QString &copy : std::as_const(movedCopies))
        QFile::remove(copy);
    }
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
  const QStringList _prefixes;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::condition_variable _done;
  QHash<QString, std::optional<QByteArray>> _pending;
  QSet<QString> _fromIni;
  bool _held;
  QStringList _moving;
  bool _movingRead;
  QHash<QString, QString> _fromMoving;
  QStringList _movingToRemove;
  bool _busy = false;
  bool _stop = false;
  QMetaObject::Connection _quitHook;
  std::thread _thread;
};

SettingsPreferences::SettingsPreferences()
    : SettingsPreferences(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                              QStringLiteral("/Norvane Varev/preferences.ini"),
                          Options{{QString::fromLatin1(kProgressPrefix)}, false}) {}

SettingsPreferences::SettingsPreferences(const QString &fileName, Options options) {
  if (!options.ownFilePrefixes.isEmpty())
    splitOwnKeysOut(fileName, options.ownFilePrefixes);
  _settings = std::make_unique<QSettings>(fileName, QSettings::IniFormat);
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
  _writer = std::make_unique<Writer>(_settings->fileName(), ownFileFolder(), _prefixes, options.holdWrites);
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
  return _writer && isOwnFileKey(_prefixes, key);
}

std::optional<QString> SettingsPreferences::getString(const QString &key) const {
  if (_ownFile(key)) {
    {
      std::lock_guard lock(_cacheMutex);
      if (auto it = _cache.constFind(key); it != _cache.cend())
        return it.value();
    }
    // Not read or written in this run, so no save of it is pending: the file is whole.
    const auto fromOwnFile = [&]() -> std::optional<QString> {
      QFile file(_writer->fileOf(key));
      if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
      return QString::fromUtf8(file.readAll());
    };
    std::optional<QString> value = fromOwnFile();
    if (!value) {
      // Still on its way out of an earlier version's INI file; once written it is dropped
      // from there, so the file is asked once more.
      value = _writer->fromMovingCopy(key);
      if (!value)
        value = fromOwnFile();
    }
    if (!value) {
      if (const QVariant v = _settings->value(key); v.isValid() && v.typeId() == QMetaType::QString)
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
