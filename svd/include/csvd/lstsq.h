// csvd/lstsq.h: minimum-norm least squares and the pseudo-inverse from the
// singular value decomposition (csvd/svd.h).
//
//   x = A^+ b = V * diag(1/s[l], l < rank) * U^H * b,   A^+ = the same with
//   b = I,
//
// for an m x n complex A (any m, n >= 0, m < n included) and an
// m x p matrix b of right-hand sides, as LAPACK's zgelss/cgelss and numpy's
// lstsq/pinv compute it. Each column x_j minimises ||A x_j - b_j||_2, and of
// all minimisers has the smallest ||x_j||_2. The rank is the number of
// singular values above the cut-off
//
//   thr = max(rcond * s[0], smallest normal value of R):
//   s[l] > thr counts as nonzero, s[l] <= thr as zero,
//
// as zgelss decides (s(i) > rcond*s(1)); the smallest normal value makes an
// exact zero and a subnormal value zero for rcond = 0. A negative rcond
// selects the default max(m, n) * eps, eps = std::numeric_limits<R>::
// epsilon() (2^-63, 2^-52, 2^-23), numpy's rule. rcond >= 1 gives rank 0.
//
// The rule is applied to the values s as returned, as zgelss applies it to
// its s: a tiny but normal value counts (diag(2^100, 2^-950) has rank 2 for
// rcond = 0, and x_2 = b_2 2^950), and the values of the Extended, Double
// and Float models are accurate relative to themselves as far as the
// reduction allows (csvd/svd.h), so that the rank and the kept terms are
// those of the values zgelss computes.
//
// Method. b is first brought by a power of two (exact) to a largest part in
// [1, 2), and A likewise where its largest part lies outside the range the
// decomposition takes unscaled (2^+-4096 for long double, 2^+-256 for
// double, any for float); the scaling is undone on s, x and the residuals.
// Then:
//   m >= n, n + p <= kMaxSize, or m > kMaxSize and p no more than the
//          columns of U needed otherwise (n, or m with residuals): b joins
//          A in the decomposition, whose left transformations turn it into
//          U^H b; U is never formed, only V.
//   m >= n otherwise: U (its first n columns, all m with residuals) is
//          formed and U^H b taken from it, one column at a time, so p has
//          no upper bound.
//   m < n: A^H = W S Z^H is decomposed, so U = Z (m x m) and V = W (n x m);
//          U^H b is formed from Z.
// In every case x_j = sum_{l < rank} V(:, l) (U^H b_j)_l / s[l] and the
// squared residual is sum_{l >= rank} |(U^H b_j)_l|^2, in R throughout.
//
// Checks, as for csvd::svd: sizes (m, n >= 0; b m x p, x n x p, p >= 0;
// a_pinv n x m), null pointers, strides (an output whose strides map two
// elements to one is refused), overlap (no two of a, b, x, s, rank,
// residuals share a byte; a_pinv none with a), a NaN rcond, and the data (a
// NaN or an infinity in a or b: kNonFinite). When a check fails nothing is
// written. Outcomes:
//   kSuccess          every output finite; s[0] (of a nonzero A) normal.
//   kOutOfRange       computed, but s[0] of a nonzero A lies outside the
//                     normal range, or an element of x (a_pinv) or a
//                     residual overflowed: each is rounded into R (to
//                     +-inf above it, to a subnormal or 0 below it).
//   kNoConvergence    the QR iteration gave up on a value (see csvd::svd);
//                     every output is written from the values as they stand.
//   kOutOfMemory      above kMaxSize, the work area could not be had;
//                     nothing was written.
// An empty A (m or n = 0) is valid: rank 0, x = 0 (n x p), residuals ||b_j||^2.
//
// The inputs are never written. No I/O, no state: calls on separate storage
// may run in parallel. Up to kMaxSize no heap memory, and a call uses at
// most kStackBytes of stack, as csvd::svd does: the same three work arrays
// at the same capacities (8, 16 or 32) and two columns beside them (the
// measured figures: docs/design.md). Above it, as csvd::svd: one heap
// allocation a call, given back before it returns.
#ifndef CSVD_LSTSQ_H
#define CSVD_LSTSQ_H

#include <complex>

#include "status.h"
#include "svd.h"
#include "view.h"

namespace csvd {

// lstsq: x = A^+ b with the cut-off rcond.
//   a          (in) A, m x n, read through the view.
//   b          (in) b, m x p: p right-hand sides.
//   x          (out) n x p: the minimum-norm least-squares solutions.
//   rcond      (in) relative cut-off, see above; < 0 for the default.
//   rank       (out) the effective rank: the number of s[l] > thr.
//   s          (out) s[0..min(m, n)-1]: the singular values of A,
//              non-increasing, as zgelss returns them.
//   residuals  (out, optional: null for none) residuals[0..p-1]:
//              ||b_j - A x_j||_2^2, the sums of squares numpy returns. numpy
//              returns them only when rank = n < m; here they are written
//              always, from the part of U^H b_j that x_j leaves unused: rows
//              rank..m-1. That sum is empty (0) when rank = m, and for
//              rank < n it is still the residual of the truncated solution.
Status lstsq(View<const std::complex<long double>> a,
             View<const std::complex<long double>> b,
             View<std::complex<long double>> x, long double rcond, int* rank,
             long double* s, long double* residuals = nullptr);
Status lstsq(View<const std::complex<double>> a,
             View<const std::complex<double>> b, View<std::complex<double>> x,
             double rcond, int* rank, double* s, double* residuals = nullptr);
Status lstsq(View<const std::complex<float>> a,
             View<const std::complex<float>> b, View<std::complex<float>> x,
             float rcond, int* rank, float* s, float* residuals = nullptr);

// pinv: a_pinv (out, n x m) = A^+, by the rule and method of lstsq with
// b = I (m x m); rcond < 0 selects the same default.
Status pinv(View<const std::complex<long double>> a,
            View<std::complex<long double>> a_pinv, long double rcond);
Status pinv(View<const std::complex<double>> a,
            View<std::complex<double>> a_pinv, double rcond);
Status pinv(View<const std::complex<float>> a, View<std::complex<float>> a_pinv,
            float rcond);

}  // namespace csvd

#endif  // CSVD_LSTSQ_H
