// The SVD of a real 2 x 2 upper triangular matrix, accurate relative to each
// value: the end case of the relatively accurate QR phase. The method is the
// one of Demmel and Kahan, "Accurate singular values of bidiagonal
// matrices" (SIAM J. Sci. Stat. Comput. 11, 1990), as LAPACK's xLASV2
// documents it. Internal to the library.
//
//   [ cl  sl ] [ f  g ] [ cr  -sr ]   [ smax   0   ]
//   [-sl  cl ] [ 0  h ] [ sr   cr ] = [  0    smin ],   |smax| >= |smin|.
//
// smax and smin carry signs (their product has the sign of f h, as the
// rotations have determinant 1); |smax| and |smin| are within a few units
// of roundoff of the exact values relative to themselves, and the rotations
// within a few units absolutely, unless a value under- or overflows.
// Without loss of generality |f| >= |h| (else the transposed and reversed
// matrix is taken, whose left vectors are the reversed right ones). With
// l = (|f| - |h|) / |f|, m = g / f and t = 2 - l:
//   smax = |f| a,  smin = |h| / a,  a = (sqrt(t^2 + m^2) + sqrt(l^2 + m^2))/2,
// every term a sum of positive ones (no cancellation), and tan(theta_r) =
// (a^2 - 1) / m formed as (1 + a)(m / (s + t) + m / (r + l)) / 2 from the
// identities a - 1 = ((s^2 - t^2)/(s + t) + (r^2 - l^2)/(r + l)) / 2.
#ifndef CSVD_CORE_SVD2X2_H
#define CSVD_CORE_SVD2X2_H

#include <cmath>
#include <limits>
#include <utility>

namespace csvd_internal {

template <class Real>
struct Svd2 {
  Real smax, smin;  // signed, |smax| >= |smin|
  Real cl, sl;      // left rotation: (cl, sl) is the left vector of smax
  Real cr, sr;      // right rotation: (cr, sr) is the right vector of smax
};

template <class Real>
Svd2<Real> Svd2x2(Real f, Real g, Real h) {
  constexpr Real eps = std::numeric_limits<Real>::epsilon();
  Real ft = f, fa = std::fabs(f), ht = h, ha = std::fabs(h);
  const Real gt = g, ga = std::fabs(g);
  const bool swapped = ha > fa;  // work on [h g; 0 f] so that |ft| >= |ht|
  if (swapped) {
    std::swap(ft, ht);
    std::swap(fa, ha);
  }
  Real smax, smin, clt, slt, crt, srt;  // of [ft gt; 0 ht]
  if (ga == 0) {
    smax = fa;
    smin = ha;
    clt = crt = 1;
    slt = srt = 0;
  } else if (ga > fa && fa < eps * ga) {
    // g dominates beyond the precision: smax = |g| and smin = |f h| / |g|
    // to full relative precision (the neglected terms are below eps^2);
    // the vectors are e2 on the right and e1 on the left, to first order.
    smax = ga;
    smin = ha > 1 ? fa / (ga / ha) : (fa / ga) * ha;
    clt = 1;
    slt = ht / gt;
    srt = 1;
    crt = ft / gt;
  } else {
    const Real d = fa - ha;
    Real l = d == fa ? Real(1) : d / fa;  // exactly 1 where h is negligible
    const Real m = gt / ft;
    Real t = 2 - l;
    const Real mm = m * m;
    const Real s = std::sqrt(t * t + mm);
    const Real r = l == 0 ? std::fabs(m) : std::sqrt(l * l + mm);
    const Real a = Real(0.5) * (s + r);
    smin = ha / a;
    smax = fa * a;
    if (mm == 0) {
      // m^2 underflowed (g negligible against f): to first order in m,
      // 2 tan(theta_r) = m / t + g / (|f| - |h|) with the sign of f; for
      // l = 0 (|f| = |h|) the angle is 45 degrees.
      if (l == 0)
        t = std::copysign(Real(2), ft) * std::copysign(Real(1), gt);
      else
        t = gt / std::copysign(d, ft) + m / t;
    } else {
      t = (m / (s + t) + m / (r + l)) * (1 + a);
    }
    l = std::sqrt(t * t + 4);  // t is 2 tan(theta_r)
    crt = 2 / l;
    srt = t / l;
    clt = (crt + srt * m) / a;
    slt = (ht / ft) * srt / a;
  }
  Svd2<Real> out;
  if (swapped) {
    out.cl = srt;
    out.sl = crt;
    out.cr = slt;
    out.sr = clt;
  } else {
    out.cl = clt;
    out.sl = slt;
    out.cr = crt;
    out.sr = srt;
  }
  // The sign of smax is that of u1^T B v1, dominated by its large terms and
  // so reliable; smin's follows from det B = smax smin.
  const Real v = out.cl * (f * out.cr + g * out.sr) + out.sl * (h * out.sr);
  const Real sign = v < 0 ? Real(-1) : Real(1);
  out.smax = std::copysign(smax, sign);
  out.smin = std::copysign(
      smin, sign * std::copysign(Real(1), f) * std::copysign(Real(1), h));
  return out;
}

// |smin| of the same matrix alone, by the same formula with the rotations
// left out: smin = |h| / a for |f| >= |h|, a = (sqrt(t^2 + m^2) +
// sqrt(l^2 + m^2)) / 2 with t = 1 + |h|/|f|, l = 1 - |h|/|f|, m = |g|/|f|,
// taken as |h| (|f|/|g|) / (sqrt(1 + (t |f|/|g|)^2) + ...) where |g|
// exceeds |f|, so that m^2 cannot overflow. The shift of the QR phase.
template <class Real>
Real SmallerValue2x2(Real f, Real g, Real h) {
  const Real fa = std::fabs(f), ga = std::fabs(g), ha = std::fabs(h);
  const Real mn = fa < ha ? fa : ha, mx = fa < ha ? ha : fa;
  if (mn == 0) return 0;
  const Real t = 1 + mn / mx, l = (mx - mn) / mx;
  if (ga < mx) {
    const Real m = ga / mx;
    return mn * (2 / (std::sqrt(t * t + m * m) + std::sqrt(l * l + m * m)));
  }
  const Real w = mx / ga;  // 1 / m
  if (w == 0) return (mn * mx) / ga;
  return 2 * (mn * w) /
         (std::sqrt(1 + (t * w) * (t * w)) + std::sqrt(1 + (l * w) * (l * w)));
}

}  // namespace csvd_internal

#endif  // CSVD_CORE_SVD2X2_H
