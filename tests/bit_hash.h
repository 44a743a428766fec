// FNV-1a over the bits of results, for the checksums that guard CSVD's
// output bit for bit.
#ifndef CSVD_TESTS_BIT_HASH_H
#define CSVD_TESTS_BIT_HASH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "csvd.h"

namespace csvd_testing {

struct BitHash {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void Bytes(const void* p, std::size_t n) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= c[i];
      h *= 0x100000001b3ULL;
    }
  }
  // The 10 significant bytes of an x87 long double (64-bit significand, sign
  // and exponent); the padding up to sizeof(long double) holds no value.
  void Extended(long double x) {
    static_assert(sizeof(long double) >= 10, "x87 extended expected");
    unsigned char buf[sizeof(long double)];
    std::memcpy(buf, &x, sizeof x);
    Bytes(buf, 10);
  }
  void Double(double x) { Bytes(&x, sizeof x); }
  void Element(const Complex& z) {
    Extended(z.re);
    Extended(z.im);
  }
  // All maxA x maxA elements, the storage outside the blocks included.
  void Matrix(const ComplexMatrix a) {
    for (int i = 0; i < maxA; ++i)
      for (int j = 0; j < maxA; ++j) Element(a[i][j]);
  }
};

}  // namespace csvd_testing

#endif  // CSVD_TESTS_BIT_HASH_H
