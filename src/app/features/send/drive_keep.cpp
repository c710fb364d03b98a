/*
 * Stores the keep-clean setting and the list of uploaded Drive copies as JSON text in the
 * preferences store, under two keys. Every reader parses defensively and falls back to defaults or
 * an empty list. remember and forget read the whole list, edit it and write all of it back;
 * forgetAll writes an empty list. dueCopies adds each copy's period to its send time and compares
 * the result with the given time.
 */
#include "features/send/drive_keep.h"

#include "shared/platform/clock.h"
#include "shared/platform/preferences.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace {

const QString settingsKey = QStringLiteral("drive_keep_settings");
const QString copiesKey = QStringLiteral("drive_keep_copies");
// One day in milliseconds: 24 × 60 × 60 × 1000.
constexpr qint64 dayMs = 86'400'000;

// Stored values that do not parse read as absent: a broken preference must never
// block the start-up clean-up or the send action.
std::optional<nlohmann::ordered_json> readJson(const QString &key) {
  const std::optional<QString> text = Preferences::instance().getString(key);
  if (!text)
    return std::nullopt;
  try {
    return nlohmann::ordered_json::parse(text->toStdString());
  } catch (const nlohmann::json::exception &) {
    return std::nullopt;
  }
}

// Only JSON integers that fit qint64 are accepted; a float, a string, or an unsigned value above
// the qint64 maximum gives none.
std::optional<qint64> integerValue(const nlohmann::ordered_json &value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // Example: 2^63 parses as unsigned, is above the maximum, and is rejected rather than wrapping
    // to a negative number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
      return std::nullopt;
    return static_cast<qint64>(u);
  }
  if (value.is_number_integer())
    return value.get<std::int64_t>();
  return std::nullopt;
}

} // namespace

nlohmann::ordered_json SentDriveCopy::toJson() const {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["fileId"] = fileId.toStdString();
  o["sentAtMs"] = sentAtMs;
  o["days"] = days;
  return o;
}

std::optional<SentDriveCopy> SentDriveCopy::fromJson(const nlohmann::ordered_json &value) {
  if (!value.is_object())
    return std::nullopt;
  const auto id = value.find("fileId");
  const auto sent = value.find("sentAtMs");
  const auto days = value.find("days");
  if (id == value.end() || sent == value.end() || days == value.end() || !id->is_string())
    return std::nullopt;
  const std::optional<qint64> sentAt = integerValue(*sent);
  const std::optional<qint64> period = integerValue(*days);
  if (!sentAt || !period)
    return std::nullopt;
  return SentDriveCopy{QString::fromStdString(id->get<std::string>()), *sentAt, *period};
}

DriveKeepSettings DriveKeep::load() {
  const DriveKeepSettings fallback;
  const std::optional<nlohmann::ordered_json> value = readJson(settingsKey);
  // Settings that are missing, unparsable or not an object give the defaults: on, 7 days.
  if (!value || !value->is_object())
    return fallback;
  DriveKeepSettings settings;
  const auto enabled = value->find("enabled");
  // Once an object is stored, a missing or non-boolean "enabled" reads as off. This differs from
  // the default of on used when nothing is stored.
  settings.enabled = enabled != value->end() && enabled->is_boolean() && enabled->get<bool>();
  settings.days = 7;
  const auto days = value->find("days");
  if (days != value->end()) {
    const std::optional<qint64> d = integerValue(*days);
    // Only the four offered periods are taken; for example, 14, or "7" written as text, leaves 7.
    if (d && (*d == 1 || *d == 3 || *d == 7 || *d == 30))
      settings.days = static_cast<int>(*d);
  }
  return settings;
}

void DriveKeep::save(const DriveKeepSettings &settings) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["enabled"] = settings.enabled;
  o["days"] = settings.days;
  Preferences::instance().setString(settingsKey, QString::fromStdString(o.dump()));
}

QList<SentDriveCopy> DriveKeep::_copies() {
  QList<SentDriveCopy> copies;
  const std::optional<nlohmann::ordered_json> value = readJson(copiesKey);
  if (!value || !value->is_array())
    return copies;
  for (const auto &element : *value) {
    // Entries are checked one at a time, so a broken element is dropped without losing the rest.
    if (auto copy = SentDriveCopy::fromJson(element))
      copies.append(std::move(*copy));
  }
  return copies;
}

void DriveKeep::_write(const QList<SentDriveCopy> &copies) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SentDriveCopy &copy : copies)
    list.push_back(copy.toJson());
  Preferences::instance().setString(copiesKey, QString::fromStdString(list.dump()));
}

void DriveKeep::remember(const QString &fileId, int days) {
  QList<SentDriveCopy> copies = _copies();
  // Removing the earlier entry keeps one entry per id. The id moves to the end of the list with a
  // fresh send time.
  copies.removeIf([&](const SentDriveCopy &c) { return c.fileId == fileId; });
  copies.append({fileId, Clock::instance().now().toMSecsSinceEpoch(), days});
  _write(copies);
}

void DriveKeep::forget(const QStringList &fileIds) {
  QList<SentDriveCopy> copies = _copies();
  // Ids not in the list are ignored, and the list is rewritten even when nothing matched.
  copies.removeIf([&](const SentDriveCopy &c) { return fileIds.contains(c.fileId); });
  _write(copies);
}

void DriveKeep::forgetAll() {
  _write({});
}

QList<SentDriveCopy> DriveKeep::dueCopies(const QDateTime &now) {
  const qint64 nowMs = now.toMSecsSinceEpoch();
  QList<SentDriveCopy> due;
  for (const SentDriveCopy &copy : _copies()) {
    // Wide arithmetic: stored values come from outside and may be extreme.
    const __int128 end = static_cast<__int128>(copy.sentAtMs) + static_cast<__int128>(copy.days) * dayMs;
    // A copy becomes due exactly at its end. For example, a copy sent at 0 with 1 day is due from
    // 86400000 on, and a zero or negative period makes it due at once.
    if (static_cast<__int128>(nowMs) >= end)
      due.append(copy);
  }
  return due;
}

QString shareMessage(const QString &link, std::optional<int> days) {
  if (!days)
    return link;
  // "day" is singular only for exactly 1; 3 gives "3 days".
  const QString period = *days == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(*days);
  return link + QStringLiteral("\nThis share will expire in ") + period + QStringLiteral(".");
}
