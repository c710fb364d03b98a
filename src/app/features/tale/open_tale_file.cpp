#include "features/tale/open_tale_file.h"

#include "features/tale/tale.h"
#include "features/tale/zip/tale_file_errors.h"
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

// Coroutines here take their inputs as parameters, and the work lambdas are named before
// they are awaited (see tale_worker.h).
namespace {
using State = OpenTaleFile::State;

// The directory with every entry's data position (one local header read per entry).
void _readIndex(State &state) {
  for (const ZipEntry &entry : readZipDirectory(state.file))
    state.entries.insert(entry.name, _ZipEntry{entry, zipDataOffset(state.file, entry)});
}

// Reads and, when deflated, inflates one entry on a worker.
QCoro::Task<std::optional<QByteArray>> _bytes(std::shared_ptr<State> state, _ZipEntry entry) {
  auto job = [state, entry]() -> std::optional<QByteArray> {
    return withTaleFormatErrors([&] { return readEntryBytes(state->file, entry.entry, entry.dataOffset); });
  };
  QCoro::Task<std::optional<QByteArray>> task = runTaleWorker(std::move(job));
  co_return co_await task;
}

QCoro::Task<std::optional<QByteArray>> readNow(std::shared_ptr<State> state, QString name,
                                               std::optional<qint64> maxBytes) {
  const auto found = state->entries.constFind(name);
  if (found == state->entries.cend())
    co_return std::nullopt;
  if (maxBytes && (*maxBytes < 0 || quint64(*maxBytes) < found->entry.size))
    co_return std::nullopt;
  QCoro::Task<std::optional<QByteArray>> task = _bytes(state, *found);
  co_return co_await task;
}

QCoro::Task<void> extractNow(std::shared_ptr<State> state, QString name, QString outPath) {
  const auto found = state->entries.constFind(name);
  if (found == state->entries.cend())
    throw TaleFileException(QStringLiteral("Missing file for ") + name + QStringLiteral("."));
  auto job = [state, entry = *found, outPath]() {
    const QString folder = QFileInfo(outPath).absolutePath();
    if (!QDir().mkpath(folder))
      throw FileSystemException(QStringLiteral("Cannot create the folder"), folder);
    // Stored entries are copied 64 KiB at a time; deflated ones are inflated in chunks.
    withTaleFormatErrors([&] { extractEntryToFile(state->file, entry.entry, entry.dataOffset, outPath); });
  };
  QCoro::Task<void> task = runTaleWorker(std::move(job));
  co_await task;
}

QCoro::Task<void> closeNow(std::shared_ptr<State> state) {
  state->file.close();
  co_return;
}
} // namespace

OpenTaleFile::OpenTaleFile(std::shared_ptr<State> state) : _state(std::move(state)), queue(new SerialQueue) {}

OpenTaleFile::~OpenTaleFile() = default;

QCoro::Task<std::shared_ptr<OpenTaleFile>> OpenTaleFile::open(QString path) {
  auto job = [path]() {
    auto opened = std::make_shared<State>(path);
    withTaleFormatErrors([&] { _readIndex(*opened); });
    return opened; // on failure the file is closed with `opened`
  };
  QCoro::Task<std::shared_ptr<State>> task = runTaleWorker(std::move(job));
  std::shared_ptr<State> state = co_await task;
  co_return std::shared_ptr<OpenTaleFile>(new OpenTaleFile(std::move(state)));
}

// Queues fn behind the operations already queued; a failed operation fails only its own
// caller. The object stays alive until its queued operations have run.
template <typename Fn> auto OpenTaleFile::_sync(Fn fn) {
  return queue->run([self = shared_from_this(), fn = std::move(fn)]() { return fn(self->_state); });
}

QCoro::Task<std::optional<QByteArray>> OpenTaleFile::read(QString name, std::optional<qint64> maxBytes) {
  auto operation = [name, maxBytes](std::shared_ptr<State> state) { return readNow(state, name, maxBytes); };
  QCoro::Task<std::optional<QByteArray>> task = _sync(std::move(operation));
  co_return co_await task;
}

QCoro::Task<void> OpenTaleFile::extract(QString name, QString outPath) {
  auto operation = [name, outPath](std::shared_ptr<State> state) { return extractNow(state, name, outPath); };
  QCoro::Task<void> task = _sync(std::move(operation));
  co_await task;
}

QCoro::Task<void> OpenTaleFile::close() {
  auto operation = [](std::shared_ptr<State> state) { return closeNow(state); };
  QCoro::Task<void> task = _sync(std::move(operation));
  co_await task;
}
