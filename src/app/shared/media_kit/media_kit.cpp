#include "shared/media_kit/media_kit.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibrary>

namespace mediakit {

namespace {
using EntryFn = Kit *(*)();
} // namespace

QString defaultModulePath() {
  return QDir(QCoreApplication::applicationDirPath())
      .filePath(QStringLiteral("data/libnorvane_media_kit.so"));
}

Kit *load(const QString &modulePath) {
  // One attempt per path: a module that failed once is not looked for on every player.
  static QHash<QString, Kit *> loaded;
  const auto known = loaded.constFind(modulePath);
  if (known != loaded.cend())
    return *known;
  // The module stays loaded for the life of the program: its players may outlive any owner.
  QLibrary module(modulePath);
  module.setLoadHints(QLibrary::PreventUnloadHint);
  const auto entry = reinterpret_cast<EntryFn>(module.resolve("norvane_media_kit"));
  Kit *kit = entry ? entry() : nullptr;
  if (!kit)
    qWarning("media kit not loaded: %s", qPrintable(module.errorString()));
  loaded.insert(modulePath, kit);
  return kit;
}

} // namespace mediakit
