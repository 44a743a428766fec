// Internal interface of the namespaced entry points (api.h): not for callers.
#ifndef CSVD_SVD_INTERNAL_H
#define CSVD_SVD_INTERNAL_H

#include <complex>

#include "csvd/svd.h"
#include "models.h"

namespace csvd_internal {

// The user-facing element and singular value types of a model: Spec takes
// std::complex<long double> and gives double values, the others take
// std::complex<R> and give R.
template <class M>
using UserElem = std::complex<typename M::Wide>;

// The checked decomposition of the namespaced interface (csvd/svd.h) for
// model M; b is null for none. sweepLimit < 0 takes the core's bound
// (SweepLimit of core.h); the tests pass a small one to reach
// kNoConvergence. Instantiated for Spec, Extended, Double and Float in the
// library.
template <class M>
csvd::Status Solve(csvd::View<const UserElem<M>> a, typename M::Real* s,
                   csvd::View<UserElem<M>> u, csvd::View<UserElem<M>> vh,
                   const csvd::View<UserElem<M>>* b, csvd::Vectors vectors,
                   int sweepLimit = -1);

// The capacity a call of Solve works in for A of m x n and p columns of B
// that join the decomposition: the smallest of 8, 16, 32 that holds them.
constexpr int CapacityFor(int m, int n, int p) {
  const int big = m > n ? m : n;
  const int small = m > n ? n : m;
  const int need = big > small + p ? big : small + p;
  return need <= 8 ? 8 : need <= 16 ? 16 : 32;
}

extern template csvd::Status Solve<Spec>(csvd::View<const UserElem<Spec>>,
                                         double*, csvd::View<UserElem<Spec>>,
                                         csvd::View<UserElem<Spec>>,
                                         const csvd::View<UserElem<Spec>>*,
                                         csvd::Vectors, int);
extern template csvd::Status Solve<Extended>(
    csvd::View<const UserElem<Extended>>, long double*,
    csvd::View<UserElem<Extended>>, csvd::View<UserElem<Extended>>,
    const csvd::View<UserElem<Extended>>*, csvd::Vectors, int);
extern template csvd::Status Solve<Double>(csvd::View<const UserElem<Double>>,
                                           double*,
                                           csvd::View<UserElem<Double>>,
                                           csvd::View<UserElem<Double>>,
                                           const csvd::View<UserElem<Double>>*,
                                           csvd::Vectors, int);
extern template csvd::Status Solve<Float>(csvd::View<const UserElem<Float>>,
                                          float*, csvd::View<UserElem<Float>>,
                                          csvd::View<UserElem<Float>>,
                                          const csvd::View<UserElem<Float>>*,
                                          csvd::Vectors, int);

}  // namespace csvd_internal

#endif  // CSVD_SVD_INTERNAL_H
