// The namespaced entry points for std::complex<double>: the Double model.

#include "api.h"
#include "csvd/svd.h"

namespace csvd_internal {
// Forwards each double-precision call to one solver under the Double model and returns its status
// unchanged; the overloads differ in what they pass for U, Vh and B.
template csvd::Status Solve<Double>(csvd::View<const UserElem<Double>>, double*,
                                    csvd::View<UserElem<Double>>,
                                    csvd::View<UserElem<Double>>,
                                    const csvd::View<UserElem<Double>>*,
                                    csvd::Vectors, int);
}  // namespace csvd_internal

namespace csvd {

using C = std::complex<double>;

Status svd(View<const C> a, double* s, View<C> u, View<C> vh, Vectors vectors) {
  return csvd_internal::Solve<csvd_internal::Double>(a, s, u, vh, nullptr,
                                                     vectors);
}

// The address of the by-value view suffices, since the parameter lives until the solver returns.
Status svd(View<const C> a, double* s, View<C> u, View<C> vh, View<C> b,
           Vectors vectors) {
  return csvd_internal::Solve<csvd_internal::Double>(a, s, u, vh, &b, vectors);
}

// Default-constructed views fill the places of U and Vh, which kNone says are not wanted.
Status svdvals(View<const C> a, double* s) {
  return csvd_internal::Solve<csvd_internal::Double>(a, s, View<C>(), View<C>(),
                                                     nullptr, Vectors::kNone);
}

}  // namespace csvd
