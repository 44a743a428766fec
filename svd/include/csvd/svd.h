// csvd/svd.h: singular value decomposition of a complex matrix.
//
//   A = U * diag(s) * Vh,   Vh = V^H
//
// A is m x n complex, any m, n >= 0 (m < n included; above kMaxSize by the
// QR method, see below); s holds the
// k = min(m, n) singular values, s[0] >= s[1] >= ... >= s[k-1] >= 0; U is
// m x m and Vh n x n, both unitary (Vectors::kFull), or their first k columns
// and rows (Vectors::kReduced), as numpy's full_matrices=True/False and
// LAPACK's 'A'/'S' give them. Vh is V^H, as LAPACK and numpy return it.
//
// The method: Householder reduction to a real bidiagonal with phase
// factors, the QR iteration of Demmel and Kahan on the bidiagonal (tests
// relative to each entry's neighbours, a zero shift where the shift is
// negligible, the chase from the larger end), ordering, back
// transformation; svdvals and Vectors::kNone without B take the values of
// the bidiagonal by dqds instead (Fernando and Parlett), as LAPACK's
// zgesvd does. For m < n it decomposes A^H and returns the factors swapped
// and conjugated. The precision follows the element type:
//   std::complex<long double>  x87 extended throughout: 2^-64
//   std::complex<double>       double throughout: 2^-53
//   std::complex<float>        float throughout: 2^-24 (dqds in double)
// Every s[l] is accurate to a small multiple of that relative to s[0], as
// for any backward-stable SVD; beyond that, the phases after the reduction
// determine every nonzero value to a few units relative to itself, so a
// graded A (A = X D with X well conditioned, D1 X D2 with sorted
// scalings, a graded bidiagonal) keeps its small values to about the
// digits LAPACK's zgesvd and cgesvd keep (the reduction skips a reflection
// only for an exact zero column or row). docs/relative_accuracy.md has the
// measured digits.
//
// Every entry point checks first and writes nothing when a check fails:
// sizes (nonnegative, and each output of the size the call needs), null
// pointers, strides (an output whose strides map two elements to one is
// refused), overlap (each output's storage, from its first to its last
// element and s's k values, may share no byte with the input or another
// output), and the data (a NaN or an infinity in A or B: kNonFinite). See
// csvd::Status for every outcome. An empty A (m or n = 0) is valid: s is
// empty, a full U or Vh is the identity, U^H * B is B.
//
// The input is never written. The routine does no I/O and keeps no state,
// so calls on separate storage may run in parallel. Up to kMaxSize it
// allocates no heap memory: it works on copies in its own frame, in the
// smallest of the capacities 8, 16 and 32 that holds max(m, n) (and, with B,
// min(m, n) plus the columns of B), and uses at most kStackBytes of stack,
// for every element type and shape. Above it (max(m, n) > kMaxSize) it
// makes exactly one heap allocation, its work area of
// O(max(m, n) * (min(m, n) + p)) elements plus the factors asked for, given
// back before it returns; where that fails it returns kOutOfMemory and
// writes nothing. Both methods take every size.
#ifndef CSVD_SVD_H
#define CSVD_SVD_H

#include <complex>
#include <cstddef>

#include "status.h"
#include "view.h"

namespace csvd {

// The largest m and n that a call serves from the stack, without
// allocating; larger ones take one heap work area (see above).
inline constexpr int kMaxSize = 32;
// The stack a call uses at most (see above), in bytes: 192 KiB. The largest
// use is std::complex<long double> at 32 x 32 with B, most of it the copies
// of A, U and V and the real copies of U and V during the QR phase;
// tests/test_noalloc.cpp checks the bound by painting the stack, and
// docs/design.md gives the figures measured under each compiler.
inline constexpr std::size_t kStackBytes = 192 * 1024;

// The method of a decomposition. kQR, the default, is the method described
// above: backward stable, and relatively accurate where the reduction to
// the bidiagonal keeps the small values (graded matrices whose grading is
// sorted). kJacobi is one-sided Jacobi after QR with column pivoting
// (Demmel-Veselic, Drmac-Veselic: the method of LAPACK's xGEJSV): every
// value accurate to a modest multiple of eps relative to itself whenever
// A = X * D or D1 * X * D2 with X well conditioned and D, D1, D2 diagonal,
// in any order, so the small values of a graded matrix whose grading is
// not sorted keep the digits that kQR loses. It costs about 3 to 7 times as
// long as kQR; see docs/jacobi.md for the measured digits and times. Both
// give the same checks, statuses, layouts and guarantees of this header.
enum class Method {
  kQR,
  kJacobi,
};

// Which singular vectors svd computes.
enum class Vectors {
  kFull,     // U m x m, Vh n x n
  kReduced,  // U m x k, Vh k x n, k = min(m, n)
  kNone,     // neither: u and vh are not referenced
};

// svd: A = U * diag(s) * Vh.
//   a   (in) the m x n matrix A, read through the view, never written.
//   s   (out) s[0..k-1], k = min(m, n): the singular values, non-increasing.
//   u   (out) U: m x m for kFull, m x k for kReduced; column j is the left
//       singular vector of s[j] (j < k).
//   vh  (out) Vh = V^H: n x n for kFull, k x n for kReduced; row j is the
//       conjugated right singular vector of s[j].
Status svd(View<const std::complex<long double>> a, long double* s,
           View<std::complex<long double>> u,
           View<std::complex<long double>> vh,
           Vectors vectors = Vectors::kFull);
Status svd(View<const std::complex<double>> a, double* s,
           View<std::complex<double>> u, View<std::complex<double>> vh,
           Vectors vectors = Vectors::kFull);
Status svd(View<const std::complex<float>> a, float* s,
           View<std::complex<float>> u, View<std::complex<float>> vh,
           Vectors vectors = Vectors::kFull);

// svd with extra columns: as above, and b (in/out, m x p, p >= 0) is
// replaced by U^H * B, with U the full m x m unitary factor whatever vectors
// asks for. B receives every left transformation of the decomposition when
// n <= m and either n + p <= kMaxSize or m > kMaxSize; otherwise the
// product is formed from U.
Status svd(View<const std::complex<long double>> a, long double* s,
           View<std::complex<long double>> u,
           View<std::complex<long double>> vh,
           View<std::complex<long double>> b, Vectors vectors = Vectors::kFull);
Status svd(View<const std::complex<double>> a, double* s,
           View<std::complex<double>> u, View<std::complex<double>> vh,
           View<std::complex<double>> b, Vectors vectors = Vectors::kFull);
Status svd(View<const std::complex<float>> a, float* s,
           View<std::complex<float>> u, View<std::complex<float>> vh,
           View<std::complex<float>> b, Vectors vectors = Vectors::kFull);

// svdvals: the singular values only, s[0..min(m, n)-1].
Status svdvals(View<const std::complex<long double>> a, long double* s);
Status svdvals(View<const std::complex<double>> a, double* s);
Status svdvals(View<const std::complex<float>> a, float* s);

// A work area of the caller's, for calls above kMaxSize that must not
// allocate: bytes of storage at data (any alignment), which the call uses
// as scratch and leaves undefined. Unused by calls up to kMaxSize.
struct Workspace {
  void* data = nullptr;
  std::size_t bytes = 0;
};

// The bytes of Workspace that svd or svdvals needs on elements of T
// (std::complex<long double>, <double> or <float>) for A of m x n, p columns
// of B (0 for none), the given vectors (kNone for svdvals) and method: 0 up
// to kMaxSize, where none is used, and for arguments no call accepts.
template <class T>
std::size_t WorkspaceBytes(int m, int n, int p = 0,
                           Vectors vectors = Vectors::kFull,
                           Method method = Method::kQR);
extern template std::size_t WorkspaceBytes<std::complex<long double>>(int, int,
                                                                      int,
                                                                      Vectors,
                                                                      Method);
extern template std::size_t WorkspaceBytes<std::complex<double>>(int, int, int,
                                                                 Vectors,
                                                                 Method);
extern template std::size_t WorkspaceBytes<std::complex<float>>(int, int, int,
                                                                Vectors,
                                                                Method);

// svd, svd with B and svdvals on the caller's work area: as above, by the
// QR method, and never allocating. Above kMaxSize a work area of fewer
// than WorkspaceBytes bytes (or none) is kInvalidArgument.
Status svd(View<const std::complex<long double>> a, long double* s,
           View<std::complex<long double>> u,
           View<std::complex<long double>> vh, Vectors vectors, Workspace work);
Status svd(View<const std::complex<double>> a, double* s,
           View<std::complex<double>> u, View<std::complex<double>> vh,
           Vectors vectors, Workspace work);
Status svd(View<const std::complex<float>> a, float* s,
           View<std::complex<float>> u, View<std::complex<float>> vh,
           Vectors vectors, Workspace work);
Status svd(View<const std::complex<long double>> a, long double* s,
           View<std::complex<long double>> u,
           View<std::complex<long double>> vh,
           View<std::complex<long double>> b, Vectors vectors, Workspace work);
Status svd(View<const std::complex<double>> a, double* s,
           View<std::complex<double>> u, View<std::complex<double>> vh,
           View<std::complex<double>> b, Vectors vectors, Workspace work);
Status svd(View<const std::complex<float>> a, float* s,
           View<std::complex<float>> u, View<std::complex<float>> vh,
           View<std::complex<float>> b, Vectors vectors, Workspace work);
Status svdvals(View<const std::complex<long double>> a, long double* s,
               Workspace work);
Status svdvals(View<const std::complex<double>> a, double* s, Workspace work);
Status svdvals(View<const std::complex<float>> a, float* s, Workspace work);

// The same three calls by the given method.
Status svd(View<const std::complex<long double>> a, long double* s,
           View<std::complex<long double>> u,
           View<std::complex<long double>> vh, Vectors vectors, Method method);
Status svd(View<const std::complex<double>> a, double* s,
           View<std::complex<double>> u, View<std::complex<double>> vh,
           Vectors vectors, Method method);
Status svd(View<const std::complex<float>> a, float* s,
           View<std::complex<float>> u, View<std::complex<float>> vh,
           Vectors vectors, Method method);
Status svd(View<const std::complex<long double>> a, long double* s,
           View<std::complex<long double>> u,
           View<std::complex<long double>> vh,
           View<std::complex<long double>> b, Vectors vectors, Method method);
Status svd(View<const std::complex<double>> a, double* s,
           View<std::complex<double>> u, View<std::complex<double>> vh,
           View<std::complex<double>> b, Vectors vectors, Method method);
Status svd(View<const std::complex<float>> a, float* s,
           View<std::complex<float>> u, View<std::complex<float>> vh,
           View<std::complex<float>> b, Vectors vectors, Method method);
Status svdvals(View<const std::complex<long double>> a, long double* s,
               Method method);
Status svdvals(View<const std::complex<double>> a, double* s, Method method);
Status svdvals(View<const std::complex<float>> a, float* s, Method method);

// The same three calls by the given method on the caller's work area
// (WorkspaceBytes with that method), never allocating.
Status svd(View<const std::complex<long double>> a, long double* s,
           View<std::complex<long double>> u,
           View<std::complex<long double>> vh, Vectors vectors, Method method,
           Workspace work);
Status svd(View<const std::complex<double>> a, double* s,
           View<std::complex<double>> u, View<std::complex<double>> vh,
           Vectors vectors, Method method, Workspace work);
Status svd(View<const std::complex<float>> a, float* s,
           View<std::complex<float>> u, View<std::complex<float>> vh,
           Vectors vectors, Method method, Workspace work);
Status svd(View<const std::complex<long double>> a, long double* s,
           View<std::complex<long double>> u,
           View<std::complex<long double>> vh,
           View<std::complex<long double>> b, Vectors vectors, Method method,
           Workspace work);
Status svd(View<const std::complex<double>> a, double* s,
           View<std::complex<double>> u, View<std::complex<double>> vh,
           View<std::complex<double>> b, Vectors vectors, Method method,
           Workspace work);
Status svd(View<const std::complex<float>> a, float* s,
           View<std::complex<float>> u, View<std::complex<float>> vh,
           View<std::complex<float>> b, Vectors vectors, Method method,
           Workspace work);
Status svdvals(View<const std::complex<long double>> a, long double* s,
               Method method, Workspace work);
Status svdvals(View<const std::complex<double>> a, double* s, Method method,
               Workspace work);
Status svdvals(View<const std::complex<float>> a, float* s, Method method,
               Workspace work);

}  // namespace csvd

#endif  // CSVD_SVD_H
