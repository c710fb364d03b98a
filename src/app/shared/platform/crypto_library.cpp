/*
 * Loads libcrypto at run time and resolves each table entry by symbol name. get does this once, in
 * a function-local static initialised on first use, and gives every caller the same table or null.
 */
#include "shared/platform/crypto_library.h"

#include "shared/platform/kept_library.h"

#include <openssl/opensslv.h>

bool CryptoLibrary::load(const QString &library) {
  // Kept loaded for the life of the program: the table points into it.
  bool complete = true;
  // Once a name is missing, later ones are not looked up and complete stays false.
  const auto resolve = [&library, &complete](auto &function, const char *name) {
    if (complete)
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
          keptLibraryFunction(library, name, "libcrypto"));
    complete = complete && function;
  };
#define NORVANE_RESOLVE(name) resolve(name, #name)
  NORVANE_RESOLVE(RAND_bytes);
  NORVANE_RESOLVE(SHA256);
  NORVANE_RESOLVE(EVP_aes_256_gcm);
  NORVANE_RESOLVE(EVP_CIPHER_CTX_new);
  NORVANE_RESOLVE(EVP_CIPHER_CTX_free);
  NORVANE_RESOLVE(EVP_CIPHER_CTX_ctrl);
  NORVANE_RESOLVE(EVP_EncryptInit_ex);
  NORVANE_RESOLVE(EVP_EncryptUpdate);
  NORVANE_RESOLVE(EVP_EncryptFinal_ex);
  NORVANE_RESOLVE(EVP_DecryptInit_ex);
  NORVANE_RESOLVE(EVP_DecryptUpdate);
  NORVANE_RESOLVE(EVP_DecryptFinal_ex);
#undef NORVANE_RESOLVE
  return complete; // what was missing is already logged
}

const CryptoLibrary *CryptoLibrary::get() {
  static const CryptoLibrary *const library = [] {
    static CryptoLibrary loaded;
    // The soname carries the major version of the OpenSSL headers built against.
    const QString name = QStringLiteral("libcrypto.so.") + QString::number(OPENSSL_VERSION_MAJOR);
    return loaded.load(name) ? &loaded : nullptr;
  }();
  return library;
}

bool CryptoLibrary::randomBytes(void *into, int count) {
  const CryptoLibrary *lib = get();
  // RAND_bytes counts as success only when it returns 1.
  return lib && lib->RAND_bytes(static_cast<unsigned char *>(into), count) == 1;
}
