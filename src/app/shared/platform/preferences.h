#pragma once
// Key-value preferences store. The app uses one process-wide store; tests install an
// in-memory one.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <mutex>
#include <optional>

class QSettings;

class Preferences {
public:
  virtual ~Preferences() = default;
  virtual std::optional<QString> getString(const QString &key) const = 0;
  virtual std::optional<bool> getBool(const QString &key) const = 0;
  virtual void setString(const QString &key, const QString &value) = 0;
  virtual void setBool(const QString &key, bool value) = 0;
  virtual void remove(const QString &key) = 0;
  // Returns once every change made so far is on disk (stores that write later).
  virtual void flush() {}

  // The store in use; a QSettings store unless one was installed.
  static Preferences &instance();
  // Installs a store (tests); null goes back to the default store.
  static void install(std::shared_ptr<Preferences> store);
};

// How a SettingsPreferences keeps its values.
struct SettingsPreferencesOptions {
  // Keys that start with one of these (and are plain file-name words) get a file each.
  QStringList ownFilePrefixes;
  // The writer waits for flush() before it writes anything (tests).
  bool holdWrites = false;
};

// Settings in one INI file, written at once. Values that grow with the library (a tale's
// reading progress: one key per tale) live instead in a file each, in a folder beside the
// INI file, and are written by a background writer: saving one never rewrites the others,
// and the caller never waits for the disk. Such a value reads back at once; on disk the
// last change of a key wins, and pending changes are written when the application quits
// or the store goes. Values of those keys left in the INI file by earlier versions are
// taken out of it as text before it is parsed and moved to their own files by the writer
// (a read of one meanwhile waits for the writer to have read them).
class SettingsPreferences : public Preferences {
public:
  using Options = SettingsPreferencesOptions;

  // The user's store, with the reading progress of each tale in a file of its own.
  SettingsPreferences();
  explicit SettingsPreferences(const QString &fileName, Options options = {});
  ~SettingsPreferences() override;
  std::optional<QString> getString(const QString &key) const override;
  std::optional<bool> getBool(const QString &key) const override;
  void setString(const QString &key, const QString &value) override;
  void setBool(const QString &key, bool value) override;
  void remove(const QString &key) override;
  void flush() override;

  // The folder that holds the values kept one to a file.
  QString ownFileFolder() const;

  class Writer;

private:
  void _start(Options options);
  bool _ownFile(const QString &key) const;

  std::unique_ptr<QSettings> _settings;
  QStringList _prefixes;
  // The latest value of every own-file key read or written so far (none: known absent).
  mutable std::mutex _cacheMutex;
  mutable QHash<QString, std::optional<QString>> _cache;
  std::unique_ptr<Writer> _writer;
};

class MemoryPreferences : public Preferences {
public:
  std::optional<QString> getString(const QString &key) const override;
  std::optional<bool> getBool(const QString &key) const override;
  void setString(const QString &key, const QString &value) override;
  void setBool(const QString &key, bool value) override;
  void remove(const QString &key) override;
  bool contains(const QString &key) const { return _values.contains(key); }

private:
  QHash<QString, QVariant> _values;
};
