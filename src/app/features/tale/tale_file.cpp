#include "features/tale/tale_file.h"

#include "features/tale/zip/tale_file_errors.h"
#include "features/tale/zip/tale_worker.h"
#include "features/tale/zip/zip_entry_data.h"
#include "features/tale/zip/zip_file.h"
#include "features/tale/zip/zip_writer.h"
#include "shared/platform/clock.h"
#include "shared/platform/file_system.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace TaleZip;

namespace {
// The last entry whose stored name is exactly name.
const ZipEntry *findEntry(const QList<ZipEntry> &entries, const QString &name) {
  for (qsizetype i = entries.size() - 1; i >= 0; --i) {
    if (entries[i].name == name)
      return &entries[i];
  }
  return nullptr;
}

// Every path the writer names must be safe; the messages are the reading rules' own.
void checkAssetPaths(const Tale &tale) {
  for (const TaleScene &scene : tale.scenes) {
    const auto check = [](const std::optional<QString> &path, const char *message) {
      if (path && !isSafeAssetPath(*path))
        throw TaleFileException(QString::fromUtf8(message));
    };
    check(scene.video, "Page video must be a path.");
    check(scene.image, "Page image must be a path.");
    check(scene.audio, "Page audio must be a path.");
  }
}

} // namespace

void rewriteTaleFile(const QString &outPath, const QHash<QString, QString> &diskFiles,
                     const std::optional<QString> &oldPath, const Tale &tale) {
  const Tale normalized = normalizeTale(tale);
  checkAssetPaths(normalized);
  // Before any file is made: a description past the cap is refused here, not written.
  const QByteArray description = writeTaleDescription(normalized);
  QStringList references;
  for (const TaleScene &scene : normalized.scenes)
    references += sceneAssetPaths(scene);

  std::optional<ZipFile> old;
  QList<ZipEntry> oldEntries;
  // Each name's last entry, as the readers take it; one lookup per reference keeps the
  // rewrite linear in entries plus references.
  QHash<QString, const ZipEntry *> oldByName;
  if (oldPath) {
    old.emplace(*oldPath);
    oldEntries = withTaleFormatErrors([&] { return readZipDirectory(*old); });
    oldByName.reserve(oldEntries.size());
    for (const ZipEntry &entry : oldEntries)
      oldByName.insert(entry.name, &entry);
  }

  // Published whole with one flush and one rename; a failed write leaves outPath as it was.
  FileSystem::AtomicFile out(outPath, FileSystem::PublishOptions{true, true});
  ZipWriter writer(out.fd(), out.path());
  const QDateTime now = Clock::instance().now();
  try {
    writer.addDeflated(kTaleJsonName, description, now);
    for (const QString &path : references) {
      if (const auto disk = diskFiles.constFind(path); disk != diskFiles.cend()) {
        writer.addStoredFile(path, *disk, now);
      } else if (const ZipEntry *entry = oldByName.value(path)) {
        writer.addCopy(path, *old, *entry, zipDataOffset(*old, *entry));
      } else {
        throw TaleFileException(QStringLiteral("Missing file for ") + path + QStringLiteral("."));
      }
    }
    writer.finish();
  } catch (const ZipFormatError &) {
    throwNotATaleFile();
  }
  out.commit();
}

QCoro::Task<void> rewriteTaleOffThread(QString outPath, QHash<QString, QString> diskFiles,
                                       std::optional<QString> oldPath, nlohmann::ordered_json taleJson) {
  // The tale passes the reading rules once more on the worker.
  auto job = [outPath, diskFiles, oldPath, taleJson = std::move(taleJson)]() {
    rewriteTaleFile(outPath, diskFiles, oldPath, Tale::fromJson(taleJson));
  };
  QCoro::Task<void> task = runTaleWorker(std::move(job)); // a named task: see tale_worker.h
  co_await task;
}

QByteArray writeTaleDescription(const Tale &normalized) {
  const std::string text = normalized.toJson().dump(2);
  if (text.size() > size_t(kMaxTaleJsonBytes))
    throwNotATaleFile();
  return QByteArray(text.data(), qsizetype(text.size()));
}

TaleZipIndex readTaleIndex(const QString &path, StoredSizeCheck check) {
  ZipFile file(path);
  TaleZipIndex index;
  QByteArray bytes;
  withTaleFormatErrors([&] {
    const QList<ZipEntry> entries = readZipDirectory(file);
    const ZipEntry *description = nullptr;
    for (const ZipEntry &entry : entries) {
      if (entry.isFolder())
        continue;
      const QString name = QString(entry.name).replace(u'\\', u'/');
      index.names.insert(name);
      index.sizes.insert(name, qint64(entry.size));
      if (name == kTaleJsonName)
        description = &entry;
    }
    if (!description || description->size == 0)
      throw TaleFileException(QStringLiteral("The tale file has no tale.json."));
    if (description->size > quint64(kMaxTaleJsonBytes))
      throw ZipFormatError("tale.json too large");
    bytes = readEntryBytes(file, *description, zipDataOffset(file, *description));
  });
  file.close();
  index.tale = readTaleDescription(bytes, check);
  return index;
}

QCoro::Task<TaleZipIndex> readTaleIndexOffThread(QString path) {
  auto job = [path]() { return readTaleIndex(path); };
  QCoro::Task<TaleZipIndex> task = runTaleWorker(std::move(job)); // a named task: see tale_worker.h
  co_return co_await task;
}

std::optional<QByteArray> readTaleAsset(const QString &path, const QString &name,
                                        std::optional<qint64> maxBytes) {
  ZipFile file(path);
  return withTaleFormatErrors([&]() -> std::optional<QByteArray> {
    const QList<ZipEntry> entries = readZipDirectory(file);
    const ZipEntry *entry = findEntry(entries, name);
    if (!entry || (maxBytes && (*maxBytes < 0 || quint64(*maxBytes) < entry->size)))
      return std::nullopt;
    return readEntryBytes(file, *entry, zipDataOffset(file, *entry));
  });
}

void extractTaleAsset(const QString &path, const QString &name, const QString &outPath) {
  ZipFile file(path);
  const QList<ZipEntry> entries = withTaleFormatErrors([&] { return readZipDirectory(file); });
  const ZipEntry *entry = findEntry(entries, name);
  if (!entry)
    throw TaleFileException(QStringLiteral("Missing file for ") + name + QStringLiteral("."));
  withTaleFormatErrors([&] { extractEntryToFile(file, *entry, zipDataOffset(file, *entry), outPath); });
}

QCoro::Task<void> extractTaleAssetOffThread(QString path, QString name, QString outPath) {
  auto job = [path, name, outPath]() { extractTaleAsset(path, name, outPath); };
  QCoro::Task<void> task = runTaleWorker(std::move(job));
  co_await task;
}
