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
// each run to a batch routine: csvd::svd_batched and svdvals_batched
// (csvd/batch.h) for svd and svdvals, an OpenMP loop of this module for
// pinv, which has no batched form. Either way every core takes part and
// each matrix gets the bits it gets alone.
//
// Each function returns (status, index): the csvd::Status of the first
// matrix, in C order over the leading axes, whose status is neither
// kSuccess nor kOutOfRange, and its flat index; (0, -1) when there is none.
// kOutOfRange is a result, not an error: the values are rounded into the
// type as numpy would leave them (+inf above the range, subnormal below).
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

py::tuple ToPython(Failure f) { return py::make_tuple(int(f.status), f.index); }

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

// EachMatrix: solve(ab, i) for every matrix of the stack, ab its view and i
// its flat index, with the GIL released; the statuses in C order. The
// matrices of a run are shared out over the cores by OpenMP; solve writes
// only matrix i's results, so the order does not matter, and each matrix
// gets the bits it gets alone.
template <class T, class Solve>
std::vector<Status> EachMatrix(const Stack<T>& st, Solve&& solve) {
  std::vector<Status> status(std::size_t(st.count), Status::kSuccess);
  py::gil_scoped_release unlocked;
  RunStack(st, [&](View<T> first, std::ptrdiff_t index, std::ptrdiff_t count,
                   std::ptrdiff_t step) {
#pragma omp parallel for schedule(dynamic, 16) if (count > 1)
    for (std::ptrdiff_t b = 0; b < count; ++b) {
      View<T> ab = first;
      ab.data += b * step;
      status[std::size_t(index + b)] = solve(ab, index + b);
    }
  });
  return status;
}

// Batched: call(a_run, index, count, status + index) for each run of the
// stack, with the GIL released, a_run the run as a csvd::Batch; the
// statuses in C order. A run the batch call refuses as a whole (it then
// writes no status) counts as invalid throughout.
template <class T, class Call>
std::vector<Status> Batched(const Stack<T>& st, Call&& call) {
  std::vector<Status> status(std::size_t(st.count), Status::kSuccess);
  py::gil_scoped_release unlocked;
  RunStack(st, [&](View<T> first, std::ptrdiff_t index, std::ptrdiff_t count,
                   std::ptrdiff_t step) {
    // csvd::Batch counts in int: longer runs go in pieces.
    constexpr std::ptrdiff_t kPiece = std::numeric_limits<int>::max();
    for (std::ptrdiff_t done = 0; done < count; done += kPiece) {
      const int n = int(std::min(kPiece, count - done));
      View<T> v = first;
      v.data += done * step;
      Status* out = status.data() + index + done;
      if (call(csvd::Batch<T>(v, step, n), index + done, n, out) ==
          Status::kInvalidArgument)
        std::fill(out, out + n, Status::kInvalidArgument);
    }
  });
  return status;
}

// The method of the Python keyword's code: 0 QR, 1 Jacobi.
inline csvd::Method MethodOf(int method) {
  return method == 1 ? csvd::Method::kJacobi : csvd::Method::kQR;
}

// svd of every matrix of the stack a (..., M, N) into the C-ordered s
// (..., K), u (..., M, M or K) and vh (..., N or K, N), by the batch engine
// on all cores; vectors: 0 full, 1 reduced; method: 0 QR, 1 Jacobi.
template <class R>
py::tuple Svd(const ComplexArray<R>& a, RealArray<R>& s, ComplexArray<R>& u,
              ComplexArray<R>& vh, int vectors, int method) {
  using C = std::complex<R>;
  const Stack<const C> st = StackOf(a, a.data());
  const int m = st.first.rows, n = st.first.cols, k = m < n ? m : n;
  const Vectors which = vectors == 0 ? Vectors::kFull : Vectors::kReduced;
  const int uc = which == Vectors::kFull ? m : k;
  const int vr = which == Vectors::kFull ? n : k;
  R* sp = s.mutable_data();
  C* up = u.mutable_data();
  C* vp = vh.mutable_data();
  return ToPython(FirstFailure(Batched(st, [&](csvd::Batch<const C> ab,
                                               std::ptrdiff_t i, int count,
                                               Status* status) {
    return csvd::svd_batched(
        ab, sp + i * k, k,
        csvd::Batch<C>(OutputAt(up, m, uc, i), std::ptrdiff_t(m) * uc, count),
        csvd::Batch<C>(OutputAt(vp, vr, n, i), std::ptrdiff_t(vr) * n, count),
        status, which, MethodOf(method));
  })));
}

// svdvals of every matrix of the stack a (..., M, N) into s (..., K), by
// the batch engine on all cores.
template <class R>
py::tuple Svdvals(const ComplexArray<R>& a, RealArray<R>& s, int method) {
  using C = std::complex<R>;
  const Stack<const C> st = StackOf(a, a.data());
  const int k = st.first.rows < st.first.cols ? st.first.rows : st.first.cols;
  R* sp = s.mutable_data();
  return ToPython(FirstFailure(Batched(
      st, [&](csvd::Batch<const C> ab, std::ptrdiff_t i, int, Status* status) {
        return csvd::svdvals_batched(ab, sp + i * k, k, status,
                                     MethodOf(method));
      })));
}

// pinv of every matrix of the stack a (..., M, N) into the C-ordered
// a_pinv (..., N, M); rcond < 0 for csvd's default.
template <class R>
py::tuple Pinv(const ComplexArray<R>& a, ComplexArray<R>& a_pinv, R rcond) {
  using C = std::complex<R>;
  const Stack<const C> st = StackOf(a, a.data());
  const int m = st.first.rows, n = st.first.cols;
  C* pp = a_pinv.mutable_data();
  return ToPython(
      FirstFailure(EachMatrix(st, [&](View<const C> ab, std::ptrdiff_t i) {
        return csvd::pinv(ab, OutputAt(pp, n, m, i), rcond);
      })));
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
  return py::make_tuple(int(f.status), f.index, rank);
}

template <class R>
void Define(py::module_& m) {
  m.def("svd", &Svd<R>, py::arg("a").noconvert(), py::arg("s").noconvert(),
        py::arg("u").noconvert(), py::arg("vh").noconvert(), py::arg("vectors"),
        py::arg("method") = 0);
  m.def("svdvals", &Svdvals<R>, py::arg("a").noconvert(),
        py::arg("s").noconvert(), py::arg("method") = 0);
  m.def("pinv", &Pinv<R>, py::arg("a").noconvert(),
        py::arg("a_pinv").noconvert(), py::arg("rcond"));
  m.def("lstsq", &Lstsq<R>, py::arg("a").noconvert(), py::arg("b").noconvert(),
        py::arg("x").noconvert(), py::arg("s").noconvert(),
        py::arg("residuals").noconvert(), py::arg("rcond"));
}

}  // namespace

PYBIND11_MODULE(_csvd, m) {
  m.doc() = "csvd's decompositions over numpy stacks (see the package csvd)";
  Define<long double>(m);
  Define<double>(m);
  Define<float>(m);
  m.attr("max_size") = csvd::kMaxSize;
  // The values of csvd::Status, by the names the package raises with.
  m.attr("status_names") =
      py::make_tuple(csvd::StatusName(Status::kSuccess),
                     csvd::StatusName(Status::kInvalidArgument),
                     csvd::StatusName(Status::kNonFinite),
                     csvd::StatusName(Status::kOutOfRange),
                     csvd::StatusName(Status::kNoConvergence));
}
