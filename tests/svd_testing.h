// Shared pieces of the CSVD test suites: a seeded generator whose stream does
// not depend on the standard library, and LAPACK-style test ratios.
#ifndef CSVD_TESTS_SVD_TESTING_H
#define CSVD_TESTS_SVD_TESTING_H

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "csvd.h"
#include "splitmix64.h"

namespace csvd_testing {

// Double unit roundoff as the ratios use it: 2^-52, LAPACK's dlamch('P').
constexpr long double kUlp = DBL_EPSILON;

using Rng = SplitMix64;

// An element uniform in the unit square. The imaginary part is drawn first,
// in a statement of its own: the order in which a compiler evaluates the
// arguments of one call is unspecified.
inline Complex RandomComplex(Rng& rng) {
  const double im = rng.Uniform();
  return Complex(rng.Uniform(), im);
}

// Fills rows 0..m-1, columns 0..cols-1 with entries uniform in the unit square.
inline void FillRandom(Rng& rng, ComplexMatrix a, int m, int cols) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < cols; ++j) a[i][j] = RandomComplex(rng);
}

inline long double Abs(Complex x) { return std::hypot(x.re, x.im); }

// One-norm (largest column sum of moduli) of the top-left m x n block.
inline long double OneNorm(const ComplexMatrix a, int m, int n) {
  long double norm = 0;
  for (int j = 0; j < n; ++j) {
    long double sum = 0;
    for (int i = 0; i < m; ++i) sum += Abs(a[i][j]);
    if (sum > norm) norm = sum;
  }
  return norm;
}

// ||A - U S V^H||_1 / (||A||_1 * m * ulp), over the first n columns of U.
inline long double ResidualRatio(const ComplexMatrix a, int m, int n,
                                 const double* s, const ComplexMatrix u,
                                 const ComplexMatrix v) {
  ComplexMatrix r;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      Complex sum = a[i][j];
      for (int k = 0; k < n; ++k)
        sum = sum - (u[i][k] * (long double)s[k]) * conj(v[j][k]);
      r[i][j] = sum;
    }
  const long double anorm = OneNorm(a, m, n);
  const long double rnorm = OneNorm(r, m, n);
  if (anorm == 0) return rnorm == 0 ? 0 : 1 / kUlp;
  return rnorm / (anorm * m * kUlp);
}

// ||I - Q^H Q||_1 / (rows * ulp) for the rows x cols block of q.
inline long double UnitaryRatio(const ComplexMatrix q, int rows, int cols) {
  ComplexMatrix r;
  for (int i = 0; i < cols; ++i)
    for (int j = 0; j < cols; ++j) {
      Complex sum(i == j ? 1.0L : 0.0L, 0.0L);
      for (int k = 0; k < rows; ++k) sum = sum - conj(q[k][i]) * q[k][j];
      r[i][j] = sum;
    }
  return OneNorm(r, cols, cols) / (rows * kUlp);
}

}  // namespace csvd_testing

#endif  // CSVD_TESTS_SVD_TESTING_H
