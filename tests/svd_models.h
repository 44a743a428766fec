// The four precision models as the typed tests of the namespaced interface
// see them, and dense matrices to hold their data.
#ifndef CSVD_TESTS_SVD_MODELS_H
#define CSVD_TESTS_SVD_MODELS_H

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "csvd/svd.h"
#include "solve.h"
#include "test_ratios.h"

namespace csvd_testing {

// One model per row of the typed tests. R is the type of the elements'
// parts, S that of the singular values (whose unit roundoff, kEps<S> of
// test_ratios.h, the ratios take), Core the model inside the library. Svd calls
// the interface a user calls (Spec, which has none beyond CSVD's 8 x 8, through
// the same code at every capacity); Solve reaches the sweep bound.
template <class CoreModel, class SValue>
struct ModelBase {
  static constexpr csvd::Method kMethod = csvd::Method::kQR;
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
  static constexpr const char* name = "Extended";
};
struct DoubleModel : PublicModel<csvd_internal::Double, double> {
  static constexpr const char* name = "Double";
};
struct FloatModel : PublicModel<csvd_internal::Float, float> {
  static constexpr const char* name = "Float";
};
// The same three models by the Jacobi method: every overload that takes a
// Method, and Solve with it.
template <class CoreModel, class SValue>
struct JacobiModel : ModelBase<CoreModel, SValue> {
  static constexpr csvd::Method kMethod = csvd::Method::kJacobi;
  using C = std::complex<SValue>;
  static csvd::Status Solve(csvd::View<const C> a, SValue* s, csvd::View<C> u,
                            csvd::View<C> vh, const csvd::View<C>* b,
                            csvd::Vectors vectors, int sweepLimit) {
    return csvd_internal::Solve<CoreModel>(a, s, u, vh, b, vectors, sweepLimit,
                                           kMethod);
  }
  static csvd::Status Svd(csvd::View<const C> a, SValue* s, csvd::View<C> u,
                          csvd::View<C> vh, const csvd::View<C>* b,
                          csvd::Vectors vectors) {
    if (b != nullptr) return csvd::svd(a, s, u, vh, *b, vectors, kMethod);
    if (vectors == csvd::Vectors::kNone) return csvd::svdvals(a, s, kMethod);
    return csvd::svd(a, s, u, vh, vectors, kMethod);
  }
};
struct ExtendedJacobiModel : JacobiModel<csvd_internal::Extended, long double> {
  static constexpr const char* name = "ExtendedJacobi";
};
struct DoubleJacobiModel : JacobiModel<csvd_internal::Double, double> {
  static constexpr const char* name = "DoubleJacobi";
};
struct FloatJacobiModel : JacobiModel<csvd_internal::Float, float> {
  static constexpr const char* name = "FloatJacobi";
};

// CSVD's arithmetic: extended elements, double values, accurate to 2^-53.
struct SpecModel : ModelBase<csvd_internal::Spec, double> {
  static constexpr const char* name = "Spec";
  static csvd::Status Svd(csvd::View<const C> a, double* s, csvd::View<C> u,
                          csvd::View<C> vh, const csvd::View<C>* b,
                          csvd::Vectors vectors) {
    return Solve(a, s, u, vh, b, vectors, -1);
  }
};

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

// The view of the test ratios (test_ratios.h) on the storage of a view of
// the interface.
template <class T>
View<T> Judged(const csvd::View<const T>& v) {
  return View<T>{v.data, v.rows, v.cols, v.rowStride, v.colStride};
}

// The name of a typed-test row: the model's own name (GoogleTest's
// NameGenerator for TYPED_TEST_SUITE).
struct ModelName {
  template <class M>
  static std::string GetName(int) {
    return M::name;
  }
};

}  // namespace csvd_testing

#endif  // CSVD_TESTS_SVD_MODELS_H
