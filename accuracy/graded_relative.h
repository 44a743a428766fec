// graded_relative: the graded families of the relative-accuracy comparison
// (tests/test_relative.cpp), their references, and the digits of every
// singular value relative to itself, for csvd's models beside LAPACK's
// zgesvd, zgesdd and cgesvd on the same matrices.
//
// Families (grading 10^+-g: scalings from 10^g down to 10^-g):
//   bidiagonal, monotone   d[i] graded down, e[i] between its neighbours
//   bidiagonal, random     every entry 10^x, x uniform in [-g, g]
//   bidiagonal, LAPACK 16  xCHKBD's type 16: e^x, x on [2 ln ulp, -2 ln ulp]
//   X D, sorted            X complex normal, D graded down the columns
//   X D, unsorted          the same columns in random order
//   D1 X D2, sorted        D1 graded down the rows, D2 down the columns
// Bidiagonal entries carry a random factor i^k, so that the moduli, and the
// reference, stay exact. A tall matrix (m >= n) is generated; the conjugate
// transpose of a tall one with m > n is the wide case of the same values.
// (That of a square bidiagonal would be a lower bidiagonal, a class of its
// own for a Householder reduction: zgesvd loses its small values too.)
// References in quad (2^-113): the bisection of bidiagonal.h for the
// bidiagonals, the one-sided Jacobi of reference.h for X D (relatively accurate
// for a column scaling of a well-conditioned X, Demmel and Veselic 1992).
#ifndef CSVD_ACCURACY_GRADED_RELATIVE_H
#define CSVD_ACCURACY_GRADED_RELATIVE_H

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "matgen.h"

namespace accuracy {

enum class Family {
  kBidiagonalMonotone,
  kBidiagonalRandom,
  kBidiagonalLapack16,
  kColumnsSorted,
  kColumnsUnsorted,
  kBothSorted,
};

struct GradedClass {
  Family family;
  double g;  // the grading 10^+-g (unused for LAPACK 16)
  std::string name;
};

// The classes compared: each bidiagonal family at 10^+-4, 8, 15, 30, type
// 16, X D sorted at 10^+-4 and 8, unsorted at 10^+-8, D1 X D2 at 10^+-4
// and 8 on each side.
const std::vector<GradedClass>& GradedClasses();

// The shapes, tall (m >= n); those with m > n also as their conjugate
// transposes.
struct GradedShape {
  int m, n;
};
const std::vector<GradedShape>& GradedShapes();

// One matrix of a class in double (parts exact in the precision `digits`
// significand bits give: 53, or 24 for float, the matrix then rounded to
// float first), with its reference values (n of them, non-increasing).
struct GradedMatrix {
  int m, n;
  std::complex<double> a[kMaxSize][kMaxSize];  // row-major, tall
  long double ref[kMaxSize];
};
GradedMatrix MakeGraded(const GradedClass& c, GradedShape shape,
                        std::uint64_t seed, int digits);

// Digits of x against r relative to r: -log10 |x - r| / r, capped at 30
// (quad's reference), 0 for a wrong zero.
double DigitsOf(long double x, long double r);

// The values of LAPACK's drivers on the matrix (tall, or its conjugate
// transpose when wide): zgesvd with jobu = jobvt = job ('N' values alone,
// 'A' with vectors), zgesdd with jobz = job; cgesvd on the matrix rounded
// to float. false where the driver reported an error.
bool Zgesvd(const GradedMatrix& g, bool wide, char job, double* s);
bool Zgesdd(const GradedMatrix& g, bool wide, char job, double* s);
bool Cgesvd(const GradedMatrix& g, bool wide, char job, float* s);

}  // namespace accuracy

#endif  // CSVD_ACCURACY_GRADED_RELATIVE_H
