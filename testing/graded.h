// graded: seeded graded test matrices, whose small singular values are
// determined to high relative accuracy by the entries, for the digits of
// every singular value relative to itself:
//   X*D       columns scaled: D = diag(10^x_j), the exponents x_j evenly
//             spaced over [-g, g]
//   D1*X*D2   rows and columns scaled, each diagonal over [-g, g]
//   bidiagonal  upper bidiagonal, the 2k - 1 entries of moduli 10^x over
//             [-g, g] along the diagonals (d_0, e_0, d_1, ...), random phases
// in sorted order (decreasing along the columns, rows or the bidiagonal) or
// in a random one. X is m x n with kappa(X) = 10: U Sigma V^H with Sigma
// from 1 to 1/10, geometrically, and U, V products of random Householder
// reflections. Everything is formed in long double from the suites' seeded
// generator and rounded to double once, so the matrix is the same for
// every model that holds doubles exactly, for LAPACK and for the reference.
#ifndef CSVD_TESTING_GRADED_H
#define CSVD_TESTING_GRADED_H

#include <cmath>
#include <complex>
#include <cstdint>

#include "splitmix64.h"

namespace csvd_testing {

enum class Grading { kXD, kD1XD2, kBidiagonal };
enum class Order { kSorted, kRandom };

inline const char* GradingName(Grading g) {
  return g == Grading::kXD      ? "X*D"
         : g == Grading::kD1XD2 ? "D1*X*D2"
                                : "bidiag";
}
inline const char* OrderName(Order o) {
  return o == Order::kSorted ? "sorted" : "random";
}

struct GradedMatrix {
  static constexpr int kSize = 32;
  int m, n;
  std::complex<double> a[kSize][kSize];  // row-major, m x n
};

namespace graded_detail {

using CL = std::complex<long double>;

// count exponents evenly spaced from g down to -g, in that order or in a
// random one (Fisher-Yates on the suites' generator).
inline void Exponents(int count, int g, Order order, SplitMix64& rng,
                      long double* x) {
  for (int i = 0; i < count; ++i)
    x[i] = count == 1 ? 0.0L : g * (1 - 2.0L * i / (count - 1));
  if (order == Order::kRandom)
    for (int i = count - 1; i > 0; --i) {
      const int j = rng.Below(i + 1);
      const long double t = x[i];
      x[i] = x[j];
      x[j] = t;
    }
}

inline CL RandomUnit(SplitMix64& rng) {
  const long double t = 3.14159265358979323846L * rng.Extended();
  return CL(std::cos(t), std::sin(t));
}

// a <= H a from the left (rows) or a <= a H from the right (columns) for
// a random reflection H = I - 2 w w^H / w^H w of size `size`.
inline void RandomReflection(CL (*a)[GradedMatrix::kSize], int m, int n,
                             bool left, SplitMix64& rng) {
  const int size = left ? m : n;
  CL w[GradedMatrix::kSize];
  long double ww = 0;
  for (int i = 0; i < size; ++i) {
    const long double im = rng.Extended();
    w[i] = CL(rng.Extended(), im);
    ww += std::norm(w[i]);
  }
  if (left) {
    for (int j = 0; j < n; ++j) {
      CL z = 0;
      for (int i = 0; i < m; ++i) z += std::conj(w[i]) * a[i][j];
      z *= 2 / ww;
      for (int i = 0; i < m; ++i) a[i][j] -= w[i] * z;
    }
  } else {
    for (int i = 0; i < m; ++i) {
      CL z = 0;
      for (int j = 0; j < n; ++j) z += a[i][j] * w[j];
      z *= 2 / ww;
      for (int j = 0; j < n; ++j) a[i][j] -= z * std::conj(w[j]);
    }
  }
}

}  // namespace graded_detail

// The matrix of the given family, shape (1 <= m, n <= 32), grading 10^+-g
// and order, from the seed.
inline GradedMatrix MakeGraded(Grading grading, Order order, int m, int n,
                               int g, std::uint64_t seed) {
  using namespace graded_detail;
  SplitMix64 rng(seed);
  CL a[GradedMatrix::kSize][GradedMatrix::kSize];
  const int k = m < n ? m : n;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = 0;
  long double x[2 * GradedMatrix::kSize];
  if (grading == Grading::kBidiagonal) {
    const int count = n > k ? 2 * k : 2 * k - 1;  // a wide one keeps e_{k-1}
    Exponents(count, g, order, rng, x);
    for (int l = 0; l < count; ++l) {
      const int i = l / 2, j = i + l % 2;
      a[i][j] = std::pow(10.0L, x[l]) * RandomUnit(rng);
    }
  } else {
    // X = U Sigma V^H, kappa(X) = 10.
    for (int i = 0; i < k; ++i)
      a[i][i] = k == 1 ? 1.0L : std::pow(10.0L, -1.0L * i / (k - 1));
    for (int r = 0; r <= k; ++r) {
      RandomReflection(a, m, n, true, rng);
      RandomReflection(a, m, n, false, rng);
    }
    Exponents(n, g, order, rng, x);
    for (int j = 0; j < n; ++j) {
      const long double d = std::pow(10.0L, x[j]);
      for (int i = 0; i < m; ++i) a[i][j] *= d;
    }
    if (grading == Grading::kD1XD2) {
      Exponents(m, g, order, rng, x);
      for (int i = 0; i < m; ++i) {
        const long double d = std::pow(10.0L, x[i]);
        for (int j = 0; j < n; ++j) a[i][j] *= d;
      }
    }
  }
  GradedMatrix t;
  t.m = m;
  t.n = n;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      t.a[i][j] =
          std::complex<double>(double(a[i][j].real()), double(a[i][j].imag()));
  return t;
}

}  // namespace csvd_testing

#endif  // CSVD_TESTING_GRADED_H
