// Singular values of a 4 x 3 complex matrix by CheckedCSVD, which checks
// the arguments and the data and says whether the results can be trusted,
// and a check of the whole decomposition: the residual ||A - U*S*V^H||_F in
// units of ||A||_F * n * eps, which stays of order 1 for a backward-stable
// method. The exit status is 0 when the call succeeded and that ratio is
// below 30, the threshold of LAPACK's test programs.
#include <csvd_checked.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

int main() {
  const int m = 4, n = 3;
  // A, row by row: the real and the imaginary part of each element.
  static const double parts[m][n][2] = {
      {{1.0, 2.0}, {0.0, -1.0}, {3.0, 0.5}},
      {{-2.0, 0.0}, {4.0, 1.0}, {0.0, 0.0}},
      {{0.5, -0.5}, {1.0, 1.0}, {-1.0, 2.0}},
      {{0.0, 3.0}, {-1.5, 0.0}, {2.0, -2.0}},
  };

  // Every matrix has maxA x maxA storage; the call reads and writes only
  // the blocks that m, n and nu name.
  ComplexMatrix a, a0, u, v;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      a[i][j] = Complex(parts[i][j][0], parts[i][j][1]);
      a0[i][j] = a[i][j];  // the call overwrites a
    }
  }

  double s[maxA];
  const CSVDStatus status =
      CheckedCSVD(a, m, n, /*p=*/0, /*nu=*/m, /*nv=*/n, s, u, v);
  std::printf("status: %s\n", CSVDStatusName(status));
  if (status != CSVDStatus::kSuccess) return 1;

  for (int k = 0; k < n; ++k) std::printf("s[%d] = %.17g\n", k, s[k]);

  // The first n columns of U and V suffice: U * S * V^H = sum over k of
  // s[k] * (column k of U) * (column k of V)^H.
  long double r2 = 0.0L, a2 = 0.0L;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      Complex usv;
      for (int k = 0; k < n; ++k) usv = usv + u[i][k] * conj(v[j][k]) * s[k];
      const Complex d = a0[i][j] - usv;
      r2 += d.re * d.re + d.im * d.im;
      a2 += a0[i][j].re * a0[i][j].re + a0[i][j].im * a0[i][j].im;
    }
  }
  const double ratio =
      double(std::sqrt(r2) / (std::sqrt(a2) * n * DBL_EPSILON));
  std::printf("||A - U*S*V^H|| / (||A|| * n * eps) = %.2f\n", ratio);
  return ratio < 30.0 ? 0 : 1;
}
