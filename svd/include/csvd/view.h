// csvd/view.h: a strided view of a matrix held by the caller.
//
// Element (i, j) of a View v is v.data[i * v.rowStride + j * v.colStride],
// strides counted in elements and possibly negative, so row-major C and
// numpy arrays, column-major Eigen and LAPACK arrays and sub-blocks of larger
// arrays are all read and written in place, without copies by the caller.
#ifndef CSVD_VIEW_H
#define CSVD_VIEW_H

#include <cstddef>
#include <type_traits>

namespace csvd {

template <class T>
struct View {
  T* data = nullptr;
  int rows = 0;
  int cols = 0;
  std::ptrdiff_t rowStride = 0;  // from (i, j) to (i + 1, j)
  std::ptrdiff_t colStride = 0;  // from (i, j) to (i, j + 1)

  constexpr View() = default;
  constexpr View(T* p, int r, int c, std::ptrdiff_t rs, std::ptrdiff_t cs)
      : data(p), rows(r), cols(c), rowStride(rs), colStride(cs) {}
  // A view of T converts to a view of const T.
  template <class U, class = std::enable_if_t<std::is_same_v<const U, T> &&
                                              !std::is_same_v<U, T>>>
  constexpr View(const View<U>& v)  // NOLINT: implicit on purpose
      : data(v.data),
        rows(v.rows),
        cols(v.cols),
        rowStride(v.rowStride),
        colStride(v.colStride) {}

  constexpr T& operator()(int i, int j) const {
    return data[i * rowStride + j * colStride];
  }
};

// rows x cols, row-major, ld elements from one row to the next (ld >= cols).
template <class T>
constexpr View<T> RowMajor(T* p, int rows, int cols, std::ptrdiff_t ld) {
  return View<T>(p, rows, cols, ld, 1);
}
template <class T>
constexpr View<T> RowMajor(T* p, int rows, int cols) {
  return View<T>(p, rows, cols, cols, 1);
}

// rows x cols, column-major, ld elements from one column to the next
// (ld >= rows).
template <class T>
constexpr View<T> ColMajor(T* p, int rows, int cols, std::ptrdiff_t ld) {
  return View<T>(p, rows, cols, 1, ld);
}
template <class T>
constexpr View<T> ColMajor(T* p, int rows, int cols) {
  return View<T>(p, rows, cols, 1, rows);
}

}  // namespace csvd

#endif  // CSVD_VIEW_H
