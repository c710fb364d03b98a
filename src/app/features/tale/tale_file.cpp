#include "features/tale/tale_file.h"

#include "features/tale/zip/tale_worker.h"
#include "features/tale/zip/zip_entry_data.h"
#include "features/tale/zip/zip_file.h"
#include "features/tale/zip/zip_writer.h"
#include "shared/platform/clock.h"
#include "shared/platform/file_system.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace TaleZip;

namespace {
const char *const kNotATaleFile = "This is not a tale file.";
// Deeper JSON than this is no tale; the cap keeps a hostile file from costing much.
constexpr int kMaxJsonDepth = 64;

// The last entry whose stored name is exactly name.
const ZipEntry *findEntry(const QList<ZipEntry> &entries, const QString &name) {
  for (qsizetype i = entries.size() - 1; i >= 0; --i) {
    if (entries[i].name == name)
      return &entries[i];
  }
  return nullptr;
}

nlohmann::ordered_json parseTaleJson(const QByteArray &bytes) {
  QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  (void)QString(strict.decode(bytes));
  if (strict.hasError())
    throw ZipFormatError("tale.json is not UTF-8");
  const auto depthCap = [](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json &) {
    if (depth > kMaxJsonDepth)
      throw ZipFormatError("tale.json nests too deeply");
    return true;
  };
  nlohmann::ordered_json json = nlohmann::ordered_json::parse(bytes.cbegin(), bytes.cend(), depthCap);
  if (!json.is_object())
    throw TaleFileException(QStringLiteral("tale.json must be an object."));
  return json;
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
  QStringList references;
  for (const TaleScene &scene : normalized.scenes)
    references += sceneAssetPaths(scene);

  std::optional<ZipFile> old;
  QList<ZipEntry> oldEntries;
  if (oldPath) {
    old.emplace(*oldPath);
    try {
      oldEntries = readZipDirectory(*old);
    } catch (const ZipFormatError &) {
      throw TaleFileException(QString::fromUtf8(kNotATaleFile));
    }
  }

  // Published whole with one flush and one rename; a failed write leaves outPath as it was.
  FileSystem::AtomicFile out(outPath, FileSystem::PublishOptions{true, true});
  ZipWriter writer(out.fd(), out.path());
  const QDateTime now = Clock::instance().now();
  try {
    writer.addDeflated(QStringLiteral("tale.json"), QByteArray::fromStdString(normalized.toJson().dump(2)),
                       now);
    for (const QString &path : references) {
      if (const auto disk = diskFiles.constFind(path); disk != diskFiles.cend()) {
        writer.addStoredFile(path, *disk, now);
      } else if (const ZipEntry *entry = old ? findEntry(oldEntries, path) : nullptr) {
        writer.addCopy(path, *old, *entry, zipDataOffset(*old, *entry));
      } else {
        throw TaleFileException(QStringLiteral("Missing file for ") + path + QStringLiteral("."));
      }
    }
    writer.finish();
  } catch (const ZipFormatError &) {
    throw TaleFileException(QString::fromUtf8(kNotATaleFile));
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

TaleZipIndex readTaleIndex(const QString &path) {
  ZipFile file(path);
  try {
    const QList<ZipEntry> entries = readZipDirectory(file);
    TaleZipIndex index;
    const ZipEntry *description = nullptr;
    for (const ZipEntry &entry : entries) {
      if (entry.isFolder())
        continue;
      const QString name = QString(entry.name).replace(u'\\', u'/');
      index.names.insert(name);
      index.sizes.insert(name, qint64(entry.size));
      if (name == QLatin1String("tale.json"))
        description = &entry;
    }
    if (!description || description->size == 0)
      throw TaleFileException(QStringLiteral("The tale file has no tale.json."));
    if (description->size > quint64(kMaxTaleJsonBytes))
      throw ZipFormatError("tale.json too large");
    const QByteArray bytes = readEntryBytes(file, *description, zipDataOffset(file, *description));
    index.tale = Tale::fromJson(parseTaleJson(bytes));
    return index;
  } catch (const TaleFileException &) {
    throw;
  } catch (...) {
    throw TaleFileException(QString::fromUtf8(kNotATaleFile));
  }
}

std::optional<QByteArray> readTaleAsset(const QString &path, const QString &name,
                                        std::optional<qint64> maxBytes) {
  ZipFile file(path);
  try {
    const QList<ZipEntry> entries = readZipDirectory(file);
    const ZipEntry *entry = findEntry(entries, name);
    if (!entry || (maxBytes && (*maxBytes < 0 || quint64(*maxBytes) < entry->size)))
      return std::nullopt;
    return readEntryBytes(file, *entry, zipDataOffset(file, *entry));
  } catch (...) {
    throw TaleFileException(QString::fromUtf8(kNotATaleFile));
  }
}

void extractTaleAsset(const QString &path, const QString &name, const QString &outPath) {
  ZipFile file(path);
  const ZipEntry *entry = nullptr;
  QList<ZipEntry> entries;
  quint64 dataOffset = 0;
  try {
    entries = readZipDirectory(file);
    entry = findEntry(entries, name);
    if (entry)
      dataOffset = zipDataOffset(file, *entry);
  } catch (...) {
    throw TaleFileException(QString::fromUtf8(kNotATaleFile));
  }
  if (!entry)
    throw TaleFileException(QStringLiteral("Missing file for ") + name + QStringLiteral("."));
  try {
    extractEntryToFile(file, *entry, dataOffset, outPath);
  } catch (const ZipFormatError &) {
    throw TaleFileException(QString::fromUtf8(kNotATaleFile));
  }
}

QCoro::Task<void> extractTaleAssetOffThread(QString path, QString name, QString outPath) {
  auto job = [path, name, outPath]() { extractTaleAsset(path, name, outPath); };
  QCoro::Task<void> task = runTaleWorker(std::move(job));
  co_await task;
}
