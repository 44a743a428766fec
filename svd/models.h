// Precision models of the decomposition core (core/): internal to the
// library.
//
// A model names everything in the algorithm that depends on precision:
//   Elem       the complex element of a, u and v, with textbook arithmetic
//   Wide       the type of its parts, in which every real expression is
//              evaluated before it is stored
//   Real       the type of every real scalar and vector (s, b, c, t, cs, ...)
//   Round      Wide -> Real at the model's rounding points: wherever a real
//              value is stored, or passed on as a Real (a square root's
//              argument counts as such a store)
//   Modulus    |x| of an Elem as a Real
//   Norm       |x|^2 of an Elem as a Real, the terms of the squared norms
//   Rotation   the plane rotation that carries (a, b) to (r, 0)
//   eta, tol   the relative precision of the negligibility test and the
//              smallest squared norm that builds a reflection
//   smlnum, bignum  the range of the largest part of A used unscaled
// and the choice of code for the model's arithmetic, each giving the same
// bits as the plain formulas (tests/test_paths.cpp):
//   kKeepOperands     U and V during the QR phase keep the operands of
//                     their last rotation (only where Round is not the
//                     identity)
//   kSimdReflections  the reflections run in the vector code of simd.h
//                     (double and float parts)
//   kRotationWave     the rotations of a QR sweep are applied to U and V
//                     after it, as a wave (long double parts)
//   kSplitOperands    the vectors that inner loops read once per column
//                     or row (reflection vectors, the wave's cosines and
//                     sines) are read as exact pairs of doubles where they
//                     split (core/split_extended.h; long double parts)
//   kTrackBound       the sweeps of the relatively accurate QR phase from
//                     the top form the running bound of its next test as
//                     they go (MuTrack, core/qr_relative.h)
// and the scheme, chosen at compile time:
//   kRelativeAccuracy every nonzero singular value accurate relative to
//                     itself as far as the reduction allows: no reflection
//                     left out for a small norm, the QR phase of Demmel and
//                     Kahan (core/qr_relative.h), the values alone by dqds
//                     (core/dqds.h). False for Spec, whose absolute
//                     threshold and bits are CSVD's.
//
// Spec is the model of CSVD: x87 extended elements and double reals, each
// rounding where the routine has always rounded. Extended, Double and Float
// compute in one type throughout (Wide = Real = the type of the parts).
#ifndef CSVD_MODELS_H
#define CSVD_MODELS_H

#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>

#include "csvd_types.h"
#include "modulus.h"

namespace csvd_internal {

// A complex number with parts of type R and the arithmetic of ::Complex
// (csvd_types.h): textbook products, no rescaling, no recovery of NaN.
// std::complex is only the storage type of the interface: its products and
// quotients treat infinities and rescale, which would move bits and cost time.
template <class R>
struct Cx {
  R re;
  R im;
  // Trivial: the core's work arrays (up to three of 32 x 32 elements) are
  // written before they are read, and zeroing them costs more than a small
  // decomposition's copies in and out. Cx<R>() and Cx<R>{} are still zero.
  Cx() = default;
  constexpr explicit Cx(R x) : re(x), im(0) {}
  constexpr Cx(R x, R y) : re(x), im(y) {}
};

template <class R>
constexpr Cx<R> operator+(Cx<R> x, Cx<R> y) {
  return Cx<R>(x.re + y.re, x.im + y.im);
}
template <class R>
constexpr Cx<R> operator-(Cx<R> x, Cx<R> y) {
  return Cx<R>(x.re - y.re, x.im - y.im);
}
template <class R>
constexpr Cx<R> operator-(Cx<R> x) {
  return Cx<R>(-x.re, -x.im);
}
template <class R>
constexpr Cx<R> operator*(Cx<R> x, Cx<R> y) {
  return Cx<R>(x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re);
}
template <class R>
constexpr Cx<R> operator*(Cx<R> x, R r) {
  return Cx<R>(x.re * r, x.im * r);
}
template <class R>
constexpr Cx<R> operator/(Cx<R> x, R r) {
  return Cx<R>(x.re / r, x.im / r);
}
template <class R>
constexpr Cx<R> conj(Cx<R> x) {
  return Cx<R>(x.re, -x.im);
}

// 2^e as a constant (std::ldexp is not constexpr before C++23).
template <class R>
constexpr R PowerOfTwo(int e) {
  R x = 1;
  for (; e > 0; --e) x *= 2;
  for (; e < 0; ++e) x /= 2;
  return x;
}

// The exponent E of the unscaled range [2^-E, 2^E] of the largest part of A,
// or 0 for none (every nonzero A is scaled into [1, 2)).
//
// The QR sweeps square, unscaled, values from about eps^3 |A| to |A| / eps
// (eps = 2^(1-p), p the significand bits of Real): measured for CSVD on
// graded matrices, its results went wrong exactly where (eps^3 |A|)^2 falls
// below the smallest normal Real, |A| < 2^(emin/2 + 3p), or (|A| / eps)^2
// overflows, |A| > 2^(emax/2 - p). (The rotations now scale such pairs; the
// squared norms of the reflections and the shift still square unscaled
// values.) The middle half of the exponent range, E = emax/4, lies inside
// that window with a margin of 96 binary orders or more for double and long
// double. For float the window is empty (2^9 to 2^40), so A is always
// brought into [1, 2), where the squared norms and the shift stay far from
// both ends and only the rotations meet tiny pairs, which they scale. (With
// the rotations scaling, a window around 1 would do too; always scaling is
// the simplest choice that is sound, and it costs one pass over A.) Without
// any scaling a float A near 2^-60 already loses whole columns to tol.
template <class Real>
constexpr int UnscaledExponent() {
  using L = std::numeric_limits<Real>;
  constexpr int p = L::digits;
  constexpr int emin = L::min_exponent - 1;  // 2^emin: smallest normal
  constexpr int emax = L::max_exponent;      // 2^emax: just above the largest
  constexpr int lo = emin / 2 + 3 * p;
  constexpr int hi = emax / 2 - p;
  constexpr int e = emax / 4;
  return (-e >= lo && e <= hi) ? e : 0;
}

// The model of CSVD. Elements are ::Complex (x87 extended parts); every real
// quantity is a double, and a real expression is evaluated with extended
// intermediates and rounded to double once, where it is stored. On x86-64 a
// double expression is evaluated in double, so the core widens the first
// operand of every such expression to Wide explicitly and rounds with Round:
// computing in double directly would round each product to 53 bits where
// the model rounds it to 64 bits first. The library is compiled with
// -ffp-contract=off: a fused multiply-add would round once where this model
// rounds twice.
struct Spec {
  using Elem = ::Complex;
  using Wide = long double;
  using Real = double;
  static constexpr bool kKeepOperands = true;
  static constexpr bool kSimdReflections = false;  // x87: no vector path
  static constexpr bool kRelativeAccuracy = false;
  static constexpr bool kRotationWave = false;
  // (Its blocks, up to 8 columns, stay below kSplitColumns.)
  static constexpr bool kSplitOperands = true;
  static constexpr bool kTrackBound = false;  // no relatively accurate phase

  static Real Round(Wide x) { return double(x); }

  // hypotl at extended precision, rounded to double (modulus.h takes a
  // shortcut where it provably gives the same double).
  static Real Modulus(Elem x) { return csvd_internal::Modulus(x); }

  // The real part is rounded to double before it is squared, the imaginary
  // part is squared at extended precision, and the sum rounds to double.
  static Real Norm(Elem a) {
    const double r = double(a.re);
    return double(Wide(r) * r + a.im * a.im);
  }

  // The plane rotation that carries (a, b) to (r, 0): returns the length
  // r = sqrt(a^2 + b^2) and sets cs = a / r, sn = b / r.
  //
  // The model sums the squares at extended precision, rounds the sum to
  // double under the root, and divides by the double root. That is exact to
  // the double's precision wherever the double sum is a normal number, and
  // it is kept there bit for bit. Where the double sum is not normal the
  // model's quotients are wrong: a sum below DBL_MIN keeps only the bits of
  // a subnormal (for a, b near 1e-160 only a few), so cs^2 + sn^2 is no
  // longer 1 and every later rotation stretches what it touches; a sum that
  // underflows to 0 would give 0/0, and one above DBL_MAX would give cs =
  // sn = 0. The absolute threshold eps lets such pairs occur next to
  // elements near 1 (a graded triangle, or a sweep whose f cancels to 0
  // while h is tiny), so the power-of-two scaling of A cannot keep them
  // away. There the root is taken of the extended sum itself, and cs and sn
  // are quotients by that extended root: the squares of doubles, from
  // 2^-2148 to 2^2048, lie deep inside the extended range, so sum, root and
  // quotients each round once at 2^-64 and cs^2 + sn^2 = 1 to double
  // precision for every finite pair. Only the returned length still rounds
  // into double, where it is subnormal only when a and b are. Both zero is
  // the only pair of length 0; it gives the identity rotation, as LAPACK's
  // dlartg does: an exact shift can cancel a to 0 while b is 0, e.g. for a
  // 2x2 A with a zero row. NaN and infinite operands give what the model
  // gives.
  static Real Rotation(Real a, Real b, Real& cs, Real& sn) {
    const Wide sum = Wide(a) * a + Wide(b) * b;
    const double d = double(sum);
    if (d >= DBL_MIN && d <= DBL_MAX) {
      const double r = std::sqrt(d);
      cs = double(Wide(a) / r);
      sn = double(Wide(b) / r);
      return r;
    }
    if (sum == 0.0L) {
      cs = 1.0;
      sn = 0.0;
      return 0.0;
    }
    const Wide r = std::sqrt(sum);
    cs = double(Wide(a) / r);
    sn = double(Wide(b) / r);
    return double(r);
  }

  // The double nearest 2.8e-16, a little above the double epsilon 2^-52
  // (1.26 times it), so the QR iteration never chases the last bit of an
  // element.
  static constexpr Real eta = 2.8e-16;
  // A squared norm at or below tol builds no reflection: the divisor
  // (|head| + z) * z would come within a factor 1/eta of underflow.
  // DBL_MIN / (2 eta) = 3.97e-293, kept as the routine's 4e-293.
  static constexpr Real tol = 4e-293;
  // 2^-256 and 2^256, the middle half of the double exponent range (see
  // UnscaledExponent).
  static constexpr Wide smlnum = 0x1p-256L;
  static constexpr Wide bignum = 0x1p256L;
};
static_assert(
    Spec::smlnum == PowerOfTwo<long double>(-UnscaledExponent<Spec::Real>()) &&
        Spec::bignum == PowerOfTwo<long double>(UnscaledExponent<Spec::Real>()),
    "the scaling range of Spec is the derived one");

// A model that computes in R throughout: elements Cx<R>, reals R, and no
// rounding point beyond the operations themselves. Reordered selects the
// core's reordered code where it has one: the vector code of the
// reflections (R = double, float; simd.h), and the wave of the QR phase's
// rotations and the operands split into doubles (R = long double;
// RealFactor::Wave in core/rotations.h, core/split_extended.h).
// Without it the same formulas run as written in C++, one operation after
// another. Both give the same bits (tests/test_paths.cpp).
template <class R, bool Reordered = true>
struct Uniform {
  using Elem = Cx<R>;
  using Wide = R;
  using Real = R;
  static constexpr bool kKeepOperands = false;
  static constexpr bool kSimdReflections =
      Reordered && (std::is_same_v<R, double> || std::is_same_v<R, float>);
  static constexpr bool kRotationWave =
      Reordered && std::is_same_v<R, long double>;
  static constexpr bool kSplitOperands =
      Reordered && std::is_same_v<R, long double>;
  static constexpr bool kTrackBound = Reordered;
  static constexpr bool kRelativeAccuracy = true;
  using L = std::numeric_limits<R>;

  static Real Round(Wide x) { return x; }

  // sqrt(re^2 + im^2) where the sum is a normal number, within an ulp or so
  // of |x|; hypot, which scales, where the squares underflow or overflow.
  static Real Modulus(Elem x) {
    const R sum = x.re * x.re + x.im * x.im;
    if (sum >= L::min() && sum <= L::max()) return std::sqrt(sum);
    return std::hypot(x.re, x.im);
  }

  static Real Norm(Elem a) { return a.re * a.re + a.im * a.im; }

  // As Spec::Rotation, with the squares in R itself: they underflow for a
  // pair below about sqrt(min) and overflow above sqrt(max), so there the
  // pair is scaled by the power of two that brings its larger magnitude into
  // [1, 2), as LAPACK's dlartg does, and the length scaled back. The scaling
  // is exact; cs^2 + sn^2 = 1 to working precision for every finite pair.
  // Only the non-normal case scales, so ordinary pairs pay nothing.
  static Real Rotation(Real a, Real b, Real& cs, Real& sn) {
    const R sum = a * a + b * b;
    if (sum >= L::min() && sum <= L::max()) {
      const R r = std::sqrt(sum);
      cs = a / r;
      sn = b / r;
      return r;
    }
    if (a == 0 && b == 0) {
      cs = 1;
      sn = 0;
      return 0;
    }
    const R big = std::fmax(std::fabs(a), std::fabs(b));
    if (!(big <= L::max())) {  // NaN or infinity: the plain formula
      const R r = std::sqrt(sum);
      cs = a / r;
      sn = b / r;
      return r;
    }
    const int e = std::ilogb(big);
    const R x = std::ldexp(a, -e);
    const R y = std::ldexp(b, -e);
    const R r = std::sqrt(x * x + y * y);
    cs = x / r;
    sn = y / r;
    return std::ldexp(r, e);
  }

  // 1.25 times the epsilon 2^(1-p) of R, as Spec's 2.8e-16 is for double.
  static constexpr Real eta = R(1.25) * L::epsilon();
  // min / (2 eta), as for Spec: the divisor (|head| + z) * z of a reflection
  // stays a factor 1/eta above underflow.
  static constexpr Real tol = L::min() / (2 * eta);
  static constexpr Wide smlnum = PowerOfTwo<R>(-UnscaledExponent<R>());
  static constexpr Wide bignum = PowerOfTwo<R>(UnscaledExponent<R>());
};

// x87 extended everywhere: elements and reals at 2^-64.
using Extended = Uniform<long double>;
using Double = Uniform<double>;
using Float = Uniform<float>;
// The three without the reordered code: the references of their bits in
// the tests.
using ExtendedScalar = Uniform<long double, false>;
using DoubleScalar = Uniform<double, false>;
using FloatScalar = Uniform<float, false>;

static_assert(Double::eta > 2.7e-16 && Double::eta < 2.8e-16 &&
                  Double::tol > 3.9e-293 && Double::tol < 4.1e-293,
              "Double's eta and tol are Spec's, derived");
static_assert(UnscaledExponent<float>() == 0 && Float::smlnum == 1,
              "float is always scaled: its unscaled window is empty");

}  // namespace csvd_internal

#endif  // CSVD_MODELS_H
