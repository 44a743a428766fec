// Least squares and the pseudo-inverse (csvd/lstsq.h) over the decomposition
// core: checks, the scaled copies, the core at the plan's capacity, and
// x = V * diag(1/s) * U^H b over the kept values.

#include "csvd/lstsq.h"

#include <cmath>
#include <complex>
#include <limits>

#include "checks.h"
#include "plan.h"
#include "solve.h"
#include "work.h"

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

// The largest part |re| or |im| of the rows x cols matrix v.
template <class V>
auto LargestPart(const V& v, int rows, int cols) {
  using R = decltype(v(0, 0).real());
  R big = 0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      big = std::fmax(
          big, std::fmax(std::fabs(v(i, j).real()), std::fabs(v(i, j).imag())));
  return big;
}

// The power of two that brings the largest part of the rows x cols matrix v
// into [1, 2), or 0 for a zero matrix: the scaling of b. Applied with ldexp
// it is exact, and it keeps U^H b' clear of both ends of the range:
// |U^H b'| <= ||b'|| <= 2 sqrt(2 m).
template <class V>
int ScaleOf(const V& v, int rows, int cols) {
  const auto big = LargestPart(v, rows, cols);
  return big > 0 ? -std::ilogb(big) : 0;
}

// The power of two for A: none where its largest part lies in the model's
// unscaled window [smlnum, bignum] (the core's own, see UnscaledExponent),
// else the one that brings it into [1, 2). Inside the window A is left as
// it is: bringing a graded A = diag(2^100, 2^-950) to [1, 2) would push its
// small entries below the normal range and lose the bits of its small
// values before the decomposition sees them.
template <class M, class V>
int ScaleOfA(const V& v, int rows, int cols) {
  const auto big = LargestPart(v, rows, cols);
  if (big == 0 || (big >= M::smlnum && big <= M::bignum)) return 0;
  return -std::ilogb(big);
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

// The effective rank: the number of s[l] > thr, thr = max(rcond s[0],
// smallest normal), on the values returned (unscaled); s is non-increasing.
// The comparison is zgelss's, strict: an exact zero is never counted, even
// for rcond = 0.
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
Status SolveAt(const View<const std::complex<R>>& A, const Rhs& B,
               const Plan& plan, const View<std::complex<R>>& X, R rcond,
               int* rankOut, R* sOut, R* residuals, int sweepLimit) {
  using W = Work<ModelOf<R>, Cap>;
  using Elem = typename W::Elem;
  const int m = plan.m, n = plan.n, k = plan.k, p = plan.p;
  const int fa = ScaleOfA<ModelOf<R>>(A, m, n), fb = ScaleOf(B, m, p);

  // a <= A' = 2^fa A (or A'^H), and b' = 2^fb b beside it when joined.
  W w(plan);
  w.LoadA(A, plan, fa);
  if (plan.joined) w.LoadB(B, plan, fb);
  Local<R, Cap> s(k);
  Local<R, Cap> values(sOut != nullptr ? 1 : k);  // where none is given
  if (sOut == nullptr) sOut = values;
  const bool converged =
      w.Decompose(plan, s, sweepLimit < 0 ? SweepLimit(k) : sweepLimit);
  const bool broke = w.Broke(plan, s, converged);

  // s = 2^-fa s': rounds into R only here; the rule is applied to it.
  for (int l = 0; l < k; ++l) sOut[l] = std::ldexp(s[l], -fa);
  const int rank = RankOf(sOut, k, rcond, m, n);
  const Rows<const Elem, Cap> vA = w.VofA(plan);  // V of A: n x k

  // Rows of U^H b' needed: the kept ones, and all m for the residuals.
  const int rows = residuals != nullptr ? m : rank;
  bool inRange = true;
  for (int j = 0; j < p; ++j) {
    // y <= U^H b'(:, j): taken from the joined columns, or formed from U.
    Local<Elem, Cap> y(m);
    if (plan.joined) {
      for (int l = 0; l < rows; ++l) y[l] = w.a[l][n + j];
    } else {
      Local<Elem, Cap> col(m);
      for (int i = 0; i < m; ++i)
        col[i] = Elem(W::Part(B(i, j).real(), fb), W::Part(B(i, j).imag(), fb));
      w.UhColumn(plan, col, rows, y);
    }
    // z <= diag(1/s') y over the kept values; x' <= V z; x <= 2^(fa-fb) x'.
    for (int l = 0; l < rank; ++l) y[l] = y[l] / s[l];
    for (int i = 0; i < n; ++i) {
      Elem q(R(0), R(0));
      for (int l = 0; l < rank; ++l) q = q + vA[i][l] * y[l];
      const R re = std::ldexp(q.re, fa - fb), im = std::ldexp(q.im, fa - fb);
      inRange &= Finite(re) && Finite(im);
      X(i, j) = std::complex<R>(re, im);
    }
    if (residuals != nullptr) {
      residuals[j] = SquaredResidual<Elem, R>(y, rank, m, -fb);
      inRange &= Finite(residuals[j]);
    }
  }

  *rankOut = rank;
  return Outcome(
      broke, k, sOut[0], [&s] { return s[0] == 0; }, inRange);
}

// The checked call: lstsq with B a view of b, pinv with the identity.
// The spans of the inputs and outputs have been checked for overlap.
template <class R, class Rhs>
Status Solution(const View<const std::complex<R>>& A, const Rhs& B, int p,
                const View<std::complex<R>>& X, R rcond, int* rank, R* s,
                R* residuals, int sweepLimit, const csvd::Workspace* work) {
  const int m = A.rows, n = A.cols, k = m < n ? m : n;
  if (k == 0) {  // empty A: rank 0, x = 0, the residual is b itself
    for (int j = 0; j < p; ++j) {
      for (int i = 0; i < n; ++i) X(i, j) = std::complex<R>();
      if (residuals != nullptr) {
        using Elem = typename ModelOf<R>::Elem;
        const int fb = ScaleOf(B, m, p);
        // SquaredResidual's sum, element by element.
        R sum = 0;
        for (int i = 0; i < m; ++i) {
          const Elem y(std::ldexp(B(i, j).real(), fb),
                       std::ldexp(B(i, j).imag(), fb));
          sum += y.re * y.re + y.im * y.im;
        }
        residuals[j] = std::ldexp(sum, -2 * fb);
      }
    }
    *rank = 0;
    for (int j = 0; j < p; ++j)
      if (residuals != nullptr && !Finite(residuals[j]))
        return Status::kOutOfRange;
    return Status::kSuccess;
  }
  // Tall: V, and U only when b did not join: its first n columns give the
  // kept part of U^H b, all m the residuals. Wide: all of U, k columns of V.
  const int apart = residuals != nullptr ? m : n;
  Plan plan = MakePlan(m, n, p, apart);
  const int uColsA = plan.tall ? (plan.joined ? 0 : apart) : m;
  plan.NeedFactors(uColsA, k);
  return WithCapacity(plan.cap, [&](auto cap) {
    constexpr int kCap = decltype(cap)::value;
    const auto run = [&] {
      return SolveAt<R, kCap>(A, B, plan, X, rcond, rank, s, residuals,
                              sweepLimit);
    };
    if constexpr (kCap == kDynamic) {
      const std::size_t bytes = WorkBytes<ModelOf<R>>(plan) + Arena::kAlign;
      if (work == nullptr) return WithWorkArea(bytes, run);
      if (work->data == nullptr || work->bytes < bytes)
        return Status::kInvalidArgument;
      Arena arena(work->data, work->bytes);
      const ArenaScope scope(arena);
      return run();
    } else {
      return run();
    }
  });
}

bool ValidSize(int m, int n) { return m >= 0 && n >= 0; }

}  // namespace

template <class R>
std::size_t PinvWorkBytes(int m, int n) {
  const int k = m < n ? m : n;
  if (m < 0 || n < 0 || k == 0) return 0;
  Plan plan = MakePlan(m, n, m, n);
  plan.NeedFactors(plan.tall ? (plan.joined ? 0 : n) : m, k);
  return plan.cap == kDynamic ? WorkBytes<ModelOf<R>>(plan) + Arena::kAlign : 0;
}

template <class R>
Status PseudoInverse(View<const std::complex<R>> a, View<std::complex<R>> aPinv,
                     R rcond, const csvd::Workspace* work) {
  const int m = a.rows, n = a.cols;
  if (!ValidSize(m, n) || std::isnan(rcond) || !Usable(a, m, n, false) ||
      !Usable(aPinv, n, m, true) || Overlap(SpanOf(a), SpanOf(aPinv)))
    return Status::kInvalidArgument;
  if (!AllFinite(a)) return Status::kNonFinite;
  int rank = 0;
  return Solution(a, Identity<R>(), m, aPinv, rcond, &rank,
                  static_cast<R*>(nullptr), static_cast<R*>(nullptr), -1, work);
}

template <class R>
Status LeastSquares(View<const std::complex<R>> a,
                    View<const std::complex<R>> b, View<std::complex<R>> x,
                    R rcond, int* rank, R* s, R* residuals, int sweepLimit) {
  const int m = a.rows, n = a.cols, p = b.cols, k = m < n ? m : n;
  if (!ValidSize(m, n) || std::isnan(rcond) || p < 0 ||
      !Usable(a, m, n, false) || !Usable(b, m, p, false) ||
      !Usable(x, n, p, true) || rank == nullptr || (k > 0 && s == nullptr) ||
      !Disjoint({SpanOf(a), SpanOf(b), SpanOf(x), SpanOf(rank, 1), SpanOf(s, k),
                 SpanOf(residuals, residuals != nullptr ? p : 0)}))
    return Status::kInvalidArgument;
  if (!AllFinite(a) || !AllFinite(b)) return Status::kNonFinite;
  return Solution(a, b, p, x, rcond, rank, s, residuals, sweepLimit,
                  static_cast<const csvd::Workspace*>(nullptr));
}

template Status PseudoInverse(View<const std::complex<long double>>,
                              View<std::complex<long double>>, long double,
                              const csvd::Workspace*);
template Status PseudoInverse(View<const std::complex<double>>,
                              View<std::complex<double>>, double,
                              const csvd::Workspace*);
template Status PseudoInverse(View<const std::complex<float>>,
                              View<std::complex<float>>, float,
                              const csvd::Workspace*);
template std::size_t PinvWorkBytes<long double>(int, int);
template std::size_t PinvWorkBytes<double>(int, int);
template std::size_t PinvWorkBytes<float>(int, int);

template Status LeastSquares(View<const std::complex<long double>>,
                             View<const std::complex<long double>>,
                             View<std::complex<long double>>, long double, int*,
                             long double*, long double*, int);
template Status LeastSquares(View<const std::complex<double>>,
                             View<const std::complex<double>>,
                             View<std::complex<double>>, double, int*, double*,
                             double*, int);
template Status LeastSquares(View<const std::complex<float>>,
                             View<const std::complex<float>>,
                             View<std::complex<float>>, float, int*, float*,
                             float*, int);

}  // namespace csvd_internal

namespace csvd {

using CL = std::complex<long double>;
using CD = std::complex<double>;
using CF = std::complex<float>;

Status lstsq(View<const CL> a, View<const CL> b, View<CL> x, long double rcond,
             int* rank, long double* s, long double* residuals) {
  return csvd_internal::LeastSquares(a, b, x, rcond, rank, s, residuals);
}
Status lstsq(View<const CD> a, View<const CD> b, View<CD> x, double rcond,
             int* rank, double* s, double* residuals) {
  return csvd_internal::LeastSquares(a, b, x, rcond, rank, s, residuals);
}
Status lstsq(View<const CF> a, View<const CF> b, View<CF> x, float rcond,
             int* rank, float* s, float* residuals) {
  return csvd_internal::LeastSquares(a, b, x, rcond, rank, s, residuals);
}

Status pinv(View<const CL> a, View<CL> a_pinv, long double rcond) {
  return csvd_internal::PseudoInverse(a, a_pinv, rcond, nullptr);
}
Status pinv(View<const CD> a, View<CD> a_pinv, double rcond) {
  return csvd_internal::PseudoInverse(a, a_pinv, rcond, nullptr);
}
Status pinv(View<const CF> a, View<CF> a_pinv, float rcond) {
  return csvd_internal::PseudoInverse(a, a_pinv, rcond, nullptr);
}

}  // namespace csvd
