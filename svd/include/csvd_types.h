// csvd_types: the storage types that the interface of CSVD (csvd.h), the
// checked entry point (csvd_checked.h) and the routine's own code share.
//
// Complex has x87 extended-precision parts: a 64-bit significand, the
// precision the routine's rounding model is written for. A build whose
// long double has another significand (g++ -mlong-double-64, or a compiler
// whose long double is a double) would compile into a different precision,
// and so is refused here.
#ifndef CSVD_CSVD_TYPES_H
#define CSVD_CSVD_TYPES_H

#include <cfloat>

static_assert(LDBL_MANT_DIG == 64,
              "csvd needs long double with a 64-bit significand (x87 extended "
              "precision); this build's long double has another precision");

// Storage capacity: every matrix has room for maxA x maxA elements and every
// real vector for maxA doubles. m, n + p and nu never exceed it.
constexpr int maxA = 8;

// A complex number with extended-precision parts. The arithmetic below is
// the ordinary textbook complex arithmetic at that precision; a product is
// (x.re*y.re - x.im*y.im) + i(x.re*y.im + x.im*y.re), with no rescaling and
// no special treatment of infinities.
struct Complex {
  long double re;
  long double im;

  constexpr Complex() : re(0.0L), im(0.0L) {}
  // A Complex made from a real value has that value as its real part and 0 as
  // its imaginary part.
  constexpr explicit Complex(long double x) : re(x), im(0.0L) {}
  constexpr Complex(long double x, long double y) : re(x), im(y) {}
};

constexpr Complex operator+(Complex x, Complex y) {
  return Complex(x.re + y.re, x.im + y.im);
}
constexpr Complex operator-(Complex x, Complex y) {
  return Complex(x.re - y.re, x.im - y.im);
}
constexpr Complex operator-(Complex x) { return Complex(-x.re, -x.im); }
constexpr Complex operator*(Complex x, Complex y) {
  return Complex(x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re);
}
// A Complex times or divided by a real value: each part is multiplied or
// divided by it.
constexpr Complex operator*(Complex x, long double r) {
  return Complex(x.re * r, x.im * r);
}
constexpr Complex operator/(Complex x, long double r) {
  return Complex(x.re / r, x.im / r);
}
constexpr Complex conj(Complex x) { return Complex(x.re, -x.im); }

// maxA rows of maxA elements, row-major: a[i][j] is row i, column j, both
// counted from 0. A matrix is passed as a pointer to its first row; only the
// top-left block named by the size arguments is read or written.
typedef Complex ComplexMatrix[maxA][maxA];

#endif  // CSVD_CSVD_TYPES_H
