// Fuzz target: the "tale.json" reader. Any bytes either read as a tale or fail with the
// user's TaleFileException. The reader applies the rules while it parses; a read of the
// whole tree by Tale::fromJson must agree with it: the same tale, or the same sentence
// (the stream may only refuse more, as not a tale file: a repeated key of the tale object,
// nesting past the limit). A tale that reads is written, read back and written again to
// the same bytes.

#include "features/tale/tale_file.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

const QString kNotATaleFile = QStringLiteral("This is not a tale file.");

// What a read of the whole tree says: a tale or a sentence; none for text that is not JSON.
std::optional<std::pair<std::optional<Tale>, QString>> readWholeTree(const QByteArray &bytes) {
  nlohmann::ordered_json json;
  try {
    json = nlohmann::ordered_json::parse(bytes.cbegin(), bytes.cend());
  } catch (const nlohmann::json::exception &) {
    return std::nullopt;
  }
  if (!json.is_object())
    return std::pair{std::optional<Tale>(), QStringLiteral("tale.json must be an object.")};
  try {
    return std::pair{std::optional(Tale::fromJson(json)), QString()};
  } catch (const TaleFileException &e) {
    return std::pair{std::optional<Tale>(), e.message()};
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  std::optional<Tale> streamed;
  QString message;
  try {
    streamed = readTaleDescription(bytes);
  } catch (const TaleFileException &e) {
    message = e.message();
  }
  const auto tree = readWholeTree(bytes);
  if (streamed) {
    if (!tree || !tree->first || !(*tree->first == *streamed))
      std::abort();
  } else if (tree && message != kNotATaleFile && message != tree->second) {
    std::abort();
  }
  if (!streamed)
    return 0;
  // What we write reads back as a tale that writes the same bytes again (fields the file
  // does not carry, such as a muted flag without a video, may differ in the records).
  const QByteArray written = writeTaleDescription(normalizeTale(*streamed));
  if (writeTaleDescription(normalizeTale(readTaleDescription(written))) != written)
    std::abort();
  return 0;
}
