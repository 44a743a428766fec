// The namespaced entry points over the core: checks, copies in, the core at
// the chosen capacity, copies out. Internal; included only by the library's
// sources that instantiate Solve (svd.cpp, svd_spec.cpp) or build on its
// checks (lstsq.cpp).
#ifndef CSVD_API_H
#define CSVD_API_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/decompose.h"
#include "svd_internal.h"

namespace csvd_internal {

namespace api {

using csvd::Status;
using csvd::Vectors;
using csvd::View;

// False for a NaN, an infinity and the invalid x87 encodings: the comparison
// is unordered for all of them.
template <class R>
bool Finite(R x) {
  return std::fabs(x) <= std::numeric_limits<R>::max();
}

// The bytes a view's elements occupy, from its lowest to its highest
// element; empty for an empty view. Addresses are integers: the storage of
// different views may be unrelated.
struct Span {
  std::uintptr_t lo = 0, hi = 0;  // [lo, hi)
};

template <class T>
Span SpanOf(const View<T>& v) {
  if (v.rows == 0 || v.cols == 0) return Span{};
  const std::ptrdiff_t r = std::ptrdiff_t(v.rows - 1) * v.rowStride;
  const std::ptrdiff_t c = std::ptrdiff_t(v.cols - 1) * v.colStride;
  const std::ptrdiff_t lo = (r < 0 ? r : 0) + (c < 0 ? c : 0);
  const std::ptrdiff_t hi = (r > 0 ? r : 0) + (c > 0 ? c : 0) + 1;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(v.data);
  const std::ptrdiff_t size = std::ptrdiff_t(sizeof(T));
  return Span{base + std::uintptr_t(lo * size),
              base + std::uintptr_t(hi * size)};
}

inline bool Overlap(Span x, Span y) {
  return x.lo < x.hi && y.lo < y.hi && x.lo < y.hi && y.lo < x.hi;
}

// A view of the given size whose storage is usable: data non-null unless
// empty, strides small enough that no offset overflows, and, for an output
// (distinct), strides that keep every element apart. The test for an
// output is the usual sufficient one: one stride at least as long as the
// whole extent of the other.
template <class T>
bool Usable(const View<T>& v, int rows, int cols, bool distinct) {
  if (v.rows != rows || v.cols != cols) return false;
  if (rows == 0 || cols == 0) return true;
  if (v.data == nullptr) return false;
  constexpr std::ptrdiff_t limit = std::numeric_limits<std::ptrdiff_t>::max() /
                                   (64 * std::ptrdiff_t(sizeof(T)));
  if (v.rowStride > limit || v.rowStride < -limit || v.colStride > limit ||
      v.colStride < -limit)
    return false;
  if (!distinct) return true;
  const std::ptrdiff_t rs = v.rowStride < 0 ? -v.rowStride : v.rowStride;
  const std::ptrdiff_t cs = v.colStride < 0 ? -v.colStride : v.colStride;
  if (rows == 1 && cols == 1) return true;
  if (rows == 1) return cs != 0;
  if (cols == 1) return rs != 0;
  return (cs != 0 && rs >= cols * cs) || (rs != 0 && cs >= rows * rs);
}

// The shapes of one call, from A's and the choice of vectors.
struct Shape {
  int m, n, k;   // A is m x n, k = min(m, n)
  int uCols;     // U is m x uCols
  int vhRows;    // Vh is vhRows x n
  bool vectors;  // U and Vh are wanted
};

inline bool MakeShape(int m, int n, Vectors vectors, Shape& shape) {
  if (m < 0 || n < 0 || m > csvd::kMaxSize || n > csvd::kMaxSize) return false;
  const int k = m < n ? m : n;
  switch (vectors) {
    case Vectors::kFull:
      shape = Shape{m, n, k, m, n, true};
      return true;
    case Vectors::kReduced:
      shape = Shape{m, n, k, k, k, true};
      return true;
    case Vectors::kNone:
      shape = Shape{m, n, k, 0, 0, false};
      return true;
  }
  return false;
}

// Every argument check; true when the call may go ahead.
template <class M>
bool ValidArguments(const View<const UserElem<M>>& a, const typename M::Real* s,
                    const View<UserElem<M>>& u, const View<UserElem<M>>& vh,
                    const View<UserElem<M>>* b, const Shape& shape) {
  if (!Usable(a, shape.m, shape.n, false)) return false;
  if (shape.k > 0 && s == nullptr) return false;
  if (shape.vectors && (!Usable(u, shape.m, shape.uCols, true) ||
                        !Usable(vh, shape.vhRows, shape.n, true)))
    return false;
  if (b != nullptr &&
      (b->rows != shape.m || b->cols < 0 || b->cols > csvd::kMaxSize ||
       !Usable(*b, shape.m, b->cols, true)))
    return false;
  // The outputs against the input and one another.
  Span out[4];
  int count = 0;
  const std::uintptr_t s0 = reinterpret_cast<std::uintptr_t>(s);
  out[count++] = Span{s0, s0 + sizeof(*s) * std::size_t(shape.k)};
  if (shape.vectors) {
    out[count++] = SpanOf(u);
    out[count++] = SpanOf(vh);
  }
  if (b != nullptr) out[count++] = SpanOf(*b);
  const Span in = SpanOf(a);
  for (int i = 0; i < count; ++i) {
    if (Overlap(out[i], in)) return false;
    for (int j = i + 1; j < count; ++j)
      if (Overlap(out[i], out[j])) return false;
  }
  return true;
}

// Whether every element of v is finite.
template <class T>
bool AllFinite(const View<T>& v) {
  for (int i = 0; i < v.rows; ++i)
    for (int j = 0; j < v.cols; ++j)
      if (!Finite(v(i, j).real()) || !Finite(v(i, j).imag())) return false;
  return true;
}

template <class T>
void SetIdentity(const View<T>& v) {
  for (int i = 0; i < v.rows; ++i)
    for (int j = 0; j < v.cols; ++j) v(i, j) = T(i == j ? 1 : 0);
}

// The decomposition at capacity Cap, on copies: A (or A^H for m < n) and the
// columns of B that join it go into a, the core runs, and the results are
// written through the views.
template <class M, int Cap>
Status Run(const View<const UserElem<M>>& A, typename M::Real* s,
           const View<UserElem<M>>& U, const View<UserElem<M>>& Vh,
           const View<UserElem<M>>* B, const Shape& shape, int sweepLimit) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  using Real = typename M::Real;
  using L = std::numeric_limits<Real>;
  const int m = shape.m, n = shape.n, k = shape.k;
  const bool tall = m >= n;
  // The core decomposes C = A (tall) or A^H: mc x k.
  const int mc = tall ? m : n;
  // B joins the decomposition where it fits beside A, and is otherwise
  // multiplied by U^H at the end.
  const int p = B == nullptr ? 0 : B->cols;
  const bool joined = B != nullptr && tall && k + p <= Cap;
  const bool fullU = B != nullptr && !joined;  // U^H B formed from U

  Elem a[Cap][Cap], u[Cap][Cap], v[Cap][Cap];
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const UserElem<M> x = A(i, j);
      if (tall)
        a[i][j] = Elem(x.real(), x.imag());
      else
        a[j][i] = Elem(x.real(), -x.imag());
    }
  if (joined)
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < p; ++j) {
        const UserElem<M> x = (*B)(i, j);
        a[i][k + j] = Elem(x.real(), x.imag());
      }

  // The factors of C: its U (mc x nu) and V (k x k). For A tall they are U
  // and V; for A wide, V and U.
  int nu = 0, nv = 0;
  if (tall) {
    nu = fullU ? m : shape.uCols;
    nv = shape.vectors ? k : 0;
  } else {
    nu = shape.vhRows;
    nv = shape.vectors || fullU ? k : 0;
  }
  const Problem<M, Cap> problem{a,  mc, k, k + (joined ? p : 0), s, u,
                                nu, v,  nv};
  const bool converged =
      Decompose(problem, sweepLimit < 0 ? SweepLimit(k) : sweepLimit);

  // The full U of A: u for A tall, v for A wide.
  const Elem(*uA)[Cap] = tall ? u : v;
  const Elem(*wA)[Cap] = tall ? v : u;  // V of A
  // A NaN anywhere in s, U or V means the iteration broke down.
  bool broke = !converged;
  for (int j = 0; j < k; ++j) broke |= std::isnan(s[j]);
  for (int i = 0; i < mc; ++i)
    for (int j = 0; j < nu; ++j)
      broke |= !Finite(u[i][j].re) || !Finite(u[i][j].im);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < nv; ++j)
      broke |= !Finite(v[i][j].re) || !Finite(v[i][j].im);

  if (shape.vectors) {
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < shape.uCols; ++j)
        U(i, j) = UserElem<M>(uA[i][j].re, uA[i][j].im);
    // Vh = V^H; V of A is n x vhRows.
    for (int i = 0; i < shape.vhRows; ++i)
      for (int j = 0; j < n; ++j)
        Vh(i, j) = UserElem<M>(wA[j][i].re, -wA[j][i].im);
  }
  bool inRangeB = true;
  if (joined) {
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < p; ++j) {
        const Elem x = a[i][k + j];
        inRangeB &= Finite(x.re) && Finite(x.im);
        (*B)(i, j) = UserElem<M>(x.re, x.im);
      }
  } else if (fullU) {
    // B <= U^H B, column by column, each sum in Wide.
    for (int j = 0; j < p; ++j) {
      Elem col[Cap], out[Cap];
      for (int i = 0; i < m; ++i) {
        const UserElem<M> x = (*B)(i, j);
        col[i] = Elem(x.real(), x.imag());
      }
      for (int i = 0; i < m; ++i) {
        Elem q(Wide(0), Wide(0));
        for (int l = 0; l < m; ++l) q = q + conj(uA[l][i]) * col[l];
        out[i] = q;
        inRangeB &= Finite(q.re) && Finite(q.im);
      }
      for (int i = 0; i < m; ++i)
        (*B)(i, j) = UserElem<M>(out[i].re, out[i].im);
    }
  }
  if (broke) return Status::kNoConvergence;
  // Zero values are in range only for a zero A: a nonzero A whose values
  // all underflow in the value type (Spec: an extended A below DBL_MIN)
  // has lost them. A is scanned only when s[0] is out of range.
  const auto zeroA = [&A] {
    for (int i = 0; i < A.rows; ++i)
      for (int j = 0; j < A.cols; ++j)
        if (!(A(i, j) == UserElem<M>())) return false;
    return true;
  };
  if (k > 0 && !(s[0] >= L::min() && s[0] <= L::max()) && !zeroA())
    return Status::kOutOfRange;
  return inRangeB ? Status::kSuccess : Status::kOutOfRange;
}

}  // namespace api

template <class M>
csvd::Status Solve(csvd::View<const UserElem<M>> a, typename M::Real* s,
                   csvd::View<UserElem<M>> u, csvd::View<UserElem<M>> vh,
                   const csvd::View<UserElem<M>>* b, csvd::Vectors vectors,
                   int sweepLimit) {
  using csvd::Status;
  api::Shape shape;
  if (!api::MakeShape(a.rows, a.cols, vectors, shape) ||
      !api::ValidArguments<M>(a, s, u, vh, b, shape))
    return Status::kInvalidArgument;
  if (!api::AllFinite(a) || (b != nullptr && !api::AllFinite(*b)))
    return Status::kNonFinite;

  if (shape.k == 0) {  // empty A: U = I, Vh = I, U^H B = B
    if (shape.vectors) {
      api::SetIdentity(u);
      api::SetIdentity(vh);
    }
    return Status::kSuccess;
  }
  const int p = b == nullptr ? 0 : b->cols;
  const int big = shape.m > shape.n ? shape.m : shape.n;
  // B joins the decomposition only where it fits in the largest capacity.
  const int joined =
      shape.m >= shape.n && shape.k + p <= csvd::kMaxSize ? p : 0;
  switch (CapacityFor(big, shape.k, joined)) {
    case 8:
      return api::Run<M, 8>(a, s, u, vh, b, shape, sweepLimit);
    case 16:
      return api::Run<M, 16>(a, s, u, vh, b, shape, sweepLimit);
    default:
      return api::Run<M, 32>(a, s, u, vh, b, shape, sweepLimit);
  }
}

}  // namespace csvd_internal

#endif  // CSVD_API_H
