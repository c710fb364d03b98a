#pragma once
// How the tale-file readers sort their errors. A malformed file (our ZIP layer's
// ZipFormatError, any error of the JSON parser) is the user's "This is not a tale file.";
// a TaleFileException already carries its own sentence. Everything else is not the file's
// fault and passes unchanged: a file that cannot be read is FileSystemException, and
// running out of memory stays std::bad_alloc, so neither is blamed on the file.

#include "features/tale/tale.h"
#include "features/tale/zip/zip_file.h"

#include <nlohmann/json.hpp>

namespace TaleZip {

inline constexpr const char *kNotATaleFile = "This is not a tale file.";

[[noreturn]] inline void throwNotATaleFile() {
  throw TaleFileException(QString::fromUtf8(kNotATaleFile));
}

// Runs fn, turning only the format errors into "This is not a tale file.".
template <typename Fn> auto withTaleFormatErrors(Fn &&fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const ZipFormatError &) {
    throwNotATaleFile();
  } catch (const nlohmann::json::exception &) {
    // parse_error, and out_of_range for a number too large for a double.
    throwNotATaleFile();
  }
}

} // namespace TaleZip
