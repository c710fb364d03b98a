#include "shared/media_kit/media_kit.h"

#include "shared/platform/kept_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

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
  const auto entry =
      reinterpret_cast<EntryFn>(keptLibraryFunction(modulePath, "norvane_media_kit", "media kit"));
  Kit *kit = entry ? entry() : nullptr;
  loaded.insert(modulePath, kit);
  return kit;
}

} // namespace mediakit
