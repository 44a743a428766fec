// The polar form x = h q of one complex element, h = |x| and q its unit
// phase, to working precision for every x: the phases of the one-element
// steps of the reduction, of the direct small shapes and of the pivoted QR
// of the Jacobi method. Internal to the library.
#ifndef CSVD_CORE_POLAR_H
#define CSVD_CORE_POLAR_H

#include <cmath>
#include <limits>
#include <type_traits>

#include "models.h"

namespace csvd_internal {

// How Polar finishes q: kNewton with one Newton step towards |q| = 1, which
// leaves |q|^2 within about 2 units of roundoff of 1; kQuotient with the
// quotients alone, within about 4.5 units, two multiplications cheaper.
enum class PhaseStep { kNewton, kQuotient };

// Returns q = x / |x| and sets h = M::Modulus(x); q = 1 for x = 0 and for x
// of NaN parts. x is first scaled by the power of two that brings its
// largest part into [1, 2), exactly, wherever a nonzero part leaves
// [2^-w, 2^w], w = emax/4 of Wide: |x| of a subnormal x rounds to the
// subnormal grid and keeps only as many bits as x has, so x / |x| would be
// unit only to that many bits (a Double head of 91 units of 2^-1074 gave
// |q|^2 = 1 - 1.8e-3). Inside the window the squares, their sum, the
// modulus and the quotients are normal numbers, scaled or not, so a power
// of two passes through each of them exactly and q would come out the
// same: every element of an ordinary matrix takes the unscaled branch, one
// modulus for both results and no ldexp, which is a library call.
template <class M, PhaseStep S = PhaseStep::kNewton>
inline typename M::Elem Polar(typename M::Elem x, typename M::Real& h) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  using Real = typename M::Real;
  constexpr int w = std::numeric_limits<Wide>::max_exponent / 4;
  constexpr Wide lo = PowerOfTwo<Wide>(-w), hi = PowerOfTwo<Wide>(w);
  const auto inWindow = [](Wide p) {
    const Wide a = std::fabs(p);
    return a == 0 || (a >= lo && a <= hi);
  };
  Wide r;  // the modulus of the element the quotients divide
  if (inWindow(x.re) && inWindow(x.im)) {
    // Where the model computes in one type the sum of the squares is a
    // normal number here, and M::Modulus its square root: the same
    // operations without its test of the range.
    if constexpr (std::is_same_v<Wide, Real>)
      h = std::sqrt(x.re * x.re + x.im * x.im);
    else
      h = M::Modulus(x);
    if (h == 0) return Elem(Wide(1), Wide(0));  // only x = 0 here
    r = h;
  } else {
    h = M::Modulus(x);
    const Real big = std::fmax(std::fabs(Real(x.re)), std::fabs(Real(x.im)));
    if (!(big > 0)) return Elem(Wide(1), Wide(0));  // NaN parts
    const int t = -std::ilogb(big);
    x = Elem(std::ldexp(x.re, t), std::ldexp(x.im, t));
    r = M::Modulus(x);
  }
  const Elem q(x.re / r, x.im / r);
  if constexpr (S == PhaseStep::kQuotient) {
    return q;
  } else {
    // |q|^2 = 1 + delta, |delta| up to about 4.5 units of roundoff from r
    // and the quotients, becomes 1 - 3/4 delta^2 plus the roundings of the
    // step itself, about 2 units.
    const Wide f = Wide(1.5) - Wide(0.5) * (q.re * q.re + q.im * q.im);
    return Elem(q.re * f, q.im * f);
  }
}

}  // namespace csvd_internal

#endif  // CSVD_CORE_POLAR_H
