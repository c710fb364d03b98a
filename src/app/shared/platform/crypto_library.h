#pragma once
// OpenSSL's libcrypto, loaded the first time sealing, opening, the sign-in or a fresh
// Drive name needs it, not with the program: most starts never use it. The functions are
// reached through this table, each with its own declaration's type, so nothing of ours
// refers to the library until it is loaded.

#include <QString>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

struct CryptoLibrary {
  decltype(&::RAND_bytes) RAND_bytes = nullptr;
  decltype(&::SHA256) SHA256 = nullptr;
  decltype(&::EVP_aes_256_gcm) EVP_aes_256_gcm = nullptr;
  decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new = nullptr;
  decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free = nullptr;
  decltype(&::EVP_CIPHER_CTX_ctrl) EVP_CIPHER_CTX_ctrl = nullptr;
  decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex = nullptr;
  decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate = nullptr;
  decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex = nullptr;
  decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex = nullptr;
  decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate = nullptr;
  decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex = nullptr;

  // The system's libcrypto of the major version we were built with, loaded on the first
  // call (from any thread) and kept; null when it or one of its functions is missing.
  static const CryptoLibrary *get();
  // The library of that file name or path, every function resolved; false when it cannot
  // be loaded or lacks one of them.
  bool load(const QString &library);
  // count secure random bytes into `into`; false when the library or its source failed.
  static bool randomBytes(void *into, int count);
};
