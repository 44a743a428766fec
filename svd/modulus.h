// Modulus: |x| of a Complex as a double, internal to the routine.
//
// The value is by definition double(hypotl(x.re, x.im)): the modulus formed
// by the C library at extended precision, then rounded to double. hypotl
// costs about 50 ns, and the bidiagonalization needs two moduli per step on
// its critical path, so Modulus first forms a cheaper extended value r and
// returns double(r) when it provably rounds to the same double as hypotl's
// result, and calls hypotl otherwise (about 3% of random arguments).
//
// Why the two round alike. Let u = 2^-64 and Z = sqrt(re^2 + im^2) exactly.
//   r = fl(sqrt(fl(fl(re^2) + fl(im^2)))) at extended precision has
//       |r - Z| <= 2.01 u Z when nothing overflows and the larger square does
//       not underflow (guaranteed below by the range of D = double(r): a
//       smaller square that underflows is far below u Z^2).
//   H = hypotl(re, im): glibc documents at most 1 ulp for it on x86-64; we
//       rely only on |H - Z| <= 8 ulp <= 2^-60 Z.
// So |r - H| < 2^-59.8 Z < 2^(E-58) for D in [2^E, 2^(E+1)). When D is a
// normal double whose significand is not 1 (so both neighbouring rounding
// boundaries lie 2^(E-53) from D) and |r - D| < 2^(E-53) - 2^(E-58), r is
// more than 2^(E-58) from both boundaries, H lies strictly between them as
// well, and double(H) = D. Every other case (near a boundary, D a power of
// two, subnormal, zero, huge, Inf or NaN) takes hypotl.
#ifndef CSVD_MODULUS_H
#define CSVD_MODULUS_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "csvd_types.h"

namespace csvd_internal {

// The definition: hypotl at extended precision, rounded to double. Kept out
// of line, as it is the rare path.
[[gnu::noinline]] inline double LibraryModulus(Complex x) {
  return double(std::hypot(x.re, x.im));
}

inline double Modulus(Complex x) {
  const long double r = std::sqrt(x.re * x.re + x.im * x.im);
  const double d = double(r);
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const std::uint64_t exponent = bits & 0x7FF0000000000000ULL;
  const std::uint64_t fraction = bits & 0x000FFFFFFFFFFFFFULL;
  // Biased exponent 2..2046: 2^-1021 <= d < 2^1024; fraction 0: a power of 2.
  if (exponent >= (std::uint64_t(2) << 52) &&
      exponent <= (std::uint64_t(2046) << 52) && fraction != 0) {
    double p;  // 2^E
    std::memcpy(&p, &exponent, sizeof p);
    // r - d is exact; 0x1.fp-54 = 31 * 2^-58 = 2^-53 - 2^-58.
    if (std::fabs(r - d) < static_cast<long double>(p) * 0x1.fp-54L) return d;
  }
  return LibraryModulus(x);
}

}  // namespace csvd_internal

#endif  // CSVD_MODULUS_H
