#include "features/tale/open_tale_file.h"

#include "features/tale/tale.h"
#include "features/tale/zip/tale_worker.h"
#include "features/tale/zip/zip_entry_data.h"
#include "features/tale/zip/zip_file.h"
#include "shared/platform/file_system.h"
#include "shared/platform/serial_queue.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

using namespace TaleZip;

namespace {
const char *const kNotATaleFile = "This is not a tale file.";

// One directory entry with the position of its data.
struct _ZipEntry {
  ZipEntry entry;
  quint64 dataOffset = 0;
};
} // namespace

struct OpenTaleFile::State {
  explicit State(const QString &path) : file(path) {}
  ZipFile file;
  QHash<QString, _ZipEntry> entries; // a later entry of the same name replaces an earlier one
};

namespace {
// The directory with every entry's data position (one local header read per entry).
void _readIndex(OpenTaleFile::State &state);
} // namespace

OpenTaleFile::OpenTaleFile(std::shared_ptr<State> state) : _state(std::move(state)), queue(new SerialQueue) {}

OpenTaleFile::~OpenTaleFile() = default;

QCoro::Task<std::shared_ptr<OpenTaleFile>> OpenTaleFile::open(QString path) {
  std::shared_ptr<State> state = co_await runTaleWorker([path]() {
    auto opened = std::make_shared<State>(path);
    try {
      _readIndex(*opened);
    } catch (const ZipFormatError &) {
      throw TaleFileException(QString::fromUtf8(kNotATaleFile));
    }
    return opened;
  });
  co_return std::shared_ptr<OpenTaleFile>(new OpenTaleFile(std::move(state)));
}

// Queues fn behind the operations already queued; a failed operation fails only its own
// caller. The object stays alive until its queued operations have run.
template <typename Fn> auto OpenTaleFile::_sync(Fn fn) {
  return queue->run([self = shared_from_this(), fn = std::move(fn)]() mutable { return fn(self->_state); });
}

QCoro::Task<std::optional<QByteArray>> OpenTaleFile::read(QString name, std::optional<qint64> maxBytes) {
  co_return co_await _sync([name, maxBytes](std::shared_ptr<State> state) -> QCoro::Task<std::optional<QByteArray>> {
    const auto found = state->entries.constFind(name);
    if (found == state->entries.cend())
      co_return std::nullopt;
    if (maxBytes && (*maxBytes < 0 || quint64(*maxBytes) < found->entry.size))
      co_return std::nullopt;
    const _ZipEntry entry = *found;
    // _bytes: the entry's data, inflated when deflated, checked against the directory.
    co_return co_await runTaleWorker([state, entry]() -> std::optional<QByteArray> {
      try {
        return readEntryBytes(state->file, entry.entry, entry.dataOffset);
      } catch (const ZipFormatError &) {
        throw TaleFileException(QString::fromUtf8(kNotATaleFile));
      }
    });
  });
}

QCoro::Task<void> OpenTaleFile::extract(QString name, QString outPath) {
  co_await _sync([name, outPath](std::shared_ptr<State> state) -> QCoro::Task<void> {
    const auto found = state->entries.constFind(name);
    if (found == state->entries.cend())
      throw TaleFileException(QStringLiteral("Missing file for ") + name + QStringLiteral("."));
    const _ZipEntry entry = *found;
    co_await runTaleWorker([state, entry, outPath]() {
      if (!QDir().mkpath(QFileInfo(outPath).absolutePath()))
        throw FileSystemException(QStringLiteral("Cannot create the folder"), QFileInfo(outPath).absolutePath());
      try {
        // Stored entries are copied 64 KiB at a time (_copyStored); others are inflated.
        extractEntryToFile(state->file, entry.entry, entry.dataOffset, outPath);
      } catch (const ZipFormatError &) {
        throw TaleFileException(QString::fromUtf8(kNotATaleFile));
      }
    });
  });
}

QCoro::Task<void> OpenTaleFile::close() {
  co_await _sync([](std::shared_ptr<State> state) -> QCoro::Task<void> {
    state->file.close();
    co_return;
  });
}

namespace {
void _readIndex(OpenTaleFile::State &state) {
  for (const ZipEntry &entry : readZipDirectory(state.file))
    state.entries.insert(entry.name, _ZipEntry{entry, zipDataOffset(state.file, entry)});
}
} // namespace
