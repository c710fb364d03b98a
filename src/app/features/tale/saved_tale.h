#pragma once
// What the tale library answers about one tale: the tale as listed, and a tale file ready
// to send or export. A feature that needs these types does not need the store.

#include "features/tale/tale.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// A tale as listed: the draft when there is one, else the tale file's description.
struct SavedTale {
  Tale tale;
  std::optional<QByteArray> cover; // cover thumbnail bytes
  QDateTime modified;              // last modification of the tale file
};

// A tale file ready to send or export.
struct PreparedTaleFile {
  QString file;
  // True when file is a copy made for this send alone (a name of its own); the caller
  // hands it back with TaleStore::discardPrepared when done.
  bool temporary = false;
};
