// Fuzz target: the sound cleaner and the sound check over any bytes. A cleaned sound is
// clean: cleaning it again changes nothing. The sound check answers the same from the
// bytes in memory and from a file, and cleaning never changes its answer.

#include "features/creator/media_clean.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir *folder = nullptr;

bool fileHasSound(const QByteArray &bytes) {
  const QString path = QDir(folder->path()).filePath(QStringLiteral("sound.m4a"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    std::abort();
  file.close();
  return mpeg4FileHasSound(path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  new QCoreApplication(*argc, *argv);
  folder = new QTemporaryDir;
  return folder->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  const bool sound = mpeg4HasSound(bytes);
  if (fileHasSound(bytes) != sound)
    std::abort();
  const std::optional<QByteArray> cleaned = cleanSound(bytes);
  if (!cleaned)
    return 0;
  const std::optional<QByteArray> again = cleanSound(*cleaned);
  if (!again || *again != *cleaned)
    std::abort();
  if (mpeg4HasSound(*cleaned) != sound)
    std::abort();
  return 0;
}
