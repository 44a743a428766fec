// csvd._csvd: the compiled half of the Python package csvd.
//
// csvd::svd, svdvals, lstsq and pinv over numpy arrays of one complex dtype
// (complex256, complex128, complex64: std::complex<long double>, <double>,
// <float>). The package's Python half (csvd/__init__.py) checks the
// arguments, takes real input as complex, handles empty stacks, allocates
// every result as a new C-ordered array and raises numpy's errors; the
// functions here only compute, with the GIL released.
//
// The input is read in place through its strides, which must be whole
// multiples of the element size (the Python half copies otherwise). A stack
// (..., M, N) is decomposed matrix by matrix: RunStack merges the leading
// axes that step evenly into runs of matrices one stride apart and hands
// each run to a batch routine of csvd/batch.h (svd_batched, svdvals_batched,
// pinv_batched). Each matrix gets the bits it gets alone.
//
// Threads only where they pay: a stack whose estimated serial time is below
// 2 kTeamNs runs on the calling thread alone; a longer one is cut into
// pieces of about kPieceNs that the calling thread and the helpers of the
// module's pool (pool.h) take in turn, one helper per kTeamNs of work. The
// batch routines are called with threads = 1, so the OpenMP runtime starts
// no team, and no thread spins between calls.
//
// Each function returns (status, index): the csvd::Status of the first
// matrix, in C order over the leading axes, whose status is neither
// kSuccess nor kOutOfRange, and its flat index; (0, -1) when there is none.
// kOutOfRange is a result, not an error: the values are rounded into the
// type as numpy would leave them (+inf above the range, subnormal below).
//
// Any m and n: up to csvd::kMaxSize (the module's max_size) a matrix is
// decomposed on the stack, above it the library takes one work area from
// the heap per call (one per helper for a stack, none per matrix); a work
// area it cannot have is kOutOfMemory, which the Python half raises as
// MemoryError.
#include <omp.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <limits>
#include <vector>

#include "csvd/batch.h"
#include "csvd/lstsq.h"
#include "csvd/svd.h"
#include "pool.h"
#include "simd.h"

namespace py = pybind11;

namespace {

using csvd::Status;
using csvd::Vectors;
using csvd::View;

// Arrays of exactly the element type: no flags, so no forced cast, and
// noconvert() at the binding, so no silent copy.
template <class R>
using ComplexArray = py::array_t<std::complex<R>, 0>;
template <class R>
using RealArray = py::array_t<R, 0>;

// The result handed back to Python: the first failing status and its
// matrix.
struct Failure {
  Status status = Status::kSuccess;
  std::ptrdiff_t index = -1;
};

bool IsError(Status s) {
  return s != Status::kSuccess && s != Status::kOutOfRange;
}

// Failure of the first matrix in `status` that failed.
Failure FirstFailure(const std::vector<Status>& status) {
  for (std::size_t b = 0; b < status.size(); ++b)
    if (IsError(status[b])) return Failure{status[b], std::ptrdiff_t(b)};
  return Failure{};
}

py::tuple ToPython(Failure f) { return py::make_tuple(f.status, f.index); }

// The serial time of one m x n decomposition, in nanoseconds, fitted to the
// Double model's times from 2 x 3 to 32 x 32 (python/bench.py --threads
// prints them): a fixed cost of the call and its checks, the Householder
// reduction (m n k), the QR sweeps (about 2 k sweeps of k rotations each)
// and, with U and V, their back transformation and rotations ((m^2 + n^2)
// k). Extended takes about five times as long (x87 arithmetic), Float about
// as long as Double. Within a factor of two is enough: the estimate only
// decides whether a team pays. Above 32 x 32 the same terms are taken as
// they grow (n^3): one such matrix is work enough for a helper, and a stack
// of them gets every core, one matrix a piece.
template <class R>
double MatrixNs(int m, int n, bool vectors) {
  const double k = m < n ? m : n;
  double ns = 200.0 + 1.5 * double(m) * n * k + 60.0 * k * k;
  if (vectors) ns += 1.5 * (double(m) * m + double(n) * n) * k;
  return sizeof(R) > sizeof(double) ? 5.0 * ns : ns;
}

// The work worth one helper: below 2 kTeamNs a stack runs serially.
// Waking a helper costs the caller a system call, and the helper takes its
// first piece tens of microseconds later: in python/bench.py --threads at
// load 8 on 15 cores, 32 matrices of 8 x 8 (0.19 ms serially) took 0.08 ms
// on every core, 8 of them (0.05 ms) gained nothing. With 100 us of work
// per helper a team never costs the caller more than it saves there, and a
// stack of 10^5 8 x 8 matrices (0.6 s serially) gets every core.
constexpr double kTeamNs = 100e3;
// The work of one piece: long against taking it from the shared counter,
// short enough that the last pieces end close together.
constexpr double kPieceNs = 20e3;

// ParallelFor: body(lo, hi) over [0, count) for `count` matrices of `ns`
// nanoseconds each, by pieces, on the calling thread and the helpers the
// work pays for; threads > 0 asks for that many threads in all whatever the
// work (for the benchmarks and tests), 1 for the calling thread alone.
void ParallelFor(std::ptrdiff_t count, double ns, int threads,
                 const csvd_python::Body& body) {
  const double work = double(count) * ns;
  const int helpers = threads > 0 ? threads - 1 : int(work / kTeamNs) - 1;
  const std::ptrdiff_t chunk =
      std::max<std::ptrdiff_t>(1, std::ptrdiff_t(kPieceNs / ns));
  csvd_python::Pool::Run(count, chunk, helpers, omp_get_max_threads(), body);
}

// The input stack as the routines see it: the matrix view of the first
// matrix and the leading axes, strides in elements.
template <class T>
struct Stack {
  View<T> first;
  std::vector<std::ptrdiff_t> shape;   // leading axes, merged
  std::vector<std::ptrdiff_t> stride;  // their strides, in elements
  std::ptrdiff_t count = 1;            // matrices in the stack
};

// The stack of a numpy array (..., M, N). Axes i and i + 1 merge when
// stride[i] == shape[i + 1] * stride[i + 1]: then they step as one axis, as
// they do for every C-ordered stack, whatever the matrices' own strides.
template <class T, class A>
Stack<T> StackOf(A& a, T* data) {
  const py::ssize_t nd = a.ndim();
  const auto elems = [&](py::ssize_t axis) {
    return std::ptrdiff_t(a.strides(axis) / py::ssize_t(sizeof(T)));
  };
  Stack<T> st;
  st.first = View<T>(data, int(a.shape(nd - 2)), int(a.shape(nd - 1)),
                     elems(nd - 2), elems(nd - 1));
  for (py::ssize_t axis = 0; axis + 2 < nd; ++axis) {
    const std::ptrdiff_t n = a.shape(axis), s = elems(axis);
    st.count *= n;
    if (!st.shape.empty() && st.stride.back() == n * s) {
      st.shape.back() *= n;
      st.stride.back() = s;
    } else {
      st.shape.push_back(n);
      st.stride.push_back(s);
    }
  }
  if (st.shape.empty()) {  // one matrix: a run of one
    st.shape.push_back(1);
    st.stride.push_back(0);
  }
  return st;
}

// RunStack: calls run(a_first, index, count, stride) for each run of
// matrices one stride apart: a_first the view of the run's first matrix,
// index its flat position in the stack (the position of its results in the
// C-ordered outputs), count the matrices of the run. The runs are the last
// merged axis; the axes before it are counted through in C order.
template <class T, class Run>
void RunStack(const Stack<T>& st, Run&& run) {
  const std::size_t last = st.shape.size() - 1;
  const std::ptrdiff_t inner = st.shape[last];
  if (inner == 0) return;
  const std::ptrdiff_t runs = st.count / inner;
  for (std::ptrdiff_t r = 0; r < runs; ++r) {
    std::ptrdiff_t offset = 0, rest = r;
    for (std::size_t axis = last; axis-- > 0;) {
      offset += (rest % st.shape[axis]) * st.stride[axis];
      rest /= st.shape[axis];
    }
    View<T> v = st.first;
    v.data += offset;
    run(v, r * inner, inner, st.stride[last]);
  }
}

// A C-ordered output stack (count, rows, cols): the view of matrix `index`.
template <class T>
View<T> OutputAt(T* data, int rows, int cols, std::ptrdiff_t index) {
  return csvd::RowMajor(data + index * std::ptrdiff_t(rows) * cols, rows, cols);
}

// Batched: call(a_piece, index, count, status + index) for pieces of each
// run of the stack, by ParallelFor (ns per matrix), with the GIL released:
// a_piece the piece as a csvd::Batch, index the flat position of its first
// matrix, count its matrices; the statuses in C order. A piece the batch
// call refuses as a whole (it then writes no status) counts as invalid
// throughout.
template <class T, class Call>
std::vector<Status> Batched(const Stack<T>& st, double ns, int threads,
                            Call&& call) {
  std::vector<Status> status(std::size_t(st.count), Status::kSuccess);
  py::gil_scoped_release unlocked;
  RunStack(st, [&](View<T> first, std::ptrdiff_t index, std::ptrdiff_t count,
                   std::ptrdiff_t step) {
    // csvd::Batch counts in int: a serial run goes in pieces of that size.
    constexpr std::ptrdiff_t kPiece = std::numeric_limits<int>::max();
    ParallelFor(count, ns, threads, [&](std::ptrdiff_t lo, std::ptrdiff_t hi) {
      for (std::ptrdiff_t done = lo; done < hi; done += kPiece) {
        const int n = int(std::min(kPiece, hi - done));
        View<T> v = first;
        v.data += done * step;
        Status* out = status.data() + index + done;
        if (call(csvd::Batch<T>(v, step, n), index + done, n, out) ==
            Status::kInvalidArgument)
          std::fill(out, out + n, Status::kInvalidArgument);
      }
    });
  });
  return status;
}

// The method of the Python keyword's code: 0 QR, 1 Jacobi.
inline csvd::Method MethodOf(int method) {
  return method == 1 ? csvd::Method::kJacobi : csvd::Method::kQR;
}

// svd of every matrix of the stack a (..., M, N) into the C-ordered s
// (..., K), u (..., M, M or K) and vh (..., N or K, N), by the batch engine;
// vectors: 0 full, 1 reduced; method: 0 QR, 1 Jacobi; threads: 0 for
// ParallelFor's choice.
template <class R>
py::tuple Svd(const ComplexArray<R>& a, RealArray<R>& s, ComplexArray<R>& u,
              ComplexArray<R>& vh, int vectors, int method, int threads) {
  using C = std::complex<R>;
  const Stack<const C> st = StackOf(a, a.data());
  const int m = st.first.rows, n = st.first.cols, k = m < n ? m : n;
  const Vectors which = vectors == 0 ? Vectors::kFull : Vectors::kReduced;
  const int uc = which == Vectors::kFull ? m : k;
  const int vr = which == Vectors::kFull ? n : k;
  R* sp = s.mutable_data();
  C* up = u.mutable_data();
  C* vp = vh.mutable_data();
  const auto run = [&](csvd::Batch<const C> ab, std::ptrdiff_t i, int count,
                       Status* status) {
    return csvd::svd_batched(
        ab, sp + i * k, k,
        csvd::Batch<C>(OutputAt(up, m, uc, i), std::ptrdiff_t(m) * uc, count),
        csvd::Batch<C>(OutputAt(vp, vr, n, i), std::ptrdiff_t(vr) * n, count),
        status, which, MethodOf(method), 1);
  };
  return ToPython(
      FirstFailure(Batched(st, MatrixNs<R>(m, n, true), threads, run)));
}

// svdvals of every matrix of the stack a (..., M, N) into s (..., K), by
// the batch engine; threads as for Svd.
template <class R>
py::tuple Svdvals(const ComplexArray<R>& a, RealArray<R>& s, int method,
                  int threads) {
  using C = std::complex<R>;
  const Stack<const C> st = StackOf(a, a.data());
  const int m = st.first.rows, n = st.first.cols, k = m < n ? m : n;
  R* sp = s.mutable_data();
  const auto run = [&](csvd::Batch<const C> ab, std::ptrdiff_t i, int,
                       Status* status) {
    return csvd::svdvals_batched(ab, sp + i * k, k, status, MethodOf(method),
                                 1);
  };
  return ToPython(
      FirstFailure(Batched(st, MatrixNs<R>(m, n, false), threads, run)));
}

// pinv of every matrix of the stack a (..., M, N) into the C-ordered
// a_pinv (..., N, M), by the batch engine; rcond < 0 for csvd's default;
// threads as for Svd.
template <class R>
py::tuple Pinv(const ComplexArray<R>& a, ComplexArray<R>& a_pinv, R rcond,
               int threads) {
  using C = std::complex<R>;
  const Stack<const C> st = StackOf(a, a.data());
  const int m = st.first.rows, n = st.first.cols;
  C* pp = a_pinv.mutable_data();
  const auto run = [&](csvd::Batch<const C> ab, std::ptrdiff_t i, int count,
                       Status* status) {
    return csvd::pinv_batched(
        ab, csvd::Batch<C>(OutputAt(pp, n, m, i), std::ptrdiff_t(n) * m, count),
        rcond, status, 1);
  };
  // The SVD with U and V, and the product V diag(1/s) U^H beside it.
  const double ns = MatrixNs<R>(m, n, true) + MatrixNs<R>(n, m, false);
  return ToPython(FirstFailure(Batched(st, ns, threads, run)));
}

// lstsq of one matrix a (M, N) and right-hand sides b (M, P) into the
// C-ordered x (N, P), s (K) and residuals (P); returns (status, index,
// rank).
template <class R>
py::tuple Lstsq(const ComplexArray<R>& a, const ComplexArray<R>& b,
                ComplexArray<R>& x, RealArray<R>& s, RealArray<R>& residuals,
                R rcond) {
  using C = std::complex<R>;
  const View<const C> av = StackOf(a, a.data()).first;
  const View<const C> bv = StackOf(b, b.data()).first;
  const View<C> xv = csvd::RowMajor(x.mutable_data(), av.cols, bv.cols);
  R* sp = s.mutable_data();
  R* rp = residuals.mutable_data();
  int rank = 0;
  Status status;
  {
    py::gil_scoped_release unlocked;
    status = csvd::lstsq(av, bv, xv, rcond, &rank, sp, rp);
  }
  const Failure f = IsError(status) ? Failure{status, 0} : Failure{};
  return py::make_tuple(f.status, f.index, rank);
}

template <class R>
void Define(py::module_& m) {
  m.def("svd", &Svd<R>, py::arg("a").noconvert(), py::arg("s").noconvert(),
        py::arg("u").noconvert(), py::arg("vh").noconvert(), py::arg("vectors"),
        py::arg("method") = 0, py::arg("threads") = 0);
  m.def("svdvals", &Svdvals<R>, py::arg("a").noconvert(),
        py::arg("s").noconvert(), py::arg("method") = 0,
        py::arg("threads") = 0);
  m.def("pinv", &Pinv<R>, py::arg("a").noconvert(),
        py::arg("a_pinv").noconvert(), py::arg("rcond"),
        py::arg("threads") = 0);
  m.def("lstsq", &Lstsq<R>, py::arg("a").noconvert(), py::arg("b").noconvert(),
        py::arg("x").noconvert(), py::arg("s").noconvert(),
        py::arg("residuals").noconvert(), py::arg("rcond"));
}

// The status of a work area the library could not allocate, exported as
// OUT_OF_MEMORY where csvd/status.h has it (a library without the heap path
// never returns it).
template <class S>
auto ExportOutOfMemory(py::enum_<S>& e, int)
    -> decltype(S::kOutOfMemory, void()) {
  e.value("OUT_OF_MEMORY", S::kOutOfMemory);
}
template <class S>
void ExportOutOfMemory(py::enum_<S>&, long) {}

}  // namespace

PYBIND11_MODULE(_csvd, m) {
  m.doc() = "csvd's decompositions over numpy stacks (see the package csvd)";
  // csvd::Status, which every function returns first.
  py::enum_<Status> status(m, "Status");
  status.value("SUCCESS", Status::kSuccess)
      .value("INVALID_ARGUMENT", Status::kInvalidArgument)
      .value("NON_FINITE", Status::kNonFinite)
      .value("OUT_OF_RANGE", Status::kOutOfRange)
      .value("NO_CONVERGENCE", Status::kNoConvergence);
  ExportOutOfMemory(status, 0);
  m.def("status_name", &csvd::StatusName, py::arg("status"),
        "csvd::StatusName: the status's fixed English name");
  Define<long double>(m);
  Define<double>(m);
  Define<float>(m);
  // The largest m and n decomposed without a heap allocation.
  m.attr("max_size") = csvd::kMaxSize;
  // "avx" or "sse2": the reflections' code this process runs (CSVD_SIMD).
  m.def("simd_path", &csvd_internal::simd::PathName);
  // The project's version (CMakeLists.txt), defined by both builds.
  m.attr("version") = CSVD_VERSION;
}
