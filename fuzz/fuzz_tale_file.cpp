// Fuzz target: a tale file as it arrives from anyone. The bytes go to a private temporary
// file, then through the whole-file readers (index, single entry, extraction) and the
// play-time reader (open, read, extract, close). Only TaleFileException may come out.

#include "features/tale/open_tale_file.h"
#include "features/tale/tale_file.h"
#include "features/tale/zip/zip_file.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace {
// Entries larger than this are not read into memory or extracted: a 1032:1 deflate claim
// would only measure the disk.
constexpr qint64 kMaxRead = 1 << 20;
constexpr int kMaxEntries = 8;

QTemporaryDir *folder = nullptr;

void wholeFileReaders(const QString &path, const QList<TaleZip::ZipEntry> &entries) {
  try {
    (void)readTaleIndex(path);
  } catch (const TaleFileException &) {
  }
  int n = 0;
  for (const TaleZip::ZipEntry &entry : entries) {
    if (++n > kMaxEntries)
      break;
    try {
      (void)readTaleAsset(path, entry.name, kMaxRead);
      if (entry.size <= quint64(kMaxRead))
        extractTaleAsset(path, entry.name, folder->filePath(QStringLiteral("out.bin")));
    } catch (const TaleFileException &) {
    }
  }
}

QCoro::Task<void> playTimeReader(QString path, QList<TaleZip::ZipEntry> entries, QString out) {
  std::shared_ptr<OpenTaleFile> file;
  try {
    auto opening = OpenTaleFile::open(path);
    file = co_await std::move(opening);
  } catch (const TaleFileException &) {
    co_return;
  }
  int n = 0;
  for (const TaleZip::ZipEntry &entry : entries) {
    if (++n > kMaxEntries)
      break;
    try {
      auto reading = file->read(entry.name, kMaxRead);
      (void)co_await std::move(reading);
      if (entry.size <= quint64(kMaxRead)) {
        auto extracting = file->extract(entry.name, out);
        co_await std::move(extracting);
      }
    } catch (const TaleFileException &) {
    }
  }
  auto closing = file->close();
  co_await std::move(closing);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  new QCoreApplication(*argc, *argv);
  folder = new QTemporaryDir;
  return folder->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString path = folder->filePath(QStringLiteral("in.nvq"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
      std::abort();
  }
  QList<TaleZip::ZipEntry> entries;
  try {
    entries = TaleZip::readZipDirectory(TaleZip::ZipFile(path));
  } catch (const TaleZip::ZipFormatError &) {
  }
  wholeFileReaders(path, entries);
  awaitTask(playTimeReader(path, entries, folder->filePath(QStringLiteral("play/out.bin"))));
  return 0;
}
