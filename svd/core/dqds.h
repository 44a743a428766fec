// The singular values of a real bidiagonal alone, by the differential
// quotient-difference algorithm with shifts (dqds): Fernando and Parlett,
// "Accurate singular values and differential qd algorithms", Numer. Math. 67
// (1994); Parlett and Marques, "An implementation of the dqds algorithm
// (positive case)", Linear Algebra Appl. 309 (2000). Internal to the
// library; the core calls it where no singular vector is wanted.
//
// B is upper bidiagonal, diagonal d[0..n-1], superdiagonal e[0..n-2]. The
// values of B are the square roots of the eigenvalues of B^T B, which the
// qd array q[i] = d[i]^2, z[i] = e[i]^2 represents. One dqds transform with
// shift tau maps a positive array (q, z) to the array (q', z') of B^T B -
// tau I:
//   t = q[0] - tau
//   for i = 0..n-2:  q'[i] = t + z[i],  z'[i] = z[i] q[i+1] / q'[i],
//                    t = t q[i+1] / q'[i] - tau
//   q'[n-1] = t
// It succeeds, every q' positive, exactly when tau lies below the smallest
// eigenvalue; the shifts accumulate in sigma. Every operation is a product,
// a quotient or a sum of positive terms except the subtraction of tau,
// which is differential (t, not q', carries it), so every entry of the new
// array, and with it every eigenvalue, is determined to a few units of
// roundoff relative to itself (Fernando-Parlett, Theorem 3); the zero-shift
// transform (dqd) has no subtraction at all. No square root is taken inside
// the transform; one per value at the end, and one per 2 x 2 end block.
//
// Splitting and deflation are relative: z[i] counts as zero where z[i] <=
// tol^2 * d_i, with d_i the running minimum of the zero-shift recurrence
// d_{i+1} = q[i+1] * d_i / (d_i + z[i]) (the square of Demmel and Kahan's
// lower bound mu of the smallest value of the leading block), and the
// bottom entry deflates where z[n-2] <= tol^2 (sigma + q[n-1]): the change
// of each eigenvalue is then at most tol relative to itself.
//
// Shifts: the first transform of an array takes the lower bound 1 /
// trace((B^T B)^-1) of its smallest eigenvalue, which cannot fail; after a
// transform whose smallest t is its last, the smaller eigenvalue of the
// bottom 2 x 2 array less a margin for the coupling above it, which
// converges quadratically and rarely fails; after a deflation, the same
// estimate of the new bottom, which the transforms before have mostly
// converged already. A failed shift is retried with a safer one (a margin
// of z[n-2], or half the estimate), then a quarter of that, then 0.
//
// Each shifted transform that succeeds is followed by two zero-shift ones
// (dqd) in double and float, one in long double, computed beside it in the
// same loop (Segment): a step is the three, or the pair.
//
// Real is the type of the model (long double, double, float); the arrays are
// fixed at Cap; no heap. The work is bounded: at most perValue steps per
// value in all (failed shifts counted; kTransformsPerValue unless the caller
// asks for fewer); past it Dqds reports failure and the caller takes its QR
// phase instead.
#ifndef CSVD_CORE_DQDS_H
#define CSVD_CORE_DQDS_H

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "scaling.h"
#include "storage.h"

namespace csvd_internal {

// What Dqds reports: kOk, or why it left s unwritten.
enum class DqdsResult {
  kOk,
  kRange,          // a square left the normal range: relative accuracy lost
  kNoConvergence,  // the budget of steps ran out
};

// Steps (a shifted transform and its dqd) allowed per value. Graded and
// random bidiagonals take about 2 to 3 per value (measured on the families
// of tests/test_dqds.cpp and on the bidiagonals of random 8 x 8 to 32 x 32
// matrices); 30 leaves a wide margin and still ends a run that no longer
// converges.
constexpr int kTransformsPerValue = 30;

namespace dqds {

// The square of the relative tolerance of splits and deflations, for
// values wanted to the precision of Target and computed in Real, Real at
// least as wide: u^2 where Target is Real; where it is narrower, (u_T /
// 64)^2, so that the deflations add at most n / 64 units of roundoff of
// Target to each value before it rounds to Target (Float's values computed
// in double stop there instead of at double's own accuracy, a transform or
// so earlier per value).
template <class Real, class Target>
constexpr Real Tolerance2() {
  constexpr Real u = std::numeric_limits<Real>::epsilon() / 2;
  constexpr Real ut = Real(std::numeric_limits<Target>::epsilon()) / 128;
  constexpr Real tol = ut > u ? ut : u;
  return tol * tol;
}

// The eigenvalues of the 2 x 2 array (q0, z0, q1): lambda_big + lambda_small
// = q0 + z0 + q1 = p and lambda_big * lambda_small = q0 * q1. The
// discriminant p^2 - 4 q0 q1 = (q0 - q1)^2 + z0 (2 (q0 + q1) + z0) is a sum
// of nonnegative terms, formed relative to p so that nothing overflows:
// lambda_big = p (1 + sqrt(t^2 + w (2 (q0 + q1) / p + w))) / 2, t = (q0 -
// q1) / p, w = z0 / p, to a few ulps (the form sqrt(1 - 4 q0 q1 / p^2)
// would lose half the digits to cancellation for equal eigenvalues), and
// lambda_small = q0 q1 / lambda_big, a product and a quotient of positive
// numbers, to a few ulps relative to itself.
template <class Real>
inline void Eigen2(Real q0, Real z0, Real q1, Real& big, Real& small) {
  const Real p = q0 + z0 + q1;
  if (!(p > 0)) {
    big = small = 0;
    return;
  }
  const Real t = (q0 - q1) / p, w = z0 / p;
  big = Real(0.5) * p * (1 + std::sqrt(t * t + w * ((q0 + q1) / p * 2 + w)));
  // big >= p / 2 >= max(q0, q1) / 2: the quotient lies in [1/2, 1].
  small = q0 > q1 ? (q0 / big) * q1 : (q1 / big) * q0;
}

// The power of two 2^k, k even, that brings the largest magnitude x into
// [2^(c - 2), 2^c), c = emax/2 - 8 (wide) or emax/4 - 4 (narrow): its
// square, times 4 * Cap or less (the sums of the transform and of Eigen2),
// stays below the largest finite Real, and in the narrow scale so does the
// product of two such sums, which the transform's short form takes; the wide
// scale keeps as much room below the squares as the range allows.
template <class Real, bool kNarrow = false>
inline int EvenScale(Real x) {
  using L = std::numeric_limits<Real>;
  constexpr int c = kNarrow ? L::max_exponent / 4 - 4 : L::max_exponent / 2 - 8;
  int k = c - std::ilogb(x) - 1;
  if (k % 2 != 0) --k;
  return k;
}

// x 2^k as std::ldexp(x, k) gives it, bit for bit: a product with 2^k where
// 2^k is a finite Real (its exact result rounded once, as ldexp rounds
// it), ldexp itself where 2^k lies outside the range, for blocks at its
// far ends. ldexp is a library call, and the scaling takes one per entry;
// 2^k itself comes from its bits (ExactPowerOfTwo).
template <class Real>
struct PowerScale {
  int k;
  Real p;  // 2^k, or 0 where it is not a finite Real
  explicit PowerScale(int k_) : k(k_), p(0) {
    using L = std::numeric_limits<Real>;
    if (k >= L::min_exponent - L::digits && k < L::max_exponent)
      p = ExactPowerOfTwo<Real>(k);
  }
  Real operator()(Real x) const { return p != 0 ? x * p : std::ldexp(x, k); }
};

// The smaller eigenvalue of the 2 x 2 array (q0, z0, q1) where q1 <= q0 /
// 8, without the root of Eigen2: small <= q1 (the value of B's last row
// bounds its smallest singular value), so big = p - small >= q0 + z0 and
// small = q0 q1 / big <= s1 = q0 q1 / (q0 + z0); each step s <- q0 q1 / (p
// - s) keeps an upper bound and divides its error by big / small >= 8, so
// the second, s2, lies above small by at most small (z0 / q0) (q1 / q0)^2
// to first order, which the caller's margin covers. The quotients are at
// most 1: nothing overflows.
template <class Real>
inline Real Small2(Real q0, Real z0, Real q1) {
  const Real s1 = q0 * (q1 / (q0 + z0));
  return q0 * (q1 / ((q0 + z0 + q1) - s1));
}

// One step of the zero-shift transform (dqd) at index i: u is its running
// t, z = z[i], q1 = q[i+1]; writes q'[i] and z'[i] and takes u on to i + 1.
// As the shifted transform of Segment, with the one quotient q1 / q' where
// it is normal.
template <class Real>
inline void DqdStep(Real& u, Real z, Real q1, Real& qOut, Real& zOut) {
  const Real qi = u + z;
  const Real r = q1 / qi;
  qOut = qi;
  if (r >= std::numeric_limits<Real>::min() &&
      r <= std::numeric_limits<Real>::max()) {
    zOut = z * r;
    u = u * r;
  } else {
    zOut = q1 * (z / qi);
    u = q1 * (u / qi);
  }
}

// dqds on one positive array q[0..m-1], z[0..m-2] (every z > 0 on entry),
// scaled so that no sum overflows: its eigenvalues into lambda[0..m-1], in
// the order found. q and z are read only. tol2 is the square of the
// relative accuracy asked of each value (u^2 of the working precision, or
// of a narrower one whose values these are).
//
// kNarrow: the array is in the narrow scale of EvenScale, where t q[i+1]
// cannot overflow, and the transform takes the short form of its recurrence
// (below).
template <class Real, int Cap, bool kNarrow>
DqdsResult Segment(Real* q0, Real* z0, int m, Real* lambda, int perValue,
                   Real tol2) {
  using L = std::numeric_limits<Real>;
  // The array, the shifted transform's output and those of the two
  // zero-shift ones after it, rotated after each step. The second dqd runs
  // in double and float, where it was measured: long double keeps the pair,
  // and Extended's values their bits.
  constexpr bool kSecondDqd = !std::is_same_v<Real, long double>;
  Local<Real, Cap> qa(m), za(m), qb(m), zb(m), qc(m), zc(m), qd(m), zd(m);
  Real *q = qa, *z = za, *qn = qb, *zn = zb, *qm = qc, *zm = zc, *qp = qd,
       *zp = zd;
  // Reverse the array where its small end is at the top: dqds converges at
  // the bottom, and the reversed bidiagonal J B^T J has the same values.
  const bool reversed = q0[0] < q0[m - 1];
  for (int i = 0; i < m; ++i) q[i] = q0[reversed ? m - 1 - i : i];
  for (int i = 0; i + 1 < m; ++i) z[i] = z0[reversed ? m - 2 - i : i];
  int found = 0;
  Real sigma = 0;  // the shifts so far: eigenvalues are sigma + those of q
  // The shift of the next transform, tau, and the safer one tried where tau
  // fails, tauSafe <= tau. The first is a lower bound of the smallest
  // eigenvalue: lambda_min >= 1 / trace(T^-1), T = B^T B, and trace(T^-1)
  // = ||B^-1||_F^2 = sum of c_j, c_j = (1 + c_{j-1} z[j-1]) / q[j] the
  // squared norm of column j of B^-1; a sum of positive terms, each
  // rounded about 3 j times, so 1 - 4 m eps covers its error. c overflows
  // to infinity for a strongly graded array, and the shift becomes 0. An
  // array of two is solved at once, without a transform.
  Real tau = 0, tauSafe = 0;
  if (m > 2) {
    Real c = 1 / q[0], tr = c;
    for (int i = 1; i < m; ++i) {
      c = (1 + c * z[i - 1]) / q[i];
      tr += c;
    }
    tau = (1 - Real(4 * m) * L::epsilon()) / tr;
  }
  int budget = perValue * m;
  int failures = 0;  // failed shifts in a row at or below tauSafe
  int top = m - 1;   // the active array is q[0..top], z[0..top-1]
  bool deflated = false;
  while (top >= 0) {
    // Deflation at the bottom: one value, or a 2 x 2 end block. The 2 x 2
    // test needs its smaller eigenvalue, at most min(q[top-1], q[top]): it
    // is formed only where that bound lets the test pass.
    if (top == 0) {
      lambda[found++] = sigma + q[0];
      break;
    }
    if (z[top - 1] <= tol2 * (sigma + q[top])) {
      lambda[found++] = sigma + q[top];
      --top;
      deflated = true;
      continue;
    }
    Real big, small;
    if (top == 1 ||
        z[top - 2] <=
            tol2 * (sigma + (q[top - 1] < q[top] ? q[top - 1] : q[top]))) {
      Eigen2(q[top - 1], z[top - 1], q[top], big, small);
      if (top == 1 || z[top - 2] <= tol2 * (sigma + small)) {
        lambda[found++] = sigma + big;
        lambda[found++] = sigma + small;
        top -= 2;
        deflated = true;
        continue;
      }
    }
    if (deflated) {
      // A new bottom, top >= 2: the smaller eigenvalue of its 2 x 2 array,
      // which the transforms so far have mostly converged, less a margin
      // for the coupling z[top-2] it leaves out (the smallest eigenvalue
      // of the whole lies below it by about z[top-1] z[top-2] / q[top-1]);
      // half of it where that fails.
      Eigen2(q[top - 1], z[top - 1], q[top], big, small);
      tau = small - (z[top - 1] * (z[top - 2] / q[top - 1]) + z[top - 2]);
      tauSafe = Real(0.5) * small;
      if (!(tau > tauSafe)) tau = tauSafe;
      failures = 0;
      deflated = false;
    }
    if (--budget < 0) return DqdsResult::kNoConvergence;

    // One step: the transform of q[0..top] with shift tau into (qn, zn),
    // and beside it the zero-shift transform (dqd) of that output into (qm,
    // zm), one index behind it, and a second dqd of (qm, zm) into (qp, zp),
    // two behind. The three recurrences are independent chains of dependent
    // operations, and the transform is the latency of its chain: the
    // processor runs the others in the idle time of the first (the divider
    // takes a quotient every 4 or 5 cycles, and a chain waits some 20 for
    // its own), and the step takes about as long as one transform. Each dqd
    // after a shift multiplies the bottom's coupling z[top-1] by about
    // q[top] / q[top-1], small after a good shift (q[top] is the bottom's
    // distance to its eigenvalue), as another shifted transform would: with
    // one dqd, 2.3 steps per value (random 32 x 32; 4.3 transforms without
    // it, random 16 x 16), with two 1.8, at no cost in accuracy, dqd having
    // no subtraction (the transforms a value takes, 5.4 instead of 4.6, each
    // move it by a few units of roundoff relative to itself).
    //
    // The shifted transform fails where some t goes negative (tau above the
    // smallest eigenvalue) or is not a number. The loop runs to the end even
    // past a failing t, whose results, the dqd's too, are then dropped: the
    // test of each t leaves the chain of the recurrence (a failed shift is
    // rare). Every t below 0 lowers tmin below 0; a NaN leaves tmin as it is
    // but carries through every later t (each is formed from the one
    // before), the last included, which the test after the loop sees. t
    // q[i+1] / qi and z[i] q[i+1] / qi are formed with the one quotient r =
    // q[i+1] / qi where r is normal; where it is not (a graded array, r near
    // 2^-1000 while the results are ordinary numbers), as (x / qi) q[i+1],
    // whose quotient is at most 1 and loses bits only where the result
    // itself would. A z that underflowed to 0 passes through (t restarts at
    // q[i+1]). The dqd's u, zm likewise.
    //
    // In the narrow scale, t q[i+1] / qi is formed as (t q[i+1]) / qi: the
    // product runs beside the sum qi, and the chain from one t to the next
    // is a sum, a quotient and the subtraction of tau, one product shorter.
    // The product is finite there (EvenScale); where it is below the normal
    // range, it takes the quotient-first form above. Both round twice.
    Real t = q[0] - tau;
    Real tmin = t;
    Real u = 0, umin = 0;  // the dqd's recurrence and its minimum
    Real v = 0, vmin = 0;  // the second dqd's
    for (int i = 0; i < top; ++i) {
      const Real qi = t + z[i];
      qn[i] = qi;
      if constexpr (kNarrow) {
        // The quotient of the chain first: the divider takes one quotient
        // at a time, and the one of z' waits behind it.
        const Real p = t * q[i + 1];
        const Real tq = p >= L::min() ? p / qi : q[i + 1] * (t / qi);
        const Real r = q[i + 1] / qi;
        zn[i] =
            r >= L::min() && r <= L::max() ? z[i] * r : q[i + 1] * (z[i] / qi);
        t = tq - tau;
      } else {
        const Real r = q[i + 1] / qi;
        if (r >= L::min() && r <= L::max()) {
          zn[i] = z[i] * r;
          t = t * r - tau;
        } else {
          zn[i] = q[i + 1] * (z[i] / qi);
          t = q[i + 1] * (t / qi) - tau;
        }
      }
      tmin = t < tmin ? t : tmin;
      if (i == 0) {
        u = umin = qi;
      } else {  // the dqd at i - 1, on qn[i-1..i], zn[i-1]
        DqdStep(u, zn[i - 1], qi, qm[i - 1], zm[i - 1]);
        umin = u < umin ? u : umin;
        if constexpr (kSecondDqd) {
          if (i == 1) {
            v = vmin = qm[0];
          } else {  // the second at i - 2, on qm[i-2..i-1], zm[i-2]
            DqdStep(v, zm[i - 2], qm[i - 1], qp[i - 2], zp[i - 2]);
            vmin = v < vmin ? v : vmin;
          }
        }
      }
    }
    const bool ok = tmin >= 0 && t >= 0;  // t >= 0 is false for a NaN
    if (!ok || !(qn[0] > 0)) {
      // Too large a shift: the safer one, then a quarter of that, then
      // none. dqd cannot fail on a positive array in exact arithmetic;
      // where it does here, some t and z both underflowed to 0 (0 / 0): the
      // array reaches below the range, as for kRange.
      if (tau == 0) return DqdsResult::kRange;
      if (tau > tauSafe) {
        tau = tauSafe;
      } else {
        tau = ++failures >= 2 ? Real(0) : Real(0.25) * tau;
        tauSafe = tau;
      }
      continue;
    }
    failures = 0;
    qn[top] = t;
    sigma += tau;
    DqdStep(u, zn[top - 1], t, qm[top - 1], zm[top - 1]);
    umin = u < umin ? u : umin;
    qm[top] = u;
    if constexpr (kSecondDqd) {
      // The second dqd's last indices, top - 2 (where the loop reached it)
      // and top - 1.
      if (top == 1) {
        v = vmin = qm[0];
      } else {
        DqdStep(v, zm[top - 2], qm[top - 1], qp[top - 2], zp[top - 2]);
        vmin = v < vmin ? v : vmin;
      }
      DqdStep(v, zm[top - 1], u, qp[top - 1], zp[top - 1]);
      vmin = v < vmin ? v : vmin;
    }
    // As the test above; a dqd fails only where it underflowed (0 / 0),
    // and the output before it is taken.
    if (!(umin >= 0 && u >= 0 && qm[0] > 0)) {
      std::swap(q, qn);
      std::swap(z, zn);
    } else if (!kSecondDqd || !(vmin >= 0 && v >= 0 && qp[0] > 0)) {
      tmin = umin;
      std::swap(q, qm);
      std::swap(z, zm);
    } else {
      qp[top] = v;
      tmin = vmin;
      std::swap(q, qp);
      std::swap(z, zp);
    }

    // The next shifts. The smallest eigenvalue of the new array lies at or
    // below every t of the transform, the last (q[top]) included. Where the
    // minimum of t lies above the bottom, the bottom has not converged yet:
    // 0.9 of that minimum, or half of it. Otherwise the smallest eigenvalue
    // lies near the smaller eigenvalue of the bottom 2 x 2 array, below it
    // by about z[top-1] z[top-2] / q[top-1] (the coupling the 2 x 2 array
    // leaves out, to first order): that estimate less the margin, or, safer,
    // less z[top-1] itself. Once the bottom is well below its neighbour
    // (q[top] <= q[top-1] / 8, nearly every transform) the estimate is
    // Small2's, whose own excess joins the margin.
    Real next, nextSafe;
    if (tmin < q[top]) {
      next = Real(0.9) * tmin;
      nextSafe = Real(0.5) * tmin;
    } else {
      const Real qa0 = q[top - 1], za0 = z[top - 1], qa1 = q[top];
      Real margin;
      if (qa1 * 8 <= qa0) {
        small = Small2(qa0, za0, qa1);
        margin = (za0 / qa0) * (z[top - 2] + qa1 * ((qa1 / qa0) * (qa1 / qa0)));
      } else {
        Eigen2(qa0, za0, qa1, big, small);
        margin = za0 * (z[top - 2] / qa0);
      }
      const Real est = small < tmin ? small : tmin;
      next = est - margin;
      nextSafe = est - za0;
    }
    tauSafe = nextSafe > 0 ? nextSafe : Real(0);
    tau = next > tauSafe ? next : tauSafe;
  }
  return DqdsResult::kOk;
}

// Dqds (below) in the narrow or the wide scale.
template <class Real, int Cap, class Target, bool kNarrow>
DqdsResult Blocks(const Real* d, const Real* e, int n, Real* s, int perValue) {
  using L = std::numeric_limits<Real>;
  constexpr Real tol2 = Tolerance2<Real, Target>();
  Local<Real, Cap> q(n), z(n);
  Local<Real, Cap> lambda(n);  // the values found, block by block
  int found = 0;

  // Exact zeros of e split B into blocks. Each is brought to the top of the
  // range by a power of two of its own (exact) and squared; a square below
  // the normal range would carry only the bits of a subnormal, and the
  // block is left to the caller (kRange). A block of one is its own value.
  for (int hi = n - 1; hi >= 0;) {
    int lo = hi;
    while (lo > 0 && e[lo - 1] != 0) --lo;
    const int m = hi - lo + 1;
    if (m == 1) {
      lambda[found++] = std::fabs(d[hi]);
      hi = lo - 1;
      continue;
    }
    // The largest magnitude; a NaN is passed over, as std::fmax does.
    Real big = 0;
    for (int i = lo; i <= hi; ++i) {
      const Real x = std::fabs(d[i]);
      big = x > big ? x : big;
    }
    for (int i = lo; i < hi; ++i) {
      const Real x = std::fabs(e[i]);
      big = x > big ? x : big;
    }
    if (!(big <= L::max())) return DqdsResult::kRange;  // NaN or infinite
    const int k = EvenScale<Real, kNarrow>(big);
    const PowerScale<Real> up(k), down(-k);
    // The exact zero values of the block: 0 or 1. The block is
    // unreduced (every e nonzero), so its rank is at least m - 1 (the
    // superdiagonal is the diagonal of a triangular (m-1) x (m-1) part): it
    // has one zero value where some d is 0 and none elsewhere.
    int zeroValues = 0;
    for (int i = 0; i < m; ++i) {
      const Real x = up(d[lo + i]);
      q[i] = x * x;
      z[i] = 0;
      if (i < m - 1) {
        const Real y = up(e[lo + i]);
        z[i] = y * y;
      }
      if ((d[lo + i] != 0 && q[i] < L::min()) || (i < m - 1 && z[i] < L::min()))
        return DqdsResult::kRange;
      if (d[lo + i] == 0) zeroValues = 1;
    }
    z[m - 1] = 0;

    // Relative splits (Demmel-Kahan's mu, squared): z[i] <= tol^2 t_i, t_i
    // the zero-shift recurrence from the top of the part. Each part is an
    // array of its own, with its own shifts.
    Real t = q[0];
    int top = 0;  // first index of the current part
    for (int i = 0; i < m; ++i) {
      if (i == m - 1 || z[i] <= tol2 * t) {
        z[i] = 0;
        const int len = i - top + 1;
        if (len == 1) {
          lambda[found] = q[top];
        } else {
          const DqdsResult r = Segment<Real, Cap, kNarrow>(
              q + top, z + top, len, lambda + found, perValue, tol2);
          if (r != DqdsResult::kOk) return r;
        }
        // An eigenvalue below the normal range carries the bits of a
        // subnormal at most (the values of a graded block reach far below
        // its entries, their squares further): the block is left to the
        // caller, unless it is the one exact 0 of a block with a zero
        // diagonal. A second 0 is a value whose square underflowed.
        for (int j = found; j < found + len; ++j) {
          if (lambda[j] < L::min() && !(lambda[j] == 0 && zeroValues-- > 0))
            return DqdsResult::kRange;
          lambda[j] = down(std::sqrt(lambda[j]));
        }
        found += len;
        top = i + 1;
        if (i + 1 < m) t = q[i + 1];
      } else {
        t = q[i + 1] * (t / (t + z[i]));
      }
    }
    hi = lo - 1;
  }

  // Into non-increasing order: insertion into a non-decreasing lambda, from
  // its end, then reversed into s. The values of an array come out smallest
  // first, nearly always, so each moves past few others (inserted into s
  // from its end, as before, they moved past nearly all: 3% of a Double
  // 32 x 32 dqds).
  for (int i = 1; i < found; ++i) {
    const Real x = lambda[i];
    int j = i - 1;
    for (; j >= 0 && lambda[j] > x; --j) lambda[j + 1] = lambda[j];
    lambda[j + 1] = x;
  }
  for (int i = 0; i < found; ++i) s[i] = lambda[found - 1 - i];
  return DqdsResult::kOk;
}

}  // namespace dqds

// The singular values of the n x n upper bidiagonal (d, e), 0 <= n <= Cap,
// into s[0..n-1], non-increasing and nonnegative, to the relative accuracy
// of Target (Real, or a narrower type the caller rounds them to). d and e
// are read only; on a result other than kOk, s is not written.
//
// First in the narrow scale, whose squares keep about emax/2 binary orders
// less room below them; where that gives up on the range (a block whose
// squares or values reach below it, or a NaN), again in the wide scale, which
// reaches as far as squares can.
template <class Real, int Cap, class Target = Real>
DqdsResult Dqds(const Real* d, const Real* e, int n, Real* s,
                int perValue = kTransformsPerValue) {
  const DqdsResult r =
      dqds::Blocks<Real, Cap, Target, true>(d, e, n, s, perValue);
  if (r != DqdsResult::kRange) return r;
  return dqds::Blocks<Real, Cap, Target, false>(d, e, n, s, perValue);
}

}  // namespace csvd_internal

#endif  // CSVD_CORE_DQDS_H
