#pragma once
// The "Keep Drive Clean" setting and the list of sent Drive copies, kept in the
// preferences store as JSON texts.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

struct DriveKeepSettings {
  bool enabled = true;
  int days = 7; // 1, 3, 7 or 30

  bool operator==(const DriveKeepSettings &) const = default;
};

struct SentDriveCopy {
  QString fileId;
  qint64 sentAtMs = 0; // milliseconds since 1970-01-01 UTC
  qint64 days = 0;     // the keep period that applied when it was sent

  nlohmann::ordered_json toJson() const;
  // None unless value is an object whose "fileId" is a text and whose "sentAtMs" and
  // "days" are integers.
  static std::optional<SentDriveCopy> fromJson(const nlohmann::ordered_json &value);

  bool operator==(const SentDriveCopy &) const = default;
};

class DriveKeep {
public:
  static DriveKeepSettings load();
  static void save(const DriveKeepSettings &settings);
  // Remembers one upload, stamped now; an earlier entry for the same id is replaced.
  static void remember(const QString &fileId, int days);
  static void forget(const QStringList &fileIds);
  static void forgetAll();
  // The remembered uploads whose period has passed at now, in stored order.
  static QList<SentDriveCopy> dueCopies(const QDateTime &now);

private:
  friend struct TestAccess;
  static QList<SentDriveCopy> _copies();
  static void _write(const QList<SentDriveCopy> &copies);
};

// The text to share: the link alone, or the link and a line saying when it expires.
QString shareMessage(const QString &link, std::optional<int> days);
