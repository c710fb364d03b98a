// Fuzz target: the "tale.json" reader. Any bytes either read as a tale or fail with the
// user's TaleFileException; a tale that reads is written, read back and written again to
// the same bytes.

#include "features/tale/tale_file.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  Tale tale;
  try {
    tale = readTaleDescription(bytes);
  } catch (const TaleFileException &) {
    return 0;
  }
  // What we write reads back as a tale that writes the same bytes again (fields the file
  // does not carry, such as a muted flag without a video, may differ in the records).
  const QByteArray written = writeTaleDescription(normalizeTale(tale));
  if (writeTaleDescription(normalizeTale(readTaleDescription(written))) != written)
    std::abort();
  return 0;
}
