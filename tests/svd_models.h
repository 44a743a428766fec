// The four precision models as the typed tests of the namespaced interface
// see them, and the LAPACK-style test ratios those tests apply to results
// held in std::complex storage and read through csvd::View.
#ifndef CSVD_TESTS_SVD_MODELS_H
#define CSVD_TESTS_SVD_MODELS_H

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "csvd/svd.h"
#include "svd_internal.h"

namespace csvd_testing {

// One model per row of the typed tests. R is the type of the elements'
// parts, S that of the singular values, eps the unit roundoff of the
// results, Core the model inside the library. Svd calls the interface a
// user calls (Spec, which has none beyond CSVD's 8 x 8, through the same
// code at every capacity); Solve reaches the sweep bound.
template <class CoreModel, class SValue>
struct ModelBase {
  using Core = CoreModel;
  using R = typename Core::Wide;
  using S = SValue;
  using C = std::complex<R>;
  static csvd::Status Solve(csvd::View<const C> a, S* s, csvd::View<C> u,
                            csvd::View<C> vh, const csvd::View<C>* b,
                            csvd::Vectors vectors, int sweepLimit) {
    return csvd_internal::Solve<Core>(a, s, u, vh, b, vectors, sweepLimit);
  }
};

template <class CoreModel, class SValue>
struct PublicModel : ModelBase<CoreModel, SValue> {
  using C = std::complex<SValue>;
  static csvd::Status Svd(csvd::View<const C> a, SValue* s, csvd::View<C> u,
                          csvd::View<C> vh, const csvd::View<C>* b,
                          csvd::Vectors vectors) {
    if (b != nullptr) return csvd::svd(a, s, u, vh, *b, vectors);
    if (vectors == csvd::Vectors::kNone) return csvd::svdvals(a, s);
    return csvd::svd(a, s, u, vh, vectors);
  }
};

struct ExtendedModel : PublicModel<csvd_internal::Extended, long double> {
  static constexpr long double eps = 0x1p-64L;
  static constexpr const char* name = "Extended";
};
struct DoubleModel : PublicModel<csvd_internal::Double, double> {
  static constexpr long double eps = 0x1p-53L;
  static constexpr const char* name = "Double";
};
struct FloatModel : PublicModel<csvd_internal::Float, float> {
  static constexpr long double eps = 0x1p-24L;
  static constexpr const char* name = "Float";
};
// CSVD's arithmetic: extended elements, double values, accurate to 2^-53.
struct SpecModel : ModelBase<csvd_internal::Spec, double> {
  static constexpr long double eps = 0x1p-53L;
  static constexpr const char* name = "Spec";
  static csvd::Status Svd(csvd::View<const C> a, double* s, csvd::View<C> u,
                          csvd::View<C> vh, const csvd::View<C>* b,
                          csvd::Vectors vectors) {
    return Solve(a, s, u, vh, b, vectors, -1);
  }
};

// LAPACK's threshold for its test ratios.
constexpr long double kThreshold = 30;

using Wide = std::complex<long double>;

template <class T>
Wide Widen(const T& x) {
  return Wide(x.real(), x.imag());
}

// A dense rows x cols matrix of T, row-major, with views of it.
template <class T>
struct Matrix {
  int rows = 0, cols = 0;
  std::vector<T> data;
  Matrix() = default;
  Matrix(int r, int c, T fill = T()) : rows(r), cols(c), data(r * c, fill) {}
  T& operator()(int i, int j) { return data[std::size_t(i * cols + j)]; }
  const T& operator()(int i, int j) const {
    return data[std::size_t(i * cols + j)];
  }
  csvd::View<T> view() { return csvd::RowMajor(data.data(), rows, cols); }
  csvd::View<const T> cview() const {
    return csvd::RowMajor(data.data(), rows, cols);
  }
};

namespace ratio_detail {

// The larger of two errors, where NaN is larger than anything.
inline long double Worse(long double x, long double y) {
  return std::isnan(x) || y <= x ? x : y;
}

// err / (norm * factor * eps); a zero norm allows no error at all. NaN
// fails every bound.
inline long double Ratio(long double err, long double norm, long double factor,
                         long double eps) {
  long double r =
      norm == 0 ? (err == 0 ? 0 : 1 / eps) : err / (norm * factor * eps);
  return std::isnan(r) ? std::numeric_limits<long double>::infinity() : r;
}

// The power of two that brings the largest part of x into [1, 2), so that
// squares and sums of the check stay in range for data near either end.
template <class T>
int ScaleOf(const csvd::View<T>& x) {
  long double big = 0;
  for (int i = 0; i < x.rows; ++i)
    for (int j = 0; j < x.cols; ++j)
      big = std::max({big, std::fabs(static_cast<long double>(x(i, j).real())),
                      std::fabs(static_cast<long double>(x(i, j).imag()))});
  return big > 0 && big <= std::numeric_limits<long double>::max()
             ? -std::ilogb(big)
             : 0;
}

inline Wide Scaled(Wide z, int e) {
  return Wide(std::ldexp(z.real(), e), std::ldexp(z.imag(), e));
}

}  // namespace ratio_detail

// ||A - U(:, 0:k) diag(s) Vh(0:k, :)||_1 / (||A||_1 max(m, n) eps), in long
// double, k = min(m, n).
template <class TA, class S, class TU>
long double ResidualRatio(const csvd::View<TA>& a, const S* s,
                          const csvd::View<TU>& u, const csvd::View<TU>& vh,
                          long double eps) {
  using namespace ratio_detail;
  const int m = a.rows, n = a.cols, k = std::min(m, n);
  const int e = ScaleOf(a);
  long double rnorm = 0, anorm = 0;
  for (int j = 0; j < n; ++j) {
    long double rsum = 0, asum = 0;
    for (int i = 0; i < m; ++i) {
      const Wide x = Scaled(Widen(a(i, j)), e);
      Wide r = x;
      for (int l = 0; l < k; ++l)
        r -= Widen(u(i, l)) * std::ldexp(static_cast<long double>(s[l]), e) *
             Widen(vh(l, j));
      rsum += std::abs(r);
      asum += std::abs(x);
    }
    rnorm = Worse(rnorm, rsum);
    anorm = Worse(anorm, asum);
  }
  return Ratio(rnorm, anorm, std::max(m, n), eps);
}

// ||I - Q^H Q||_1 / (rows eps) for the columns of q.
template <class T>
long double UnitaryRatio(const csvd::View<T>& q, long double eps) {
  long double norm = 0;
  for (int j = 0; j < q.cols; ++j) {
    long double sum = 0;
    for (int i = 0; i < q.cols; ++i) {
      Wide x = i == j ? 1 : 0;
      for (int l = 0; l < q.rows; ++l)
        x -= std::conj(Widen(q(l, i))) * Widen(q(l, j));
      sum += std::abs(x);
    }
    norm = ratio_detail::Worse(norm, sum);
  }
  return ratio_detail::Ratio(norm, 1, std::max(q.rows, 1), eps);
}

// The same for the rows of q (Vh): the columns of its transpose.
template <class T>
long double RowUnitaryRatio(const csvd::View<T>& q, long double eps) {
  return UnitaryRatio(
      csvd::View<T>(q.data, q.cols, q.rows, q.colStride, q.rowStride), eps);
}

// Z = U^H B against the full m x m U: ||B - U Z||_1 / (||B||_1 m eps).
template <class TB, class TU>
long double ExtraRatio(const csvd::View<TB>& b, const csvd::View<TU>& u,
                       const csvd::View<TU>& z, long double eps) {
  using namespace ratio_detail;
  const int m = b.rows, p = b.cols;
  const int e = std::min(ScaleOf(b), ScaleOf(z));  // the larger of the two
  long double err = 0, bnorm = 0;
  for (int j = 0; j < p; ++j) {
    long double esum = 0, bsum = 0;
    for (int i = 0; i < m; ++i) {
      const Wide y = Scaled(Widen(b(i, j)), e);
      Wide x = y;
      for (int l = 0; l < m; ++l)
        x -= Widen(u(i, l)) * Scaled(Widen(z(l, j)), e);
      esum += std::abs(x);
      bsum += std::abs(y);
    }
    err = Worse(err, esum);
    bnorm = Worse(bnorm, bsum);
  }
  return Ratio(err, bnorm, std::max(m, 1), eps);
}

// max_l |s_l - r_l| / (r_0 k eps) against non-increasing reference values r.
template <class S>
long double SingularValueRatio(const S* s, const long double* r, int k,
                               long double eps) {
  long double err = 0;
  for (int l = 0; l < k; ++l)
    err = ratio_detail::Worse(err,
                              std::fabs(static_cast<long double>(s[l]) - r[l]));
  return ratio_detail::Ratio(err, k > 0 ? r[0] : 0, std::max(k, 1), eps);
}

}  // namespace csvd_testing

#endif  // CSVD_TESTS_SVD_MODELS_H
