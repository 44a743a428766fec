// The AVX instances of the reflections, of the Jacobi method's column
// kernels (simd.h) and of the relatively accurate QR phase of Double and
// Float (core/qr_relative.h). This source alone is compiled with -mavx (and
// never -mfma); its code runs only where UseAvx (simd.cpp) found AVX. Without
// -mavx it builds the SSE2 code under the same names, which nothing calls.

#include "core/qr_relative.h"
#include "simd.h"

namespace csvd_internal {
namespace simd {

#if defined(CSVD_HAVE_SSE2) && defined(__AVX__)
bool AvxBuilt() { return true; }
using Isa = Avx;
#else
bool AvxBuilt() { return false; }
#if defined(CSVD_HAVE_SSE2)
using Isa = Sse2;
#endif
#endif

#if defined(CSVD_HAVE_SSE2)
template <class R, int Cap>
void ReflectColumnsAvx(const R* y, int r0, int r1, R* x, std::ptrdiff_t ld,
                       int j0, int j1, R d) {
  ReflectColumns<Isa, R>(y, r0, r1, x, Stride<Cap>(ld), j0, j1, d);
}
template <class R, int Cap>
void ReflectRowsAvx(const R* w, int j0, int j1, R* x, std::ptrdiff_t ld, int i0,
                    int i1, R d) {
  ReflectRows<Isa, R, Cap>(w, j0, j1, x, Stride<Cap>(ld), i0, i1, d);
}

#define CSVD_AVX_INSTANCES(R, Cap)                                             \
  template void ReflectColumnsAvx<R, Cap>(const R*, int, int, R*,              \
                                          std::ptrdiff_t, int, int, R);        \
  template void ReflectRowsAvx<R, Cap>(const R*, int, int, R*, std::ptrdiff_t, \
                                       int, int, R);
CSVD_AVX_INSTANCES(double, 8)
CSVD_AVX_INSTANCES(double, 16)
CSVD_AVX_INSTANCES(double, 32)
CSVD_AVX_INSTANCES(double, kDynamic)
CSVD_AVX_INSTANCES(float, 8)
CSVD_AVX_INSTANCES(float, 16)
CSVD_AVX_INSTANCES(float, 32)
CSVD_AVX_INSTANCES(float, kDynamic)
#undef CSVD_AVX_INSTANCES

void DotColumnsAvx(const double* x, const double* y, int len, double& re,
                   double& im) {
  DotColumns<Isa>(x, y, len, re, im);
}
void RotateColumnsAvx(double* x, double* y, int len, double m, double pr,
                      double pi, RotationForm form) {
  RotateColumns<Isa>(x, y, len, m, pr, pi, form);
}
void RotateColumnPairsAvx(double* x, double* y, double* v, double* w, int len,
                          double m, double pr, double pi) {
  RotateColumnPairs<Isa>(x, y, v, w, len, m, pr, pi);
}
void DotColumns4Avx(const double* x, const double* y, int len, double& re,
                    double& im) {
  DotColumns4<Isa>(x, y, len, re, im);
}
void SubtractMultipleAvx(double* x, const double* w, int len, double zr,
                         double zi) {
  SubtractMultiple<Isa>(x, w, len, zr, zi);
}
#endif

}  // namespace simd

#if defined(CSVD_HAVE_SSE2)
// Flattened: every routine of the phase is compiled into this body, for
// AVX; none is left out of line under a name that the baseline code shares
// (the linker would keep one copy of the two for both).
template <class M, int Cap>
[[gnu::flatten]] void QRDiagonalizeRelativeAvx(const Problem<M, Cap>& P,
                                               QRState<M, Cap>& Q) {
  QRDiagonalizeRelativeFor<M, Cap, simd::Isa>(P, Q);
}
#define CSVD_AVX_QR(M, Cap)                                              \
  template void QRDiagonalizeRelativeAvx<M, Cap>(const Problem<M, Cap>&, \
                                                 QRState<M, Cap>&);
CSVD_AVX_QR(Double, 16)
CSVD_AVX_QR(Double, 32)
CSVD_AVX_QR(Double, kDynamic)
CSVD_AVX_QR(Float, 16)
CSVD_AVX_QR(Float, 32)
CSVD_AVX_QR(Float, kDynamic)
#undef CSVD_AVX_QR
#endif

}  // namespace csvd_internal
