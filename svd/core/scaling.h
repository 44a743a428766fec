// Scaling of extreme magnitudes. Internal to the library.
//
// The squared norms and the shift square unscaled values, so a matrix far
// from 1 in size loses results to overflow, to underflow or to tol. Where the
// largest part |re| or |im| of an element of A lies outside [smlnum, bignum],
// A is multiplied by the power of two 2^e that brings that part into [1, 2),
// and s is divided by it afterwards; columns 0..n-1 of a are brought back
// too. A power of two changes no significand, so U, V, the Householder data
// and every comparison come out as for A itself, wherever no underflow
// intervenes.
// B meets A only through ratios (x^H b / d, and rotations), so U^H * B is
// linear in B and independent of the size of A: B gets a power of two of its
// own, by the same rule, and keeps U^H * B clear of the ends of the range,
// where a product x^H b could underflow to 0.
#ifndef CSVD_CORE_SCALING_H
#define CSVD_CORE_SCALING_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "models.h"
#include "storage.h"

namespace csvd_internal {

// The exponent of the scaling of a block whose largest part is big >= 0
// (finite): 0 for none, where big lies within [smlnum, bignum] or is 0.
template <class M>
int ExponentOfLargest(typename M::Wide big) {
  if (big == 0 || (big >= M::smlnum && big <= M::bignum)) return 0;
  return -std::ilogb(big);
}

// A value of the exponent of A that is not one: Decompose scans A for it.
constexpr int kScanForExponent = std::numeric_limits<int>::min();

// The e of x = 2^e for x a power of two (and a nearby e otherwise, which
// the callers' checks catch).
template <class R>
constexpr int ExponentOfPowerOfTwo(R x) {
  int e = 0;
  for (; x >= 2; x /= 2) ++e;
  for (; x < 1; x *= 2) --e;
  return e;
}

// Whether ScaleExponent may answer 0 for the x87 extended parts of columns
// j0..j1-1 from their encodings, read with integer operations where the x87
// unit would take an 80-bit load, a comparison and a branch per part: true
// where no part is subnormal (exponent field 0, significand not 0) and the
// largest exponent field is 0 (all zero) or lies in [lo, hi) unbiased. A
// normal largest part then lies in [2^lo, 2^hi); a field of 32767
// (infinity, NaN) lies beyond hi; and any other encoding that the x87 unit
// does not take as a number (an unnormal, whose integer bit is clear) makes
// the scan answer 0 as well.
template <class Elem, int Cap>
bool X87PartsWithin(Rows<const Elem, Cap> a, int m, int j0, int j1, int lo,
                    int hi) {
  constexpr int kBias = 16383;
  unsigned subnormal = 0, emax = 0;
  const auto part = [&](const long double& x) {
    std::uint64_t f;
    std::uint16_t w;
    std::memcpy(&f, &x, sizeof f);
    std::memcpy(&w, reinterpret_cast<const char*>(&x) + sizeof f, sizeof w);
    const unsigned e = w & 0x7fffu;
    subnormal |= unsigned(e == 0) & unsigned(f != 0);
    emax = e > emax ? e : emax;
  };
  for (int i = 0; i < m; ++i)
    for (int j = j0; j < j1; ++j) {
      part(a[i][j].re);
      part(a[i][j].im);
    }
  if (subnormal != 0) return false;
  const int u = int(emax) - kBias;
  return emax == 0 || (u >= lo && u < hi);
}

// The exponent e of the scaling of columns j0..j1-1, or 0 for none: none
// when their largest part lies within [smlnum, bignum], when they are zero,
// and when they hold a NaN or an infinity.
template <class M, int Cap>
int ScaleExponent(Rows<const typename M::Elem, Cap> a, int m, int j0, int j1) {
  using Wide = typename M::Wide;
  using Part = decltype(M::Elem::re);
  if constexpr (std::is_same_v<Part, long double> &&
                std::numeric_limits<long double>::digits == 64 &&
                std::numeric_limits<long double>::max_exponent == 16384) {
    // The usual answer, 0, without the scan below: a largest part of
    // exponent in [lo, hi) lies within [smlnum, bignum] = [2^lo, 2^hi].
    constexpr int lo = ExponentOfPowerOfTwo(M::smlnum);
    constexpr int hi = ExponentOfPowerOfTwo(M::bignum);
    static_assert(
        PowerOfTwo<Wide>(lo) == M::smlnum && PowerOfTwo<Wide>(hi) == M::bignum,
        "smlnum and bignum are powers of two");
    if (X87PartsWithin<typename M::Elem, Cap>(a, m, j0, j1, lo, hi)) return 0;
  }
  Wide big = 0;  // the largest part
  for (int i = 0; i < m; ++i) {
    for (int j = j0; j < j1; ++j) {
      const Wide r = std::fabs(a[i][j].re);
      const Wide q = std::fabs(a[i][j].im);
      // Also false for a NaN and for the invalid x87 encodings.
      if (!(r <= std::numeric_limits<Wide>::max() &&
            q <= std::numeric_limits<Wide>::max()))
        return 0;
      if (r > big) big = r;
      if (q > big) big = q;
    }
  }
  return ExponentOfLargest<M>(big);
}

// The scalings by 2^e below give the bits of std::ldexp(x, e) for every
// part x, exact wherever the result stays in the normal range, but with
// ldexp (a call, out of line) only where a product cannot give them.
//
// Why the product gives the same bits. Let the parts have p significand
// bits and normal exponents emin..emax. Where 2^e is itself normal (emin <=
// e <= emax), t = 2^e is exact, and for x = f 2^k (f of p bits) the exact
// product x t = f 2^(k+e) has the significand of x. Where it is normal,
// 2^emin <= |x| t < 2^(emax+1), it is representable: the multiplication is
// exact, as ldexp is, and both give f 2^(k+e). For x = +-0, x t = +-0 =
// ldexp(+-0, e). Normal means lo <= |x| < hi with lo = 2^(emin-e) and hi =
// 2^(emax+1-e), both taken as powers of two and compared exactly: lo is
// representable or below the smallest subnormal 2^(emin-p+1), where no
// nonzero |x| lies below it and it is taken as 0; hi is representable or
// above the largest finite number, where every finite |x| lies below it and
// it is taken as infinity. Every other part (a result that would be
// subnormal, zero by underflow or overflow; an infinity; a NaN, for which
// both comparisons are false) goes through ldexp, as does every part when
// 2^e is not normal. The product path has normal operands and a normal,
// exact result, so no rounding mode and neither flush-to-zero nor
// denormals-are-zero changes it: the bits are those of ldexp everywhere,
// whatever ldexp does at the ends of the range. Float scales every nonzero
// A, forth and back, so these are 4 m n parts a call; with ldexp on each, a
// Float 32 x 32 call took 547,000 instructions for values only and
// 1,024,000 with all vectors, against 374,000 and 849,000 now (callgrind).

// 2^k for k from the exponent of the smallest subnormal to emax, exact: for
// float and double from its bits (a normal or a subnormal power of two),
// without the call of ldexp and whatever the floating-point environment.
template <class Part>
Part ExactPowerOfTwo(int k) {
  using L = std::numeric_limits<Part>;
  if constexpr (std::is_same_v<Part, double> || std::is_same_v<Part, float>) {
    static_assert(L::is_iec559, "binary32 and binary64 encodings");
    using U =
        std::conditional_t<sizeof(Part) == 8, std::uint64_t, std::uint32_t>;
    constexpr int kFraction = L::digits - 1;  // bits of the fraction field
    constexpr int kMinNormal = L::min_exponent - 1;
    const U bits = k >= kMinNormal ? U(k + L::max_exponent - 1) << kFraction
                                   : U(1) << (k - (kMinNormal - kFraction));
    Part x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  } else {
    return std::ldexp(Part(1), k);
  }
}

// std::ldexp(x, e) for one e, by the product x 2^e wherever it gives the
// same bits (above).
template <class Part>
struct PowerOfTwoScale {
  using L = std::numeric_limits<Part>;
  static constexpr int emin = L::min_exponent - 1, emax = L::max_exponent - 1;
  int e;
  bool normal;  // 2^e is normal: the product serves the parts in [lo, hi)
  Part t, lo, hi;
  explicit PowerOfTwoScale(int e_)
      : e(e_), normal(e_ >= emin && e_ <= emax), t(0), lo(0), hi(0) {
    if (!normal) return;
    t = ExactPowerOfTwo<Part>(e);
    lo = emin - e >= emin - (L::digits - 1) ? ExactPowerOfTwo<Part>(emin - e)
                                            : 0;
    hi = emax + 1 - e <= emax ? ExactPowerOfTwo<Part>(emax + 1 - e)
                              : L::infinity();
  }
  // 1 where x needs ldexp, 0 where the product gives its bits; without a
  // branch, so that a loop of these becomes vector code.
  unsigned Outside(Part x) const {
    const Part ax = std::fabs(x);
    return unsigned(!normal) | unsigned(!(ax < hi)) |
           (unsigned(ax < lo) & unsigned(ax != 0));
  }
  Part operator()(Part x) const {
    return Outside(x) == 0 ? x * t : std::ldexp(x, e);
  }
};

// a[i][j] <= 2^e * a[i][j] for rows 0..m-1, columns j0..j1-1, both parts,
// with the bits of std::ldexp (above). Nearly always every part takes the
// product: a pass that only tests them and one that only multiplies, both
// of which the compiler turns into vector code (Float scales every A: the
// loop of tests and products with its branches took 5% of a Float
// values-only 32 x 32 call).
template <class M, int Cap>
void ScaleBlock(Rows<typename M::Elem, Cap> a, int m, int j0, int j1, int e) {
  using Elem = typename M::Elem;
  using Part = decltype(Elem::re);
  static_assert(sizeof(Elem) == 2 * sizeof(Part), "an element is two parts");
  const PowerOfTwoScale<Part> scale(e);
  const int parts = 2 * (j1 - j0);  // of a row, one after the other
  unsigned outside = !scale.normal;
  for (int i = 0; i < m && outside == 0; ++i) {
    const Part* x = &a[i][j0].re;
    for (int k = 0; k < parts; ++k) outside |= scale.Outside(x[k]);
  }
  for (int i = 0; i < m; ++i) {
    Part* x = &a[i][j0].re;
    if (outside == 0) {
      for (int k = 0; k < parts; ++k) x[k] = x[k] * scale.t;
    } else {
      for (int k = 0; k < parts; ++k) x[k] = scale(x[k]);
    }
  }
}

// s[k] <= 2^e * s[k], k < n, with the bits of std::ldexp (above): the
// values' scaling undone, a call of ldexp a value saved where the product
// serves.
template <class Real>
void ScaleValues(Real* s, int n, int e) {
  const PowerOfTwoScale<Real> scale(e);
  for (int k = 0; k < n; ++k) s[k] = scale(s[k]);
}

}  // namespace csvd_internal

#endif  // CSVD_CORE_SCALING_H
