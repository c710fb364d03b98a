// Fuzz target: the "tale.json" reader. Any bytes either read as a tale or fail with the
// user's TaleFileException. The reader applies the rules while it parses; a read of the
// whole tree by Tale::fromJson must agree with it: the same tale, or the same sentence
// (the stream may refuse more, as not a tale file: nesting past the limit). A tale object
// that repeats one of its keys is always refused, though with a sentence that may differ
// (the stream decides on the first value, the tree keeps the last). A tale that reads is
// written, read back and written again to the same bytes.

#include "features/tale/tale_file.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>

namespace {

const QString kNotATaleFile = QStringLiteral("This is not a tale file.");

// Notes whether the tale object (depth 1) gives a key the rules read more than once. A
// SAX pass: linear in the input whatever its nesting.
struct RepeatedKeys : nlohmann::json_sax<nlohmann::ordered_json> {
  int depth = 0;
  bool repeated = false;
  std::set<std::string> seen;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t &) override { return true; }
  bool string(string_t &) override { return true; }
  bool binary(binary_t &) override { return true; }
  bool start_object(std::size_t) override {
    ++depth;
    return true;
  }
  bool key(string_t &key) override {
    static const std::set<std::string> taleKeys = {"format", "id", "title", "start", "scenes", "theme"};
    if (depth == 1 && taleKeys.count(key) && !seen.insert(key).second)
      repeated = true;
    return true;
  }
  bool end_object() override {
    --depth;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth;
    return true;
  }
  bool end_array() override {
    --depth;
    return true;
  }
  bool parse_error(std::size_t, const std::string &, const nlohmann::json::exception &) override {
    return false;
  }
};

// What a read of the whole tree says: a tale or a sentence; none for text that is not JSON.
// repeated: the tale object gives one of the keys the rules read more than once. Both
// passes are linear, so deep input costs no more than flat input of its size.
std::optional<std::pair<std::optional<Tale>, QString>> readWholeTree(const QByteArray &bytes,
                                                                     bool &repeated) {
  nlohmann::ordered_json json;
  try {
    json = nlohmann::ordered_json::parse(bytes.cbegin(), bytes.cend());
  } catch (const nlohmann::json::exception &) {
    return std::nullopt;
  }
  RepeatedKeys keys;
  nlohmann::ordered_json::sax_parse(bytes.cbegin(), bytes.cend(), &keys);
  repeated = keys.repeated;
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
  bool repeated = false;
  const auto tree = readWholeTree(bytes, repeated);
  if (streamed) {
    if (!tree || repeated || !tree->first || !(*tree->first == *streamed))
      std::abort();
  } else if (tree && !repeated && message != kNotATaleFile && message != tree->second) {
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
