#include "shared/platform/preferences.h"

#include <QSettings>
#include <mutex>

namespace {
std::mutex storeMutex;
std::shared_ptr<Preferences> &storeSlot() {
  static std::shared_ptr<Preferences> store;
  return store;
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

SettingsPreferences::SettingsPreferences()
    : _settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Norvane Varev"), QStringLiteral("preferences"))) {
}

SettingsPreferences::SettingsPreferences(const QString &fileName)
    : _settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat)) {}

SettingsPreferences::~SettingsPreferences() = default;

std::optional<QString> SettingsPreferences::getString(const QString &key) const {
  const QVariant v = _settings->value(key);
  if (!v.isValid() || v.typeId() != QMetaType::QString)
    return std::nullopt;
  return v.toString();
}

std::optional<bool> SettingsPreferences::getBool(const QString &key) const {
  const QVariant v = _settings->value(key);
  if (!v.isValid())
    return std::nullopt;
  // INI files keep everything as text.
  const QString s = v.toString();
  if (s == QLatin1String("true"))
    return true;
  if (s == QLatin1String("false"))
    return false;
  return std::nullopt;
}

void SettingsPreferences::setString(const QString &key, const QString &value) {
  _settings->setValue(key, value);
  _settings->sync();
}

void SettingsPreferences::setBool(const QString &key, bool value) {
  _settings->setValue(key, value ? QStringLiteral("true") : QStringLiteral("false"));
  _settings->sync();
}

void SettingsPreferences::remove(const QString &key) {
  _settings->remove(key);
  _settings->sync();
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
