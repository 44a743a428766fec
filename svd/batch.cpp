// The batched entry points (csvd/batch.h): the checks of the batch as a
// whole, then one single-matrix decomposition per matrix, shared out among
// OpenMP threads.

#include "csvd/batch.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "csvd/lstsq.h"
#include "plan.h"
#include "solve.h"

namespace csvd_internal {

namespace {

using csvd::Batch;
using csvd::Status;
using csvd::Vectors;
using csvd::View;
using csvd::Workspace;

// A step of an output's index lattice: n positions, d elements apart.
struct Step {
  std::ptrdiff_t d;
  int n;
};

// Whether the offsets sum_k i_k d_k (0 <= i_k < n_k) are all distinct, by
// the usual sufficient test: with the steps ordered by length, each longer
// than the whole extent of the shorter ones. Steps of one position take no
// part; an empty lattice is distinct.
template <int N>
bool Distinct(Step (&steps)[N]) {
  for (Step& st : steps) {
    if (st.n <= 0) return true;
    if (st.d < 0) st.d = -st.d;
  }
  std::sort(steps, steps + N,
            [](const Step& x, const Step& y) { return x.d < y.d; });
  std::ptrdiff_t extent = 0;  // the largest offset of the shorter steps
  for (const Step& st : steps) {
    if (st.n == 1) continue;
    if (st.d <= extent) return false;
    extent += std::ptrdiff_t(st.n - 1) * st.d;
  }
  return true;
}

// The bytes from the lowest to the highest element of count copies of the
// span one, each stride bytes after the last; empty when count is 0.
Span Stacked(Span one, std::ptrdiff_t stride, int count) {
  if (count == 0 || one.lo == one.hi) return Span{};
  const std::ptrdiff_t shift = stride * std::ptrdiff_t(count - 1);
  if (shift >= 0) return Span{one.lo, one.hi + std::uintptr_t(shift)};
  return Span{one.lo - std::uintptr_t(-shift), one.hi};
}

// Whether a batch stride, in elements of size bytes, is short enough that no
// offset of count matrices overflows (the strides within a matrix are
// bounded alike by Usable).
bool StrideFits(std::ptrdiff_t stride, int count, std::size_t size) {
  const std::ptrdiff_t limit = std::numeric_limits<std::ptrdiff_t>::max() /
                               (64 * std::ptrdiff_t(size)) / std::max(count, 1);
  return stride <= limit && stride >= -limit;
}

template <class T>
Span BatchSpan(const Batch<T>& b) {
  return Stacked(SpanOf(b.first), b.stride * std::ptrdiff_t(sizeof(T)),
                 b.count);
}

// Whether no element of an output batch is written twice.
template <class T>
bool DistinctOutput(const Batch<T>& b) {
  Step steps[3] = {{b.first.rowStride, b.first.rows},
                   {b.first.colStride, b.first.cols},
                   {b.stride, b.count}};
  return StrideFits(b.stride, b.count, sizeof(T)) && Distinct(steps);
}

// Every check of the batch as a whole (csvd/batch.h).
template <class R>
bool ValidBatch(const Batch<const std::complex<R>>& a, const R* s,
                std::ptrdiff_t sStride, const Batch<std::complex<R>>& u,
                const Batch<std::complex<R>>& vh, const Status* status,
                Vectors vectors, int threads) {
  Shape shape;
  if (a.count < 0 || threads < 0 || status == nullptr ||
      !MakeShape(a.first.rows, a.first.cols, vectors, shape) ||
      !ValidSvdArguments<std::complex<R>>(a.first, s, u.first, vh.first,
                                          nullptr, shape) ||
      !StrideFits(a.stride, a.count, sizeof(std::complex<R>)))
    return false;
  Step values[2] = {{1, shape.k}, {sStride, a.count}};
  if (!StrideFits(sStride, a.count, sizeof(R)) || !Distinct(values))
    return false;
  // The spans of every output batch, against A's and one another.
  Span out[4];
  int count = 0;
  const std::uintptr_t s0 = reinterpret_cast<std::uintptr_t>(s);
  out[count++] = Stacked(Span{s0, s0 + sizeof(R) * std::size_t(shape.k)},
                         sStride * std::ptrdiff_t(sizeof(R)), a.count);
  const std::uintptr_t t0 = reinterpret_cast<std::uintptr_t>(status);
  out[count++] = Span{t0, t0 + sizeof(Status) * std::size_t(a.count)};
  if (shape.vectors) {
    if (u.count != a.count || vh.count != a.count || !DistinctOutput(u) ||
        !DistinctOutput(vh))
      return false;
    out[count++] = BatchSpan(u);
    out[count++] = BatchSpan(vh);
  }
  const Span in = BatchSpan(a);
  for (int i = 0; i < count; ++i) {
    if (Overlap(out[i], in)) return false;
    for (int j = i + 1; j < count; ++j)
      if (Overlap(out[i], out[j])) return false;
  }
  return true;
}

// The matrices a thread takes from the shared counter at a time, for
// matrices of m x n elements: about kChunkElements elements a chunk (8
// matrices of 8 x 8, whose decompositions take tens of microseconds against
// the tens of nanoseconds of taking them); one from 17 x 17 up, where a
// single decomposition is as long. No more than count / (4 team),
// so that each thread takes four chunks or more and the threads finish
// within a chunk's time of one another; at least 1.
constexpr int kMaxChunk = 16;
int ChunkFor(int m, int n, int count, int team) {
  constexpr std::int64_t kChunkElements = 512;
  std::int64_t chunk =
      kChunkElements / std::max<std::int64_t>(std::int64_t(m) * n, 1);
  chunk = std::min<std::int64_t>(chunk, count / (4 * std::int64_t(team)));
  return int(std::clamp<std::int64_t>(chunk, 1, kMaxChunk));
}

// The shared counter of Share, alone in its cache line (the alignment
// rounds its size up to the line): every taking of a chunk writes it, and a
// line it shared with what the threads read for each matrix (the caller's
// arguments on the master's stack) would be taken from every other core at
// each write.
struct alignas(64) Counter {
  std::atomic<std::int64_t> next{0};
};

// status[b] <= one(b, t) for the matrices 0..count-1, shared out among
// `team` threads (t the thread's number) in chunks of `chunk` taken in turn
// from a shared counter: a thread slowed by other load on its core takes
// fewer. Each chunk's statuses are kept and stored together after it, so
// that neighbouring chunks of two threads write one cache line of status
// once each rather than once per matrix. The counter is ours rather than
// the runtime's dynamic schedule: under LLVM's libomp that allocated more
// the more matrices a call had. Not inlined: clang++ asks the runtime for
// the thread's number on entry to the function that holds a parallel
// region, and the serial path must not.
template <class F>
__attribute__((noinline)) void Share(int count, int team, int chunk,
                                     Status* status, const F& one) {
  Counter counter;
#pragma omp parallel num_threads(team)
  {
    const int t = omp_get_thread_num();
    Status done[kMaxChunk];
    for (std::int64_t lo = counter.next.fetch_add(chunk); lo < count;
         lo = counter.next.fetch_add(chunk)) {
      const int first = int(lo);
      const int last = int(std::min<std::int64_t>(lo + chunk, count));
      for (int b = first; b < last; ++b) done[b - first] = one(b, t);
      std::copy(done, done + (last - first), status + first);
    }
  }
}

// status[b] <= one(b, work) for every matrix b of the batch, m x n each,
// serially or shared out among the threads; the first status that is not
// kSuccess, in the order of the matrices, or kSuccess. Each matrix's results
// depend on its own data alone, so neither the number of threads nor the
// schedule changes a bit. With bytes > 0 (matrices above kMaxSize) every
// thread has a work area of that size, its slice of the one block the call
// allocates, and hands it to each of its matrices (work; null for bytes =
// 0): none is allocated in the loop. Where the block cannot be had, every
// status is kOutOfMemory.
template <class F>
Status ForEachMatrix(int count, int m, int n, int threads, Status* status,
                     std::size_t bytes, const F& one) {
  // One thread or one matrix asks nothing of the runtime: its first call in
  // a process may start it, and LLVM's libomp allocates as it starts.
  int team = std::min(threads, count);
  if (team != 1 && count > 1) {
    team = std::min(threads == 0 ? omp_get_max_threads() : threads, count);
    if (omp_in_parallel()) team = 1;  // the caller's region: serial
  }
  if (team < 1) team = 1;
  // Each thread's slice starts a cache line of its own: a line holding the
  // end of one slice and the start of the next would pass between the two
  // threads' cores at their writes.
  constexpr std::size_t kLine = 64;
  const std::size_t slice = (bytes + kLine - 1) / kLine * kLine;
  void* raw = nullptr;
  char* block = nullptr;
  if (bytes > 0 && count > 0) {
    try {
      raw = ::operator new(slice* std::size_t(team) + kLine);
    } catch (const std::bad_alloc&) {
      for (int b = 0; b < count; ++b) status[b] = Status::kOutOfMemory;
      return Status::kOutOfMemory;
    }
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw);
    block = static_cast<char*>(raw) + (kLine - at % kLine) % kLine;
  }
  const auto each = [&](int b, int t) {
    const Workspace work{block + slice * std::size_t(t), bytes};
    return one(b, block != nullptr ? &work : nullptr);
  };
  if (team <= 1)
    for (int b = 0; b < count; ++b) status[b] = each(b, 0);
  else
    Share(count, team, ChunkFor(m, n, count, team), status, each);
  ::operator delete(raw);
  for (int b = 0; b < count; ++b)
    if (status[b] != Status::kSuccess) return status[b];
  return Status::kSuccess;
}

template <class R>
Status SvdBatched(Batch<const std::complex<R>> a, R* s, std::ptrdiff_t sStride,
                  Batch<std::complex<R>> u, Batch<std::complex<R>> vh,
                  Status* status, Vectors vectors, csvd::Method method,
                  int threads) {
  using C = std::complex<R>;
  if (!ValidBatch(a, s, sStride, u, vh, status, vectors, threads) ||
      !KnownMethod<ModelOf<R>>(method))
    return Status::kInvalidArgument;
  // Only the views that the call references are moved: the others may hold
  // anything, and s may be null when there are no values.
  const bool values = a.first.rows > 0 && a.first.cols > 0;
  const bool vecs = vectors != Vectors::kNone;
  const std::size_t bytes = Solver<ModelOf<R>>::WorkBytesFor(
      a.first.rows, a.first.cols, 0, vectors, method);
  return ForEachMatrix(a.count, a.first.rows, a.first.cols, threads, status,
                       bytes, [&](int b, const Workspace* work) {
                         return Solve<ModelOf<R>>(
                             a[b], values ? s + std::ptrdiff_t(b) * sStride : s,
                             vecs ? u[b] : View<C>(), vecs ? vh[b] : View<C>(),
                             nullptr, vectors, -1, method, work);
                       });
}

// The checks of a batch of pseudo-inverses as a whole: A's batch as svd's,
// an n x m output per matrix, no element written twice, no output over the
// input or the statuses.
template <class R>
bool ValidPinvBatch(const Batch<const std::complex<R>>& a,
                    const Batch<std::complex<R>>& p, R rcond,
                    const Status* status, int threads) {
  using C = std::complex<R>;
  const int m = a.first.rows, n = a.first.cols;
  Shape shape;
  if (a.count < 0 || threads < 0 || status == nullptr || std::isnan(rcond) ||
      !MakeShape(m, n, Vectors::kNone, shape) ||
      !Usable(a.first, m, n, false) || !Usable(p.first, n, m, true) ||
      p.count != a.count || !StrideFits(a.stride, a.count, sizeof(C)) ||
      !DistinctOutput(p))
    return false;
  const Span statuses = SpanOf(status, a.count);
  return Disjoint({BatchSpan(a), BatchSpan(p), statuses});
}

template <class R>
Status PinvBatched(Batch<const std::complex<R>> a, Batch<std::complex<R>> p,
                   R rcond, Status* status, int threads) {
  if (!ValidPinvBatch(a, p, rcond, status, threads))
    return Status::kInvalidArgument;
  const std::size_t bytes = PinvWorkBytes<R>(a.first.rows, a.first.cols);
  return ForEachMatrix(a.count, a.first.rows, a.first.cols, threads, status,
                       bytes, [&](int b, const Workspace* work) {
                         return PseudoInverse(a[b], p[b], rcond, work);
                       });
}

}  // namespace
}  // namespace csvd_internal

namespace csvd {

using csvd_internal::PinvBatched;
using csvd_internal::SvdBatched;

using CL = std::complex<long double>;
using CD = std::complex<double>;
using CF = std::complex<float>;

Status svd_batched(Batch<const CL> a, long double* s, std::ptrdiff_t s_stride,
                   Batch<CL> u, Batch<CL> vh, Status* status, Vectors vectors,
                   int threads) {
  return SvdBatched(a, s, s_stride, u, vh, status, vectors, Method::kQR,
                    threads);
}
Status svd_batched(Batch<const CD> a, double* s, std::ptrdiff_t s_stride,
                   Batch<CD> u, Batch<CD> vh, Status* status, Vectors vectors,
                   int threads) {
  return SvdBatched(a, s, s_stride, u, vh, status, vectors, Method::kQR,
                    threads);
}
Status svd_batched(Batch<const CF> a, float* s, std::ptrdiff_t s_stride,
                   Batch<CF> u, Batch<CF> vh, Status* status, Vectors vectors,
                   int threads) {
  return SvdBatched(a, s, s_stride, u, vh, status, vectors, Method::kQR,
                    threads);
}

Status svdvals_batched(Batch<const CL> a, long double* s,
                       std::ptrdiff_t s_stride, Status* status, int threads) {
  return SvdBatched(a, s, s_stride, Batch<CL>(), Batch<CL>(), status,
                    Vectors::kNone, Method::kQR, threads);
}
Status svdvals_batched(Batch<const CD> a, double* s, std::ptrdiff_t s_stride,
                       Status* status, int threads) {
  return SvdBatched(a, s, s_stride, Batch<CD>(), Batch<CD>(), status,
                    Vectors::kNone, Method::kQR, threads);
}
Status svdvals_batched(Batch<const CF> a, float* s, std::ptrdiff_t s_stride,
                       Status* status, int threads) {
  return SvdBatched(a, s, s_stride, Batch<CF>(), Batch<CF>(), status,
                    Vectors::kNone, Method::kQR, threads);
}

Status svd_batched(Batch<const CL> a, long double* s, std::ptrdiff_t s_stride,
                   Batch<CL> u, Batch<CL> vh, Status* status, Vectors vectors,
                   Method method, int threads) {
  return SvdBatched(a, s, s_stride, u, vh, status, vectors, method, threads);
}
Status svd_batched(Batch<const CD> a, double* s, std::ptrdiff_t s_stride,
                   Batch<CD> u, Batch<CD> vh, Status* status, Vectors vectors,
                   Method method, int threads) {
  return SvdBatched(a, s, s_stride, u, vh, status, vectors, method, threads);
}
Status svd_batched(Batch<const CF> a, float* s, std::ptrdiff_t s_stride,
                   Batch<CF> u, Batch<CF> vh, Status* status, Vectors vectors,
                   Method method, int threads) {
  return SvdBatched(a, s, s_stride, u, vh, status, vectors, method, threads);
}

Status svdvals_batched(Batch<const CL> a, long double* s,
                       std::ptrdiff_t s_stride, Status* status, Method method,
                       int threads) {
  return SvdBatched(a, s, s_stride, Batch<CL>(), Batch<CL>(), status,
                    Vectors::kNone, method, threads);
}
Status svdvals_batched(Batch<const CD> a, double* s, std::ptrdiff_t s_stride,
                       Status* status, Method method, int threads) {
  return SvdBatched(a, s, s_stride, Batch<CD>(), Batch<CD>(), status,
                    Vectors::kNone, method, threads);
}
Status svdvals_batched(Batch<const CF> a, float* s, std::ptrdiff_t s_stride,
                       Status* status, Method method, int threads) {
  return SvdBatched(a, s, s_stride, Batch<CF>(), Batch<CF>(), status,
                    Vectors::kNone, method, threads);
}

Status pinv_batched(Batch<const CL> a, Batch<CL> a_pinv, long double rcond,
                    Status* status, int threads) {
  return PinvBatched(a, a_pinv, rcond, status, threads);
}
Status pinv_batched(Batch<const CD> a, Batch<CD> a_pinv, double rcond,
                    Status* status, int threads) {
  return PinvBatched(a, a_pinv, rcond, status, threads);
}
Status pinv_batched(Batch<const CF> a, Batch<CF> a_pinv, float rcond,
                    Status* status, int threads) {
  return PinvBatched(a, a_pinv, rcond, status, threads);
}

}  // namespace csvd
