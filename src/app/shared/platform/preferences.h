#pragma once
// Key-value preferences store. The app uses one process-wide store; tests install an
// in-memory one.

#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>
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

  // The store in use; a QSettings store unless one was installed.
  static Preferences &instance();
  // Installs a store (tests); null goes back to the default store.
  static void install(std::shared_ptr<Preferences> store);
};

class SettingsPreferences : public Preferences {
public:
  SettingsPreferences();
  explicit SettingsPreferences(const QString &fileName);
  ~SettingsPreferences() override;
  std::optional<QString> getString(const QString &key) const override;
  std::optional<bool> getBool(const QString &key) const override;
  void setString(const QString &key, const QString &value) override;
  void setBool(const QString &key, bool value) override;
  void remove(const QString &key) override;

private:
  std::unique_ptr<QSettings> _settings;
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
