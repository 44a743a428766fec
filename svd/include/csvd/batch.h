// csvd/batch.h: many decompositions (and pseudo-inverses) of matrices of one
// size, on every core.
//
//   A_b = U_b * diag(s_b) * Vh_b,   b = 0, ..., count - 1
//
// A batch is a strided stack of matrices, as the batched solvers of the GPU
// libraries and numpy's stacks (..., M, N) hold them: the view of the first
// matrix and the distance from one matrix to the next. Every matrix is
// decomposed by the single-matrix code of csvd/svd.h, with the same checks,
// precision and results: the bits of s_b, U_b and Vh_b are those that
// csvd::svd gives for A_b alone, whatever the number of threads and the
// order in which they take the matrices.
//
// Threads. The matrices are shared out among `threads` OpenMP threads;
// threads = 0 takes the OpenMP default (omp_get_max_threads(): the
// OMP_NUM_THREADS of the environment, else one per core), and never more
// threads than matrices run. A call made inside a parallel region of the
// caller (omp_in_parallel()) runs serially on the calling thread, whatever
// `threads` says: the caller has already shared out the work, and nested
// teams would only compete with it for the same cores. Each thread uses at
// most kStackBytes of its own stack (OMP_STACKSIZE sets that of the OpenMP
// threads; the default of every common runtime is several times larger).
//
// Memory. Up to kMaxSize the library allocates nothing, per call or per
// matrix: every matrix is decomposed in its thread's stack frame. Above it
// a call makes one allocation, a work area for each of its threads, given
// back before it returns (kOutOfMemory for every matrix where it cannot be
// had); none is made per matrix. The OpenMP runtime
// starts (and may allocate) on the first parallel call of the process and
// keeps its threads for the next ones. A call with threads = 1 or with one
// matrix does not touch the runtime, and one inside a parallel region of
// the caller starts no team: these allocate nothing at all.
//
// Concurrency. Nothing in the library keeps state between calls or shares
// any: CSVD and CheckedCSVD (csvd.h, csvd_checked.h), csvd::svd and
// csvd::svdvals (csvd/svd.h) and the batched calls below may all be called
// from several threads of the caller at once, provided no output of one call
// shares storage with the input or an output of another running call. Inputs
// may be shared: the input of a call (A, and B of csvd::svd) is only read.
// Several batched calls running at once each start a team of their own when
// threads != 1, and the teams share the cores.
//
// Checks. A batched call first checks the batch as a whole; when a check
// fails it returns Status::kInvalidArgument and writes nothing at all, not
// even `status`:
//   - count >= 0, threads >= 0, and u and vh (when vectors != kNone) hold as
//     many matrices as a;
//   - every argument check of csvd::svd on the first matrix (sizes, null
//     pointers, strides, and the overlap of U, Vh and s with A and one
//     another);
//   - no element of one output is written twice: the strides of the matrix
//     and the stride of the batch, ordered by length, each at least as long
//     as the whole extent of the shorter ones (so stacked and interleaved
//     batches both pass, and a batch stride of 0 fails); the same for s and
//     s_stride;
//   - status is not null, and the storage of each output batch, from its
//     lowest to its highest element, shares no byte with that of A, of
//     status or of another output batch.
// Then status[b] receives the status of matrix b: kSuccess, kNonFinite (a
// NaN or an infinity in A_b; nothing of matrix b is written), kOutOfRange or
// kNoConvergence, as csvd::svd defines them. One bad matrix changes nothing
// for the others. The call returns the status of the first matrix, in batch
// order, whose status is not kSuccess, or kSuccess.
#ifndef CSVD_BATCH_H
#define CSVD_BATCH_H

#include <complex>
#include <cstddef>
#include <type_traits>

#include "status.h"
#include "svd.h"
#include "view.h"

namespace csvd {

// count matrices of one size: matrix b is the view `first` moved by
// b * stride elements, element (i, j) of it at
// first.data[b * stride + i * first.rowStride + j * first.colStride].
template <class T>
struct Batch {
  View<T> first;
  std::ptrdiff_t stride = 0;  // from matrix b to matrix b + 1, in elements
  int count = 0;

  constexpr Batch() = default;
  constexpr Batch(View<T> f, std::ptrdiff_t st, int n)
      : first(f), stride(st), count(n) {}
  // A batch of T converts to a batch of const T.
  template <class U, class = std::enable_if_t<std::is_same_v<const U, T> &&
                                              !std::is_same_v<U, T>>>
  constexpr Batch(const Batch<U>& b)  // NOLINT: implicit on purpose
      : first(b.first), stride(b.stride), count(b.count) {}

  // Matrix b of the batch.
  constexpr View<T> operator[](int b) const {
    return View<T>(first.data + b * stride, first.rows, first.cols,
                   first.rowStride, first.colStride);
  }
};

// svd_batched: A_b = U_b * diag(s_b) * Vh_b for every matrix of the batch.
//   a         (in) the batch of m x n matrices A_b, never written.
//   s         (out) s_b at s + b * s_stride: its min(m, n) singular values,
//             non-increasing, at s[b * s_stride + l].
//   s_stride  the distance from s_b to s_{b+1}, in values (min(m, n) for
//             packed values).
//   u, vh     (out) the batches of U_b and Vh_b, each of a's count, with the
//             sizes csvd::svd gives them for `vectors`; not referenced for
//             Vectors::kNone.
//   status    (out) status[0..count-1]: the outcome of each matrix.
//   vectors   as for csvd::svd.
//   threads   the OpenMP threads to use, 0 for the OpenMP default (see above).
// Returns kInvalidArgument for a wrong batch (nothing written), else the
// first status other than kSuccess, or kSuccess.
Status svd_batched(Batch<const std::complex<long double>> a, long double* s,
                   std::ptrdiff_t s_stride, Batch<std::complex<long double>> u,
                   Batch<std::complex<long double>> vh, Status* status,
                   Vectors vectors = Vectors::kFull, int threads = 0);
Status svd_batched(Batch<const std::complex<double>> a, double* s,
                   std::ptrdiff_t s_stride, Batch<std::complex<double>> u,
                   Batch<std::complex<double>> vh, Status* status,
                   Vectors vectors = Vectors::kFull, int threads = 0);
Status svd_batched(Batch<const std::complex<float>> a, float* s,
                   std::ptrdiff_t s_stride, Batch<std::complex<float>> u,
                   Batch<std::complex<float>> vh, Status* status,
                   Vectors vectors = Vectors::kFull, int threads = 0);

// svdvals_batched: the singular values of every matrix only, s_b as above.
Status svdvals_batched(Batch<const std::complex<long double>> a, long double* s,
                       std::ptrdiff_t s_stride, Status* status,
                       int threads = 0);
Status svdvals_batched(Batch<const std::complex<double>> a, double* s,
                       std::ptrdiff_t s_stride, Status* status,
                       int threads = 0);
Status svdvals_batched(Batch<const std::complex<float>> a, float* s,
                       std::ptrdiff_t s_stride, Status* status,
                       int threads = 0);

// The same two calls by the given method (csvd::Method, csvd/svd.h); the
// calls above use Method::kQR.
Status svd_batched(Batch<const std::complex<long double>> a, long double* s,
                   std::ptrdiff_t s_stride, Batch<std::complex<long double>> u,
                   Batch<std::complex<long double>> vh, Status* status,
                   Vectors vectors, Method method, int threads = 0);
Status svd_batched(Batch<const std::complex<double>> a, double* s,
                   std::ptrdiff_t s_stride, Batch<std::complex<double>> u,
                   Batch<std::complex<double>> vh, Status* status,
                   Vectors vectors, Method method, int threads = 0);
Status svd_batched(Batch<const std::complex<float>> a, float* s,
                   std::ptrdiff_t s_stride, Batch<std::complex<float>> u,
                   Batch<std::complex<float>> vh, Status* status,
                   Vectors vectors, Method method, int threads = 0);
Status svdvals_batched(Batch<const std::complex<long double>> a, long double* s,
                       std::ptrdiff_t s_stride, Status* status, Method method,
                       int threads = 0);
Status svdvals_batched(Batch<const std::complex<double>> a, double* s,
                       std::ptrdiff_t s_stride, Status* status, Method method,
                       int threads = 0);
Status svdvals_batched(Batch<const std::complex<float>> a, float* s,
                       std::ptrdiff_t s_stride, Status* status, Method method,
                       int threads = 0);

// pinv_batched: a_pinv_b <= the pseudo-inverse of A_b (n x m), as
// csvd::pinv (csvd/lstsq.h) gives it for A_b alone with the same rcond. The
// checks are those above, with a_pinv in the place of u (as many matrices
// as a, no element written twice, no byte shared with A or status) and
// rcond not a NaN; status[b] receives csvd::pinv's status for A_b.
Status pinv_batched(Batch<const std::complex<long double>> a,
                    Batch<std::complex<long double>> a_pinv, long double rcond,
                    Status* status, int threads = 0);
Status pinv_batched(Batch<const std::complex<double>> a,
                    Batch<std::complex<double>> a_pinv, double rcond,
                    Status* status, int threads = 0);
Status pinv_batched(Batch<const std::complex<float>> a,
                    Batch<std::complex<float>> a_pinv, float rcond,
                    Status* status, int threads = 0);

}  // namespace csvd

#endif  // CSVD_BATCH_H
