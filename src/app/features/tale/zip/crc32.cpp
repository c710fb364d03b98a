/*
 * Computes the zlib CRC-32 of a buffer, continuing from a previous value. On x86-64 processors
 * with carry-less multiply and SSE4.1, crc32Update sends the longest prefix that is a multiple of
 * 16 bytes (at least 64) through the folding routine and hands the tail to zlib. Everywhere else,
 * all the bytes go through zlib, in chunks that fit its length type.
 */
#include "features/tale/zip/crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace TaleZip {

namespace {
quint32 zlibCrc(quint32 crc, const char *data, qint64 length) {
  while (length > 0) {
    // zlib's crc32 takes a uInt length, so the input is fed in pieces of at most 2^30 bytes; 3 GiB
    // takes three calls.
    const uInt n = uInt(qMin<qint64>(length, 1 << 30));
    crc = quint32(crc32(crc, reinterpret_cast<const Bytef *>(data), n));
    data += n;
    length -= n;
  }
  return crc;
}

#if defined(__x86_64__)
#define FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

FOLD_TARGET inline __m128i load(const unsigned char *at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

// acc folded forward by 128 bits onto next.
FOLD_TARGET inline __m128i fold(__m128i acc, __m128i next, __m128i k) {
  const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

// Folding with carry-less multiplication (Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction", Intel, 2009), for the bit-reflected zlib
// polynomial. Works on the inverted state; length is a multiple of 16, at least 64.
FOLD_TARGET quint32 foldCrc(quint32 state, const unsigned char *p, qint64 length) {
  // k1k2 drives the four-lane loop, k3k4 the 128-bit folds and the first reduction, k5k0 the step
  // to 32 bits, and poly the final reduction.
  alignas(16) static const quint64 k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const quint64 k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const quint64 k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const quint64 poly[] = {0x01db710641, 0x01f7011641};

  __m128i x1 = load(p), x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  // The incoming state is XORed into the low 32 bits of the first block, which is how the running
  // CRC carries on into the new data.
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(state)));
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i *>(k1k2));
  // The four loads above consume the first 64 bytes. The precondition of at least 64 bytes keeps
  // those reads inside the buffer.
  p += 64;
  length -= 64;

  // Four lanes of 128 bits, each folded forward by 512 bits.
  while (length >= 64) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, k, 0x00);
    const __m128i x6 = _mm_clmulepi64_si128(x2, k, 0x00);
    const __m128i x7 = _mm_clmulepi64_si128(x3, k, 0x00);
    const __m128i x8 = _mm_clmulepi64_si128(x4, k, 0x00);
    x1 = _mm_clmulepi64_si128(x1, k, 0x11);
    x2 = _mm_clmulepi64_si128(x2, k, 0x11);
    x3 = _mm_clmulepi64_si128(x3, k, 0x11);
    x4 = _mm_clmulepi64_si128(x4, k, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), load(p));
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), load(p + 16));
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), load(p + 32));
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), load(p + 48));
    p += 64;
    length -= 64;
  }

  // The four lanes into one, then the remaining 16-byte blocks.
  k = _mm_load_si128(reinterpret_cast<const __m128i *>(k3k4));
  x1 = fold(x1, x2, k);
  x1 = fold(x1, x3, k);
  x1 = fold(x1, x4, k);
  while (length >= 16) {
    x1 = fold(x1, load(p), k);
    p += 16;
    length -= 16;
  }

  // 128 bits to 64, then Barrett reduction to 32.
  __m128i x2b = _mm_clmulepi64_si128(x1, k, 0x10);
  const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(k5k0));
  x2b = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, mask);
  x1 = _mm_clmulepi64_si128(x1, k, 0x00);
  x1 = _mm_xor_si128(x1, x2b);

  k = _mm_load_si128(reinterpret_cast<const __m128i *>(poly));
  x2b = _mm_and_si128(x1, mask);
  x2b = _mm_clmulepi64_si128(x2b, k, 0x10);
  x2b = _mm_and_si128(x2b, mask);
  x2b = _mm_clmulepi64_si128(x2b, k, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  // The reduced CRC sits in the second 32-bit lane.
  return quint32(_mm_extract_epi32(x1, 1));
}

bool canFold() {
  // Probed once; the static makes later calls a plain load.
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}
#endif
} // namespace

quint32 crc32Update(quint32 crc, const char *data, qint64 length) {
#if defined(__x86_64__)
  if (length >= 64 && canFold()) {
    // Rounds the length down to a multiple of 16. Because the length is already at least 64, the
    // fold always gets its minimum; for 100 bytes, 96 are folded and 4 go to zlib.
    const qint64 bulk = length & ~qint64(15);
    // The state is inverted around foldCrc, which works on the inverted form, so the value passed
    // on to zlib is back in zlib's ordinary form.
    crc = ~foldCrc(~crc, reinterpret_cast<const unsigned char *>(data), bulk);
    data += bulk;
    length -= bulk;
  }
#endif
  return zlibCrc(crc, data, length);
}

} // namespace TaleZip
