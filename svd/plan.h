// The plan of one call: from A's shape, the vectors asked for and the extra
// columns B, what the core decomposes, at which capacity, and which of its
// factors it forms. Every entry point over the core (svd, the batch, lstsq,
// pinv) makes its plan here and dispatches on the capacity once, with
// WithCapacity. Internal to the library.
#ifndef CSVD_PLAN_H
#define CSVD_PLAN_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "checks.h"
#include "core/storage.h"
#include "csvd/svd.h"

namespace csvd_internal {

// The fixed capacities the core is compiled for: the smallest that holds a
// call is taken (its arrays live on the stack, Cap x Cap each). A call that
// none holds runs at the dynamic capacity (kDynamic, core/storage.h), on
// one work area of the sizes it needs.
constexpr int kCapacities[] = {8, 16, 32};

// The capacity for A of m x n and p columns of B that join the
// decomposition: the smallest of kCapacities that holds max(m, n) and
// min(m, n) + p, or kDynamic.
constexpr int CapacityFor(int m, int n, int p) {
  const long big = m > n ? m : n;
  const long small = m > n ? n : m;
  const long need = big > small + p ? big : small + p;
  return need <= 8 ? 8 : need <= 16 ? 16 : need <= 32 ? 32 : kDynamic;
}

// f(std::integral_constant<int, Cap>()) for the capacity cap of a plan.
template <class F>
decltype(auto) WithCapacity(int cap, F&& f) {
  switch (cap) {
    case 8:
      return f(std::integral_constant<int, 8>());
    case 16:
      return f(std::integral_constant<int, 16>());
    case 32:
      return f(std::integral_constant<int, 32>());
    default:
      return f(std::integral_constant<int, kDynamic>());
  }
}

// The shapes of one call, from A's and the choice of vectors.
struct Shape {
  int m, n, k;   // A is m x n, k = min(m, n)
  int uCols;     // U is m x uCols
  int vhRows;    // Vh is vhRows x n
  bool vectors;  // U and Vh are wanted
};

// False for a negative size or an unknown choice of vectors.
inline bool MakeShape(int m, int n, csvd::Vectors vectors, Shape& shape) {
  if (m < 0 || n < 0) return false;
  const int k = m < n ? m : n;
  switch (vectors) {
    case csvd::Vectors::kFull:
      shape = Shape{m, n, k, m, n, true};
      return true;
    case csvd::Vectors::kReduced:
      shape = Shape{m, n, k, k, k, true};
      return true;
    case csvd::Vectors::kNone:
      shape = Shape{m, n, k, 0, 0, false};
      return true;
  }
  return false;
}

// Every argument check of svd; true when the call may go ahead. The spans
// of the outputs are formed and compared only for the outputs the call
// has: a values-only call compares one pair, a call with vectors six.
// Out of line: PlainArguments below settles the common calls, and this is
// what is left.
template <class T, class S>
[[gnu::noinline]] bool CheckSvdArguments(const csvd::View<const T>& a,
                                         const S* s, const csvd::View<T>& u,
                                         const csvd::View<T>& vh,
                                         const csvd::View<T>* b,
                                         const Shape& shape) {
  if (!Usable(a, shape.m, shape.n, false)) return false;
  if (shape.k > 0 && s == nullptr) return false;
  if (shape.vectors && (!Usable(u, shape.m, shape.uCols, true) ||
                        !Usable(vh, shape.vhRows, shape.n, true)))
    return false;
  if (b != nullptr && (b->rows != shape.m || b->cols < 0 ||
                       !Usable(*b, shape.m, b->cols, true)))
    return false;
  // The outputs against the input and one another. s is given as an
  // integer range: it may be null when k = 0.
  const std::uintptr_t s0 = reinterpret_cast<std::uintptr_t>(s);
  const Span values{s0, s0 + sizeof(S) * std::size_t(shape.k)};
  const Span in = SpanOf(a);
  if (Overlap(values, in)) return false;
  Span su{}, sv{};
  if (shape.vectors) {
    su = SpanOf(u);
    sv = SpanOf(vh);
    if (Overlap(su, in) || Overlap(sv, in) || Overlap(values, su) ||
        Overlap(values, sv) || Overlap(su, sv))
      return false;
  }
  if (b != nullptr) {
    const Span sb = SpanOf(*b);
    if (Overlap(sb, in) || Overlap(sb, values) || Overlap(sb, su) ||
        Overlap(sb, sv))
      return false;
  }
  return true;
}

// The common case of CheckSvdArguments, decided in one pass with few
// branches: A not empty, every view of the call of the shape's sizes,
// non-null and of strides 1 to kPlainStride elements, each output's
// elements apart (Usable's test), s non-null, B of at least one column,
// and no two of the spans sharing a byte. True only where
// CheckSvdArguments is true, and for nearly every call that it accepts;
// false decides nothing. With such strides and sizes below 2^31 every
// offset and extent is below 2^56 elements (2^61 bytes): exact in the
// unsigned arithmetic here, and equal to those of Usable and SpanOf. The
// arithmetic is unsigned so that the values of a view that is not plain,
// which are not used, cannot overflow.
constexpr std::size_t kPlainStride = std::size_t(1) << 24;

struct PlainCheck {
  using Z = std::size_t;
  unsigned sizes = 0;  // the bits in which views' sizes differ from the call's
  Z strides = 0;       // the bits of every stride - 1 (a stride <= 0: all)
  bool ok = true;      // every pointer non-null and every output apart

  // v of rows x cols (rows, cols >= 1 where the result is used); its bytes.
  template <class T>
  [[gnu::always_inline]] Span Add(const csvd::View<T>& v, int rows, int cols,
                                  bool distinct) {
    const Z rs = Z(v.rowStride), cs = Z(v.colStride);
    const Z r = Z(rows), c = Z(cols);
    sizes |= unsigned(v.rows ^ rows) | unsigned(v.cols ^ cols);
    strides |= (rs - 1) | (cs - 1);
    ok &= (v.data != nullptr) &
          (!distinct | (r == 1) | (c == 1) | (rs >= c * cs) | (cs >= r * rs));
    const std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(v.data);
    return Span{lo, lo + ((r - 1) * rs + (c - 1) * cs + 1) * sizeof(T)};
  }
  bool Plain() const { return ok & (sizes == 0) & (strides < kPlainStride); }
};

// Whether two spans share a byte, without Overlap's tests for an empty one:
// 1 wherever Overlap is true, and 0 for Span{}. An integer, so that the
// results of several are joined by | without a branch.
inline unsigned Meet(Span x, Span y) {
  return unsigned(x.lo < y.hi) & unsigned(y.lo < x.hi);
}

template <class T, class S>
[[gnu::always_inline]] inline bool PlainArguments(
    const csvd::View<const T>& a, const S* s, const csvd::View<T>& u,
    const csvd::View<T>& vh, const csvd::View<T>* b, const Shape& shape) {
  PlainCheck check;
  Span su{}, sv{};  // Span{} without vectors: it meets nothing
  const Span in = check.Add(a, shape.m, shape.n, false);
  const std::uintptr_t s0 = reinterpret_cast<std::uintptr_t>(s);
  const Span values{s0, s0 + sizeof(S) * std::size_t(shape.k)};
  bool apart = (shape.k > 0) & (s != nullptr) & !Meet(values, in);
  if (shape.vectors) {
    su = check.Add(u, shape.m, shape.uCols, true);
    sv = check.Add(vh, shape.vhRows, shape.n, true);
    apart &= !(Meet(su, in) | Meet(sv, in) | Meet(values, su) |
               Meet(values, sv) | Meet(su, sv));
  }
  if (b != nullptr) {
    const Span sb = check.Add(*b, shape.m, b->cols, true);
    apart &= (b->cols > 0) &
             !(Meet(sb, in) | Meet(sb, values) | Meet(sb, su) | Meet(sb, sv));
  }
  return apart & check.Plain();
}

// Every argument check of svd; true when the call may go ahead: the common
// case in one pass, anything else by all of the checks. Inlined, so that
// the direct path's compile-time sizes reach PlainArguments.
template <class T, class S>
[[gnu::always_inline]] inline bool ValidSvdArguments(
    const csvd::View<const T>& a, const S* s, const csvd::View<T>& u,
    const csvd::View<T>& vh, const csvd::View<T>* b, const Shape& shape) {
  return PlainArguments(a, s, u, vh, b, shape) ||
         CheckSvdArguments(a, s, u, vh, b, shape);
}

// What the core does for a call with 1 <= k. It decomposes C = A (tall,
// m >= n) or C = A^H (wide): mc x k. B, p columns of m rows, joins the
// decomposition beside A where A is tall and k + p fits the largest fixed
// capacity, or A itself needs the dynamic one and B has no more columns
// than U would need apart from it (its columns then receive every left
// transformation: U^H B without U); otherwise U^H B is formed from U.
struct Plan {
  int m, n, k;
  int p;        // columns of B (0 for none)
  bool tall;    // m >= n
  bool joined;  // B rides in the decomposition
  int mc;       // rows of C
  int np;       // columns of C and of the joined B in the core's a
  int nu, nv;   // columns of the core's factors U of C and V of C
  int cap;      // the capacity

  // The factors the caller needs, as columns of U of A (of m) and of V of
  // A (of n). For A tall, U of C is U of A and V of C is V of A; for A
  // wide, C = A^H = W S Z^H, so U of C (mc x nu) holds V of A and V of C
  // (k x k) is U of A, all of it.
  void NeedFactors(int uColsA, int vColsA) {
    nu = tall ? uColsA : vColsA;
    nv = (tall ? vColsA : uColsA) > 0 ? k : 0;
  }
};

// The plan for A of m x n with 1 <= min(m, n) and p columns of B, where
// forming U^H B from U takes the first apart columns of U (m for svd, the
// default; lstsq needs fewer); no factors yet (NeedFactors).
inline Plan MakePlan(int m, int n, int p, int apart = -1) {
  Plan plan;
  plan.m = m;
  plan.n = n;
  plan.k = m < n ? m : n;
  plan.p = p;
  plan.tall = m >= n;
  plan.joined = p > 0 && plan.tall &&
                (plan.k + p <= csvd::kMaxSize ||
                 (m > csvd::kMaxSize && p <= (apart < 0 ? m : apart)));
  plan.mc = plan.tall ? m : n;
  plan.np = plan.k + (plan.joined ? p : 0);
  plan.nu = plan.nv = 0;
  plan.cap = CapacityFor(m, n, plan.joined ? p : 0);
  return plan;
}

}  // namespace csvd_internal

#endif  // CSVD_PLAN_H
