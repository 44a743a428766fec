// The checks every entry point makes of its arguments, once: finite values,
// the storage a view or an array occupies, overlap, and whether a view's
// strides are usable. Internal to the library.
#ifndef CSVD_CHECKS_H
#define CSVD_CHECKS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "csvd/view.h"

namespace csvd_internal {

// False for a NaN, an infinity and the invalid x87 encodings: the comparison
// is unordered for all of them.
template <class R>
bool Finite(R x) {
  return std::fabs(x) <= std::numeric_limits<R>::max();
}

// Whether long double is the x87 extended format in 16 bytes, which the
// copies in and out move as integers: 8 bytes of significand (its leading
// bit explicit), then 2 of sign and 15-bit exponent, then 6 of padding.
constexpr bool kX87LongDouble =
    std::numeric_limits<long double>::digits == 64 &&
    std::numeric_limits<long double>::max_exponent == 16384 &&
    sizeof(long double) == 16;
constexpr std::uint64_t kX87Exponent = 0x7FFF, kX87Sign = 0x8000;

// Whether both parts of an element of the core (Cx or ::Complex) are finite.
template <class Z>
bool FiniteParts(const Z& z) {
  return Finite(z.re) && Finite(z.im);
}

// The bytes a view's elements or an array occupies, from its lowest to its
// highest element; empty for an empty one. Addresses are integers: the
// storage of different arguments may be unrelated.
struct Span {
  std::uintptr_t lo = 0, hi = 0;  // [lo, hi)
};

// Inlined, as Usable below: out of line, the calls and the spills around
// them cost a tiny call more than the checks themselves.
template <class T>
[[gnu::always_inline]] inline Span SpanOf(const csvd::View<T>& v) {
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

// n objects at p (n <= 0: none).
template <class T>
Span SpanOf(const T* p, std::ptrdiff_t n) {
  if (n <= 0) return Span{};
  const std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(p);
  return Span{lo, lo + sizeof(T) * std::uintptr_t(n)};
}

inline bool Overlap(Span x, Span y) {
  return x.lo < x.hi && y.lo < y.hi && x.lo < y.hi && y.lo < x.hi;
}

// True when no two of the spans share a byte.
inline bool Disjoint(std::initializer_list<Span> spans) {
  for (const Span* x = spans.begin(); x != spans.end(); ++x)
    for (const Span* y = x + 1; y != spans.end(); ++y)
      if (Overlap(*x, *y)) return false;
  return true;
}

// A view of the given size whose storage is usable: data non-null unless
// empty, strides small enough that no offset overflows, and, for an output
// (distinct), strides that keep every element apart. The test for an
// output is the usual sufficient one: one stride at least as long as the
// whole extent of the other. The bound on the strides is one on the
// extents: rows |rowStride| and cols |colStride| at most limit each, so
// that SpanOf's offsets in bytes, and the products below, stay within a
// quarter of the range of ptrdiff_t (a bound on the strides alone let a
// view of 100 rows at a stride of 2^52 elements wrap its span and pass).
template <class T>
[[gnu::always_inline]] inline bool Usable(const csvd::View<T>& v, int rows,
                                          int cols, bool distinct) {
  if (v.rows != rows || v.cols != cols) return false;
  if (rows == 0 || cols == 0) return true;
  if (v.data == nullptr) return false;
  constexpr std::ptrdiff_t limit = std::numeric_limits<std::ptrdiff_t>::max() /
                                   (4 * std::ptrdiff_t(sizeof(T)));
  const std::ptrdiff_t rowLimit = limit / rows, colLimit = limit / cols;
  if (v.rowStride > rowLimit || v.rowStride < -rowLimit ||
      v.colStride > colLimit || v.colStride < -colLimit)
    return false;
  if (!distinct) return true;
  const std::ptrdiff_t rs = v.rowStride < 0 ? -v.rowStride : v.rowStride;
  const std::ptrdiff_t cs = v.colStride < 0 ? -v.colStride : v.colStride;
  if (rows == 1 && cols == 1) return true;
  if (rows == 1) return cs != 0;
  if (cols == 1) return rs != 0;
  return (cs != 0 && rs >= cols * cs) || (rs != 0 && cs >= rows * rs);
}

// Whether every element of v is finite.
template <class T>
bool AllFinite(const csvd::View<T>& v) {
  for (int i = 0; i < v.rows; ++i)
    for (int j = 0; j < v.cols; ++j)
      if (!Finite(v(i, j).real()) || !Finite(v(i, j).imag())) return false;
  return true;
}

}  // namespace csvd_internal

#endif  // CSVD_CHECKS_H
