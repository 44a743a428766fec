// Results compared and hashed bit for bit: equality of the bits that hold a
// value, and FNV-1a over them for the checksums that guard CSVD's output.
//
// An x87 long double holds its value in 10 bytes (64-bit significand, sign
// and exponent); the padding up to sizeof(long double) holds no value and
// is neither compared nor hashed.
#ifndef CSVD_TESTING_BITS_H
#define CSVD_TESTING_BITS_H

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "csvd_types.h"

namespace csvd_testing {

constexpr std::size_t kExtendedBytes = 10;
static_assert(sizeof(long double) >= kExtendedBytes, "x87 extended expected");

inline bool SameBits(long double x, long double y) {
  return std::memcmp(&x, &y, kExtendedBytes) == 0;
}
inline bool SameBits(double x, double y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}
inline bool SameBits(float x, float y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}
inline bool SameBits(const Complex& x, const Complex& y) {
  return SameBits(x.re, y.re) && SameBits(x.im, y.im);
}
template <class R>
bool SameBits(const std::complex<R>& x, const std::complex<R>& y) {
  return SameBits(x.real(), y.real()) && SameBits(x.imag(), y.imag());
}

struct BitHash {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void Bytes(const void* p, std::size_t n) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= c[i];
      h *= 0x100000001b3ULL;
    }
  }
  void Extended(long double x) {
    unsigned char buf[sizeof(long double)];
    std::memcpy(buf, &x, sizeof x);
    Bytes(buf, kExtendedBytes);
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

// The x87 long double of the given 64-bit significand (integer bit
// included) and 15-bit biased exponent with its sign: any encoding, the
// ones the x87 unit does not take as numbers among them.
inline long double X87Encoded(std::uint64_t significand, unsigned exponent) {
  unsigned char b[sizeof(long double)] = {};
  std::memcpy(b, &significand, 8);
  const std::uint16_t w = std::uint16_t(exponent);
  std::memcpy(b + 8, &w, 2);
  long double x;
  std::memcpy(&x, b, sizeof x);
  return x;
}

}  // namespace csvd_testing

#endif  // CSVD_TESTING_BITS_H
