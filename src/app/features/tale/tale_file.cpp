/*
 * Builds and reads tale archives. Each writer first fills an ArchivePlan: the description bytes,
 * every page's asset references in page order, and the old archive's directory keyed by name. It
 * then streams that plan through a ZipWriter, either into an AtomicFile that is committed only at
 * the end or into a file the caller already made. The readers open the archive with ZipFile, read
 * its central directory, and pick entries by exact name. ZIP format errors surface as tale-file
 * errors through withTaleFormatErrors or throwNotATaleFile. Each slow call has an off-thread twin
 * that runs it through runTaleWorker and awaits the task.
 */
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
  // The walk starts from the end, so when a name repeats the later entry is returned. This is the
  // same entry that oldByName keeps in planArchive.
  for (qsizetype i = entries.size() - 1; i >= 0; --i) {
    if (entries[i].name == name)
      return &entries[i];
  }
  return nullptr;
}

} // namespace

namespace {

// What a tale file is written from, gathered before any file is made: a description past
// the cap or an old file that does not open is refused first.
struct ArchivePlan {
  QByteArray description;
  QStringList references;
  // Set only when an old path was given. oldByName points into oldEntries, so those entries must
  // stay where they are once planning is done.
  std::optional<ZipFile> old;
  QList<ZipEntry> oldEntries;
  // Each name's last entry, as the readers take it; one lookup per reference keeps the
  // rewrite linear in entries plus references.
  QHash<QString, const ZipEntry *> oldByName;
};

void planArchive(ArchivePlan &plan, const std::optional<QString> &oldPath, const NormalTale &tale) {
  // The description is produced, and checked against the cap, before the old file is opened. An
  // oversized tale therefore throws before any archive is read or any file is made.
  plan.description = writeTaleDescription(tale.tale());
  for (const TaleScene &scene : tale->scenes)
    plan.references += sceneAssetPaths(scene);
  if (oldPath) {
    plan.old.emplace(*oldPath);
    plan.oldEntries = withTaleFormatErrors([&] { return readZipDirectory(*plan.old); });
    plan.oldByName.reserve(plan.oldEntries.size());
    // insert replaces an earlier value with the same key, so each name ends up mapped to its last
    // entry in the directory.
    for (const ZipEntry &entry : plan.oldEntries)
      plan.oldByName.insert(entry.name, &entry);
  }
}

// Writes the archive to fd (path names it in errors).
void writeArchive(int fd, const QString &path, const ArchivePlan &plan,
                  const QHash<QString, QString> &diskFiles) {
  ZipWriter writer(fd, path);
  // One timestamp is read for the whole archive and stamped on every entry written below.
  const QDateTime now = Clock::instance().now();
  try {
    writer.addDeflated(kTaleJsonName, plan.description, now);
    for (const QString &reference : plan.references) {
      // A file on disk takes precedence over the old archive's entry of the same name. A replaced
      // picture is therefore packed from disk, not from the saved copy.
      if (const auto disk = diskFiles.constFind(reference); disk != diskFiles.cend()) {
        writer.addStoredFile(reference, *disk, now);
      } else if (const ZipEntry *entry = plan.oldByName.value(reference)) {
        // The old entry is carried over from the open old archive; its local header is read here
        // for the copy.
        writer.addCopy(reference, *plan.old, *entry, readZipLocalHeader(*plan.old, *entry));
      } else {
        throw TaleFileException(QStringLiteral("Missing file for ") + reference + QStringLiteral("."));
      }
    }
    writer.finish();
  } catch (const ZipFormatError &) {
    // Only ZIP format errors are translated, into the generic not-a-tale-file error.
    // TaleFileException and file-system errors pass through unchanged.
    throwNotATaleFile();
  }
}

} // namespace

void rewriteTaleFile(const QString &outPath, const QHash<QString, QString> &diskFiles,
                     const std::optional<QString> &oldPath, const Tale &tale) {
  // Normalises first and then delegates, so both overloads produce the same archive for the same
  // tale.
  rewriteTaleFile(outPath, diskFiles, oldPath, normalTale(tale));
}

void rewriteTaleFile(const QString &outPath, const QHash<QString, QString> &diskFiles,
                     const std::optional<QString> &oldPath, const NormalTale &tale) {
  ArchivePlan plan;
  planArchive(plan, oldPath, tale);
  // Published whole with one flush and one rename; a failed write leaves outPath as it was.
  FileSystem::AtomicFile out(outPath, FileSystem::PublishOptions{true, true});
  writeArchive(out.fd(), out.path(), plan, diskFiles);
  // Reached only after every entry and the directory were written; any exception above skips the
  // commit.
  out.commit();
}

void writeTaleFileInto(FileSystem::UniqueFile &out, const QHash<QString, QString> &diskFiles,
                       const std::optional<QString> &oldPath, const NormalTale &tale) {
  ArchivePlan plan;
  planArchive(plan, oldPath, tale);
  writeArchive(out.fd(), out.path(), plan, diskFiles);
  // The file is only closed, never renamed or synced. If writeArchive throws, this line is skipped
  // and the file is left for the caller to delete.
  out.close();
}

QCoro::Task<void> rewriteTaleOffThread(QString outPath, QHash<QString, QString> diskFiles,
                                       std::optional<QString> oldPath, nlohmann::ordered_json taleJson) {
  // The tale passes the reading rules once more on the worker.
  auto job = [outPath, diskFiles, oldPath, taleJson = std::move(taleJson)]() {
    // The JSON is parsed and normalised on the worker thread, so the caller's thread never does
    // that work.
    rewriteTaleFile(outPath, diskFiles, oldPath, normalTale(Tale::fromJson(taleJson)));
  };
  QCoro::Task<void> task = runTaleWorker(std::move(job)); // a named task: see tale_worker.h
  co_await task;
}

QByteArray writeTaleDescription(const Tale &normalized) {
  const std::string text = normalized.toJson().dump(2);
  // The limit is on the indented bytes. A description of exactly kMaxTaleJsonBytes passes; one
  // byte more throws.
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
      // Names are listed with "/" separators, so a stored "img\a.png" appears as "img/a.png".
      // findEntry, used by the asset readers, still matches the stored name exactly.
      const QString name = QString(entry.name).replace(u'\\', u'/');
      index.names.insert(name);
      index.sizes.insert(name, qint64(entry.size));
      // When tale.json appears more than once, the last such entry is the one read as the
      // description.
      if (name == kTaleJsonName)
        description = &entry;
    }
    // A missing or zero-length tale.json gets its own message instead of the generic
    // not-a-tale-file error.
    if (!description || description->size == 0)
      throw TaleFileException(QStringLiteral("The tale file has no tale.json."));
    // The size is checked from the directory before any bytes are read, so an oversized entry is
    // never loaded. The ZipFormatError thrown here is turned into a tale error by
    // withTaleFormatErrors.
    if (description->size > quint64(kMaxTaleJsonBytes))
      throw ZipFormatError("tale.json too large");
    bytes = readEntryBytes(file, *description, zipDataOffset(file, *description));
  });
  // The archive is closed before the description is parsed, so the file is not held open during
  // parsing.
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
    // A negative maxBytes refuses every entry. With maxBytes 100, an entry of 100 bytes is read
    // and one of 101 gives none.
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
  // Extraction runs inside withTaleFormatErrors, so a corrupt entry surfaces as a tale error, not
  // a ZIP one.
  withTaleFormatErrors([&] { extractEntryToFile(file, *entry, zipDataOffset(file, *entry), outPath); });
}

QCoro::Task<void> extractTaleAssetOffThread(QString path, QString name, QString outPath) {
  auto job = [path, name, outPath]() { extractTaleAsset(path, name, outPath); };
  QCoro::Task<void> task = runTaleWorker(std::move(job));
  co_await task;
}
