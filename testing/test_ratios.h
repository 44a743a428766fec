// test_ratios: the test ratios of LAPACK's SVD test programs (zchkbd,
// zdrvbd), for CSVD and for any SVD whose results are held in Complex or
// std::complex<R> storage.
//
// Each ratio divides an error by the error that a backward stable routine
// may commit, in units of the unit roundoff eps of the results' precision:
// its expected value is O(1), and kThreshold, LAPACK's 30, is the value above
// which a result counts as wrong. A NaN ratio is returned as +infinity, so
// that it fails every bound.
//
// Norms are one-norms, the largest column sum of moduli (LAPACK's
// zlange('1')), formed in long double from the values as stored. Before a
// norm is taken, the data of a ratio is multiplied by one power of two that
// brings its largest part into [1, 2): exact, and the same for the error and
// the norm it is divided by, so the ratio is that of the data as given, and
// no square, product or sum overflows or underflows for data anywhere in the
// extended range.
//
// The matrices are read through View, a pointer with sizes and two strides,
// so that row-major ComplexMatrix blocks, std::complex arrays of either
// layout and submatrices serve alike; the ComplexMatrix overloads at the end
// cover the common calls on CSVD's own storage.
#ifndef CSVD_TESTING_TEST_RATIOS_H
#define CSVD_TESTING_TEST_RATIOS_H

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>

#include "csvd_types.h"

namespace csvd_testing {

// The unit roundoff eps of a precision, the precision of the results that a
// ratio judges (for CSVD: its singular values are doubles). One constant per
// precision, used by every ratio and every tolerance of the tests.
template <class Real>
struct Precision;

// 2^-53: round-to-nearest double, LAPACK's dlamch('E'). LAPACK's test
// programs divide by dlamch('P') = 2^-52, so a ratio here is twice the one
// they would print for the same error.
template <>
struct Precision<double> {
  static constexpr long double eps = 0x1p-53L;
};

// 2^-64: x87 extended precision, the results of the Extended model.
template <>
struct Precision<long double> {
  static constexpr long double eps = 0x1p-64L;
};

// 2^-24: float, the results of the Float model.
template <>
struct Precision<float> {
  static constexpr long double eps = 0x1p-24L;
};

template <class Real>
constexpr long double kEps = Precision<Real>::eps;

// LAPACK's threshold for its test ratios.
constexpr long double kThreshold = 30;

using Wide = std::complex<long double>;

inline Wide Widen(const Complex& x) { return Wide(x.re, x.im); }
template <class R>
Wide Widen(const std::complex<R>& x) {
  return Wide(x.real(), x.imag());
}

// A rows x cols matrix: element (i, j) is data[i * rowStride + j * colStride].
template <class T>
struct View {
  const T* data;
  int rows, cols;
  std::ptrdiff_t rowStride, colStride;
  Wide operator()(int i, int j) const {
    return Widen(data[i * rowStride + j * colStride]);
  }
};

// The rows x cols block, from column col0 on, of a maxA x maxA row-major
// matrix (ComplexMatrix, or an array of std::complex of the same layout).
template <class T>
View<T> Block(const T (*a)[maxA], int rows, int cols, int col0 = 0) {
  return View<T>{&a[0][col0], rows, cols, maxA, 1};
}

// The real type of an element type.
template <class T>
struct RealOf;
template <>
struct RealOf<Complex> {
  using type = long double;
};
template <class R>
struct RealOf<std::complex<R>> {
  using type = R;
};

namespace ratios_detail {

// The larger of two errors, where NaN is larger than anything.
inline long double Worse(long double x, long double y) {
  return std::isnan(x) || y <= x ? x : y;
}

inline long double LargestPart(long double big, const Wide& z) {
  return Worse(big, Worse(std::fabs(z.real()), std::fabs(z.imag())));
}
template <class T>
long double LargestPart(long double big, const View<T>& x) {
  for (int i = 0; i < x.rows; ++i)
    for (int j = 0; j < x.cols; ++j) big = LargestPart(big, x(i, j));
  return big;
}

// The e for which big * 2^e lies in [1, 2); 0 for 0, infinity and NaN,
// which the ratio then reports as they are.
inline int ScaleExponent(long double big) {
  return big > 0 && big <= std::numeric_limits<long double>::max()
             ? -std::ilogb(big)
             : 0;
}

inline Wide Scaled(const Wide& z, int e) {
  return Wide(std::ldexp(z.real(), e), std::ldexp(z.imag(), e));
}

// err / (norm * factor * eps); a zero norm allows no error at all, and any
// error gives 1 / eps, as in LAPACK.
template <class Real>
long double Ratio(long double err, long double norm, long double factor) {
  long double r;
  if (norm == 0)
    r = err == 0 ? 0 : 1 / kEps<Real>;
  else
    r = err / (norm * factor * kEps<Real>);
  return std::isnan(r) ? std::numeric_limits<long double>::infinity() : r;
}

}  // namespace ratios_detail

// The one-norm of x; NaN if x holds a NaN.
template <class T>
long double OneNorm(const View<T>& x) {
  long double norm = 0;
  for (int j = 0; j < x.cols; ++j) {
    long double sum = 0;
    for (int i = 0; i < x.rows; ++i) sum += std::abs(x(i, j));
    norm = ratios_detail::Worse(norm, sum);
  }
  return norm;
}

// Backward error of the decomposition: ||A - U S V^H||_1 / (||A||_1 max(m, n)
// eps) for the m x n matrix a, with k = min(m, n): the first k columns of u
// (m rows), the k values s and the first k columns of v (n rows).
template <class Real = double, class TA, class S, class TU, class TV>
long double ResidualRatio(const View<TA>& a, const S* s, const View<TU>& u,
                          const View<TV>& v) {
  using namespace ratios_detail;
  const int m = a.rows, n = a.cols, k = std::min(m, n);
  const int e = ScaleExponent(LargestPart(0, a));
  long double rnorm = 0, anorm = 0;
  for (int j = 0; j < n; ++j) {
    long double rsum = 0, asum = 0;
    for (int i = 0; i < m; ++i) {
      const Wide x = Scaled(a(i, j), e);
      Wide r = x;
      for (int l = 0; l < k; ++l)
        r -= u(i, l) * std::ldexp(static_cast<long double>(s[l]), e) *
             std::conj(v(j, l));
      rsum += std::abs(r);
      asum += std::abs(x);
    }
    rnorm = Worse(rnorm, rsum);
    anorm = Worse(anorm, asum);
  }
  return Ratio<Real>(rnorm, anorm, std::max(m, n));
}

// Orthogonality of the columns of q: ||I - Q^H Q||_1 / (rows eps).
template <class Real = double, class T>
long double UnitaryRatio(const View<T>& q) {
  long double norm = 0;
  for (int j = 0; j < q.cols; ++j) {
    long double sum = 0;
    for (int i = 0; i < q.cols; ++i) {
      Wide x = i == j ? 1 : 0;
      for (int k = 0; k < q.rows; ++k) x -= std::conj(q(k, i)) * q(k, j);
      sum += std::abs(x);
    }
    norm = ratios_detail::Worse(norm, sum);
  }
  return ratios_detail::Ratio<Real>(norm, 1, q.rows);
}

// The extra columns Z = U^H B, as returned for the m x p matrix b, judged
// against the first nu columns of U (m rows):
//   nu = m:  ||B - U Z||_1 / (||B||_1 m eps);
//   nu < m:  U Z cannot be formed; the error is the larger of
//            ||Z_1 - U^H B||_1, Z_1 the first nu rows of Z, and of the
//            change max_j | ||b_j||_2 - ||z_j||_2 | of a column's length,
//            over the same ||B||_1 m eps.
// A B below the normal range of its element type is judged against that
// type's smallest normal value, as LAPACK's tests judge against the
// underflow threshold: its own parts, and so U^H B, carry absolute errors of
// the size of the smallest subnormal.
template <class Real = double, class TB, class TU, class TZ>
long double ExtraRatio(const View<TB>& b, const View<TU>& u,
                       const View<TZ>& z) {
  using namespace ratios_detail;
  const int m = b.rows, p = b.cols, nu = u.cols;
  const int e = ScaleExponent(LargestPart(LargestPart(0, b), z));
  long double err = 0, bnorm = 0;
  for (int j = 0; j < p; ++j) {
    long double esum = 0, bsum = 0, bb = 0, zz = 0;
    for (int i = 0; i < m; ++i) {
      const Wide y = Scaled(b(i, j), e);
      bsum += std::abs(y);
      bb += std::norm(y);
      zz += std::norm(Scaled(z(i, j), e));
      Wide x;
      if (nu == m) {
        x = y;
        for (int k = 0; k < m; ++k) x -= u(i, k) * Scaled(z(k, j), e);
      } else if (i < nu) {
        x = Scaled(z(i, j), e);
        for (int k = 0; k < m; ++k)
          x -= std::conj(u(k, i)) * Scaled(b(k, j), e);
      }
      esum += std::abs(x);
    }
    err = Worse(err, esum);
    if (nu < m) err = Worse(err, std::fabs(std::sqrt(bb) - std::sqrt(zz)));
    bnorm = Worse(bnorm, bsum);
  }
  const long double tiny =
      std::ldexp(static_cast<long double>(
                     std::numeric_limits<typename RealOf<TB>::type>::min()),
                 e);
  if (bnorm != 0 && bnorm < tiny) bnorm = tiny;
  return Ratio<Real>(err, bnorm, m);
}

// max_k |s_k - r_k| / (r_0 n eps) for the n singular values s against the
// non-increasing reference values r.
template <class Real = double, class S, class R>
long double SingularValueRatio(const S* s, const R* r, int n) {
  long double err = 0;
  for (int k = 0; k < n; ++k)
    err = ratios_detail::Worse(
        err, std::fabs(static_cast<long double>(s[k]) - r[k]));
  return ratios_detail::Ratio<Real>(err, r[0], n);
}

// ---------------------------------------------------------------------------
// On CSVD's storage: A in columns 0..n-1 of a (m rows), B in columns
// n..n+p-1 of b and Z = U^H B in the same columns of z.
// ---------------------------------------------------------------------------
inline long double ResidualRatio(const ComplexMatrix a, int m, int n,
                                 const double* s, const ComplexMatrix u,
                                 const ComplexMatrix v) {
  return ResidualRatio(Block(a, m, n), s, Block(u, m, n), Block(v, n, n));
}

inline long double UnitaryRatio(const ComplexMatrix q, int rows, int cols) {
  return UnitaryRatio(Block(q, rows, cols));
}

inline long double ExtraRatio(const ComplexMatrix b, const ComplexMatrix z,
                              int m, int n, int p, const ComplexMatrix u,
                              int nu) {
  // u is not read for nu = 0, and may be null then.
  const View<Complex> un =
      nu > 0 ? Block(u, m, nu) : View<Complex>{nullptr, m, 0, maxA, 1};
  return ExtraRatio(Block(b, m, p, n), un, Block(z, m, p, n));
}

}  // namespace csvd_testing

#endif  // CSVD_TESTING_TEST_RATIOS_H
