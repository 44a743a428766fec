// The namespaced entry points for std::complex<long double>: the Extended
// model.

#include "api.h"
#include "csvd/svd.h"

namespace csvd_internal {
// Pairs with the extern template declaration in svd_internal.h, which keeps units including it
// from instantiating this Solve themselves; without this definition their calls would not link.
template csvd::Status Solve<Extended>(csvd::View<const UserElem<Extended>>,
                                      long double*,
                                      csvd::View<UserElem<Extended>>,
                                      csvd::View<UserElem<Extended>>,
                                      const csvd::View<UserElem<Extended>>*,
                                      csvd::Vectors, int);
}  // namespace csvd_internal

namespace csvd {

using C = std::complex<long double>;

Status svd(View<const C> a, long double* s, View<C> u, View<C> vh,
           Vectors vectors) {
  // A null b means no B to transform; the sweep limit left at -1 takes the core's own bound.
  return csvd_internal::Solve<csvd_internal::Extended>(a, s, u, vh, nullptr,
                                                       vectors);
}

Status svd(View<const C> a, long double* s, View<C> u, View<C> vh, View<C> b,
           Vectors vectors) {
  // The address is of this function's own view, valid until Solve returns; U^H B overwrites the
  // elements it refers to.
  return csvd_internal::Solve<csvd_internal::Extended>(a, s, u, vh, &b,
                                                       vectors);
}

Status svdvals(View<const C> a, long double* s) {
  return csvd_internal::Solve<csvd_internal::Extended>(
      a, s, View<C>(), View<C>(), nullptr, Vectors::kNone);
}

}  // namespace csvd
