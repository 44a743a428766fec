// Least squares and the pseudo-inverse (csvd/lstsq.h) over the decomposition
// core: checks, the scaled copies, the core at the chosen capacity, and
// x = V * diag(1/s) * U^H b over the kept values.

#include "csvd/lstsq.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

#include "api.h"

namespace csvd_internal {
namespace {

using csvd::Status;
using csvd::View;

// The right-hand sides of pinv: the m x m identity, read as a view is.
template <class R>
struct Identity {
  std::complex<R> operator()(int i, int j) const {
    return std::complex<R>(i == j ? R(1) : R(0), R(0));
  }
};

// The power of two that brings the largest part of the rows x cols matrix v
// into [1, 2), or 0 for a zero matrix. Applied with ldexp it is exact, and
// it keeps every later quantity clear of both ends of the range: s'[0] >= 1
// for the scaled A', |U^H b'| <= ||b'|| <= 2 sqrt(2 m), and the kept
// quotients (U^H b')_l / s'_l are at most that over thr.
template <class V>
int ScaleOf(const V& v, int rows, int cols) {
  using R = decltype(v(0, 0).real());
  R big = 0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      big = std::fmax(
          big, std::fmax(std::fabs(v(i, j).real()), std::fabs(v(i, j).imag())));
  return big > 0 ? -std::ilogb(big) : 0;
}

// sum_{l = lo}^{hi-1} |y_l|^2 scaled by 2^(2e): the squared residual of a
// column of b' = 2^-e b. The sum stays in range (see ScaleOf), and the
// power of two is exact unless the result leaves the range of R.
template <class Elem, class R>
R SquaredResidual(const Elem* y, int lo, int hi, int e) {
  R sum = 0;
  for (int l = lo; l < hi; ++l) sum += y[l].re * y[l].re + y[l].im * y[l].im;
  return std::ldexp(sum, 2 * e);
}

// The effective rank: the number of s'[l] > thr, thr = max(rcond s'[0],
// smallest normal); s' is non-increasing. The comparison is zgelss's, strict:
// an exact zero is never counted, even for rcond = 0.
template <class R>
int RankOf(const R* s, int k, R rcond, int m, int n) {
  using L = std::numeric_limits<R>;
  // numpy's default: max(m, n) times the machine epsilon of R.
  const R r = rcond < 0 ? R(m > n ? m : n) * L::epsilon() : rcond;
  const R thr = std::fmax(r * s[0], L::min());
  int rank = 0;
  while (rank < k && s[rank] > thr) ++rank;
  return rank;
}

// The solution at capacity Cap. B is a view of b or the identity, p its
// columns; residuals may be null. The arguments are checked.
template <class R, int Cap, class Rhs>
Status Run(const View<const std::complex<R>>& A, const Rhs& B, int p,
           const View<std::complex<R>>& X, R rcond, int* rankOut, R* sOut,
           R* residuals) {
  using M = Uniform<R>;
  using Elem = typename M::Elem;
  using L = std::numeric_limits<R>;
  const int m = A.rows, n = A.cols, k = m < n ? m : n;
  const bool tall = m >= n;
  const int mc = tall ? m : n;  // the core decomposes C = A (tall) or A^H
  // b joins the decomposition where it fits beside A (its columns then
  // receive every left transformation: U^H b without U); otherwise U is
  // formed and U^H b taken from it.
  const bool joined = tall && n + p <= Cap;
  const int fa = ScaleOf(A, m, n), fb = ScaleOf(B, m, p);

  // a <= A' = 2^fa A (or A'^H), and b' = 2^fb b beside it when joined.
  Elem a[Cap][Cap], u[Cap][Cap], v[Cap][Cap];
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const std::complex<R> x = A(i, j);
      const R re = std::ldexp(x.real(), fa), im = std::ldexp(x.imag(), fa);
      if (tall)
        a[i][j] = Elem(re, im);
      else
        a[j][i] = Elem(re, -im);
    }
  if (joined)
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < p; ++j) {
        const std::complex<R> x = B(i, j);
        a[i][n + j] = Elem(std::ldexp(x.real(), fb), std::ldexp(x.imag(), fb));
      }

  // The factors the solution needs. Tall: V (n x n), and U only when b did
  // not join: its first n columns give the kept part of U^H b, all m the
  // residuals. Wide: C = A^H = W S Z^H, U of A = Z (m x m, the core's V) and
  // V of A = W (n x m, the core's first m columns of U).
  R s[Cap];
  const int nu = tall ? (joined ? 0 : (residuals != nullptr ? m : n)) : k;
  const Problem<M, Cap> problem{a, mc, k, k + (joined ? p : 0), s, u, nu, v, k};
  const bool converged = Decompose(problem, SweepLimit(k));
  bool broke = !converged;
  for (int l = 0; l < k; ++l) broke |= std::isnan(s[l]);

  const int rank = RankOf(s, k, rcond, m, n);
  const Elem(*uA)[Cap] = tall ? u : v;  // U of A: m x nu (tall), m x m (wide)
  const Elem(*vA)[Cap] = tall ? v : u;  // V of A: n x k

  // Rows of U^H b' needed: the kept ones, and all m for the residuals.
  const int rows = residuals != nullptr ? m : rank;
  bool inRange = true;
  for (int j = 0; j < p; ++j) {
    // y <= U^H b'(:, j): taken from the joined columns, or formed from U.
    Elem y[Cap];
    if (joined) {
      for (int l = 0; l < rows; ++l) y[l] = a[l][n + j];
    } else {
      Elem col[Cap];
      for (int i = 0; i < m; ++i) {
        const std::complex<R> x = B(i, j);
        col[i] = Elem(std::ldexp(x.real(), fb), std::ldexp(x.imag(), fb));
      }
      for (int l = 0; l < rows; ++l) {
        Elem q(R(0), R(0));
        for (int i = 0; i < m; ++i) q = q + conj(uA[i][l]) * col[i];
        y[l] = q;
      }
    }
    // z <= diag(1/s') y over the kept values; x' <= V z; x <= 2^(fa-fb) x'.
    for (int l = 0; l < rank; ++l) y[l] = y[l] / s[l];
    for (int i = 0; i < n; ++i) {
      Elem q(R(0), R(0));
      for (int l = 0; l < rank; ++l) q = q + vA[i][l] * y[l];
      const R re = std::ldexp(q.re, fa - fb), im = std::ldexp(q.im, fa - fb);
      inRange &= api::Finite(re) && api::Finite(im);
      X(i, j) = std::complex<R>(re, im);
    }
    if (residuals != nullptr) {
      residuals[j] = SquaredResidual<Elem, R>(y, rank, m, -fb);
      inRange &= api::Finite(residuals[j]);
    }
  }

  // s = 2^-fa s': rounds into R only here.
  for (int l = 0; l < k; ++l) sOut[l] = std::ldexp(s[l], -fa);
  *rankOut = rank;
  if (broke) return Status::kNoConvergence;
  const bool zero = s[0] == 0;
  if (!zero && !(sOut[0] >= L::min() && sOut[0] <= L::max()))
    return Status::kOutOfRange;
  return inRange ? Status::kSuccess : Status::kOutOfRange;
}

// The checked call: lstsq with B a view of b, pinv with the identity.
// The spans of the inputs and outputs have been checked for overlap.
template <class R, class Rhs>
Status LeastSquares(const View<const std::complex<R>>& A, const Rhs& B, int p,
                    const View<std::complex<R>>& X, R rcond, int* rank, R* s,
                    R* residuals) {
  const int m = A.rows, n = A.cols, k = m < n ? m : n;
  if (k == 0) {  // empty A: rank 0, x = 0, the residual is b itself
    for (int j = 0; j < p; ++j) {
      for (int i = 0; i < n; ++i) X(i, j) = std::complex<R>();
      if (residuals != nullptr) {
        using Elem = typename Uniform<R>::Elem;
        const int fb = ScaleOf(B, m, p);
        Elem y[csvd::kMaxSize];
        for (int i = 0; i < m; ++i)
          y[i] = Elem(std::ldexp(B(i, j).real(), fb),
                      std::ldexp(B(i, j).imag(), fb));
        residuals[j] = SquaredResidual<Elem, R>(y, 0, m, -fb);
      }
    }
    *rank = 0;
    for (int j = 0; j < p; ++j)
      if (residuals != nullptr && !api::Finite(residuals[j]))
        return Status::kOutOfRange;
    return Status::kSuccess;
  }
  // b joins the decomposition only where it fits in the largest capacity.
  const int joined = m >= n && n + p <= csvd::kMaxSize ? p : 0;
  switch (CapacityFor(m > n ? m : n, k, joined)) {
    case 8:
      return Run<R, 8>(A, B, p, X, rcond, rank, s, residuals);
    case 16:
      return Run<R, 16>(A, B, p, X, rcond, rank, s, residuals);
    default:
      return Run<R, 32>(A, B, p, X, rcond, rank, s, residuals);
  }
}

// The byte span of n objects at p; empty for none.
template <class T>
api::Span SpanOf(const T* p, int n) {
  const std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(p);
  return api::Span{lo, lo + sizeof(T) * std::uintptr_t(n > 0 ? n : 0)};
}

// True when no two of the spans share a byte.
template <int N>
bool Disjoint(const api::Span (&spans)[N]) {
  for (int i = 0; i < N; ++i)
    for (int j = i + 1; j < N; ++j)
      if (api::Overlap(spans[i], spans[j])) return false;
  return true;
}

bool ValidSize(int m, int n) {
  return m >= 0 && n >= 0 && m <= csvd::kMaxSize && n <= csvd::kMaxSize;
}

template <class R>
Status Lstsq(View<const std::complex<R>> a, View<const std::complex<R>> b,
             View<std::complex<R>> x, R rcond, int* rank, R* s, R* residuals) {
  const int m = a.rows, n = a.cols, p = b.cols, k = m < n ? m : n;
  if (!ValidSize(m, n) || std::isnan(rcond) || p < 0 ||
      !api::Usable(a, m, n, false) || !api::Usable(b, m, p, false) ||
      !api::Usable(x, n, p, true) || rank == nullptr ||
      (k > 0 && s == nullptr) ||
      !Disjoint({api::SpanOf(a), api::SpanOf(b), api::SpanOf(x),
                 SpanOf(rank, 1), SpanOf(s, k),
                 SpanOf(residuals, residuals != nullptr ? p : 0)}))
    return Status::kInvalidArgument;
  if (!api::AllFinite(a) || !api::AllFinite(b)) return Status::kNonFinite;
  return LeastSquares(a, b, p, x, rcond, rank, s, residuals);
}

template <class R>
Status Pinv(View<const std::complex<R>> a, View<std::complex<R>> aPinv,
            R rcond) {
  const int m = a.rows, n = a.cols;
  if (!ValidSize(m, n) || std::isnan(rcond) || !api::Usable(a, m, n, false) ||
      !api::Usable(aPinv, n, m, true) ||
      api::Overlap(api::SpanOf(a), api::SpanOf(aPinv)))
    return Status::kInvalidArgument;
  if (!api::AllFinite(a)) return Status::kNonFinite;
  R s[csvd::kMaxSize];
  int rank = 0;
  return LeastSquares(a, Identity<R>(), m, aPinv, rcond, &rank, s,
                      static_cast<R*>(nullptr));
}

}  // namespace
}  // namespace csvd_internal

namespace csvd {

using CL = std::complex<long double>;
using CD = std::complex<double>;
using CF = std::complex<float>;

Status lstsq(View<const CL> a, View<const CL> b, View<CL> x, long double rcond,
             int* rank, long double* s, long double* residuals) {
  return csvd_internal::Lstsq(a, b, x, rcond, rank, s, residuals);
}
Status lstsq(View<const CD> a, View<const CD> b, View<CD> x, double rcond,
             int* rank, double* s, double* residuals) {
  return csvd_internal::Lstsq(a, b, x, rcond, rank, s, residuals);
}
Status lstsq(View<const CF> a, View<const CF> b, View<CF> x, float rcond,
             int* rank, float* s, float* residuals) {
  return csvd_internal::Lstsq(a, b, x, rcond, rank, s, residuals);
}

Status pinv(View<const CL> a, View<CL> a_pinv, long double rcond) {
  return csvd_internal::Pinv(a, a_pinv, rcond);
}
Status pinv(View<const CD> a, View<CD> a_pinv, double rcond) {
  return csvd_internal::Pinv(a, a_pinv, rcond);
}
Status pinv(View<const CF> a, View<CF> a_pinv, float rcond) {
  return csvd_internal::Pinv(a, a_pinv, rcond);
}

}  // namespace csvd
