// The namespaced entry points for std::complex<float>: the Float model.

#include "api.h"
#include "csvd/svd.h"

namespace csvd_internal {
// The argument list must stay that of the extern declaration in svd_internal.h, with float values
// beside std::complex<float> elements.
template csvd::Status Solve<Float>(csvd::View<const UserElem<Float>>, float*,
                                   csvd::View<UserElem<Float>>,
                                   csvd::View<UserElem<Float>>,
                                   const csvd::View<UserElem<Float>>*,
                                   csvd::Vectors, int);
}  // namespace csvd_internal

namespace csvd {

using C = std::complex<float>;

Status svd(View<const C> a, float* s, View<C> u, View<C> vh, Vectors vectors) {
  return csvd_internal::Solve<csvd_internal::Float>(a, s, u, vh, nullptr,
                                                    vectors);
}

Status svd(View<const C> a, float* s, View<C> u, View<C> vh, View<C> b,
           Vectors vectors) {
  // Non-null b has Solve replace B by U^H B in place, even where no vectors are asked for.
  return csvd_internal::Solve<csvd_internal::Float>(a, s, u, vh, &b, vectors);
}

// s needs room for min(m, n) values: a 5 x 3 A fills three.
Status svdvals(View<const C> a, float* s) {
  // With kNone the empty views for U and Vh receive nothing.
  return csvd_internal::Solve<csvd_internal::Float>(a, s, View<C>(), View<C>(),
                                                    nullptr, Vectors::kNone);
}

}  // namespace csvd
