// Fuzz target: the "tale.json" reader. Any bytes either read as a tale or fail with the
// user's TaleFileException; a tale that reads is written and read back to the same tale.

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
  const Tale normalized = normalizeTale(tale);
  const Tale again = readTaleDescription(writeTaleDescription(normalized));
  if (!(again == normalized))
    std::abort(); // what we write must read back as it was
  return 0;
}
