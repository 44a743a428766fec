#include "reference.h"

#include <algorithm>
#include <cmath>

namespace accuracy {
namespace {

using ext = long double;
using cx = std::complex<long double>;
using quad = __float128;

// The arithmetic of the two precisions of the reference. Long double runs on
// std::complex; quad (113-bit significand, unit roundoff 2^-113) on a pair
// of parts, with the soft-float arithmetic that g++ and clang++ bring for
// __float128 on x86-64 (no libquadmath): its square root is one Newton step
// from the long double one, which doubles the 64 correct bits.
struct Extended {
  using Real = ext;
  using Cplx = cx;
  static constexpr Real kEps = 0x1p-64L;
  static Real Sqrt(Real x) { return std::sqrt(x); }
  static Real Norm(const Cplx& z) { return std::norm(z); }
  static Real Abs(const Cplx& z) { return std::abs(z); }
  static Cplx Conj(const Cplx& z) { return std::conj(z); }
  static Cplx From(const cx& z) { return z; }
  static cx To(const Cplx& z) { return z; }
};

struct QuadComplex {
  quad re, im;
};
inline QuadComplex operator+(QuadComplex x, QuadComplex y) {
  return {x.re + y.re, x.im + y.im};
}
inline QuadComplex operator-(QuadComplex x, QuadComplex y) {
  return {x.re - y.re, x.im - y.im};
}
inline QuadComplex operator*(QuadComplex x, QuadComplex y) {
  return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}
inline QuadComplex operator*(quad t, QuadComplex x) {
  return {t * x.re, t * x.im};
}
inline QuadComplex operator/(QuadComplex x, quad t) {
  return {x.re / t, x.im / t};
}
inline QuadComplex& operator+=(QuadComplex& x, QuadComplex y) {
  return x = x + y;
}

struct Quad {
  using Real = quad;
  using Cplx = QuadComplex;
  static constexpr Real kEps = 0x1p-113L;
  static Real Sqrt(Real x) {
    if (!(x > 0)) return x;
    const Real y = std::sqrt(static_cast<ext>(x));
    return (y + x / y) / 2;
  }
  static Real Norm(const Cplx& z) { return z.re * z.re + z.im * z.im; }
  static Real Abs(const Cplx& z) { return Sqrt(Norm(z)); }
  static Cplx Conj(const Cplx& z) { return {z.re, -z.im}; }
  static Cplx From(const cx& z) { return {z.real(), z.imag()}; }
  static cx To(const Cplx& z) { return cx(ext(z.re), ext(z.im)); }
};

constexpr int kMaxSweeps = 40;
// A column shorter than 2^-400 ||A||_F counts as zero. Without such a floor,
// two columns that are exactly parallel in exact arithmetic (more columns
// than rows) never pass the relative test: each rotation leaves the
// shorter one a unit roundoff of its length, still parallel. The floor lies
// far below every singular value that the normwise comparisons resolve.
constexpr ext kFloor = 0x1p-400L;

template <class P>
using Work = typename P::Cplx[kMaxSize][kMaxSize];

// Orthogonalizes the columns of the rows x cols matrix w by plane rotations
// from the right, accumulated into the cols x cols unitary q: on return
// w = w_in q with mutually orthogonal columns. False if the sweeps ran out.
template <class P>
bool Hestenes(Work<P>& w, int rows, int cols, Work<P>& q) {
  using R = typename P::Real;
  using C = typename P::Cplx;
  for (int i = 0; i < cols; ++i)
    for (int j = 0; j < cols; ++j) q[i][j] = P::From(i == j ? 1 : 0);
  R frob = 0;
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < cols; ++j) frob += P::Norm(w[r][j]);
  const R floor2 = frob * R(kFloor) * R(kFloor);
  // Columns count as orthogonal at a cosine of rows * eps: a rotation
  // leaves the cosine at a few units of eps, not below eps itself.
  const R tol = rows * P::kEps;
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    bool rotated = false;
    for (int i = 0; i < cols - 1; ++i)
      for (int j = i + 1; j < cols; ++j) {
        R alpha = 0, beta = 0;
        C gamma = P::From(0);
        for (int r = 0; r < rows; ++r) {
          alpha += P::Norm(w[r][i]);
          beta += P::Norm(w[r][j]);
          gamma += P::Conj(w[r][i]) * w[r][j];
        }
        const R g = P::Abs(gamma);
        if (g == 0 || g <= tol * P::Sqrt(alpha) * P::Sqrt(beta) ||
            std::min(alpha, beta) <= floor2)
          continue;
        rotated = true;
        // Column j times conj(phase of gamma) makes the 2x2 Gram matrix real;
        // then the real Jacobi rotation that diagonalizes it.
        const C ph = P::Conj(gamma) / g;
        const R zeta = (beta - alpha) / (2 * g);
        const R t = (zeta >= 0 ? 1 : -1) /
                    ((zeta >= 0 ? zeta : -zeta) + P::Sqrt(1 + zeta * zeta));
        const R c = 1 / P::Sqrt(1 + t * t);
        const R s = c * t;
        for (int r = 0; r < rows; ++r) {
          const C x = w[r][i], y = w[r][j] * ph;
          w[r][i] = c * x - s * y;
          w[r][j] = s * x + c * y;
        }
        for (int r = 0; r < cols; ++r) {
          const C x = q[r][i], y = q[r][j] * ph;
          q[r][i] = c * x - s * y;
          q[r][j] = s * x + c * y;
        }
      }
    if (!rotated) return true;
  }
  return false;
}

// The column order of w by decreasing length, and the lengths.
template <class P>
void SortColumns(const Work<P>& w, int rows, int cols, int* order,
                 typename P::Real* len) {
  for (int j = 0; j < cols; ++j) {
    typename P::Real x = 0;
    for (int r = 0; r < rows; ++r) x += P::Norm(w[r][j]);
    len[j] = P::Sqrt(x);
    order[j] = j;
  }
  std::stable_sort(order, order + cols,
                   [&](int x, int y) { return len[x] > len[y]; });
}

template <class P>
Reference Svd(const TestMatrix& t) {
  const int m = t.m, n = t.n;
  Reference ref;
  Work<P> w, q;
  int order[kMaxSize];
  typename P::Real len[kMaxSize];

  // A V = W with orthogonal columns: V and the singular values.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      w[i][j] = P::From(cx(t.a[i][j].real(), t.a[i][j].imag()));
  ref.converged = Hestenes<P>(w, m, n, q);
  SortColumns<P>(w, m, n, order, len);
  for (int k = 0; k < kMaxSize; ++k) ref.s[k] = k < n ? ext(len[order[k]]) : 0;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) ref.v[i][k] = P::To(q[i][order[k]]);

  // A^H U = W': U, in the same order of decreasing column length.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j)
      w[i][j] = P::From(cx(t.a[j][i].real(), -t.a[j][i].imag()));
  ref.converged = Hestenes<P>(w, n, m, q) && ref.converged;
  SortColumns<P>(w, n, m, order, len);
  for (int i = 0; i < m; ++i)
    for (int k = 0; k < m; ++k) ref.u[i][k] = P::To(q[i][order[k]]);
  return ref;
}

// Householder QR with column pivoting of w (rows x cols, rows >= cols), in
// place: on return rows 0..cols-1 hold R (the rows below are left as they
// are; nothing reads them). The column of largest remaining norm leads each
// step, its norm formed anew.
template <class P>
void PivotedQr(Work<P>& w, int rows, int cols) {
  using R = typename P::Real;
  using C = typename P::Cplx;
  for (int k = 0; k < cols; ++k) {
    int best = k;
    R bestNorm = -1;
    for (int j = k; j < cols; ++j) {
      R x = 0;
      for (int r = k; r < rows; ++r) x += P::Norm(w[r][j]);
      if (x > bestNorm) {
        bestNorm = x;
        best = j;
      }
    }
    for (int r = 0; r < rows; ++r) std::swap(w[r][k], w[r][best]);
    const R alpha = P::Sqrt(bestNorm);
    if (!(alpha > 0)) continue;
    const R h = P::Abs(w[k][k]);
    const C ph = h > 0 ? w[k][k] / h : P::From(1);
    // v = x + ph alpha e_k; H = I - v v^H / (alpha (alpha + h)).
    C v[kMaxSize];
    for (int r = k; r < rows; ++r) v[r] = w[r][k];
    v[k] = v[k] + alpha * ph;
    const R beta = alpha * (alpha + h);
    for (int j = k; j < cols; ++j) {
      C q = P::From(0);
      for (int r = k; r < rows; ++r) q += P::Conj(v[r]) * w[r][j];
      q = q / beta;
      for (int r = k; r < rows; ++r) w[r][j] = w[r][j] - q * v[r];
    }
  }
}

}  // namespace

Reference ReferenceSvd(const TestMatrix& t) { return Svd<Extended>(t); }

void PreconditionedQuadValues(const TestMatrix& t, long double* s) {
  using P = Quad;
  const int m = t.m, n = t.n;
  Work<P> w, q;
  // Rows by decreasing norm, then A P = Q R, then the one-sided Jacobi on
  // R^H, whose columns (the rows of R) carry the row grading.
  int rowOrder[kMaxSize];
  P::Real rowNorm[kMaxSize];
  for (int i = 0; i < m; ++i) {
    rowNorm[i] = 0;
    for (int j = 0; j < n; ++j)
      rowNorm[i] += P::Norm(P::From(cx(t.a[i][j].real(), t.a[i][j].imag())));
    rowOrder[i] = i;
  }
  std::stable_sort(rowOrder, rowOrder + m,
                   [&](int x, int y) { return rowNorm[x] > rowNorm[y]; });
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const std::complex<double> x = t.a[rowOrder[i]][j];
      w[i][j] = P::From(cx(x.real(), x.imag()));
    }
  PivotedQr<P>(w, m, n);
  // r2 = R^H: element (i, j) is conj(R(j, i)), zero above the diagonal.
  Work<P> r2;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      r2[i][j] = i >= j ? P::Conj(w[j][i]) : P::From(0);
  Hestenes<P>(r2, n, n, q);
  int order[kMaxSize];
  P::Real len[kMaxSize];
  SortColumns<P>(r2, n, n, order, len);
  for (int k = 0; k < n; ++k) s[k] = ext(len[order[k]]);
}

Reference QuadReferenceSvd(const TestMatrix& t) { return Svd<Quad>(t); }

}  // namespace accuracy
