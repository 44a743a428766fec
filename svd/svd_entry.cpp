// The namespaced entry points (csvd/svd.h): std::complex<long double> is the
// Extended model, <double> the Double model and <float> the Float model
// (ModelOf, solve.h).

#include "csvd/svd.h"
#include "solve_impl.h"

namespace csvd_internal {

// Compiles the solver for three element types and routes the public overloads to it. The
// instantiations supply the definitions that solve.h declares extern, so other sources that call
// these solvers link against them. Every svd and svdvals overload goes through Svd, which picks
// the model from the element type; they differ in whether B, a method and a work area are given. A
// caller with its own work area first asks WorkspaceBytes for the size, using the shape, vectors
// and method of the call to come.
template struct Solver<Extended>;
template struct Solver<Double>;
template struct Solver<Float>;

namespace {

// The view of B, not deduced: R comes from s alone, and b may be nullptr.
template <class R>
struct ViewOf {
  using type = csvd::View<std::complex<R>>;
};

template <class R>
csvd::Status Svd(const csvd::View<const std::complex<R>>& a, R* s,
                 const csvd::View<std::complex<R>>& u,
                 const csvd::View<std::complex<R>>& vh,
                 const typename ViewOf<R>::type* b, csvd::Vectors vectors,
                 csvd::Method method = csvd::Method::kQR,
                 const csvd::Workspace* work = nullptr) {
  // The -1 leaves the sweep bound to the core, so public callers cannot set one. A null work makes
  // the solver allocate for itself where the plan needs an area.
  return Solve<ModelOf<R>>(a, s, u, vh, b, vectors, -1, method, work);
}

}  // namespace
}  // namespace csvd_internal

namespace csvd {

using csvd_internal::Svd;

using CL = std::complex<long double>;
using CD = std::complex<double>;
using CF = std::complex<float>;

// With a null b the solver takes p = 0: no U^H B is formed, and the plan asks for no more of U
// than vectors calls for.
Status svd(View<const CL> a, long double* s, View<CL> u, View<CL> vh,
           Vectors vectors) {
  return Svd(a, s, u, vh, nullptr, vectors);
}
Status svd(View<const CD> a, double* s, View<CD> u, View<CD> vh,
           Vectors vectors) {
  return Svd(a, s, u, vh, nullptr, vectors);
}
Status svd(View<const CF> a, float* s, View<CF> u, View<CF> vh,
           Vectors vectors) {
  return Svd(a, s, u, vh, nullptr, vectors);
}

// B is overwritten with U^H B through the view. Where its columns do not join A in the core, the
// product is formed from all m columns of U, even if the caller asked for fewer or none.
Status svd(View<const CL> a, long double* s, View<CL> u, View<CL> vh,
           View<CL> b, Vectors vectors) {
  return Svd(a, s, u, vh, &b, vectors);
}
Status svd(View<const CD> a, double* s, View<CD> u, View<CD> vh, View<CD> b,
           Vectors vectors) {
  return Svd(a, s, u, vh, &b, vectors);
}
Status svd(View<const CF> a, float* s, View<CF> u, View<CF> vh, View<CF> b,
           Vectors vectors) {
  return Svd(a, s, u, vh, &b, vectors);
}

// kNone keeps the solver from writing through the empty U and Vh views, so s is the sole output.
Status svdvals(View<const CL> a, long double* s) {
  return Svd(a, s, View<CL>(), View<CL>(), nullptr, Vectors::kNone);
}
Status svdvals(View<const CD> a, double* s) {
  return Svd(a, s, View<CD>(), View<CD>(), nullptr, Vectors::kNone);
}
Status svdvals(View<const CF> a, float* s) {
  return Svd(a, s, View<CF>(), View<CF>(), nullptr, Vectors::kNone);
}

// A method the model does not know gives kInvalidArgument before A is read.
Status svd(View<const CL> a, long double* s, View<CL> u, View<CL> vh,
           Vectors vectors, Method method) {
  return Svd(a, s, u, vh, nullptr, vectors, method);
}
Status svd(View<const CD> a, double* s, View<CD> u, View<CD> vh,
           Vectors vectors, Method method) {
  return Svd(a, s, u, vh, nullptr, vectors, method);
}
Status svd(View<const CF> a, float* s, View<CF> u, View<CF> vh, Vectors vectors,
           Method method) {
  return Svd(a, s, u, vh, nullptr, vectors, method);
}

// The method governs how A is decomposed; B receives U^H B under either one.
Status svd(View<const CL> a, long double* s, View<CL> u, View<CL> vh,
           View<CL> b, Vectors vectors, Method method) {
  return Svd(a, s, u, vh, &b, vectors, method);
}
Status svd(View<const CD> a, double* s, View<CD> u, View<CD> vh, View<CD> b,
           Vectors vectors, Method method) {
  return Svd(a, s, u, vh, &b, vectors, method);
}
Status svd(View<const CF> a, float* s, View<CF> u, View<CF> vh, View<CF> b,
           Vectors vectors, Method method) {
  return Svd(a, s, u, vh, &b, vectors, method);
}

Status svdvals(View<const CL> a, long double* s, Method method) {
  return Svd(a, s, View<CL>(), View<CL>(), nullptr, Vectors::kNone, method);
}
Status svdvals(View<const CD> a, double* s, Method method) {
  return Svd(a, s, View<CD>(), View<CD>(), nullptr, Vectors::kNone, method);
}
Status svdvals(View<const CF> a, float* s, Method method) {
  return Svd(a, s, View<CF>(), View<CF>(), nullptr, Vectors::kNone, method);
}

// The element type selects the model, so the size matches what the call itself will require,
// alignment slack included. A result of 0 is not always an error: it also covers an empty A and
// shapes that fit a fixed capacity, which use no area. A negative p or an unknown method gives 0
// too.
template <class T>
std::size_t WorkspaceBytes(int m, int n, int p, Vectors vectors,
                           Method method) {
  using M = csvd_internal::ModelOf<typename T::value_type>;
  return csvd_internal::Solver<M>::WorkBytesFor(m, n, p, vectors, method);
}
// The template body is visible in this source alone, so these three element types are the ones a
// caller can link.
template std::size_t WorkspaceBytes<CL>(int, int, int, Vectors, Method);
template std::size_t WorkspaceBytes<CD>(int, int, int, Vectors, Method);
template std::size_t WorkspaceBytes<CF>(int, int, int, Vectors, Method);

// The address of work is never null, so there is no fallback to allocation: at the dynamic
// capacity, null data or too few bytes give kInvalidArgument. Smaller shapes ignore the area.
Status svd(View<const CL> a, long double* s, View<CL> u, View<CL> vh,
           Vectors vectors, Workspace work) {
  return Svd(a, s, u, vh, nullptr, vectors, Method::kQR, &work);
}
Status svd(View<const CD> a, double* s, View<CD> u, View<CD> vh,
           Vectors vectors, Workspace work) {
  return Svd(a, s, u, vh, nullptr, vectors, Method::kQR, &work);
}
Status svd(View<const CF> a, float* s, View<CF> u, View<CF> vh, Vectors vectors,
           Workspace work) {
  return Svd(a, s, u, vh, nullptr, vectors, Method::kQR, &work);
}

// Size the area with p = b.cols, since the columns of B enter the plan. The size is tested before
// the data, so a short area is reported even when A holds a NaN.
Status svd(View<const CL> a, long double* s, View<CL> u, View<CL> vh,
           View<CL> b, Vectors vectors, Workspace work) {
  return Svd(a, s, u, vh, &b, vectors, Method::kQR, &work);
}
Status svd(View<const CD> a, double* s, View<CD> u, View<CD> vh, View<CD> b,
           Vectors vectors, Workspace work) {
  return Svd(a, s, u, vh, &b, vectors, Method::kQR, &work);
}
Status svd(View<const CF> a, float* s, View<CF> u, View<CF> vh, View<CF> b,
           Vectors vectors, Workspace work) {
  return Svd(a, s, u, vh, &b, vectors, Method::kQR, &work);
}

// The matching size comes from WorkspaceBytes with p = 0, kNone and kQR.
Status svdvals(View<const CL> a, long double* s, Workspace work) {
  return Svd(a, s, View<CL>(), View<CL>(), nullptr, Vectors::kNone, Method::kQR,
             &work);
}
Status svdvals(View<const CD> a, double* s, Workspace work) {
  return Svd(a, s, View<CD>(), View<CD>(), nullptr, Vectors::kNone, Method::kQR,
             &work);
}
Status svdvals(View<const CF> a, float* s, Workspace work) {
  return Svd(a, s, View<CF>(), View<CF>(), nullptr, Vectors::kNone, Method::kQR,
             &work);
}

// The required bytes depend on the method, so an area sized for kQR may be too small for kJacobi.
Status svd(View<const CL> a, long double* s, View<CL> u, View<CL> vh,
           Vectors vectors, Method method, Workspace work) {
  return Svd(a, s, u, vh, nullptr, vectors, method, &work);
}
Status svd(View<const CD> a, double* s, View<CD> u, View<CD> vh,
           Vectors vectors, Method method, Workspace work) {
  return Svd(a, s, u, vh, nullptr, vectors, method, &work);
}
Status svd(View<const CF> a, float* s, View<CF> u, View<CF> vh, Vectors vectors,
           Method method, Workspace work) {
  return Svd(a, s, u, vh, nullptr, vectors, method, &work);
}

// When the plan is dynamic, A and B are both checked for finite values before the core runs, so
// kNonFinite leaves B as it was.
Status svd(View<const CL> a, long double* s, View<CL> u, View<CL> vh,
           View<CL> b, Vectors vectors, Method method, Workspace work) {
  return Svd(a, s, u, vh, &b, vectors, method, &work);
}
Status svd(View<const CD> a, double* s, View<CD> u, View<CD> vh, View<CD> b,
           Vectors vectors, Method method, Workspace work) {
  return Svd(a, s, u, vh, &b, vectors, method, &work);
}
Status svd(View<const CF> a, float* s, View<CF> u, View<CF> vh, View<CF> b,
           Vectors vectors, Method method, Workspace work) {
  return Svd(a, s, u, vh, &b, vectors, method, &work);
}

// Here too the area must be sized for kNone and for the method passed.
Status svdvals(View<const CL> a, long double* s, Method method,
               Workspace work) {
  return Svd(a, s, View<CL>(), View<CL>(), nullptr, Vectors::kNone, method,
             &work);
}
Status svdvals(View<const CD> a, double* s, Method method, Workspace work) {
  return Svd(a, s, View<CD>(), View<CD>(), nullptr, Vectors::kNone, method,
             &work);
}
Status svdvals(View<const CF> a, float* s, Method method, Workspace work) {
  return Svd(a, s, View<CF>(), View<CF>(), nullptr, Vectors::kNone, method,
             &work);
}

}  // namespace csvd
