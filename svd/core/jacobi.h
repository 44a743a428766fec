// The Jacobi method of the decomposition core: A = U * S * V^H for the same
// Problem as the QR method (problem.h), with every singular value accurate
// relative to itself wherever A = B * D or D1 * B * D2 with B well
// conditioned and D, D1, D2 diagonal, in any order of their entries
// (Demmel and Veselic, SIAM J. Matrix Anal. Appl. 13, 1992; Drmac and
// Veselic, "New fast and accurate Jacobi SVD algorithm I and II", SIAM J.
// Matrix Anal. Appl. 29, 2008). Internal to the library; the models are the
// Uniform ones of models.h, which compute in one type throughout.
//
// The phases, in order:
//   SortRows         rows of A by decreasing largest part: Pr A
//   PivotedQR        Pr A P1 = Q1 [R1; 0], Householder with column pivoting,
//                    in the next wider type where there is one (FirstModel)
//                    and the rows of A are graded (RowsEven)
//   PivotedQR        R1^H P2 = Q2 R2, the second factorization, on R1^H
//                    (Float: kSecondFactorization)
//   JacobiSweeps     X = R2^H (Extended, Double: X = R1^H), one-sided:
//                    X Vx = Ux S,
//                    with a stopping test relative to each pair of
//                    columns, the pairs in the rounds of a round-robin
//                    order (Extended: cyclic by rows)
//   OrderColumns     S non-increasing, the columns of Ux and Vx along
//   FormFactors      U = Pr^T Q1 (P2 Ux (+) I), V = P1 Q2 Vx; U^H B
//                    (Extended, Double: U = Pr^T Q1 (Vx (+) I), V = P1 Ux)
// since Pr A P1 = Q1 (P2 (+) I) [X; 0] Q2^H and X = Ux S Vx^H (Extended,
// Double: Pr A P1 = Q1 [X^H; 0] = Q1 [Vx S Ux^H; 0]).
//
// Why each step is there. Column pivoting makes R1 = Dr Y with Dr the
// diagonal of R1 and Y well conditioned whenever A is a graded B * D, and,
// with the rows sorted first, whenever A is D1 * B * D2 (Householder QR is
// then row-wise backward stable, Cox and Higham 1998). One-sided Jacobi
// rotates columns, so each row of X is transformed on its own: it is
// row-wise and column-wise backward stable, and with the relative stopping
// test the singular values of such an X come out to a modest multiple of
// eps relative to themselves. The second factorization makes X = R2^H
// nearly diagonal in the sense that counts for the Jacobi iteration: its
// columns are already close to orthogonal, and a few sweeps converge
// (Drmac and Veselic I, section 4); Extended and Double leave it out,
// their sweeps on R1^H converging about as soon (kSecondFactorization). One
// factor comes from the normalised columns of the converged X, the other from
// the accumulated rotations: the rotations are applied to Vx exactly as to X,
// so Vx is unitary to working precision.
//
// Layout. The Problem's a is row-major; the method works on columns, so it
// works on t, the transpose of a: t[j][i] = A(i, j), and the columns of B
// follow as rows n..np-1. The Householder vectors of the first
// factorization stay in t, those of the second in y. x holds X (x[k] its
// column k) and then Ux, vx holds Vx the same way; both are transposed into
// the row-major U and V at the end, and t back into a. At a fixed capacity
// these are the Problem's own Cap x Cap arrays (t is a transposed in place,
// x and vx are u and v used as work whatever nu and nv ask for, each the
// one of the factor it becomes) and y is in the frame; at the dynamic one
// each is an array of its own shape from the work area (jacobi::Columns),
// of O(m (n + p)) elements in all.
#ifndef CSVD_CORE_JACOBI_H
#define CSVD_CORE_JACOBI_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "polar.h"
#include "problem.h"
#include "simd.h"

namespace csvd_internal {
namespace jacobi {

// Whether the column kernels of the sweeps run in the vector code of
// simd.h: complex double, where the model runs its reflections there too.
#if defined(CSVD_HAVE_SSE2)
template <class M>
constexpr bool kSimdColumns = (M::kSimdReflections &&
                               std::is_same_v<typename M::Real, double>);
#else
template <class M>
constexpr bool kSimdColumns = false;
#endif

// The constants of a model. eps is the distance from 1 to the next Real
// (2^(1-p)), min and max the ends of the normal range.
template <class M>
struct Constants {
  using Real = typename M::Real;
  using L = std::numeric_limits<Real>;
  static constexpr Real eps = L::epsilon();
  // Sums of squares and products of two norms in [safeMin, safeMax] are
  // formed unscaled: a term that underflows loses at most min, n min in all,
  // below eps^2 of any such sum, and no term or partial sum can overflow.
  static constexpr Real safeMin = L::min() / (eps * eps);
  static constexpr Real safeMax = L::max();
  // A column of X shorter than floor is not rotated, and its column of U is
  // completed rather than normalised. A is brought to a largest part of at
  // least 1 (ScaleExponent below), so such a column is below eps * min of
  // ||A||: it is at or near the subnormal range, where a rotation keeps
  // only a few bits of it and the relative test could never be met. Its
  // value is returned as it stands, accurate to an absolute floor.
  static constexpr Real floor = L::min() / eps;
  // The largest part of A or B that is used unscaled: 2^(emax - 8). A
  // column norm is at most sqrt(2 * 32) = 2^3 times the largest part, a
  // Householder head twice the norm: no intermediate reaches the overflow
  // threshold 2^emax.
  static constexpr Real big = PowerOfTwo<Real>(L::max_exponent - 8);
};

// The model of the first factorization: the next wider Uniform model where
// the machine has one (double for Float, long double for Double), M itself
// for Extended. On D1 X D2 graded in random order the rounding of that one
// factorization bounds the digits of the small values (Double: R1's
// values 13.5 to 13.9 digits of A's, every later step within rounding of
// its input); in the wider type R1 comes out exact to the working
// precision's rounding, and the rest of the method keeps it (measured on
// the graded families of 10^+-4 to 10^+-30: Double 14.5 to 15.3 digits
// worst, Float 6.2 to 6.6). It costs Double the x87 arithmetic of one
// factorization, about a third of a 32 x 32 call, so Double takes it only
// where the rows of A are graded (RowsEven).
template <class R>
struct Wider {
  using type = R;
};
template <>
struct Wider<float> {
  using type = double;
};
template <>
struct Wider<double> {
  using type = long double;
};
template <class M>
using FirstModel = std::conditional_t<
    std::is_same_v<typename Wider<typename M::Real>::type, typename M::Real>, M,
    Uniform<typename Wider<typename M::Real>::type>>;

// Whether the Jacobi method takes the second factorization R1^H P2 = Q2
// R2 and its sweeps on X = R2^H (Float), or runs the sweeps on X = R1^H
// itself (Extended, Double). Either X is column-graded where A is graded
// (R1 = Dr Y with Y well conditioned makes R1^H = Y^H Dr), so the
// relative accuracy of the sweeps holds for both (Drmac and Veselic I,
// sections 3 and 4); the second factorization brings X nearer to
// orthogonal columns and so fewer rotations. For Extended and Double those
// are fewer than what they cost: on the random A of the benchmarks
// Extended's sweeps of R1^H take as many sweeps as those of R2^H (6 at
// 8 x 8, 7 at 32 x 32) and 7% and 5% more rotations, while the
// factorization and the product by Q2 were 17% of an Extended 8 x 8 call
// and 8% of a 32 x 32 (Double 8 x 8: 10.2 us with this and the rotations
// from m, 10.8 with neither). Without it the accumulated rotations Vx
// belong to U (R1 = Vx S Ux^H) and the normalised columns Ux
// to V. Float keeps it: on R1^H its sweeps ran into the sweep bound on an
// X D graded 10^+-30 in sorted order (squares near the end of float's
// range), which on R2^H converge.
template <class M>
constexpr bool kSecondFactorization = std::is_same_v<typename M::Real, float>;

// Whether the sweeps accumulate their rotations: where the factor they
// belong to (V with the second factorization, U and U^H B without) is
// wanted.
template <class M, int Cap>
bool Accumulates(const Problem<M, Cap>& P) {
  return kSecondFactorization<M> ? P.nv > 0 : (P.nu > 0 || P.np > P.n);
}

// The power of two 2^e for A (columns j0..j1-1 of the transposed a, rows
// 0..m-1 of each) or for B, or 0 for none. Unlike the QR method's scaling,
// which brings every A far from 1 into [1, 2), this one moves A as little
// as it can: a graded matrix in Float spans most of the exponent range, and
// moving its largest part to 1 would flush its smallest ones. So a largest
// part below 1 is brought into [1, 2) (up, exact), one above big is brought
// just below big (down, by the least power of two), and everything between
// is left. None for zero, NaN and infinity.
template <class M, int Cap>
int ScaleExponent(Rows<const typename M::Elem, Cap> a, int m, int j0, int j1) {
  using Real = typename M::Real;
  using C = Constants<M>;
  Real top = 0;
  for (int j = j0; j < j1; ++j)
    for (int i = 0; i < m; ++i) {
      const Real r = std::fabs(a[j][i].re), q = std::fabs(a[j][i].im);
      if (!(r <= C::L::max() && q <= C::L::max())) return 0;
      if (r > top) top = r;
      if (q > top) top = q;
    }
  if (top == 0) return 0;
  if (top < 1) return -std::ilogb(top);
  if (top >= C::big) return std::ilogb(C::big) - 1 - std::ilogb(top);
  return 0;
}

// a[j][i] <= 2^e a[j][i]: a product by 2^e where that is a normal number
// (rounded once, as ldexp rounds, so the same bits at a fraction of the
// cost), ldexp beyond.
template <class M, int Cap>
void ScaleColumns(Rows<typename M::Elem, Cap> a, int m, int j0, int j1, int e) {
  using Elem = typename M::Elem;
  using Real = typename M::Real;
  using L = std::numeric_limits<Real>;
  if (e >= L::min_exponent - 1 && e < L::max_exponent) {
    const Real f = std::ldexp(Real(1), e);
    for (int j = j0; j < j1; ++j)
      for (int i = 0; i < m; ++i) a[j][i] = a[j][i] * f;
    return;
  }
  for (int j = j0; j < j1; ++j)
    for (int i = 0; i < m; ++i)
      a[j][i] = Elem(std::ldexp(a[j][i].re, e), std::ldexp(a[j][i].im, e));
}

// a[j][i] <= a[i][j] for i < rows, j < cols: the rows x cols block becomes
// its cols x rows transpose, in place in the Cap x Cap array. Elements
// outside the block are neither read nor kept.
template <class M, int Cap>
void Transpose(Rows<typename M::Elem, Cap> a, int rows, int cols) {
  const int size = rows > cols ? rows : cols;
  for (int i = 0; i < size; ++i)
    for (int j = i + 1; j < size; ++j) {
      const bool upper = i < rows && j < cols;  // a[i][j] in the block
      const bool lower = j < rows && i < cols;  // a[j][i] in the block
      if (upper && lower) {
        const typename M::Elem x = a[i][j];
        a[i][j] = a[j][i];
        a[j][i] = x;
      } else if (upper) {
        a[j][i] = a[i][j];
      } else if (lower) {
        a[i][j] = a[j][i];
      }
    }
}

// to[j][i] <= from[i][j] for i < rows, j < cols. At a fixed capacity to and
// from are the one Cap x Cap array, transposed in place; at the dynamic
// one they are arrays of the two shapes, and from is left as it was.
template <class M, int Cap>
void TransposeInto(Rows<typename M::Elem, Cap> from,
                   Rows<typename M::Elem, Cap> to, int rows, int cols) {
  if constexpr (Cap != kDynamic) {
    Transpose<M, Cap>(from, rows, cols);
  } else {
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) to[j][i] = from[i][j];
  }
}

template <class M>
void SwapRange(typename M::Elem* x, typename M::Elem* y, int len) {
  for (int i = 0; i < len; ++i) {
    const typename M::Elem q = x[i];
    x[i] = y[i];
    y[i] = q;
  }
}

// x^H y over len elements, unscaled, the terms summed in four partial sums
// by their index modulo 4 (the order of simd::DotColumns4, whose bits these
// are): four chains of additions side by side.
template <class M>
typename M::Elem InnerProduct(const typename M::Elem* x,
                              const typename M::Elem* y, int len) {
  using Real = typename M::Real;
  Real re, im;
#if defined(CSVD_HAVE_SSE2)
  if constexpr (kSimdColumns<M>) {
    simd::DotColumns4Any(&x[0].re, &y[0].re, len, re, im);
    return typename M::Elem(re, im);
  }
#endif
  Real a[4][2] = {}, b[4][2] = {};
  for (int i = 0; i < len; ++i) {
    const int r = i & 3;
    a[r][0] += x[i].re * y[i].re;
    a[r][1] += x[i].im * y[i].im;
    b[r][0] += x[i].re * y[i].im;
    b[r][1] += x[i].im * y[i].re;
  }
  re = ((a[0][0] + a[2][0]) + (a[1][0] + a[3][0])) +
       ((a[0][1] + a[2][1]) + (a[1][1] + a[3][1]));
  im = ((b[0][0] + b[2][0]) + (b[1][0] + b[3][0])) -
       ((b[0][1] + b[2][1]) + (b[1][1] + b[3][1]));
  return typename M::Elem(re, im);
}

// ||x||_2 of x[0..len-1]. The squares are summed unscaled where the sum
// lies in [safeMin, safeMax]; otherwise x is scaled by the power of two
// that brings its largest part into [1, 2), as LAPACK's xLASSQ avoids
// overflow and underflow, and the norm scaled back.
template <class M>
typename M::Real Norm(const typename M::Elem* x, int len) {
  using Real = typename M::Real;
  using C = Constants<M>;
  Real sum;
  if constexpr (std::is_same_v<Real, long double>) {
    // Two partial sums, even and odd elements: two chains of additions run
    // side by side where one would wait on each sum in turn.
    Real even = 0, odd = 0;
    int i = 0;
    for (; i + 1 < len; i += 2) {
      even += x[i].re * x[i].re + x[i].im * x[i].im;
      odd += x[i + 1].re * x[i + 1].re + x[i + 1].im * x[i + 1].im;
    }
    if (i < len) even += x[i].re * x[i].re + x[i].im * x[i].im;
    sum = even + odd;
  } else {
    // Double and Float: the real part of x^H x in the order of
    // InnerProduct, which the vector code of complex double forms (there
    // the imaginary part comes along at no cost and is dropped).
#if defined(CSVD_HAVE_SSE2)
    if constexpr (kSimdColumns<M>) {
      Real im;
      simd::DotColumns4Any(&x[0].re, &x[0].re, len, sum, im);
    } else
#endif
    {
      Real a[4][2] = {};
      for (int i = 0; i < len; ++i) {
        a[i & 3][0] += x[i].re * x[i].re;
        a[i & 3][1] += x[i].im * x[i].im;
      }
      sum = ((a[0][0] + a[2][0]) + (a[1][0] + a[3][0])) +
            ((a[0][1] + a[2][1]) + (a[1][1] + a[3][1]));
    }
  }
  if (sum >= C::safeMin && sum <= C::safeMax) return std::sqrt(sum);
  Real top = 0;
  for (int i = 0; i < len; ++i) {
    top = std::fmax(top, std::fabs(x[i].re));
    top = std::fmax(top, std::fabs(x[i].im));
  }
  if (top == 0 || !(top <= C::L::max())) return std::sqrt(sum);
  // ldexp on each part: for a subnormal top, 2^-e itself would overflow.
  const int e = std::ilogb(top);
  sum = 0;
  for (int i = 0; i < len; ++i) {
    const Real r = std::ldexp(x[i].re, -e), q = std::ldexp(x[i].im, -e);
    sum += r * r + q * q;
  }
  return std::ldexp(std::sqrt(sum), e);
}

// x^H y / (nx ny) for columns of norms nx, ny > 0: the cosine of the angle
// between them, as a complex number of modulus <= 1 (to rounding). Unscaled
// where nx ny lies in [safeMin, safeMax] (every partial sum is at most
// nx ny by Cauchy-Schwarz); otherwise each column is scaled by the power of
// two that brings its norm into [1, 2).
template <class M>
typename M::Elem Cosine(const typename M::Elem* x, const typename M::Elem* y,
                        int len, typename M::Real nx, typename M::Real ny) {
  using Elem = typename M::Elem;
  using Real = typename M::Real;
  using C = Constants<M>;
  const Real p = nx * ny;
  Real re = 0, im = 0;
  if (p >= C::safeMin && p <= C::safeMax) {
#if defined(CSVD_HAVE_SSE2)
    if constexpr (kSimdColumns<M>) {
      simd::DotColumnsAny(&x[0].re, &y[0].re, len, re, im);
      return Elem(re / p, im / p);
    }
#endif
    if constexpr (std::is_same_v<Real, long double>) {
      // x87: one chain of sums, which its eight registers keep; spread
      // over eight partial sums it spills to memory (measured at 32 x 32:
      // 7.7 ms a decomposition against 6.5 with one chain).
      for (int i = 0; i < len; ++i) {
        re += x[i].re * y[i].re + x[i].im * y[i].im;
        im += x[i].re * y[i].im - x[i].im * y[i].re;
      }
      return Elem(re / p, im / p);
    }
    // Eight partial sums: the four products of the parts, over the even
    // and the odd elements apart, so that the chains of additions run side
    // by side; the order of simd::DotColumns, whose bits these are.
    Real a[2][2] = {{0, 0}, {0, 0}}, b[2][2] = {{0, 0}, {0, 0}};
    for (int i = 0; i < len; ++i) {
      const int h = i & 1;
      a[h][0] += x[i].re * y[i].re;
      a[h][1] += x[i].im * y[i].im;
      b[h][0] += x[i].re * y[i].im;
      b[h][1] += x[i].im * y[i].re;
    }
    re = (a[0][0] + a[1][0]) + (a[0][1] + a[1][1]);
    im = (b[0][0] + b[1][0]) - (b[0][1] + b[1][1]);
    return Elem(re / p, im / p);
  }
  const Real fx = std::ldexp(Real(1), -std::ilogb(nx));
  const Real fy = std::ldexp(Real(1), -std::ilogb(ny));
  for (int i = 0; i < len; ++i) {
    const Real xr = x[i].re * fx, xi = x[i].im * fx;
    const Real yr = y[i].re * fy, yi = y[i].im * fy;
    re += xr * yr + xi * yi;
    im += xr * yi - xi * yr;
  }
  const Real d = (nx * fx) * (ny * fy);
  return Elem(re / d, im / d);
}

// Whether the first factorization can be left in the working precision:
// true where the rows of A, its columns scaled to unit length (B = A D^-1,
// D the column norms), have squared lengths within a factor of 4 of one
// another (columns 0..n-1 of t, rows 0..m-1 of each; zero columns left
// out, a zero row never within).
//
// Why that suffices. Householder QR with column pivoting in the working
// precision is column-wise backward stable, R1 exact for A + dA with
// ||da_j|| <= c eps ||a_j||: the values of A = B D move by at most c' eps
// kappa(B) relative to themselves. The wider factorization helps only
// where B = D1 Y has graded rows (D1 far from a multiple of I) while Y is
// well conditioned: its R1 is exact to the rounding of its entries, which
// costs kappa(Y) rather than kappa(B). With D1 the row lengths of B,
// kappa(B) <= kappa(D1) kappa(Y) <= 2 kappa(Y) here, a factor of 2 (0.3
// digits) at most between the two ways. Only for Double, whose wider type
// is the x87's (about a third of a 32 x 32 call: 687 against 450 us
// measured with and without it on a random A); Float keeps its wider
// factorization in double on every A, as its margin is thinner (X D
// sorted 10^+-4 lost 0.2 digits, to 5.9, with the same test).
template <class M, int Cap>
bool RowsEven(Rows<const typename M::Elem, Cap> t, int m, int n) {
  using Real = typename M::Real;
  Local<Real, Cap> row(m);
  for (int i = 0; i < m; ++i) row[i] = 0;
  for (int j = 0; j < n; ++j) {
    const Real c = Norm<M>(t[j], m);
    if (!(c > 0)) continue;
    const Real f = 1 / c;
    for (int i = 0; i < m; ++i) {
      const Real re = t[j][i].re * f, im = t[j][i].im * f;
      row[i] += re * re + im * im;
    }
  }
  Real lo = std::numeric_limits<Real>::max(), hi = 0;
  for (int i = 0; i < m; ++i) {
    lo = std::fmin(lo, row[i]);
    hi = std::fmax(hi, row[i]);
  }
  return hi <= 4 * lo;
}

// ---------------------------------------------------------------------------
// Householder QR with column pivoting, on columns: c[j][i] is element
// (i, j) of the rows x cols matrix, and columns cols..cols+extra-1 (B)
// receive every reflection too. Step k brings the column of largest norm
// over rows k..rows-1 to position k (swap[k] records the one it came from),
// then the reflection H_k = I - w w^H (w^H w = 2, Hermitian and unitary)
// carries it to diag[k] e_k, with diag[k] = -theta ||x||, theta the unit
// phase of its head. w stays in c[k][k..rows-1]; the row k of R lies in
// c[j][k], j > k. A zero column builds none (has[k] false, diag[k] = 0):
// it is the largest left, so the rest is zero too; nor does the last row
// (has[k] false, diag[k] its element).
// ---------------------------------------------------------------------------

// w^H w / 2 for the vector w[0..len-1] of a reflection. The reflections
// are applied as H = I - w w^H / half (the factorization multiplies by
// beta = 1 / half, ApplyQ divides by half), unitary to the rounding of
// half and beta, where I - w w^H with w^H w = 2 (1 + delta) scales the
// part of every column along w by 1 + 2 delta. The w formed below has
// delta of a few eps (the roots of z and d and the quotients by d
// rounded), as much as the whole rounding of a reflection, and in a
// column far shorter than the pivot it is relative to that column: on X D
// graded 10^+-15 in random order (Double, the factorization in double) the
// smallest value of a 5 x 5 kept 14.93 digits with I - w w^H, 15.24 with
// this half. The sum: four chains in the working precision for Double
// (InnerProduct; about eps / 2 for these lengths), in the next wider type
// for Float (exact) and in Extended's own.
template <class M>
typename M::Real HalfSquaredLength(const typename M::Elem* w, int len) {
  using Real = typename M::Real;
  if constexpr (std::is_same_v<Real, double>) {
    return InnerProduct<M>(w, w, len).re / 2;
  } else {
    using W = typename Wider<Real>::type;
    W sum = 0;
    for (int i = 0; i < len; ++i)
      sum += W(w[i].re) * W(w[i].re) + W(w[i].im) * W(w[i].im);
    return Real(sum / 2);
  }
}

// X and V held as pairs of doubles during the sweeps of Extended. An
// element's 32 bytes, which hold a Cx<long double>, then hold four doubles:
// for its real and for its imaginary part v, the double hi nearest v and
// the remainder lo = hi - v, so that v = hi - lo. A load becomes a load of
// a double and a subtraction of one (fldl, fsubl), where an 80-bit load
// takes several cycles, and a store three cheap operations (fstl of the
// value, fsubrl of the double just stored, fstpl of the remainder) where
// an 80-bit store takes many more (measured on random A, the same binary with
// and without: a 32 x 32 call 12% faster, an 8 x 8 5%; the remainder hi - v
// rather than v - hi saves the change of sign of each store, 2% of an 8 x 8
// call). Only where long double is the x87's 64-bit format and the loop is
// the hand-written one (kSplitSweeps).
//
// The value that comes back is the one stored, bit for bit (a zero with its
// sign: -0 is kept as hi = -0, lo = +0, and -0 - +0 is -0),
// wherever the remainder is a double, which holds for every part of
// magnitude above 2^-1011 and below 2^1023; below, the remainder is rounded
// to the double subnormal grid, an error of at most 2^-1075. The sweeps
// take this form only where every nonzero column of X has a norm in
// [2^-900, 2^1000 / sqrt(n)] (SplitRange): no element can then overflow a
// double (the rotations keep the Frobenius norm of X, at most 2^1000), and
// the error of 2^-1075 is at most 2^-175 of the norm of a column that kept
// 2^-900 or more, far below the rounding of the rotation itself. A column
// falls below that only where X with unit columns is ill-conditioned beyond
// 2^100, whose small values carry no relative accuracy; V's columns have
// unit norm. So the sweeps give the bits of the 80-bit columns on every A
// whose parts stay above 2^-1011 (checked on random A at 3 x 3 to 32 x 32).
// A column of pairs: the bytes of its elements' storage, which keeps its
// type, Cx<long double>, throughout. The doubles in it are read and written
// through std::memcpy alone (a copy of bytes, defined for any trivially
// copyable type) and by the hand-written loops, whose asm reaches the bytes
// directly: no double lvalue ever names that storage, and no long double
// is read from it before FromSplit has assigned the elements back. Element
// r of the column holds its doubles at 4 r .. 4 r + 3: hi and lo of re,
// then of im.
struct Pairs {
  unsigned char* p;
  double operator[](std::ptrdiff_t k) const {
    double d;
    std::memcpy(&d, p + k * std::ptrdiff_t(sizeof d), sizeof d);
    return d;
  }
  void Set(std::ptrdiff_t k, double d) const {
    std::memcpy(p + k * std::ptrdiff_t(sizeof d), &d, sizeof d);
  }
  Pairs operator+(std::ptrdiff_t k) const {  // k doubles on
    return Pairs{p + k * std::ptrdiff_t(sizeof(double))};
  }
};

inline long double SplitPart(Pairs d) {
  return static_cast<long double>(d[0]) - d[1];
}

inline void StoreSplit(Pairs d, long double v) {
  const double hi = double(v);
  d.Set(0, hi);
  d.Set(1, double(static_cast<long double>(hi) - v));
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
constexpr bool kSplitSweeps = std::numeric_limits<long double>::digits == 64;
#else
constexpr bool kSplitSweeps = false;
#endif

inline Pairs SplitColumn(Cx<long double>* x) {
  return Pairs{reinterpret_cast<unsigned char*>(x)};
}

// A reflection vector as pairs (above), for the factorizations in long
// double (Extended's, and Double's first where it takes the wider type):
// each of its elements is read once for every column the reflection is
// applied to, two 80-bit loads each time where the pairs take two loads
// of a double and two subtractions. False where a part does not come back
// as it was (below 2^-1011 or beyond the range of a double, or NaN), and
// the caller keeps the 80-bit vector: so the pairs give the bits of the
// vector itself, and the reflections the bits they had.
inline bool SplitVector(const Cx<long double>* w, int len, Pairs d) {
  if (!kSplitSweeps) return false;
  bool exact = true;
  for (int i = 0; i < len; ++i) {
    StoreSplit(d + 4 * i, w[i].re);
    StoreSplit(d + 4 * i + 2, w[i].im);
    exact &=
        SplitPart(d + 4 * i) == w[i].re && SplitPart(d + 4 * i + 2) == w[i].im;
  }
  return exact;
}

// x <= H x for H = I - w w^H / half, w as pairs, on x[0], x[stride], ...,
// x[(len - 1) stride] (a column of the columns of a factorization, or of a
// row-major X): the operations of ApplyReflection in its order, the same
// bits; scale(w^H x) gives z, the sum times beta = 1 / half as the
// factorization takes it, or divided by half as ApplyQ does.
template <class Scale>
inline void ApplySplitReflection(Pairs w, Cx<long double>* x,
                                 std::ptrdiff_t stride, int len,
                                 const Scale& scale) {
  long double re = 0, im = 0;  // w^H x
  for (int i = 0; i < len; ++i) {
    const long double wr = SplitPart(w + 4 * i), wi = SplitPart(w + 4 * i + 2);
    const Cx<long double>& e = x[i * stride];
    re += wr * e.re + wi * e.im;
    im += wr * e.im - wi * e.re;
  }
  const Cx<long double> z = scale(Cx<long double>(re, im));
  for (int i = 0; i < len; ++i) {
    const Cx<long double> wv(SplitPart(w + 4 * i), SplitPart(w + 4 * i + 2));
    Cx<long double>& e = x[i * stride];
    e = e - wv * z;
  }
}

// x <= H x for H = I - beta w w^H on x[0..len-1], beta = 1 / half.
template <class M>
inline void ApplyReflection(const typename M::Elem* w, typename M::Elem* x,
                            int len, typename M::Real beta) {
  using Elem = typename M::Elem;
  using Real = typename M::Real;
  Real re = 0, im = 0;  // z = w^H x
  for (int i = 0; i < len; ++i) {
    re += w[i].re * x[i].re + w[i].im * x[i].im;
    im += w[i].re * x[i].im - w[i].im * x[i].re;
  }
  const Elem z = Elem(re, im) * beta;
  for (int i = 0; i < len; ++i) x[i] = x[i] - w[i] * z;
}

// ApplyReflection for the factorizations of Double and Float: w^H x in
// four chains of sums (InnerProduct) where ApplyReflection has one, and for
// complex double both w^H x and x - w z in the vector code. Extended keeps
// ApplyReflection, whose one chain its x87 registers hold.
template <class M>
inline void ReflectColumn(const typename M::Elem* w, typename M::Elem* x,
                          int len, typename M::Real beta) {
  if constexpr (std::is_same_v<typename M::Real, long double>) {
    ApplyReflection<M>(w, x, len, beta);
  } else {
    const typename M::Elem z = InnerProduct<M>(w, x, len) * beta;
#if defined(CSVD_HAVE_SSE2)
    if constexpr (kSimdColumns<M>) {
      simd::SubtractMultipleAny(&x[0].re, &w[0].re, len, z.re, z.im);
      return;
    }
#endif
    for (int i = 0; i < len; ++i) x[i] = x[i] - w[i] * z;
  }
}

template <class M, int Cap>
void PivotedQR(Rows<typename M::Elem, Cap> c, int rows, int cols, int extra,
               int* swap, typename M::Elem* diag, bool* has) {
  using Elem = typename M::Elem;
  using Real = typename M::Real;
  Local<Real, Cap> norm(cols);
  for (int k = 0; k < cols; ++k) {
    const int len = rows - k;
    // The pivot: the norms of the trailing columns are formed afresh at
    // every step (at these sizes it costs less than LAPACK's downdating
    // with its safeguards, and it is exact to rounding).
    int p = k;
    for (int j = k; j < cols; ++j) {
      norm[j] = Norm<M>(&c[j][k], len);
      if (norm[j] > norm[p]) p = j;  // strictly: the first largest
    }
    swap[k] = p;
    if (p != k) SwapRange<M>(c[k], c[p], rows);
    Real z = norm[p];
    Elem* x = &c[k][k];
    // Nothing to eliminate below a last row, or in a zero column: no
    // reflection, and the head itself is the diagonal (R's diagonal may be
    // complex here), exactly. A reflection there would make the head -theta
    // |head| with theta unit only to a few eps.
    if (len == 1 || z == 0) {
      has[k] = false;
      diag[k] = x[0];
      continue;
    }
    // A column near the subnormal range is brought to a norm in [1, 2)
    // first, exactly: quotients of subnormal parts by d would keep only
    // their few bits, and w^H w would be 2 no more (measured in Float: U
    // and V unitary to only 10^4 eps on a bidiagonal graded to 2^-186).
    int e = 0;
    if (z < Constants<M>::floor) {
      e = std::ilogb(z);
      for (int i = 0; i < len; ++i)
        x[i] = Elem(std::ldexp(x[i].re, -e), std::ldexp(x[i].im, -e));
      z = Norm<M>(x, len);
    }
    // theta = x0 / |x0|, 1 for x0 = 0. v = x + theta z e_0 has no
    // cancellation in its head, |v_0| = |x0| + z, and v^H v = 2 z (z + |x0|):
    // w = v / sqrt(z (z + |x0|)) has w^H w = 2, formed by quotients of
    // elements no larger than the root, so nothing overflows or underflows
    // beyond the elements themselves.
    Real h;
    const Elem theta = Polar<M, PhaseStep::kQuotient>(x[0], h);
    const Real d = std::sqrt(z) * std::sqrt(z + h);
    diag[k] = theta * (-std::ldexp(z, e));
    x[0] = theta * ((h + z) / d);
    for (int i = 1; i < len; ++i) x[i] = x[i] / d;
    has[k] = true;
    // A(k:rows-1, k+1:) <= H_k A(k:rows-1, k+1:), B along.
    // One quotient a reflection, a product a column.
    const Real beta = 1 / HalfSquaredLength<M>(x, len);
    if constexpr (std::is_same_v<Real, long double>) {
      Local<Elem, Cap> ws(len);  // x as pairs, where they hold it
      if (SplitVector(x, len, SplitColumn(ws))) {
        const auto times = [beta](Elem q) { return q * beta; };
        for (int j = k + 1; j < cols + extra; ++j)
          ApplySplitReflection(SplitColumn(ws), &c[j][k], 1, len, times);
        continue;
      }
    }
    for (int j = k + 1; j < cols + extra; ++j)
      ReflectColumn<M>(x, &c[j][k], len, beta);
  }
}

// X <= Q X for the row-major rows x cols X, Q = H_0 H_1 ... H_{count-1}
// from PivotedQR's vectors w_k = c[k][k..rows-1]: applied last one first,
// each as z = w^H X(k:, :), X(k:, :) -= w z, row by row so that the inner
// loops run along the rows of X.
template <class M, int Cap>
void ApplyQ(Rows<const typename M::Elem, Cap> c, const bool* has, int count,
            Rows<typename M::Elem, Cap> x, int rows, int cols) {
  using Elem = typename M::Elem;
  using Real = typename M::Real;
  const Elem zero(Real(0), Real(0));
  Local<Elem, Cap> z(cols);
  for (int k = count - 1; k >= 0; --k) {
    if (!has[k]) continue;
    const Elem* w = c[k];
    // The w^H w / 2 of PivotedQR's reflection (HalfSquaredLength).
    const Real half = HalfSquaredLength<M>(&w[k], rows - k);
#if defined(CSVD_HAVE_SSE2)
    if constexpr (M::kSimdReflections) {
      simd::ReflectColumnsAny<Real, Cap>(&w[0].re, k, rows, &x[0][0].re,
                                         2 * x.ld, 0, cols, half);
      continue;
    }
#endif
    if constexpr (std::is_same_v<Real, long double>) {
      // x87: column by column, the two sums of z_j in registers where the
      // row-wise order keeps all of z in memory, an 80-bit load and store
      // of each part for every element (the same sums in the same order);
      // w as pairs where they hold it (SplitVector), the same bits.
      Local<Elem, Cap> ws(rows - k);
      if (SplitVector(&w[k], rows - k, SplitColumn(ws))) {
        const auto over = [half](Elem q) { return q / half; };
        for (int j = 0; j < cols; ++j)
          ApplySplitReflection(SplitColumn(ws), &x[k][j], x.ld, rows - k, over);
        continue;
      }
      for (int j = 0; j < cols; ++j) {
        Real re = 0, im = 0;
        for (int i = k; i < rows; ++i) {
          re += w[i].re * x[i][j].re + w[i].im * x[i][j].im;
          im += w[i].re * x[i][j].im - w[i].im * x[i][j].re;
        }
        const Elem zj = Elem(re, im) / half;
        for (int i = k; i < rows; ++i) x[i][j] = x[i][j] - w[i] * zj;
      }
      continue;
    }
    for (int j = 0; j < cols; ++j) z[j] = zero;
    for (int i = k; i < rows; ++i) {
      const Elem f = conj(w[i]);
      for (int j = 0; j < cols; ++j) z[j] = z[j] + f * x[i][j];
    }
    for (int j = 0; j < cols; ++j) z[j] = z[j] / half;
    for (int i = k; i < rows; ++i) {
      const Elem f = w[i];
      for (int j = 0; j < cols; ++j) x[i][j] = x[i][j] - f * z[j];
    }
  }
}

// Rows of the row-major x: the swaps swap[0..count-1] (row k with row
// swap[k]) undone, last one first, over columns 0..cols-1. For the swaps of
// PivotedQR this multiplies by the permutation P of A P = Q R.
template <class M, int Cap>
void UndoSwaps(const int* swap, int count, Rows<typename M::Elem, Cap> x,
               int cols) {
  for (int k = count - 1; k >= 0; --k)
    if (swap[k] != k) SwapRange<M>(x[k], x[swap[k]], cols);
}

// ---------------------------------------------------------------------------
// One-sided Jacobi on the n columns x[k][0..n-1] (X), with the rotations
// accumulated into the columns v[k][0..n-1] (V, which starts as the
// identity, written here) where vectors is set: on
// return X_in V = X with X's columns orthogonal to tol relative to their
// lengths, and norm[k] = ||x_k||. Returns true after a sweep that rotated
// nothing, false if sweepLimit sweeps all rotated.
//
// The order of the pairs. A sweep visits every pair once, in the rounds of
// a round-robin tournament: n even (a column that sits out each round where
// n is odd), the columns at n positions, position 0 fixed and the others
// moving one place after each round, so that each of the n - 1 rounds
// pairs position k with position n - 1 - k. The pairs of a round share no
// column, so each round runs in three passes (the cosines, the angles, the
// rotations), and each pass's work for one pair is independent of the
// others': the chain of divisions and square roots of one angle overlaps
// the next ones, where in the cyclic order by rows with de Rijk's pivoting
// each pair waited on the rotation before it. Measured on random A, one
// core: 32 x 32 Double 687-707 us a call before, 658-667 after; 8 x 8
// 18.6-19.2 against 16.3-17.1, though a 32 x 32 takes a sweep more (seven
// that rotate and the last, against six). The columns start at the
// positions of their norms in decreasing order, so that the first round
// pairs long columns with short ones, as de Rijk's pivoting does. The
// order of the rotations does not touch the relative accuracy: each
// rotation is applied to the columns on their own (Demmel and Veselic,
// section 4), and the digits of every graded class stay within 0.2 of
// the cyclic order's (tests/test_jacobi.cpp). Extended keeps the cyclic
// order by rows with de Rijk's pivoting (CyclicSweep): its x87 arithmetic
// gained nothing from the passes, and the sweep more cost it 13% (32 x 32:
// 5.8-6.0 ms a call cyclic, 6.5-6.8 in rounds).
//
// Skipped pairs. The schedule is the same in every sweep, so a pair meets
// again exactly one sweep (n - 1 rounds) after its last test. If neither of
// its columns has been rotated since that test, which did not rotate it,
// its cosine is the same and it is skipped (changed[k]: the last round that
// rotated column k). The last sweep, which rotates nothing, then tests only
// the pairs a rotation touched in the sweep before.
// ---------------------------------------------------------------------------

// The rotation of the pair (x_i, x_j) with cosine g e, |e| = 1, g > tol:
// with y = conj(e) x_j, x_i^H y = g ni nj is real and the real rotation
// [x_i y] [c s; -s c] makes the pair orthogonal for t = s / c the smaller
// root of t^2 + 2 zeta t - 1 = 0, zeta = (nj^2 - ni^2) / (2 g ni nj)
// (Rutishauser's formulas). It is applied as
//
//   [x_i x_j] <= [x_i x_j] [c conj(p); -p c],  p = s conj(e),
//
// that is diag(1, conj(e)) [c s; -s c] diag(1, e): the new x_j is e times
// the one of the real rotation, a phase on a column (applied to V alike),
// which changes no length, no angle and no product X_in V = X. The form
// matters for the lengths: the factor of x_j in its own update is c, a
// real number, where in [x_i y] [c s; -s c] it is c conj(e), whose modulus
// misses c by about eps (conj(e) is rounded). Every rotation of a column
// then rescaled its length by a random factor of about 1 + eps, even the
// tiny rotations of the last sweeps, and the some 200 rotations a column
// takes at 32 x 32 added up to 10-20 eps in the values. Here the matrix is
// unitary to the rounding of c^2 + |p|^2 = 1, fixed by the angle alone, and
// each rotation moves a length by its rounding only (a few eps times s for
// the part of x_j it mixes in, nothing beyond the rounding of c x_j).
//
// The new elements of a small rotation (m = 1 - c < 2^-8, CosineDefect;
// simd::FormOfRotation) are formed from m, as
//
//   x_i' = x_i - (m x_i + p x_j),  x_j' = x_j + (conj(p) x_i - m x_j),
//
// each rounded once relative to itself in the last step: the correction in
// parentheses is about s times the element (m ~ s^2 / 2), so its own
// roundings cost s eps of it. c x_i - p x_j rounds the product c x_i and
// then the sum, twice an element, and c itself once more (up to eps / 2 off
// 1 - m); the small rotations, all of the last sweeps', are most of a
// column's, and their roundings decided the last digit of the small values
// (Double, sorted bidiagonals 10^+-4, 3 seeds a shape to 32 x 32: 14.90
// digits worst, 15.08 in this form; 15.15 with every rotation in it, which
// costs the kernel 12% more a rotation than c x_i - p x_j at 8 x 8).
// Where c is 1 exactly the product by c is left out; the large rotations
// of the first sweeps keep c x_i - p x_j, where p x_j is of the size of the
// element and the form would gain a fraction of a rounding.
template <class M>
void Rotate(typename M::Elem* xi, typename M::Elem* xj, int len,
            typename M::Real m, typename M::Real s, typename M::Elem ce,
            simd::RotationForm form) {
  using Elem = typename M::Elem;
  const Elem p = ce * s;  // s conj(e)
#if defined(CSVD_HAVE_SSE2)
  if constexpr (kSimdColumns<M>) {
    simd::RotateColumnsAny(&xi[0].re, &xj[0].re, len, m, p.re, p.im, form);
    return;
  }
#endif
  const Elem pc = conj(p);
  const typename M::Real c = 1 - m;
  for (int r = 0; r < len; ++r) {
    const Elem a = xi[r], b = xj[r];
    if (form == simd::kRotateUnit) {
      xi[r] = a - p * b;
      xj[r] = b + pc * a;
    } else if (form == simd::kRotateSmall) {
      xi[r] = a - (a * m + p * b);
      xj[r] = b + (pc * a - b * m);
    } else {
      xi[r] = a * c - p * b;
      xj[r] = pc * a + b * c;
    }
  }
}

// A pair of a round: its columns, and where its cosine exceeded tol the
// rotation (m, s, ce of Rotate, which forms c = 1 - m where it needs it)
// and the factors of its norms.
//
// direct: the step of AngleOfProduct, whose fi and fj are the norms of the
// rotated columns (negative where they are to be formed afresh) rather
// than the factors of Angle.
template <class M>
struct PairStep {
  typename M::Elem ce;
  typename M::Real m, s, fi, fj;  // m = 1 - c
  int i, j;
  bool rotate, direct;
};

// The cosine c = 1 / sqrt(q) of the rotation of tangent t, q = 1 + t^2
// rounded, formed as 1 - m with m = 1 - c = t^2 / (q + sqrt(q)): m is
// accurate relative to itself (t^2 apart from q, whose rounding costs m a
// part in eps of it), so c is 1 - m rounded once, as likely up as down.
// The rotation [c conj(p); -p c] is sqrt(c^2 + |p|^2) times a unitary
// matrix: it scales both its columns by that factor, and so the values of
// X by up to it. 1 / sqrt(q) has q on the grid of spacing eps above 1 and
// its root on a grid twice as fine, a tie half of the time: c came out
// 1 - t^2 / 2 rounded to the grid of q, short of the exact cosine by up to
// eps / 2, and with a bias that added up over the 150 to 250 rotations a
// column takes at 32 x 32 in place of averaging out (Double, X D random
// 10^+-4: 14.53 digits worst; 14.86 with this c and the reflections of
// HalfSquaredLength, as many as with the cosine formed from the rounded p
// in the x87's wider type). The rotation itself is applied through m
// (Rotate), which CosineDefect gives.
template <class R>
R CosineDefect(R t, R q) {
  return (t * t) / (q + std::sqrt(q));
}
template <class R>
R UnitCosine(R t, R q) {
  return 1 - CosineDefect(t, q);
}

// The angle of the pair of columns of norms ni, nj > 0 whose cosine is
// cosine: false where its modulus g is at most tol, else the rotation and
// the factors of the norms in step.
template <class M>
bool Angle(typename M::Elem cosine, typename M::Real ni, typename M::Real nj,
           typename M::Real tol, PairStep<M>& step) {
  using Real = typename M::Real;
  const Real g = M::Modulus(cosine);
  if (!(g > tol)) return false;
  const Real h = 1 / g;  // < 1 / tol
  step.ce = conj(cosine) * h;
  // zeta = (r - 1 / r) / (2 g), r = nj / ni: no squares of the norms, so
  // no overflow for any pair of finite lengths (r = 0 or infinity gives
  // t = 0). The two quotients apart rather than 1 / r after r, and 1 / g
  // taken once: fewer divisions one after another.
  const Real r = nj / ni, rr = ni / nj;
  const Real zeta = (r - rr) * (h / 2);
  const Real az = std::fabs(zeta);
  const Real root =
      az > 1 ? az * std::sqrt(1 + (1 / az) * (1 / az)) : std::sqrt(1 + az * az);
  const Real t = (zeta < 0 ? Real(-1) : Real(1)) / (az + root);
  step.m = CosineDefect(t, 1 + t * t);
  step.s = (1 - step.m) * t;
  // The rotation changes the squared norms by -+ t g ni nj exactly (the
  // pair's Gram matrix, diagonalised): ni'^2 = ni^2 (1 - t g nj / ni),
  // nj'^2 = nj^2 (1 + t g ni / nj). Each factor lies in [0, 2], its term
  // t g r in [-1, 1], and is formed to a few eps absolute; at 1/4 or above
  // the updated norm is within about 10 eps relative (2 or 3 where the
  // factor is near 1), as xGESVJ keeps its norms. Below, the factor has
  // cancelled (the column lost most of its length to the other) and the
  // norm is formed afresh, as it is where the quotients overflow (NaN fails
  // the test).
  step.fi = 1 - t * g * r;
  step.fj = 1 + t * g * rr;
  return true;
}

// The rotation of step applied to the columns i, j of X (and of V), and
// their norms updated by its factors.
template <class M, int Cap>
void ApplyStep(Rows<typename M::Elem, Cap> x, Rows<typename M::Elem, Cap> v,
               bool vectors, int n, typename M::Real* norm,
               const PairStep<M>& p) {
  using Real = typename M::Real;
  const int i = p.i, j = p.j;
  Rotate<M>(x[i], x[j], n, p.m, p.s, p.ce,
            simd::FormOfRotation(p.m));  // X <= X J
  if (vectors)
    Rotate<M>(v[i], v[j], n, p.m, p.s, p.ce,
              simd::FormOfVectorRotation(p.m));  // V <= V J
  norm[i] = p.fi >= Real(0.25) ? norm[i] * std::sqrt(p.fi) : Norm<M>(x[i], n);
  norm[j] = p.fj >= Real(0.25) ? norm[j] * std::sqrt(p.fj) : Norm<M>(x[j], n);
}

// The rotations of Extended. On the x87 unit an 80-bit load or store costs
// several cycles where a product with a double in memory costs one, and
// its eight registers cannot hold the four parts of a pair of elements
// beside the six constants of Rotate: they were loaded again for every
// element. So the rotation of a pair is taken in the form
//
//   [x_i x_j] <= [x_i x_j] [c conj(sigma); -sigma c],  c real,
//
// with sigma = s conj(e) (s, e of Rotate) rounded to a double and c formed
// from it in extended precision, c = sqrt(1 - |sigma|^2): the three
// constants are c in a register and the two parts of sigma as memory
// operands. The angle itself, (c, s) of Rutishauser's formulas, is computed
// in double.
//
// Why the angle needs no more. The relative accuracy of one-sided Jacobi
// rests on two things only (Demmel and Veselic, section 4): each rotation
// is unitary to working precision and is applied to the columns in the
// working precision, and the stopping test is relative to each pair. The
// angle decides only how far a rotation orthogonalises its pair. Here
// |sigma| <= 1 / sqrt(2) (|t| <= 1), so 1 - |sigma|^2 lies in [1/2, 1] and
// is formed with no cancellation: c^2 + |sigma|^2 = 1 to about 3 units of
// eps, and the matrix above is unitary to about 2 eps whatever the
// accuracy of sigma, as the one of Rotate is. An angle off by delta
// (about 1e-16 here, relative) leaves the pair at a cosine of about delta
// times the g it had, where the exact angle leaves it at rounding; the
// sweeps converge quadratically (g goes to about g^2 in the next one), so
// delta g is below what the next sweep takes up anyway until g is below
// delta, and then it is below delta^2 < tol: no sweep more (measured on
// the random A of the benchmarks: 6 sweeps at 8 x 8 and 7 at 32 x 32 as
// with the exact angle). It is the form of Rotate, without the phase e on
// x_j, which changes no length and no angle between columns.
//
// The norms within a sweep are updated by the factors of the rotation as
// applied (ExtendedAngle), in extended precision; every sweep forms them
// afresh before its first test, so the last one, which rotates nothing,
// tests the cosines of exact norms and returns them.
struct ExtendedStep {
  long double c;       // sqrt(1 - |sigma|^2)
  double sr, si;       // sigma
  long double fi, fj;  // ||x_i'||^2 / ||x_i||^2, ||x_j'||^2 / ||x_j||^2
};

// The angle of a pair of norms ni, nj > 0 and cosine of modulus g > tol;
// false where q = nj / ni lies outside [2^-400, 2^400], where t and sigma
// (then about g min(q, 1 / q)) can leave the range of a double: the caller
// then takes Angle and Rotate in extended precision. Within it zeta =
// (q - 1 / q) / (2 g) is below 2^400 / tol < 2^470, so zeta^2 is below
// 2^940 and sqrt(1 + zeta^2) needs no scaling, |t| >= 2^-471 and
// the parts of sigma are doubles to their own rounding (a part below the
// normal range is at most 2^-1074 away, 2^-600 of |sigma|). q - 1 / q is
// formed in extended precision: for nearly equal norms it cancels, and in
// double its absolute error of 1e-16 would leave the pair at a cosine of
// 1e-16 however small it was (a sweep more on random 32 x 32 A).
//
// The factors of the squared norms are those of the rotation applied, in
// extended precision, from the pair's Gram matrix [ni^2 gam; conj(gam)
// nj^2], gam = x_i^H x_j = cosine ni nj: with w = Re(sigma cosine),
//   fi = c^2 + |sigma|^2 q^2 - 2 c w q,  fj = c^2 + |sigma|^2 / q^2 + 2 c w /
//   q,
// each term at most a few units (|sigma| q and |sigma| / q are at most
// about g where they are large), so each factor is exact to a few eps
// absolute whatever the accuracy of sigma; the caller forms the norm afresh
// where a factor is below 1/4 (it has cancelled), as ApplyStep does.
inline bool ExtendedAngle(Cx<long double> cosine, long double g, long double ni,
                          long double nj, ExtendedStep& step) {
  const long double q = nj / ni, rq = ni / nj;
  if (!(q >= 0x1p-400L && q <= 0x1p400L)) return false;
  const double gd = double(g);
  const double zeta = double(q - rq) * (0.5 / gd);
  const double az = std::fabs(zeta);
  const double t = (zeta < 0 ? -1.0 : 1.0) / (az + std::sqrt(1 + az * az));
  const double h = t / (std::sqrt(1 + t * t) * gd);  // s / g
  step.sr = h * double(cosine.re);
  step.si = -h * double(cosine.im);
  const long double sr = step.sr, si = step.si;
  const long double ss = sr * sr + si * si;
  const long double c = std::sqrt(1 - ss);
  const long double w = sr * cosine.re - si * cosine.im;
  step.c = c;
  step.fi = c * c + ss * (q * q) - 2 * c * w * q;
  step.fj = c * c + ss * (rq * rq) + 2 * c * w * rq;
  return true;
}

// ExtendedAngle from the inner product z = x_i^H x_j and the squared
// norms ii = ni^2, jj = nj^2 of a pair whose cosine exceeds tol (zz =
// |z|^2 > tol^2 ii jj), for the sweeps on pairs: no quotient by the norms
// and no root of them: five divisions and roots one after another from z
// to the rotation and the norms, where the cosine, ExtendedAngle and the
// updated norms take nine (measured at 8 x 8: 5% of a call). With d =
// jj - ii (zeta = d / (2 |z|)) and k = t / |z|,
//   k = sign(d) 2 / (|d| + sqrt(d^2 + 4 zz)),  t = k |z|,
//   s / |z| = k / sqrt(1 + t^2),  sigma = (s / |z|) conj(z),
// the sigma of ExtendedAngle (s conj(e), e = z / |z|), and the squared
// norms of the rotated pair from its Gram matrix [ii z; conj(z) jj], with
// w = Re(sigma z):
//   ii' = c^2 ii + |sigma|^2 jj - 2 c w,
//   jj' = |sigma|^2 ii + c^2 jj + 2 c w.
// Within SplitRange (every norm at most 2^1000; a column of pairs that is
// not zero has a part of at least 2^-1074, a squared norm of at least
// 2^-2148) no product of two or four norms, d^2 and zz included, leaves
// the range of long double. False
// where jj / ii lies outside [2^-800, 2^800], where ExtendedAngle's q
// lies outside [2^-400, 2^400], for the same reason.
struct SquaredStep {
  long double c;       // sqrt(1 - |sigma|^2)
  double sr, si;       // sigma
  long double ii, jj;  // ||x_i'||^2, ||x_j'||^2
};
inline bool ExtendedAngleOfProduct(Cx<long double> z, long double zz,
                                   long double ii, long double jj,
                                   SquaredStep& step) {
  if (!(jj >= 0x1p-800L * ii && jj <= 0x1p800L * ii)) return false;
  const long double d = jj - ii;
  const long double k =
      (d < 0 ? -2.0L : 2.0L) / (std::fabs(d) + std::sqrt(d * d + 4 * zz));
  const long double t = k * std::sqrt(zz);
  const long double f = k / std::sqrt(1 + t * t);  // s / |z|
  step.sr = double(f * z.re);
  step.si = double(-f * z.im);
  const long double sr = step.sr, si = step.si;
  const long double ss = sr * sr + si * si;
  const long double c = std::sqrt(1 - ss);
  const long double w = sr * z.re - si * z.im;
  step.c = c;
  step.ii = c * c * ii + ss * jj - 2 * c * w;
  step.jj = ss * ii + c * c * jj + 2 * c * w;
  return true;
}

// [xi xj] <= [xi xj] [c conj(sigma); -sigma c] over len elements:
//   xi <= c xi - sigma xj,  xj <= conj(sigma) xi + c xj.
// On the x87 unit the loop is written out by hand: GCC 12 keeps c, sigma
// and a part of the pair in 80-bit slots of the frame, reloading them with
// several 80-bit loads and a store per element, where the eight registers
// hold c and the four parts of the pair with room for the three terms of
// each result, and the parts of sigma are memory operands of fmull. Every
// operation is the one of the portable loop below, in the same order, each
// rounded to extended precision: the same bits either way.
inline void RotateExtended(Cx<long double>* xi, Cx<long double>* xj, int len,
                           long double c, double sr, double si) {
  if (len <= 0) return;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static_assert(sizeof(Cx<long double>) == 32, "re at 0, im at 16");
  // The stack, top first, in the comments; a, b: the parts of xi, xj.
  asm volatile(
      "fldt %[c]\n\t"  // c
      "1:\n\t"
      "fldt (%[x])\n\t"    // ar c
      "fldt 16(%[x])\n\t"  // ai ar c
      "fldt (%[y])\n\t"    // br ai ar c
      "fldt 16(%[y])\n\t"  // bi br ai ar c
      // xi.re = c ar - (sr br - si bi)
      "fld %%st(3)\n\t"           // ar bi br ai ar c
      "fmul %%st(5), %%st\n\t"    // c.ar bi br ai ar c
      "fld %%st(2)\n\t"           // br c.ar bi br ai ar c
      "fmull %[sr]\n\t"           // sr.br c.ar bi br ai ar c
      "fld %%st(2)\n\t"           // bi sr.br c.ar bi br ai ar c
      "fmull %[si]\n\t"           // si.bi sr.br c.ar ...
      "fsubrp %%st, %%st(1)\n\t"  // (sr.br - si.bi) c.ar ...
      "fsubrp %%st, %%st(1)\n\t"  // xi.re bi br ai ar c
      "fstpt (%[x])\n\t"          // bi br ai ar c
      // xi.im = c ai - (sr bi + si br)
      "fld %%st(2)\n\t"           // ai bi br ai ar c
      "fmul %%st(5), %%st\n\t"    // c.ai bi br ai ar c
      "fld %%st(1)\n\t"           // bi c.ai bi br ai ar c
      "fmull %[sr]\n\t"           // sr.bi c.ai bi br ai ar c
      "fld %%st(3)\n\t"           // br sr.bi c.ai bi br ai ar c
      "fmull %[si]\n\t"           // si.br sr.bi c.ai ...
      "faddp %%st, %%st(1)\n\t"   // (sr.bi + si.br) c.ai ...
      "fsubrp %%st, %%st(1)\n\t"  // xi.im bi br ai ar c
      "fstpt 16(%[x])\n\t"        // bi br ai ar c
      // xj.re = c br + (sr ar + si ai)
      "fld %%st(1)\n\t"          // br bi br ai ar c
      "fmul %%st(5), %%st\n\t"   // c.br bi br ai ar c
      "fld %%st(4)\n\t"          // ar c.br bi br ai ar c
      "fmull %[sr]\n\t"          // sr.ar c.br bi br ai ar c
      "fld %%st(4)\n\t"          // ai sr.ar c.br bi br ai ar c
      "fmull %[si]\n\t"          // si.ai sr.ar c.br ...
      "faddp %%st, %%st(1)\n\t"  // (sr.ar + si.ai) c.br ...
      "faddp %%st, %%st(1)\n\t"  // xj.re bi br ai ar c
      "fstpt (%[y])\n\t"         // bi br ai ar c
      // xj.im = c bi + (sr ai - si ar)
      "fmul %%st(4), %%st\n\t"   // c.bi br ai ar c
      "fstp %%st(1)\n\t"         // c.bi ai ar c
      "fxch %%st(2)\n\t"         // ar ai c.bi c
      "fmull %[si]\n\t"          // si.ar ai c.bi c
      "fxch %%st(1)\n\t"         // ai si.ar c.bi c
      "fmull %[sr]\n\t"          // sr.ai si.ar c.bi c
      "fsubp %%st, %%st(1)\n\t"  // (sr.ai - si.ar) c.bi c
      "faddp %%st, %%st(1)\n\t"  // xj.im c
      "fstpt 16(%[y])\n\t"       // c
      "addq $32, %[x]\n\t"
      "addq $32, %[y]\n\t"
      "decl %[n]\n\t"
      "jnz 1b\n\t"
      "fstp %%st(0)\n\t"
      : [x] "+r"(xi), [y] "+r"(xj), [n] "+r"(len)
      : [c] "m"(c), [sr] "m"(sr), [si] "m"(si)
      : "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)",
        "st(6)", "st(7)");
#else
  for (int r = 0; r < len; ++r) {
    const long double ar = xi[r].re, ai = xi[r].im, br = xj[r].re,
                      bi = xj[r].im;
    xi[r].re = c * ar - (sr * br - si * bi);
    xi[r].im = c * ai - (sr * bi + si * br);
    xj[r].re = c * br + (sr * ar + si * ai);
    xj[r].im = c * bi + (sr * ai - si * ar);
  }
#endif
}

// The columns of x (n of them, n elements each) into pairs of doubles, or
// back: the bytes of each element replaced by those of its four doubles,
// or the element assigned back from them.
template <int Cap>
void ToSplit(Rows<Cx<long double>, Cap> x, int n) {
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < n; ++i) {
      const Cx<long double> e = x[k][i];
      unsigned char d[4 * sizeof(double)];
      StoreSplit(Pairs{d}, e.re);
      StoreSplit(Pairs{d} + 2, e.im);
      std::memcpy(&x[k][i], d, sizeof d);
    }
}
template <int Cap>
void FromSplit(Rows<Cx<long double>, Cap> x, int n) {
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < n; ++i) {
      unsigned char d[4 * sizeof(double)];
      std::memcpy(d, &x[k][i], sizeof d);
      // Part by part: assigned as one Cx<long double>, the two 80-bit
      // parts went through the stack and were read back as 16-byte loads
      // of 10-byte stores, which the store buffer cannot forward (measured
      // at 8 x 8: 2840 cycles a FromSplit, 490 part by part).
      x[k][i].re = SplitPart(Pairs{d});
      x[k][i].im = SplitPart(Pairs{d} + 2);
    }
}

// The identity of order n into x as pairs of doubles: what ToSplit makes
// of it, without reading it.
template <int Cap>
void SplitIdentity(Rows<Cx<long double>, Cap> x, int n) {
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < n; ++i) {
      unsigned char d[4 * sizeof(double)];
      const Pairs p{d};
      for (int l = 0; l < 4; ++l) p.Set(l, l == 0 && i == k ? 1.0 : 0.0);
      std::memcpy(&x[k][i], d, sizeof d);
    }
}

// Whether the norms of X allow the sweeps on pairs of doubles (above).
inline bool SplitRange(const long double* norm, int n) {
  const long double top = 0x1p1000L / std::sqrt(static_cast<long double>(n));
  for (int k = 0; k < n; ++k)
    if (norm[k] != 0 && !(norm[k] >= 0x1p-900L && norm[k] <= top)) return false;
  return true;
}

// The sums of Norm and Cosine on columns of pairs, in the same order, and
// neither the root of Norm nor the quotients of Cosine: the squared norm
// and x^H y. Within SplitRange neither a sum of squares nor a product of
// two norms leaves the normal range of long double, so neither scales.
inline long double SplitSquaredNorm(Pairs x, int len) {
  long double even = 0, odd = 0;
  int i = 0;
  for (; i + 1 < len; i += 2) {
    const long double a = SplitPart(x + 4 * i), b = SplitPart(x + 4 * i + 2);
    const long double c = SplitPart(x + 4 * i + 4),
                      d = SplitPart(x + 4 * i + 6);
    even += a * a + b * b;
    odd += c * c + d * d;
  }
  if (i < len) {
    const long double a = SplitPart(x + 4 * i), b = SplitPart(x + 4 * i + 2);
    even += a * a + b * b;
  }
  return even + odd;
}

inline Cx<long double> SplitProduct(Pairs x, Pairs y, int len) {
  long double re = 0, im = 0;
  for (int i = 0; i < len; ++i) {
    const long double xr = SplitPart(x + 4 * i), xi = SplitPart(x + 4 * i + 2);
    const long double yr = SplitPart(y + 4 * i), yi = SplitPart(y + 4 * i + 2);
    re += xr * yr + xi * yi;
    im += xr * yi - xi * yr;
  }
  return Cx<long double>(re, im);
}

inline void SwapSplit(Pairs x, Pairs y, int len) {
  for (int i = 0; i < 4 * len; ++i) {
    const double q = x[i];
    x.Set(i, y[i]);
    y.Set(i, q);
  }
}

// RotateExtended on columns of pairs, sigma = sr + i si: the same
// operations, each load of a part fldl hi, fsubl lo, each store fstl hi,
// fsubrl hi (the exact remainder hi - v), fstpl lo. Where c is 1 (a pair
// with |sigma|^2 below about 2^-65, as in the last sweeps that rotate)
// each product c x is x exactly, and the loop leaves out its four fmul:
// the same bits.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The loop over the elements, the stack as in RotateExtended's (c at the
// bottom, under the four parts and the terms); CSVD_SPLIT_C5 and
// CSVD_SPLIT_C4 multiply st(0) by c, st(5) or st(4), or are empty where c
// is 1 (and not on the stack).
#define CSVD_ROTATE_SPLIT_LOOP      \
  "1:\n\t"                          \
  "fldl (%[x])\n\t"                 \
  "fsubl 8(%[x])\n\t"               \
  "fldl 16(%[x])\n\t"               \
  "fsubl 24(%[x])\n\t"              \
  "fldl (%[y])\n\t"                 \
  "fsubl 8(%[y])\n\t"               \
  "fldl 16(%[y])\n\t"               \
  "fsubl 24(%[y])\n\t"              \
  "fld %%st(3)\n\t" CSVD_SPLIT_C5   \
  "fld %%st(2)\n\t"                 \
  "fmull %[sr]\n\t"                 \
  "fld %%st(2)\n\t"                 \
  "fmull %[si]\n\t"                 \
  "fsubrp %%st, %%st(1)\n\t"        \
  "fsubrp %%st, %%st(1)\n\t"        \
  "fstl (%[x])\n\t"                 \
  "fsubrl (%[x])\n\t"               \
  "fstpl 8(%[x])\n\t"               \
  "fld %%st(2)\n\t" CSVD_SPLIT_C5   \
  "fld %%st(1)\n\t"                 \
  "fmull %[sr]\n\t"                 \
  "fld %%st(3)\n\t"                 \
  "fmull %[si]\n\t"                 \
  "faddp %%st, %%st(1)\n\t"         \
  "fsubrp %%st, %%st(1)\n\t"        \
  "fstl 16(%[x])\n\t"               \
  "fsubrl 16(%[x])\n\t"             \
  "fstpl 24(%[x])\n\t"              \
  "fld %%st(1)\n\t" CSVD_SPLIT_C5   \
  "fld %%st(4)\n\t"                 \
  "fmull %[sr]\n\t"                 \
  "fld %%st(4)\n\t"                 \
  "fmull %[si]\n\t"                 \
  "faddp %%st, %%st(1)\n\t"         \
  "faddp %%st, %%st(1)\n\t"         \
  "fstl (%[y])\n\t"                 \
  "fsubrl (%[y])\n\t"               \
  "fstpl 8(%[y])\n\t" CSVD_SPLIT_C4 \
  "fstp %%st(1)\n\t"                \
  "fxch %%st(2)\n\t"                \
  "fmull %[si]\n\t"                 \
  "fxch %%st(1)\n\t"                \
  "fmull %[sr]\n\t"                 \
  "fsubp %%st, %%st(1)\n\t"         \
  "faddp %%st, %%st(1)\n\t"         \
  "fstl 16(%[y])\n\t"               \
  "fsubrl 16(%[y])\n\t"             \
  "fstpl 24(%[y])\n\t"              \
  "addq $32, %[x]\n\t"              \
  "addq $32, %[y]\n\t"              \
  "decl %[n]\n\t"                   \
  "jnz 1b\n\t"
#endif

inline void RotateSplit(Pairs xi, Pairs xj, int len, long double c, double sr,
                        double si) {
  if (len <= 0) return;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  unsigned char* px = xi.p;
  unsigned char* py = xj.p;
  if (c == 1) {
#define CSVD_SPLIT_C5 ""
#define CSVD_SPLIT_C4 ""
    asm volatile(CSVD_ROTATE_SPLIT_LOOP
                 : [x] "+r"(px), [y] "+r"(py), [n] "+r"(len)
                 : [sr] "m"(sr), [si] "m"(si)
                 : "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)",
                   "st(5)", "st(6)", "st(7)");
#undef CSVD_SPLIT_C5
#undef CSVD_SPLIT_C4
    return;
  }
#define CSVD_SPLIT_C5 "fmul %%st(5), %%st\n\t"
#define CSVD_SPLIT_C4 "fmul %%st(4), %%st\n\t"
  asm volatile("fldt %[c]\n\t" CSVD_ROTATE_SPLIT_LOOP "fstp %%st(0)\n\t"
               : [x] "+r"(px), [y] "+r"(py), [n] "+r"(len)
               : [c] "m"(c), [sr] "m"(sr), [si] "m"(si)
               : "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)",
                 "st(5)", "st(6)", "st(7)");
#undef CSVD_SPLIT_C5
#undef CSVD_SPLIT_C4
#else
  (void)xi, (void)xj, (void)c, (void)sr, (void)si;  // kSplitSweeps false
#endif
#undef CSVD_ROTATE_SPLIT_LOOP
}

// The rotation of Rotate, in extended precision throughout, on columns of
// pairs: where ExtendedAngle leaves the pair to Angle.
inline void RotateSplitWide(Pairs xi, Pairs xj, int len, long double m,
                            long double s, Cx<long double> ce) {
  const Cx<long double> p = ce * s, pc = conj(p);
  const long double c = 1 - m;
  for (int r = 0; r < len; ++r) {
    const Pairs a = xi + 4 * r, b = xj + 4 * r;
    const Cx<long double> u(SplitPart(a), SplitPart(a + 2)),
        w(SplitPart(b), SplitPart(b + 2));
    const Cx<long double> ui = u * c - p * w, uj = pc * u + w * c;
    StoreSplit(a, ui.re);
    StoreSplit(a + 2, ui.im);
    StoreSplit(b, uj.re);
    StoreSplit(b + 2, uj.im);
  }
}

// ---------------------------------------------------------------------------
// The pairs of the rounds (Double and Float) whose norms both lie in
// [lo, hi] of Direct take a shorter chain of divisions and roots than
// Cosine and Angle: the inner product z = x_i^H x_j is used as it stands,
// without the quotient by ni nj, the angle follows from |z|^2 and the
// difference of the squared norms, and the rotated columns' squared norms
// without quotients of the norms (AngleOfProduct). lo and hi are
// 2^-+(emax/8) (Double 2^-+128, Float 2^-+16): d = nj^2 - ni^2 and
// |z| <= ni nj (Cauchy-Schwarz, for every partial sum of z too) are at
// most hi^2 = 2^(emax/4), their squares at most 2^(emax/2), far from
// overflow; ni nj >= lo^2 lies above safeMin by far (Double 2^662, Float
// 2^48), so the terms of z that underflow cost below eps^2 of ni nj, as in
// Cosine; and where d^2 underflows it is added to 4 |z|^2 >= 4 (tol lo^2)^2
// (a rotated pair), a normal number whose rounding hides it.
// ---------------------------------------------------------------------------
template <class M>
struct Direct {
  using Real = typename M::Real;
  static constexpr int e = std::numeric_limits<Real>::max_exponent / 8;
  static constexpr Real lo = PowerOfTwo<Real>(-e), hi = PowerOfTwo<Real>(e);
  static bool Holds(Real ni, Real nj) {
    return ni >= lo && ni <= hi && nj >= lo && nj <= hi;
  }
};

// The angle of Angle from z = x_i^H x_j itself, for norms ni, nj within
// Direct. With G = |z| (= g ni nj): false where G <= tol ni nj; else the
// phase e = z / G, and with d = nj^2 - ni^2 (zeta = d / (2 G) of Angle)
// the smaller root
//   t = sign(d) 2 G / (|d| + sqrt(d^2 + 4 G^2)),
// Angle's t with numerator and denominator multiplied by 2 G: G^2 is the
// sum of squares whose root G is, so the chain to c is one root, one
// quotient, then c's root and quotient, where Angle's went through 1 / g
// and zeta's root besides. The norms after the rotation, the roots of
// ni^2 - t G and nj^2 + t G, go into fi and fj, or -1 where that square
// has cancelled below a quarter of what it was (as Angle's factors below
// 1/4), for the norm to be formed afresh. simd::JacobiAngles2 forms the
// same for two pairs at once. Where |z|^2 leaves the normal range (Modulus
// takes hypot), |z| < sqrt(min) lies below tol ni nj >= tol lo^2 and the
// pair is not rotated.
template <class M>
bool AngleOfProduct(typename M::Elem z, typename M::Real ni,
                    typename M::Real nj, typename M::Real tol,
                    PairStep<M>& step) {
  using Real = typename M::Real;
  const Real g = M::Modulus(z);
  if (!(g > tol * (ni * nj))) return false;
  const Real gg = z.re * z.re + z.im * z.im;  // as Modulus forms it
  step.ce = conj(z) * (1 / g);
  const Real d = (nj - ni) * (nj + ni);
  const Real root = std::sqrt(d * d + 4 * gg);
  const Real t = (d < 0 ? -(2 * g) : 2 * g) / (std::fabs(d) + root);
  // Where t^2 is below about eps / 2, 1 + t^2 rounds to 1 and c is 1
  // exactly: the root and the quotient, the last of the chain, are left
  // out with the same bits (pairs of the last sweeps, whose cosines are
  // near sqrt(eps) or below).
  const Real q = 1 + t * t;
  step.m = q == 1 ? Real(0) : CosineDefect(t, q);
  step.s = (1 - step.m) * t;
  const Real tg = t * g, ii = ni * ni, jj = nj * nj;
  const Real fi = ii - tg, fj = jj + tg;
  step.fi = fi >= Real(0.25) * ii ? std::sqrt(fi) : Real(-1);
  step.fj = fj >= Real(0.25) * jj ? std::sqrt(fj) : Real(-1);
  step.direct = true;
  return true;
}

#if defined(CSVD_HAVE_SSE2)
// AngleOfProduct for the two direct pairs step[0..1] with inner products
// z[0..1], in the vector code (simd::JacobiAngles2); false where that
// leaves them to the scalar code.
template <class M>
bool AnglesOfTwo(const typename M::Elem* z, PairStep<M>* step,
                 const typename M::Real* norm, typename M::Real tol) {
  using Real = typename M::Real;
  const Real zr[2] = {z[0].re, z[1].re}, zi[2] = {z[0].im, z[1].im};
  const Real ni[2] = {norm[step[0].i], norm[step[1].i]};
  const Real nj[2] = {norm[step[0].j], norm[step[1].j]};
  bool rotate[2];
  Real er[2], ei[2], m[2], s[2], fi[2], fj[2];
  if (!simd::JacobiAngles2(zr, zi, ni, nj, tol, rotate, er, ei, m, s, fi, fj))
    return false;
  for (int k = 0; k < 2; ++k) {
    step[k].rotate = rotate[k];
    if (!rotate[k]) continue;
    step[k].ce = typename M::Elem(er[k], ei[k]);
    step[k].m = m[k];
    step[k].s = s[k];
    step[k].fi = fi[k];
    step[k].fj = fj[k];
  }
  return true;
}
#endif

// The rotation of step applied to the columns i, j of X and of V (one
// call of the vector code for both where there is one), and their norms
// updated: those of a direct step, by the factors of Angle's otherwise.
template <class M, int Cap>
void ApplyRoundStep(Rows<typename M::Elem, Cap> x,
                    Rows<typename M::Elem, Cap> v, bool vectors, int n,
                    typename M::Real* norm, const PairStep<M>& p) {
  using Elem = typename M::Elem;
  using Real = typename M::Real;
  const int i = p.i, j = p.j;
#if defined(CSVD_HAVE_SSE2)
  if constexpr (kSimdColumns<M>) {
    const Elem ps = p.ce * p.s;  // as Rotate forms it
    if (vectors)
      simd::RotateColumnPairsAny(&x[i][0].re, &x[j][0].re, &v[i][0].re,
                                 &v[j][0].re, n, p.m, ps.re, ps.im);
    else
      simd::RotateColumnsAny(&x[i][0].re, &x[j][0].re, n, p.m, ps.re, ps.im,
                             simd::FormOfRotation(p.m));
  } else
#endif
  {
    Rotate<M>(x[i], x[j], n, p.m, p.s, p.ce, simd::FormOfRotation(p.m));
    if (vectors)
      Rotate<M>(v[i], v[j], n, p.m, p.s, p.ce, simd::FormOfVectorRotation(p.m));
  }
  if (p.direct) {
    norm[i] = p.fi >= 0 ? p.fi : Norm<M>(x[i], n);
    norm[j] = p.fj >= 0 ? p.fj : Norm<M>(x[j], n);
  } else {
    norm[i] = p.fi >= Real(0.25) ? norm[i] * std::sqrt(p.fi) : Norm<M>(x[i], n);
    norm[j] = p.fj >= Real(0.25) ? norm[j] * std::sqrt(p.fj) : Norm<M>(x[j], n);
  }
}

// One sweep in the cyclic order by rows with de Rijk's pivoting, the order
// of Extended: for i = 0..n-2 the longest of columns i..n-1 is swapped to i
// (the values come out nearly sorted and the sweeps converge sooner), then
// every pair (i, j), j > i, is tested and rotated in turn. True if it
// rotated.
template <class M, int Cap>
bool CyclicSweep(Rows<typename M::Elem, Cap> x, Rows<typename M::Elem, Cap> v,
                 bool vectors, int n, typename M::Real* norm,
                 typename M::Real tol) {
  using Real = typename M::Real;
  using C = Constants<M>;
  static_assert(std::is_same_v<Real, long double>, "the sweeps of Extended");
  bool rotated = false;
  for (int i = 0; i < n - 1; ++i) {
    int p = i;
    for (int j = i + 1; j < n; ++j)
      if (norm[j] > norm[p]) p = j;
    if (p != i) {
      SwapRange<M>(x[i], x[p], n);
      if (vectors) SwapRange<M>(v[i], v[p], n);
      const Real q = norm[i];
      norm[i] = norm[p];
      norm[p] = q;
    }
    for (int j = i + 1; j < n; ++j) {
      if (!(norm[i] >= C::floor && norm[j] >= C::floor)) continue;
      const typename M::Elem cosine =
          Cosine<M>(x[i], x[j], n, norm[i], norm[j]);
      const Real g = M::Modulus(cosine);
      if (!(g > tol)) continue;
      rotated = true;
      ExtendedStep step;
      if (!ExtendedAngle(cosine, g, norm[i], norm[j], step)) {
        PairStep<M> wide{};
        wide.i = i;
        wide.j = j;
        Angle<M>(cosine, norm[i], norm[j], tol, wide);
        ApplyStep<M, Cap>(x, v, vectors, n, norm, wide);
        continue;
      }
      RotateExtended(x[i], x[j], n, step.c, step.sr, step.si);
      if (vectors) RotateExtended(v[i], v[j], n, step.c, step.sr, step.si);
      // As ApplyStep: a factor below 1/4 has cancelled, and the norm is
      // formed afresh.
      norm[i] = step.fi >= Real(0.25) ? norm[i] * std::sqrt(step.fi)
                                      : Norm<M>(x[i], n);
      norm[j] = step.fj >= Real(0.25) ? norm[j] * std::sqrt(step.fj)
                                      : Norm<M>(x[j], n);
    }
  }
  return rotated;
}

// The rows lo..hi of a column of V outside which every double of it is
// +0. V starts as the identity, each column +0 but for its one, and a
// rotation that leaves out the rows of +0 in both its columns gives the
// bits of one over all rows: with c >= 0 and sigma finite, each of its
// four results there is +0 (c (+0) is +0, and +0 - (+-0), +0 + (+-0) are
// +0), stored as the pair +0, +0 (the same holds for RotateSplitWide's
// products). So the first sweep rotates V over the rows its columns have
// reached (at 8 x 8 three quarters of them, 168 of 224).
struct Span {
  int lo, hi;
};

// CyclicSweep on X and V held as pairs of doubles (SplitRange), on the
// squared norms sq of the columns: the test of a pair is zz > tol^2 ii jj
// and its angle ExtendedAngleOfProduct, neither with a quotient or a
// root of the norms. A column of pairs is zero or has a norm of at least
// 2^-1074 (its parts are doubles), far above floor: sq > 0 is the test of
// floor.
// span: the Span of each column of V, kept as the sweep goes.
template <int Cap>
bool CyclicSweepSplit(Rows<Cx<long double>, Cap> x,
                      Rows<Cx<long double>, Cap> v, bool vectors, int n,
                      long double* sq, long double tol, Span* span) {
  using M = Uniform<long double>;
  const long double tol2 = tol * tol;
  bool rotated = false;
  for (int i = 0; i < n - 1; ++i) {
    int p = i;
    for (int j = i + 1; j < n; ++j)
      if (sq[j] > sq[p]) p = j;
    if (p != i) {
      SwapSplit(SplitColumn(x[i]), SplitColumn(x[p]), n);
      if (vectors) SwapSplit(SplitColumn(v[i]), SplitColumn(v[p]), n);
      const long double q = sq[i];
      sq[i] = sq[p];
      sq[p] = q;
      const Span h = span[i];
      span[i] = span[p];
      span[p] = h;
    }
    const Pairs xi = SplitColumn(x[i]);
    for (int j = i + 1; j < n; ++j) {
      if (!(sq[i] > 0 && sq[j] > 0)) continue;
      const Pairs xj = SplitColumn(x[j]);
      const Cx<long double> z = SplitProduct(xi, xj, n);
      const long double zz = z.re * z.re + z.im * z.im;
      if (!(zz > tol2 * (sq[i] * sq[j]))) continue;
      SquaredStep step;
      PairStep<M> wide{};
      const bool narrow = ExtendedAngleOfProduct(z, zz, sq[i], sq[j], step);
      if (!narrow) {
        // Angle tests the cosine again, rounded otherwise: at tol or
        // below, the pair is left as it is.
        const long double ni = std::sqrt(sq[i]), nj = std::sqrt(sq[j]);
        const long double p = ni * nj;
        if (!Angle<M>(Cx<long double>(z.re / p, z.im / p), ni, nj, tol, wide))
          continue;
      }
      rotated = true;
      // Rows lo..lo+len-1 of V, the union of the two columns' spans.
      const int lo = std::min(span[i].lo, span[j].lo);
      const int len = std::max(span[i].hi, span[j].hi) - lo + 1;
      span[i] = span[j] = Span{lo, lo + len - 1};
      const Pairs vi = vectors ? SplitColumn(v[i]) + 4 * lo : Pairs{nullptr};
      const Pairs vj = vectors ? SplitColumn(v[j]) + 4 * lo : Pairs{nullptr};
      long double ii, jj;
      if (narrow) {
        RotateSplit(xi, xj, n, step.c, step.sr, step.si);
        if (vectors) RotateSplit(vi, vj, len, step.c, step.sr, step.si);
        ii = step.ii;
        jj = step.jj;
      } else {
        RotateSplitWide(xi, xj, n, wide.m, wide.s, wide.ce);
        if (vectors) RotateSplitWide(vi, vj, len, wide.m, wide.s, wide.ce);
        ii = sq[i] * wide.fi;
        jj = sq[j] * wide.fj;
      }
      // As ApplyStep: a squared norm that fell below a quarter of the one
      // before has cancelled, and is formed afresh.
      sq[i] = ii >= 0.25L * sq[i] ? ii : SplitSquaredNorm(xi, n);
      sq[j] = jj >= 0.25L * sq[j] ? jj : SplitSquaredNorm(xj, n);
    }
  }
  return rotated;
}

template <class M, int Cap>
bool JacobiSweeps(Rows<typename M::Elem, Cap> x, Rows<typename M::Elem, Cap> v,
                  bool vectors, int n, typename M::Real* norm, int sweepLimit) {
  using Real = typename M::Real;
  using C = Constants<M>;
  // Columns count as orthogonal at a cosine of sqrt(n) eps, as LAPACK's
  // xGESVJ counts them at sqrt(m) eps: a rotation leaves the cosine of its
  // pair at a few units of eps, but not below eps. The values are then
  // accurate to about n tol relative to themselves (the columns of X
  // normalised are unitary to n tol).
  const Real tol = std::sqrt(Real(n)) * C::eps;
  for (int k = 0; k < n; ++k) norm[k] = Norm<M>(x[k], n);
  if constexpr (std::is_same_v<Real, long double>) {
    if (kSplitSweeps && n > 1 && SplitRange(norm, n)) {
      ToSplit<Cap>(x, n);
      if (vectors) SplitIdentity<Cap>(v, n);
      // The squared norms afresh at the start of every sweep, so those
      // of the last, which rotates nothing, are exact sums.
      Local<long double, Cap> sq(n);
      Local<Span, Cap> span(n);
      for (int k = 0; k < n; ++k) span[k] = Span{k, k};
      bool converged = false;
      for (int sweep = 0; sweep < sweepLimit && !converged; ++sweep) {
        for (int k = 0; k < n; ++k)
          sq[k] = SplitSquaredNorm(SplitColumn(x[k]), n);
        converged = !CyclicSweepSplit<Cap>(x, v, vectors, n, sq, tol, span);
      }
      if (!converged)
        for (int k = 0; k < n; ++k)
          sq[k] = SplitSquaredNorm(SplitColumn(x[k]), n);
      for (int k = 0; k < n; ++k) norm[k] = std::sqrt(sq[k]);
      FromSplit<Cap>(x, n);
      if (vectors) FromSplit<Cap>(v, n);
      return converged;
    }
  }
  if (vectors)
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i)
        v[k][i] = typename M::Elem(Real(i == k), Real(0));
  if (n == 1) return true;
  if constexpr (std::is_same_v<Real, long double>) {
    for (int sweep = 0; sweep < sweepLimit; ++sweep) {
      if (sweep > 0)
        for (int k = 0; k < n; ++k) norm[k] = Norm<M>(x[k], n);
      if (!CyclicSweep<M, Cap>(x, v, vectors, n, norm, tol)) return true;
    }
    for (int k = 0; k < n; ++k) norm[k] = Norm<M>(x[k], n);
    return false;
  }
  // at[q]: the column at position q, n where none sits (n odd, q = n).
  const int positions = n + (n & 1);
  const int rounds = positions - 1;
  Local<int, Cap> at(positions), changed(n);
  Local<PairStep<M>, Cap> step(positions / 2);
  Local<typename M::Elem, Cap> cosine(positions / 2);
  for (int q = 0; q < positions; ++q) at[q] = q;
  // By decreasing norm, the first largest first (a stable selection).
  for (int q = 0; q < n; ++q) {
    int p = q;
    for (int l = q + 1; l < n; ++l)
      if (norm[at[l]] > norm[at[p]]) p = l;
    const int c = at[p];
    for (int l = p; l > q; --l) at[l] = at[l - 1];
    at[q] = c;
  }
  for (int k = 0; k < n; ++k) changed[k] = -1;
  int round = 0;  // rounds since the first, over all sweeps
  for (int sweep = 0; sweep < sweepLimit; ++sweep) {
    // The norms afresh at the start of every sweep: within one they are
    // updated (Angle) to a few units of eps per rotation, and a sweep
    // that rotates nothing, the last, returns exact norms.
    if (sweep > 0)
      for (int k = 0; k < n; ++k) norm[k] = Norm<M>(x[k], n);
    bool rotated = false;
    for (int r = 0; r < rounds; ++r, ++round) {
      const int last = round - rounds;  // this pair's previous test
      // In three passes over the round's pairs, each pass's work for one
      // pair independent of the others': the cosines, the angles, then the
      // rotations and the norms.
      int count = 0;
      for (int q = 0; q < positions / 2; ++q) {
        const int i = at[q], j = at[positions - 1 - q];
        if (i == n || j == n) continue;
        if (sweep > 0 && changed[i] < last && changed[j] < last) continue;
        if (!(norm[i] >= C::floor && norm[j] >= C::floor)) continue;
        step[count].i = i;
        step[count].j = j;
        // cosine[]: the inner product itself for a direct pair, the
        // cosine otherwise.
        step[count].direct = Direct<M>::Holds(norm[i], norm[j]);
        cosine[count] = step[count].direct
                            ? InnerProduct<M>(x[i], x[j], n)
                            : Cosine<M>(x[i], x[j], n, norm[i], norm[j]);
        ++count;
      }
      for (int q = 0; q < count; ++q) {
#if defined(CSVD_HAVE_SSE2)
        // Two direct pairs side by side in the vector code, where it can.
        if constexpr (kSimdColumns<M>)
          if (q + 1 < count && step[q].direct && step[q + 1].direct &&
              AnglesOfTwo<M>(&cosine[q], &step[q], norm, tol)) {
            ++q;
            continue;
          }
#endif
        PairStep<M>& p = step[q];
        p.rotate = p.direct ? AngleOfProduct<M>(cosine[q], norm[p.i], norm[p.j],
                                                tol, p)
                            : Angle<M>(cosine[q], norm[p.i], norm[p.j], tol, p);
      }
      for (int q = 0; q < count; ++q) {
        const PairStep<M>& p = step[q];
        if (!p.rotate) continue;
        ApplyRoundStep<M, Cap>(x, v, vectors, n, norm, p);
        changed[p.i] = changed[p.j] = round;
        rotated = true;
      }
      // Positions 1..positions-1 move one place on, the last to 1.
      const int c = at[positions - 1];
      for (int q = positions - 1; q > 1; --q) at[q] = at[q - 1];
      at[1] = c;
    }
    if (!rotated) return true;
  }
  for (int k = 0; k < n; ++k) norm[k] = Norm<M>(x[k], n);
  return false;
}

// Columns k of u whose norm is below floor (0 included) are replaced by
// unit vectors orthogonal to every other column: for each, the unit vector
// e_r that keeps the most of its length after two passes of Gram-Schmidt
// against the columns kept so far (one of the n keeps at least 1/sqrt(n)).
template <class M, int Cap>
void CompleteColumns(Rows<typename M::Elem, Cap> u, int n,
                     const typename M::Real* norm) {
  using Elem = typename M::Elem;
  using Real = typename M::Real;
  using C = Constants<M>;
  Local<bool, Cap> kept(n);
  for (int k = 0; k < n; ++k) kept[k] = norm[k] >= C::floor;
  for (int k = 0; k < n; ++k) {
    if (kept[k]) continue;
    Local<Elem, Cap> best(n);
    Real bestLength = -1;
    for (int r = 0; r < n; ++r) {
      Local<Elem, Cap> y(n);
      for (int i = 0; i < n; ++i) y[i] = Elem(Real(i == r), Real(0));
      for (int pass = 0; pass < 2; ++pass)
        for (int l = 0; l < n; ++l) {
          if (!kept[l]) continue;
          Real re = 0, im = 0;  // u_l^H y
          for (int i = 0; i < n; ++i) {
            re += u[l][i].re * y[i].re + u[l][i].im * y[i].im;
            im += u[l][i].re * y[i].im - u[l][i].im * y[i].re;
          }
          const Elem z(re, im);
          for (int i = 0; i < n; ++i) y[i] = y[i] - u[l][i] * z;
        }
      const Real length = Norm<M>(y, n);
      if (length > bestLength) {
        bestLength = length;
        for (int i = 0; i < n; ++i) best[i] = y[i];
      }
    }
    for (int i = 0; i < n; ++i) u[k][i] = best[i] / bestLength;
    kept[k] = true;
  }
}

}  // namespace jacobi

// Sweeps allowed before the Jacobi method gives up: LAPACK's xGESVJ
// allows 30. After both factorizations a sweep over 32 x 32 random or
// graded matrices brings the largest cosine from O(1) to its square or
// better, and 3 to 7 sweeps converge.
constexpr int JacobiSweepLimit() { return 30; }

namespace jacobi {

constexpr int Padded(int cols) { return (cols + 3) / 4 * 4; }

// Rows of a Square (storage.h).
template <class T, int Cap>
Rows<T, Cap> RowsOf(Square<T, Cap>& q) {
  return Rows<T, Cap>(q.x);
}
template <class T>
Rows<T, kDynamic> RowsOf(Square<T, kDynamic>& q) {
  return Rows<T, kDynamic>(q.x, q.ld);
}

// The method's arrays of columns: t, the columns of Pr A and B (t[j][i] =
// (Pr A)(i, j)); x, the columns of X and then of Ux; vx, those of Vx; y,
// the second factorization's. At a fixed capacity t is the Problem's a
// transposed in place, x and vx are its u and v used as work (x in u and
// vx in v where the second factorization is taken, x in v and vx in u
// where not: each ends in the factor it becomes, transposed in place),
// and y is a Cap x Cap array of the frame. At the dynamic capacity each
// comes from the work area at its own shape: t of np x m, x, y and vx of
// n x n (y only where the second factorization is taken, vx only where
// the rotations are accumulated), every row padded to a multiple of four
// elements and one row more, as the work arrays are (work.h), so that no
// array is larger than O(m (n + p)) whatever the shape; with y or vx left
// out, no more than the two or three squares of JacobiBytes.
template <class M, int Cap>
struct Columns {
  using Elem = typename M::Elem;
  static constexpr bool second = kSecondFactorization<M>;
  Square<Elem, Cap> ys;
  Rows<Elem, Cap> t, x, vx, y;
  explicit Columns(const Problem<M, Cap>& P)
      : ys(0, 0),
        t(P.a),
        x(second ? P.u : P.v),
        vx(second ? P.v : P.u),
        y(RowsOf(ys)) {}
};
template <class M>
struct Columns<M, kDynamic> {
  using Elem = typename M::Elem;
  Square<Elem, kDynamic> ts, xs, ys, vs;
  Rows<Elem, kDynamic> t, x, vx, y;
  explicit Columns(const Problem<M, kDynamic>& P)
      : ts(P.np + 1, Padded(P.m)),
        xs(P.n + 1, Padded(P.n)),
        ys(kSecondFactorization<M> ? P.n + 1 : 0, Padded(P.n)),
        vs(Accumulates<M>(P) ? P.n + 1 : 0, Padded(P.n)),
        t(RowsOf(ts)),
        x(RowsOf(xs)),
        vx(RowsOf(vs)),
        y(RowsOf(ys)) {}
};

}  // namespace jacobi

// The decomposition of P by the Jacobi method, at most sweepLimit sweeps.
// At a fixed capacity u and v must be Cap x Cap storage whatever nu and nv
// are (they hold the work of the method); at the dynamic one the method
// takes its work from the current area (jacobi::Columns) and u and v are
// only the results. Returns false when the sweeps ran out (every result
// is still written, from the columns as the last sweep left them).
template <class M, int Cap>
bool JacobiDecompose(const Problem<M, Cap>& P, int sweepLimit) {
  static_assert(std::is_same_v<typename M::Wide, typename M::Real>,
                "the Jacobi method computes in one type throughout");
  using Elem = typename M::Elem;
  using Real = typename M::Real;
  const Rows<Elem, Cap> a = P.a, u = P.u, v = P.v;
  const int m = P.m, n = P.n, np = P.np, extra = np - n;
  const Elem zero(Real(0), Real(0));
  jacobi::Columns<M, Cap> columns(P);
  const Rows<Elem, Cap> t = columns.t, x = columns.x, vx = columns.vx,
                        y = columns.y;

  // Sort the rows of A (and B with them) by decreasing largest part:
  // Pr A, the swaps in rowSwap. A selection sort, stable among equals.
  Local<int, Cap> rowSwap(m);
  {
    Local<Real, Cap> size(m);
    for (int i = 0; i < m; ++i) {
      // The comparisons keep top where a part is NaN, as fmax does (top
      // is never NaN, every part is >= 0), without fmax's call to libm.
      Real top = 0;
      for (int j = 0; j < n; ++j) {
        const Real r = std::fabs(a[i][j].re), q = std::fabs(a[i][j].im);
        if (r > top) top = r;
        if (q > top) top = q;
      }
      size[i] = top;
    }
    for (int i = 0; i < m; ++i) {
      int p = i;
      for (int l = i + 1; l < m; ++l)
        if (size[l] > size[p]) p = l;
      rowSwap[i] = p;
      if (p != i) {
        jacobi::SwapRange<M>(a[i], a[p], np);
        const Real q = size[i];
        size[i] = size[p];
        size[p] = q;
      }
    }
  }
  jacobi::TransposeInto<M, Cap>(a, t, m, np);  // t[j][i] = (Pr A)(i, j)
  const int e = jacobi::ScaleExponent<M, Cap>(t, m, 0, n);
  const int f = jacobi::ScaleExponent<M, Cap>(t, m, n, np);
  if (e != 0) jacobi::ScaleColumns<M, Cap>(t, m, 0, n, e);
  if (f != 0) jacobi::ScaleColumns<M, Cap>(t, m, n, np, f);

  // Pr A P1 = Q1 [R1; 0]; B <= Q1^H Pr B.
  // In the wider model where there is one: A and B widened exactly into c,
  // factored there, and the reflection vectors, R1 and Q1^H Pr B rounded
  // back into t (the vectors keep w^H w = 2 to working precision, so Q1
  // applied to U below is unitary to it).
  Local<int, Cap> swap1(n), swap2(n);
  Local<Elem, Cap> diag1(n), diag2(n);
  Local<bool, Cap> has1(n), has2(n);
  using W = jacobi::FirstModel<M>;
  constexpr bool gated = std::is_same_v<Real, double>;
  if (std::is_same_v<W, M> || (gated && jacobi::RowsEven<M, Cap>(t, m, n))) {
    jacobi::PivotedQR<M, Cap>(t, m, n, extra, swap1, diag1, has1);
  } else if constexpr (!std::is_same_v<W, M>) {
    using WElem = typename W::Elem;
    using WReal = typename W::Real;
    Square<WElem, Cap> cs(np + 1, jacobi::Padded(m));
    const Rows<WElem, Cap> c = jacobi::RowsOf(cs);
    Local<WElem, Cap> wdiag(n);
    for (int j = 0; j < np; ++j)
      for (int i = 0; i < m; ++i)
        c[j][i] = WElem(WReal(t[j][i].re), WReal(t[j][i].im));
    jacobi::PivotedQR<W, Cap>(c, m, n, extra, swap1, wdiag, has1);
    for (int j = 0; j < np; ++j)
      for (int i = 0; i < m; ++i)
        t[j][i] = Elem(Real(c[j][i].re), Real(c[j][i].im));
    for (int k = 0; k < n; ++k)
      diag1[k] = Elem(Real(wdiag[k].re), Real(wdiag[k].im));
  }

  // second: X = R2^H, whose Vx belongs to V and Ux to U; otherwise X =
  // R1^H itself, whose Vx belongs to U and Ux to V (kSecondFactorization).
  constexpr bool second = jacobi::kSecondFactorization<M>;
  if constexpr (second) {
    // R1^H P2 = Q2 R2, in y: y[k] = column k of R1^H = conj(row k of R1).
    for (int k = 0; k < n; ++k) {
      for (int j = 0; j < k; ++j) y[k][j] = zero;
      y[k][k] = conj(diag1[k]);
      for (int j = k + 1; j < n; ++j) y[k][j] = conj(t[j][k]);
    }
    jacobi::PivotedQR<M, Cap>(y, n, n, 0, swap2, diag2, has2);

    // X = R2^H into x: x[k] = column k of X = conj(row k of R2).
    for (int k = 0; k < n; ++k) {
      for (int i = 0; i < k; ++i) x[k][i] = zero;
      x[k][k] = conj(diag2[k]);
      for (int i = k + 1; i < n; ++i) x[k][i] = conj(y[i][k]);
    }
  } else {
    // X = R1^H into x: x[k] = column k of R1^H = conj(row k of R1).
    for (int k = 0; k < n; ++k) {
      for (int j = 0; j < k; ++j) x[k][j] = zero;
      x[k][k] = conj(diag1[k]);
      for (int j = k + 1; j < n; ++j) x[k][j] = conj(t[j][k]);
    }
  }
  // vectors: the rotations accumulated into vx, for V (second) or for U
  // and U^H B; normalised: the columns of X normalised, for U and U^H B
  // (second) or for V.
  const bool vectors = jacobi::Accumulates<M, Cap>(P);
  const bool normalised = second ? (P.nu > 0 || extra > 0) : P.nv > 0;

  Real* s = P.s;
  const bool converged =
      jacobi::JacobiSweeps<M, Cap>(x, vx, vectors, n, s, sweepLimit);

  // Order: s non-increasing, the columns of X and V along (the first
  // largest value is taken, so equal values keep their order).
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (s[i] > s[p]) p = i;
    if (p == k) continue;
    const Real q = s[k];
    s[k] = s[p];
    s[p] = q;
    jacobi::SwapRange<M>(x[k], x[p], n);
    if (vectors) jacobi::SwapRange<M>(vx[k], vx[p], n);
  }

  // Ux: the columns of X normalised; those too short to normalise
  // completed to a unitary Ux.
  if (normalised) {
    bool complete = false;
    for (int k = 0; k < n; ++k) {
      if (s[k] >= jacobi::Constants<M>::floor) {
        for (int i = 0; i < n; ++i) x[k][i] = x[k][i] / s[k];
      } else {
        complete = true;
      }
    }
    if (complete) jacobi::CompleteColumns<M, Cap>(x, n, s);
  }

  // W, the left factor of X's decomposition into U (second: Ux after
  // P2; otherwise Vx): U = Pr^T Q1 (W (+) I), U^H B = (W (+) I)^H Q1^H Pr
  // B.
  const Rows<Elem, Cap> w = second ? x : vx;

  // U^H B: the rows 0..n-1 of Q1^H Pr B permuted by P2^T (second: the
  // swaps of the second factorization in their own order), then
  // multiplied by W^H.
  for (int c = n; c < np; ++c) {
    Elem* b = t[c];
    if constexpr (second)
      for (int k = 0; k < n; ++k)
        if (swap2[k] != k) {
          const Elem q = b[k];
          b[k] = b[swap2[k]];
          b[swap2[k]] = q;
        }
    Local<Elem, Cap> z(n);
    for (int k = 0; k < n; ++k) {
      Real re = 0, im = 0;  // (W^H b)_k = w_k^H b
      for (int i = 0; i < n; ++i) {
        re += w[k][i].re * b[i].re + w[k][i].im * b[i].im;
        im += w[k][i].re * b[i].im - w[k][i].im * b[i].re;
      }
      z[k] = Elem(re, im);
    }
    for (int k = 0; k < n; ++k) b[k] = z[k];
  }

  // U = Pr^T Q1 (P2 Ux (+) I) (second) or Pr^T Q1 (Vx (+) I), its first
  // nu columns, row-major in u.
  if (P.nu > 0) {
    jacobi::TransposeInto<M, Cap>(w, u, n, n);  // u[i][k] = W(i, k)
    for (int i = 0; i < m; ++i)
      for (int k = 0; k < P.nu; ++k)
        if (i >= n || k >= n) u[i][k] = Elem(Real(i == k), Real(0));
    if constexpr (second)
      jacobi::UndoSwaps<M, Cap>(swap2, n, u, n < P.nu ? n : P.nu);
    jacobi::ApplyQ<M, Cap>(t, has1, n, u, m, P.nu);
    jacobi::UndoSwaps<M, Cap>(rowSwap, m, u, P.nu);
  }
  // V = P1 Q2 Vx (second) or P1 Ux, row-major in v.
  if (P.nv > 0) {
    jacobi::TransposeInto<M, Cap>(second ? vx : x, v, n, n);
    if constexpr (second) jacobi::ApplyQ<M, Cap>(y, has2, n, v, n, n);
    jacobi::UndoSwaps<M, Cap>(swap1, n, v, n);
  }

  // Undo the scaling, and give B its place back: a[i][n + c].
  if (e != 0)
    for (int k = 0; k < n; ++k) s[k] = std::ldexp(s[k], -e);
  if (f != 0) jacobi::ScaleColumns<M, Cap>(t, m, n, np, -f);
  jacobi::TransposeInto<M, Cap>(t, a, np, m);
  return converged;
}

}  // namespace csvd_internal

#endif  // CSVD_CORE_JACOBI_H
