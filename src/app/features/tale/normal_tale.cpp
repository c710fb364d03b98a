#include "features/tale/normal_tale.h"

NormalTale normalTale(const Tale &tale) {
  // The reading rules are the JSON reader's: the tale passes them as a file would.
  Tale normal = Tale::fromJson(normalizeTale(tale).toJson());
  for (const TaleScene &scene : normal.scenes) {
    const auto check = [](const std::optional<QString> &path, const char *message) {
      if (path && !isSafeAssetPath(*path))
        throw TaleFileException(QString::fromUtf8(message));
    };
    check(scene.video, "Page video must be a path.");
    check(scene.image, "Page image must be a path.");
    check(scene.audio, "Page audio must be a path.");
  }
  return NormalTale(std::move(normal));
}
