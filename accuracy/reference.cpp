#include "reference.h"

#include <algorithm>
#include <cmath>

namespace accuracy {
namespace {

using ext = long double;
using cx = std::complex<long double>;

// The unit roundoff of long double, 2^-64.
constexpr ext kExtEps = 0x1p-64L;
constexpr int kMaxSweeps = 40;
// A column shorter than 2^-400 ||A||_F counts as zero. Without such a floor,
// two columns that are exactly parallel in exact arithmetic (more columns
// than rows) never pass the relative test: each rotation leaves the
// shorter one 2^-64 of its length, still parallel. The floor lies far below
// every singular value that the normwise comparisons resolve.
constexpr ext kFloor = 0x1p-400L;

// Orthogonalizes the columns of the rows x cols matrix w by plane rotations
// from the right, accumulated into the cols x cols unitary q: on return
// w = w_in q with mutually orthogonal columns. False if the sweeps ran out.
bool Hestenes(cx w[maxA][maxA], int rows, int cols, cx q[maxA][maxA]) {
  for (int i = 0; i < cols; ++i)
    for (int j = 0; j < cols; ++j) q[i][j] = i == j ? 1 : 0;
  ext frob = 0;
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < cols; ++j) frob += std::norm(w[r][j]);
  const ext floor2 = frob * kFloor * kFloor;
  // Columns count as orthogonal at a cosine of rows * 2^-64: a rotation
  // leaves the cosine at a few units of 2^-64, not below 2^-64 itself.
  const ext tol = rows * kExtEps;
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    bool rotated = false;
    for (int i = 0; i < cols - 1; ++i)
      for (int j = i + 1; j < cols; ++j) {
        ext alpha = 0, beta = 0;
        cx gamma = 0;
        for (int r = 0; r < rows; ++r) {
          alpha += std::norm(w[r][i]);
          beta += std::norm(w[r][j]);
          gamma += std::conj(w[r][i]) * w[r][j];
        }
        const ext g = std::abs(gamma);
        if (g == 0 || g <= tol * std::sqrt(alpha) * std::sqrt(beta) ||
            std::min(alpha, beta) <= floor2)
          continue;
        rotated = true;
        // Column j times conj(phase of gamma) makes the 2x2 Gram matrix real;
        // then the real Jacobi rotation that diagonalizes it.
        const cx ph = std::conj(gamma) / g;
        const ext zeta = (beta - alpha) / (2 * g);
        const ext t = (zeta >= 0 ? 1 : -1) /
                      (std::fabs(zeta) + std::sqrt(1 + zeta * zeta));
        const ext c = 1 / std::sqrt(1 + t * t);
        const ext s = c * t;
        for (int r = 0; r < rows; ++r) {
          const cx x = w[r][i], y = w[r][j] * ph;
          w[r][i] = c * x - s * y;
          w[r][j] = s * x + c * y;
        }
        for (int r = 0; r < cols; ++r) {
          const cx x = q[r][i], y = q[r][j] * ph;
          q[r][i] = c * x - s * y;
          q[r][j] = s * x + c * y;
        }
      }
    if (!rotated) return true;
  }
  return false;
}

// The column order of w by decreasing length, and the lengths.
void SortColumns(const cx w[maxA][maxA], int rows, int cols, int* order,
                 ext* len) {
  for (int j = 0; j < cols; ++j) {
    ext x = 0;
    for (int r = 0; r < rows; ++r) x += std::norm(w[r][j]);
    len[j] = std::sqrt(x);
    order[j] = j;
  }
  std::stable_sort(order, order + cols,
                   [&](int x, int y) { return len[x] > len[y]; });
}

}  // namespace

Reference ReferenceSvd(const TestMatrix& t) {
  const int m = t.m, n = t.n;
  Reference ref;
  cx w[maxA][maxA], q[maxA][maxA];
  int order[maxA];
  ext len[maxA];

  // A V = W with orthogonal columns: V and the singular values.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      w[i][j] = cx(t.a[i][j].real(), t.a[i][j].imag());
  ref.converged = Hestenes(w, m, n, q);
  SortColumns(w, m, n, order, len);
  for (int k = 0; k < maxA; ++k) ref.s[k] = k < n ? len[order[k]] : 0;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) ref.v[i][k] = q[i][order[k]];

  // A^H U = W': U, in the same order of decreasing column length.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j)
      w[i][j] = cx(t.a[j][i].real(), -t.a[j][i].imag());
  ref.converged = Hestenes(w, n, m, q) && ref.converged;
  SortColumns(w, n, m, order, len);
  for (int i = 0; i < m; ++i)
    for (int k = 0; k < m; ++k) ref.u[i][k] = q[i][order[k]];
  return ref;
}

}  // namespace accuracy
