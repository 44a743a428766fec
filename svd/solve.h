// The internal entry point of the namespaced interface: Solve<M>, the checked
// decomposition of csvd/svd.h under precision model M, and the map from the
// element type of the interface to its model. Defined in solve_impl.h,
// instantiated in svd_entry.cpp (Extended, Double, Float) and spec_instance.cpp
// (Spec); the batch and the white-box tests call it. Not for callers.
#ifndef CSVD_SOLVE_H
#define CSVD_SOLVE_H

#include <complex>
#include <cstddef>
#include <type_traits>

#include "csvd/svd.h"
#include "models.h"

namespace csvd_internal {

// The model of the interface's calls on std::complex<R>: Extended for long
// double, Double, Float.
template <class R>
struct ModelOfT;
template <>
struct ModelOfT<long double> {
  using type = Extended;
};
template <>
struct ModelOfT<double> {
  using type = Double;
};
template <>
struct ModelOfT<float> {
  using type = Float;
};
template <class R>
using ModelOf = typename ModelOfT<R>::type;

// Whether model M has the Jacobi method: the models that compute in one
// type throughout (not Spec, which is CSVD's QR method, bit for bit).
template <class M>
constexpr bool HasJacobi() {
  return std::is_same_v<typename M::Wide, typename M::Real>;
}

// Whether model M runs at any size, above kMaxSize at the dynamic capacity:
// the models that compute in one type throughout (Spec is CSVD's, and stays
// within the fixed capacities).
template <class M>
constexpr bool AnySize() {
  return std::is_same_v<typename M::Wide, typename M::Real>;
}

// Whether method names a method of model M.
template <class M>
bool KnownMethod(csvd::Method method) {
  return method == csvd::Method::kQR ||
         (HasJacobi<M>() && method == csvd::Method::kJacobi);
}

// The user-facing element and singular value types of a model: Spec takes
// std::complex<long double> and gives double values, the others take
// std::complex<R> and give R.
template <class M>
using UserElem = std::complex<typename M::Wide>;

// The checked decomposition of the namespaced interface (csvd/svd.h) for
// model M; b is null for none. sweepLimit < 0 takes the core's bound
// (SweepLimit of core/problem.h, JacobiSweepLimit of core/jacobi.h); the
// tests pass a small one to reach kNoConvergence. kJacobi is for the
// Uniform models only (Spec is CSVD's, by QR).
template <class M>
struct Solver {
  using C = UserElem<M>;
  using S = typename M::Real;
  // work: the caller's work area, or null for the call's own allocation.
  // The views come by reference: passed by value, each is copied through
  // the stack in pieces (8-byte stores read back by one 16-byte load) at
  // every level, and the failed store forwarding costs a 2 x 2 call about
  // 5% of its time.
  static csvd::Status Run(const csvd::View<const C>& a, S* s,
                          const csvd::View<C>& u, const csvd::View<C>& vh,
                          const csvd::View<C>* b, csvd::Vectors vectors,
                          int sweepLimit, csvd::Method method,
                          const csvd::Workspace* work);
  // The bytes of the work area of a call on A of m x n, p columns of B and
  // the vectors: 0 where it needs none (or no call accepts the sizes).
  static std::size_t WorkBytesFor(int m, int n, int p, csvd::Vectors vectors,
                                  csvd::Method method = csvd::Method::kQR);
};

template <class M>
csvd::Status Solve(const csvd::View<const UserElem<M>>& a, typename M::Real* s,
                   const csvd::View<UserElem<M>>& u,
                   const csvd::View<UserElem<M>>& vh,
                   const csvd::View<UserElem<M>>* b, csvd::Vectors vectors,
                   int sweepLimit = -1, csvd::Method method = csvd::Method::kQR,
                   const csvd::Workspace* work = nullptr) {
  return Solver<M>::Run(a, s, u, vh, b, vectors, sweepLimit, method, work);
}

// lstsq (csvd/lstsq.h) with a sweep bound as Solve's; instantiated in
// lstsq.cpp for long double, double and float.
template <class R>
csvd::Status LeastSquares(csvd::View<const std::complex<R>> a,
                          csvd::View<const std::complex<R>> b,
                          csvd::View<std::complex<R>> x, R rcond, int* rank,
                          R* s, R* residuals, int sweepLimit = -1);

// pinv (csvd/lstsq.h) on the caller's work area (null: its own), and the
// bytes of that work area for A of m x n (0 where none is used);
// instantiated in lstsq.cpp for long double, double and float.
template <class R>
csvd::Status PseudoInverse(csvd::View<const std::complex<R>> a,
                           csvd::View<std::complex<R>> aPinv, R rcond,
                           const csvd::Workspace* work);
template <class R>
std::size_t PinvWorkBytes(int m, int n);

extern template struct Solver<Spec>;
extern template struct Solver<Extended>;
extern template struct Solver<Double>;
extern template struct Solver<Float>;

}  // namespace csvd_internal

#endif  // CSVD_SOLVE_H
