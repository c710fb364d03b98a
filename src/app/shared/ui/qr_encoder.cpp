/*
 * Finds libqrencode's encode and free functions at run time through keptLibraryFunction,
 * remembering the outcome per library name, then copies the encoded grid into a QrModules and
 * hands the library's QRcode back to its own free function.
 */
#include "shared/ui/qr_encoder.h"

#include "shared/platform/kept_library.h"

#include <QHash>
#include <QMutex>

#include <qrencode.h>

namespace {

struct QrFunctions {
  decltype(&::QRcode_encodeString8bit) encode = nullptr;
  decltype(&::QRcode_free) free = nullptr;
};

// One attempt per library, kept loaded for the life of the program.
std::optional<QrFunctions> functions(const QString &library) {
  // The mutex guards the cache; a failed load is cached as an empty entry, so a missing library is
  // not searched for again.
  static QMutex mutex;
  static QHash<QString, std::optional<QrFunctions>> loaded;
  const QMutexLocker lock(&mutex);
  const auto known = loaded.constFind(library);
  if (known != loaded.cend())
    return *known;
  QrFunctions f;
  f.encode = reinterpret_cast<decltype(f.encode)>(
      keptLibraryFunction(library, "QRcode_encodeString8bit", "libqrencode"));
  // QRcode_free is looked up only once the encoder is found; both are needed for a result.
  if (f.encode)
    f.free = reinterpret_cast<decltype(f.free)>(keptLibraryFunction(library, "QRcode_free", "libqrencode"));
  std::optional<QrFunctions> result;
  if (f.encode && f.free)
    result = f;
  loaded.insert(library, result);
  return result;
}

} // namespace

QString defaultQrLibrary() {
  return QStringLiteral("libqrencode.so." NORVANE_QRENCODE_MAJOR);
}

std::optional<QrModules> encodeQr(const QByteArray &text, const QString &library) {
  const std::optional<QrFunctions> f = functions(library);
  if (!f)
    return std::nullopt;
  // Version 0 lets the library choose the smallest version the text fits, encoded as 8-bit bytes.
  QRcode *code = f->encode(text.constData(), 0, QR_ECLEVEL_M);
  if (!code)
    return std::nullopt;
  QrModules modules;
  modules.width = code->width;
  modules.dark.resize(qsizetype(code->width) * code->width);
  for (qsizetype i = 0; i < modules.dark.size(); ++i)
    modules.dark[i] = char(code->data[i] & 1);
  f->free(code);
  return modules;
}
