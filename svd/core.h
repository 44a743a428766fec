// The decomposition core: one implementation of the algorithm for every
// precision model (models.h) and every capacity. Internal to the library:
// the instances are compiled in its own sources, under its flags
// (-ffp-contract=off).
//
// A = U * S * V^H for an m x n complex A with 1 <= n <= m <= Cap, stored with
// p extra columns B in a Cap x Cap row-major array, exactly as CSVD
// (csvd.h) documents for its arguments. The phases, in order:
//   Bidiagonalize    A -> real bidiagonal (b, c) and reflection data in a
//   SetThreshold     s <= b, t <= c, eps
//   InitializeFactors  U and V <= identity columns
//   QRDiagonalize    bidiagonal -> s, rotations into U, V and B; its steps:
//                    SplitSearch, Cancel, Shift, Sweep, FixSign
//   OrderValues      s non-increasing, columns of U and V and rows of B along
//   BackTransformU, BackTransformV   reflections and phases into U and V
// Decompose adds the power-of-two scaling of extreme magnitudes around them.
//
// In every formula, Wide(x) widens the first operand so that the expression
// is evaluated in the model's Wide type, and M::Round marks the model's
// rounding points; for Spec these are CSVD's roundings, bit for bit.
#ifndef CSVD_CORE_H
#define CSVD_CORE_H

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "models.h"
#include "simd.h"

namespace csvd_internal {

// What the caller hands over: a (A and B), the sizes, and where the results
// go. nu, nv and the blocks written are those of CSVD.
template <class M, int Cap>
struct Problem {
  using Elem = typename M::Elem;
  Elem (*a)[Cap];
  int m, n;
  int np;  // n + p: columns of a reached by the left transformations
  typename M::Real* s;
  Elem (*u)[Cap];
  int nu;
  Elem (*v)[Cap];
  int nv;
};

// The real bidiagonal form that Bidiagonalize leaves beside the reflection
// vectors in a: diagonal b[k], superdiagonal c[k+1] (row k, column k+1;
// c[0] = 0), and the moduli of the reflection heads, hb[k] = |a[k][k]| where
// b[k] != 0 and hc[k+1] = |a[k][k+1]| where c[k+1] != 0, which the back
// transformations need again.
template <class M, int Cap>
struct Bidiagonal {
  using Real = typename M::Real;
  Real b[Cap], c[Cap], hb[Cap], hc[Cap];
};

// U or V during the QR phase, where both are real: x[c][j] is the real part
// of M[j][c], column-major. Each rotation reads the elements it combines as
// Reals and writes results in Wide; a result is read again only as a Real,
// and its Wide value matters only once no rotation touches its column any
// more. Where Round is not the identity (Spec), each column keeps the
// operands of the last rotation that wrote it, from which Settle forms the
// Wide values: the same operations on the same operands, so the same bits,
// with one Wide store per element instead of one per rotation. Elsewhere x
// is the value itself.
template <class M, int Cap>
struct RealFactor {
  using Real = typename M::Real;
  static constexpr int kOps = M::kKeepOperands ? Cap : 1;
  Real x[Cap][Cap];
  Real own[kOps][Cap];    // own[c][j]: x[c][j] before the last rotation
  Real other[kOps][Cap];  // other[c][j]: its partner's x before it
  Real cs[Cap], sn[Cap];
  // Role in the last rotation of column c: 1 for M(:, c) <= cs*own + sn*other
  // (first column of the pair), 2 for cs*own - sn*other (second), 0 if no
  // rotation has written column c since the last Settle.
  int role[Cap];
};

// The state of the QR phase: the working diagonal s (the caller's vector)
// and superdiagonal t (t[k] in row k-1, column k; t[0] = 0), the threshold,
// U and V as real factors, and the sweep bound.
template <class M, int Cap>
struct QRState {
  using Real = typename M::Real;
  Real* s;
  Real t[Cap];
  Real eps;        // absolute negligibility threshold
  int sweepLimit;  // sweeps allowed for one value
  bool converged;  // false once some value ran out of sweeps
  RealFactor<M, Cap> ur, vr;
};

// X(r0:r1-1, j0:j1-1) <= (I - y y^H / d) X(r0:r1-1, j0:j1-1): for each
// column j, q_j = (sum over i = r0..r1-1, in that order, of conj(y_i) x_ij)
// / d, then x_ij <= x_ij - q_j y_i. Both loop orders below give every q_j
// and x_ij the same operations on the same operands in the same order, so
// the same bits; they differ in speed only. Where Wide is double or float
// the columns run side by side, row by row, in the vector code of simd.h
// (the rows of X are contiguous), or as C++ loops in the same order for the
// models without it. Where Wide is x87 extended, column by column: the
// accumulator q stays in one of the eight x87 stack registers, while side
// by side every q_j would be an 80-bit load and store per term (measured:
// CSVD's full 8x8 took 1.7 times as long).
template <class M, int Cap>
inline void Reflect(const typename M::Elem* y, int r0, int r1,
                    typename M::Elem (*x)[Cap], int j0, int j1,
                    typename M::Real d) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  const Elem cZero(Wide(0), Wide(0));
  if constexpr (std::is_same_v<Wide, long double>) {
    for (int j = j0; j < j1; ++j) {
      Elem q = cZero;
      for (int i = r0; i < r1; ++i) q = q + conj(y[i]) * x[i][j];
      q = q / Wide(d);
      for (int i = r0; i < r1; ++i) x[i][j] = x[i][j] - q * y[i];
    }
#if defined(CSVD_HAVE_SSE2)
  } else if constexpr (M::kVector && (std::is_same_v<Wide, double> ||
                                      std::is_same_v<Wide, float>)) {
    simd::ReflectColumnsAny<Wide, Cap>(&y[0].re, r0, r1, &x[0][0].re, j0, j1,
                                       d);
#endif
  } else {
    Elem q[Cap];
    for (int j = j0; j < j1; ++j) q[j] = cZero;
    for (int i = r0; i < r1; ++i) {
      const Elem f = conj(y[i]);
      Elem* xi = x[i];
      for (int j = j0; j < j1; ++j) q[j] = q[j] + f * xi[j];
    }
    for (int j = j0; j < j1; ++j) q[j] = q[j] / Wide(d);
    for (int i = r0; i < r1; ++i) {
      const Elem f = y[i];
      Elem* xi = x[i];
      for (int j = j0; j < j1; ++j) xi[j] = xi[j] - q[j] * f;
    }
  }
}

// ---------------------------------------------------------------------------
// Householder bidiagonalization with phase transformations.
//
// Column step k: a reflection from the left carries column k, rows k..m-1, to
// -q*z e_k, and the phase factor -conj(head)/|head| on row k makes it z >= 0.
// Row step k: the same from the right for row k, columns k+1..n-1. The
// reflection vectors stay in a; b and c receive the bidiagonal.
// ---------------------------------------------------------------------------
template <class M, int Cap>
void Bidiagonalize(const Problem<M, Cap>& P, Bidiagonal<M, Cap>& B) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  using Real = typename M::Real;
  constexpr Real realMin = std::numeric_limits<Real>::min();
  const Elem cZero(Wide(0), Wide(0));
  const Elem cOne(Wide(1), Wide(0));
  Elem(*a)[Cap] = P.a;
  const int m = P.m, n = P.n, np = P.np, nM1 = n - 1;
  Real z, w;
  Elem q;
  Elem e[Cap];  // the reflection vector of a column step

  B.c[0] = 0;
  for (int k = 0;; ++k) {
    const int k1 = k + 1;

    // Column step: eliminate column k below the diagonal.
    z = 0;
    for (int i = k; i < m; ++i) z = M::Round(Wide(z) + M::Norm(a[i][k]));
    B.b[k] = 0;
    // The test is on the squared norm, before the root: a column this small
    // is left alone, its phase transformation included.
    if (z > M::tol) {
      z = std::sqrt(z);
      B.b[k] = z;
      w = M::Modulus(a[k][k]);
      // Unit phase of the head; 1 for a head of modulus 0, and also for a
      // subnormal one: a / w would carry the rounding error of a subnormal w
      // into |q| and make the reflection far from unitary, while leaving the
      // phase out costs an absolute error below the smallest normal Real.
      q = cOne;
      if (w >= realMin) q = a[k][k] / Wide(w);
      // Head of the reflection vector: q*(z + w), z + w kept in Wide.
      a[k][k] = q * (Wide(z) + w);
      if (k != np - 1) {
        // d = (w + z)*z = |e|^2 / 2, rounded to Real.
        const Real d = M::Round((Wide(w) + z) * z);
        // A(k:m-1, k1:np-1) <= (I - e e^H / d) A(k:m-1, k1:np-1)
        for (int i = k; i < m; ++i) e[i] = a[i][k];
        Reflect<M, Cap>(e, k, m, a, k1, np, d);
      }
      // Row k <= row k * (-conj(head)/|head|): makes the diagonal z real.
      const Real h = M::Modulus(a[k][k]);
      B.hb[k] = h;
      q = Elem(-a[k][k].re / Wide(h), a[k][k].im / Wide(h));
      for (int j = k1; j < np; ++j) a[k][j] = a[k][j] * q;
    }

    if (k == nM1) break;  // the last column has no row step

    // Row step: eliminate row k right of the superdiagonal.
    z = 0;
    for (int j = k1; j < n; ++j) z = M::Round(Wide(z) + M::Norm(a[k][j]));
    B.c[k1] = 0;
    if (z > M::tol) {
      z = std::sqrt(z);
      B.c[k1] = z;
      w = M::Modulus(a[k][k1]);
      q = cOne;  // as in the column step
      if (w >= realMin) q = a[k][k1] / Wide(w);
      a[k][k1] = q * (Wide(z) + w);
      const Real d = M::Round((Wide(w) + z) * z);
      // A(i, k1:n-1) <= A(i, k1:n-1) (I - y y^H / d), y = row k conjugated,
      // for i = k1..m-1. Only columns of A: B is never touched by a right
      // transformation.
#if defined(CSVD_HAVE_SSE2)
      if constexpr (M::kVector && (std::is_same_v<Wide, double> ||
                                   std::is_same_v<Wide, float>)) {
        simd::ReflectRowsAny<Wide, Cap>(&a[k][0].re, k1, n, &a[0][0].re, k1, m,
                                        d);
      } else
#endif
      {
        for (int i = k1; i < m; ++i) {
          q = cZero;
          for (int j = k1; j < n; ++j) q = q + conj(a[k][j]) * a[i][j];
          q = q / Wide(d);
          for (int j = k1; j < n; ++j) a[i][j] = a[i][j] - q * a[k][j];
        }
      }
      // Column k1 <= column k1 * (-conj(head)/|head|).
      const Real h = M::Modulus(a[k][k1]);
      B.hc[k1] = h;
      q = Elem(-a[k][k1].re / Wide(h), a[k][k1].im / Wide(h));
      for (int i = k1; i < m; ++i) a[i][k1] = a[i][k1] * q;
    }
  }
}

// ---------------------------------------------------------------------------
// Threshold: s <= b, t <= c; returns eps = eta * max_k (s[k] + t[k]).
// ---------------------------------------------------------------------------
template <class M, int Cap>
typename M::Real SetThreshold(const Bidiagonal<M, Cap>& B, int n,
                              typename M::Real* s, typename M::Real* t) {
  using Wide = typename M::Wide;
  typename M::Real eps = 0;
  for (int k = 0; k < n; ++k) {
    s[k] = B.b[k];
    t[k] = B.c[k];
    // Compared in Wide; an equal sum leaves eps as it is.
    if (Wide(s[k]) + t[k] > eps) eps = M::Round(Wide(s[k]) + t[k]);
  }
  return M::Round(Wide(M::eta) * eps);
}

// ---------------------------------------------------------------------------
// Initialisation of U and V: the first nu (nv) columns of the identity, and
// their real copies for the QR phase, which rotates columns 0..n-1 over rows
// 0..n-1.
// ---------------------------------------------------------------------------
template <class M, int Cap>
void InitializeReal(RealFactor<M, Cap>& F, int n) {
  for (int c = 0; c < n; ++c) {
    // All Cap rows: RotateColumns and ApplyRotations run over rows past n.
    for (int j = 0; j < Cap; ++j) F.x[c][j] = 0;
    F.x[c][c] = 1;
    F.role[c] = 0;
  }
}

// The zeros are written as bytes: all-zero bytes are the +0 of both parts
// (padding included), and integer stores cost far less than x87 80-bit
// stores.
template <class M, int Cap>
void InitializeFactors(const Problem<M, Cap>& P, QRState<M, Cap>& Q) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  const Elem cOne(Wide(1), Wide(0));
  if (P.nu > 0) {
    for (int i = 0; i < P.m; ++i)
      std::memset(static_cast<void*>(P.u[i]), 0, P.nu * sizeof(Elem));
    for (int j = 0; j < P.nu; ++j) P.u[j][j] = cOne;
    InitializeReal(Q.ur, P.n);
  }
  if (P.nv > 0) {
    for (int i = 0; i < P.n; ++i)
      std::memset(static_cast<void*>(P.v[i]), 0, P.nv * sizeof(Elem));
    for (int j = 0; j < P.nv; ++j) P.v[j][j] = cOne;
    InitializeReal(Q.vr, P.n);
  }
}

// M(:, [i1 i2]) <= M(:, [i1 i2]) [cs -sn; sn cs] over rows 0..n-1. Only the
// real parts are read, as Reals; the new elements are cs*e1 + sn*e2 and
// cs*e2 - sn*e1 in Wide. F keeps them as Reals, and, where Round is not the
// identity, the operands for Settle.
template <class M, int Cap>
inline void RotateColumns(RealFactor<M, Cap>& F, int n, int i1, int i2,
                          typename M::Real cs, typename M::Real sn) {
  using Wide = typename M::Wide;
  using Real = typename M::Real;
  Real* x1 = F.x[i1];
  Real* x2 = F.x[i2];
  if constexpr (M::kKeepOperands) {
    // Whole columns of Cap, a fixed size that compiles to a few vector moves
    // (rows n..Cap-1 are zeros that nothing reads).
    std::memcpy(F.own[i1], x1, sizeof F.own[i1]);
    std::memcpy(F.other[i1], x2, sizeof F.other[i1]);
    std::memcpy(F.own[i2], x2, sizeof F.own[i2]);
    std::memcpy(F.other[i2], x1, sizeof F.other[i2]);
    // The copies are the operands: the x87 unit loads them straight from
    // memory.
    const Real* e1 = F.own[i1];
    const Real* e2 = F.own[i2];
    for (int j = 0; j < n; ++j) {
      x1[j] = M::Round(Wide(cs) * e1[j] + Wide(sn) * e2[j]);
      x2[j] = M::Round(Wide(cs) * e2[j] - Wide(sn) * e1[j]);
    }
    F.cs[i1] = F.cs[i2] = cs;
    F.sn[i1] = F.sn[i2] = sn;
    F.role[i1] = 1;
    F.role[i2] = 2;
  } else {
    for (int j = 0; j < n; ++j) {
      const Real e1 = x1[j], e2 = x2[j];
      x1[j] = cs * e1 + sn * e2;
      x2[j] = cs * e2 - sn * e1;
    }
    F.role[i1] = F.role[i2] = 1;
  }
}

// The rotations of one sweep on one factor, in the sweep's order: G_i on
// columns (i-1, i), M <= M G_i, for i = L+1..k, G_i given by (cs[i], sn[i]).
// Extended (a model in long double with kVector and without kept
// operands) records them here and applies the whole sequence after the
// sweep (ApplyRotations); columns L..k of U and V are read by nothing in
// between. The others apply each at once (RotateColumns; Spec keeps the
// operands for Settle).
template <class M>
constexpr bool kRotateAsWave = M::kVector && !M::kKeepOperands &&
                               std::is_same_v<typename M::Real, long double>;

template <class M, int Cap>
struct RotationSequence {
  using Real = typename M::Real;
  Real cs[Cap], sn[Cap];
};

// M(:, L:k) <= M(:, L:k) G_{L+1} ... G_k, the sequence applied as a wave,
// a pair of rows at a time. Rotation i reads column i-1 as rotation i-1
// left it and writes it for the last time, so within the pair the running
// column stays in x87 registers (carry) from one rotation to the next:
//   carry = x[L];  for i = L+1..k: e = x[i], x[i-1] = cs*carry + sn*e,
//   carry = cs*e - sn*carry;  x[k] = carry.
// Every element gets the operations of RotateColumns on the same operands in
// the same order, so the same bits; rows are independent, and only their
// interleaving changes. Each element takes one 80-bit load and one 80-bit
// store per rotation instead of two of each; two carries, cs and sn fit the
// eight x87 registers. (For double and float, whose rotations the compiler
// vectorizes in RotateColumns, a wave over blocks of SSE registers measured
// slower, and they rotate at once.) The last pair may run one row past n,
// within Cap, over a row that holds zeros and that nothing reads.
template <class M, int Cap>
inline void ApplyRotations(RealFactor<M, Cap>& F, int n, int L, int k,
                           const RotationSequence<M, Cap>& G) {
  using Real = typename M::Real;
  constexpr int W = 2;
  static_assert(Cap % W == 0, "pairs of rows tile the columns");
  const int rows = (n + W - 1) / W * W;
  for (int j0 = 0; j0 < rows; j0 += W) {
    Real carry[W];
    for (int r = 0; r < W; ++r) carry[r] = F.x[L][j0 + r];
    for (int i = L + 1; i <= k; ++i) {
      const Real cs = G.cs[i], sn = G.sn[i];
      Real* x1 = F.x[i - 1] + j0;
      const Real* x2 = F.x[i] + j0;
      for (int r = 0; r < W; ++r) {
        const Real e1 = carry[r], e2 = x2[r];
        x1[r] = cs * e1 + sn * e2;
        carry[r] = cs * e2 - sn * e1;
      }
    }
    for (int r = 0; r < W; ++r) F.x[k][j0 + r] = carry[r];
  }
  for (int c = L; c <= k; ++c) F.role[c] = 1;
}

// M(:, c) <= the Wide results of the last rotation of column c, rows
// 0..n-1. Called once no rotation will touch column c any more.
template <class M, int Cap>
inline void Settle(RealFactor<M, Cap>& F, typename M::Elem (*A)[Cap], int n,
                   int c) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  if constexpr (M::kKeepOperands) {
    const Wide cs = F.cs[c], sn = F.sn[c];
    const auto* own = F.own[c];
    const auto* other = F.other[c];
    if (F.role[c] == 1)
      for (int j = 0; j < n; ++j)
        A[j][c] = Elem(cs * own[j] + sn * other[j], Wide(0));
    else if (F.role[c] == 2)
      for (int j = 0; j < n; ++j)
        A[j][c] = Elem(cs * own[j] - sn * other[j], Wide(0));
  } else {
    if (F.role[c] != 0)
      for (int j = 0; j < n; ++j) A[j][c] = Elem(F.x[c][j], Wide(0));
  }
  F.role[c] = 0;
}

// B([i1 i2], :) <= [cs sn; -sn cs] B([i1 i2], :) on the extra columns.
template <class M, int Cap>
inline void RotateRows(const Problem<M, Cap>& P, int i1, int i2,
                       typename M::Real cs, typename M::Real sn) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  for (int j = P.n; j < P.np; ++j) {
    const Elem q = P.a[i1][j];
    const Elem r = P.a[i2][j];
    P.a[i1][j] = q * Wide(cs) + r * Wide(sn);
    P.a[i2][j] = r * Wide(cs) - q * Wide(sn);
  }
}

// ---------------------------------------------------------------------------
// QR diagonalization of the real bidiagonal (diagonal s, superdiagonal
// t[1..n-1]), from the bottom up. For each k: split search, then either
// cancellation (s[L-1] negligible) or a shifted QR sweep over L..k, until
// t[k] is negligible; then the sign of s[k] is fixed. After sweepLimit sweeps
// for one k, s[k] is taken as it stands, converged becomes false, and the
// phase goes on with k-1.
// ---------------------------------------------------------------------------

// Split search: the top L of the active block L..k, and whether s[L-1] is
// negligible (a cancellation is due) rather than t[L]. The t test comes
// first, and t[0] = 0 <= eps ends the search at L = 0. L = 0 ends it also
// when that comparison fails (a NaN eps), so s[L-1] is never read for L = 0.
struct Split {
  int L;
  bool cancel;
};
template <class Real>
inline Split SplitSearch(const Real* s, const Real* t, Real eps, int k) {
  int L = k;
  for (;; --L) {
    if (L == 0 || std::fabs(t[L]) <= eps) return Split{L, false};
    if (std::fabs(s[L - 1]) <= eps) return Split{L, true};
  }
}

// Cancellation: s[L-1] is negligible, so left rotations of rows L-1 and i
// remove t[L] and chase the fill-in along row L-1, into U and B.
template <class M, int Cap>
void Cancel(const Problem<M, Cap>& P, QRState<M, Cap>& Q, int L, int k) {
  using Wide = typename M::Wide;
  using Real = typename M::Real;
  Real* s = Q.s;
  Real* t = Q.t;
  Real cs = 0, sn = 1;
  const int L1 = L - 1;
  for (int i = L; i <= k; ++i) {
    const Real f = M::Round(Wide(t[i]) * sn);
    t[i] = M::Round(Wide(cs) * t[i]);
    if (std::fabs(f) <= Q.eps) break;
    s[i] = M::Rotation(s[i], -f, cs, sn);
    if (P.nu > 0) RotateColumns(Q.ur, P.n, L1, i, cs, sn);
    RotateRows(P, L1, i, cs, sn);
  }
}

// Shift from the bottom 2x2 block of L..k (Wilkinson-type), w = s[k]: the
// first f of the sweep.
template <class M>
typename M::Real Shift(const typename M::Real* s, const typename M::Real* t,
                       int L, int k, typename M::Real w) {
  using Wide = typename M::Wide;
  using Real = typename M::Real;
  const Real x = s[L], y = s[k - 1], g0 = t[k - 1], h = t[k];
  Real f = M::Round(
      ((Wide(y) - w) * (Wide(y) + w) + (Wide(g0) - h) * (Wide(g0) + h)) /
      ((Wide(2) * h) * y));
  Real g = std::sqrt(M::Round(Wide(f) * f + Wide(1)));
  // g takes the sign of f, so |f + g| >= 1: the quotient below is finite.
  if (f < 0) g = -g;
  return M::Round(
      ((Wide(x) - w) * (Wide(x) + w) + (Wide(y) / (Wide(f) + g) - h) * h) / x);
}

// QR sweep over L..k, starting from the shift f: alternating right (V) and
// left (U, B) rotations chase the bulge down the bidiagonal.
template <class M, int Cap>
void Sweep(const Problem<M, Cap>& P, QRState<M, Cap>& Q, int L, int k,
           typename M::Real f) {
  using Wide = typename M::Wide;
  using Real = typename M::Real;
  Real* s = Q.s;
  Real* t = Q.t;
  Real x = s[L], g, h, y;
  Real cs = 1, sn = 1;
  // U <= U G_i and V <= V G_i, i = L+1..k: at once, or recorded and
  // applied after the sweep (kRotateAsWave).
  RotationSequence<M, Cap> gu, gv;
  const auto rotateU = [&](int i, Real c, Real r) {
    if constexpr (kRotateAsWave<M>)
      gu.cs[i] = c, gu.sn[i] = r;
    else
      RotateColumns(Q.ur, P.n, i - 1, i, c, r);
  };
  const auto rotateV = [&](int i, Real c, Real r) {
    if constexpr (kRotateAsWave<M>)
      gv.cs[i] = c, gv.sn[i] = r;
    else
      RotateColumns(Q.vr, P.n, i - 1, i, c, r);
  };
  // The left rotation of step i is applied during step i + 1, after the
  // first half of its recurrence: its operands are ready by then, so it runs
  // in the shadow of the recurrence's latency instead of holding up the next
  // step. Rotations of U and B keep their order.
  Real csU = 0, snU = 0;
  const bool left = P.nu > 0 || P.np > P.n;  // any left rotation to apply
  for (int i = L + 1; i <= k; ++i) {
    g = t[i];
    y = s[i];
    h = M::Round(Wide(g) * sn);
    g = M::Round(Wide(g) * cs);
    t[i - 1] = M::Rotation(f, h, cs, sn);
    if (left && i > L + 1) {
      if (P.nu > 0) rotateU(i - 1, csU, snU);
      RotateRows(P, i - 2, i - 1, csU, snU);
    }
    f = M::Round(Wide(cs) * x + Wide(sn) * g);
    g = M::Round(Wide(cs) * g - Wide(sn) * x);
    h = M::Round(Wide(sn) * y);
    y = M::Round(Wide(cs) * y);
    if (P.nv > 0) rotateV(i, cs, sn);  // V <= V G
    s[i - 1] = M::Rotation(f, h, cs, sn);
    f = M::Round(Wide(g) * cs + Wide(y) * sn);
    x = M::Round(Wide(y) * cs - Wide(g) * sn);
    csU = cs;  // U <= U G and B <= G^T B, applied in the next step
    snU = sn;
  }
  if (left) {
    if (P.nu > 0) rotateU(k, csU, snU);
    RotateRows(P, k - 1, k, csU, snU);
  }
  if constexpr (kRotateAsWave<M>) {
    if (P.nu > 0) ApplyRotations(Q.ur, P.n, L, k, gu);
    if (P.nv > 0) ApplyRotations(Q.vr, P.n, L, k, gv);
  }
  t[L] = 0;  // overwrites the length stored at i = L + 1
  t[k] = f;
  s[k] = x;
}

// Sign of the converged value w = s[k]: s[k] <= -s[k], V(:, k) <= -V(:, k).
// U and V get their final column k first: no rotation touches it any more.
template <class M, int Cap>
void FixSign(const Problem<M, Cap>& P, QRState<M, Cap>& Q, int k,
             typename M::Real w) {
  if (P.nu > 0) Settle(Q.ur, P.u, P.n, k);
  if (P.nv > 0) Settle(Q.vr, P.v, P.n, k);
  if (w < 0) {
    Q.s[k] = -w;
    if (P.nv != 0)
      for (int j = 0; j < P.n; ++j) P.v[j][k] = -P.v[j][k];
  }
}

template <class M, int Cap>
void QRDiagonalize(const Problem<M, Cap>& P, QRState<M, Cap>& Q) {
  for (int k = P.n - 1; k >= 0; --k) {
    typename M::Real w;
    for (int sweeps = 0;; ++sweeps) {
      const Split split = SplitSearch(Q.s, Q.t, Q.eps, k);
      if (split.cancel) Cancel(P, Q, split.L, k);
      // Convergence test, then the sweep bound.
      w = Q.s[k];
      if (split.L == k) break;
      if (sweeps == Q.sweepLimit) {
        Q.converged = false;
        break;
      }
      Sweep(P, Q, split.L, k, Shift<M>(Q.s, Q.t, split.L, k, w));
    }
    FixSign(P, Q, k, w);
  }
}

// ---------------------------------------------------------------------------
// Ordering. Selection sort into non-increasing order; each exchange moves the
// matching columns of V and U (rows 0..n-1: rows n..m-1 are still zero) and
// rows of the extra columns of a.
// ---------------------------------------------------------------------------
template <class M, int Cap>
void OrderValues(const Problem<M, Cap>& P) {
  using Elem = typename M::Elem;
  using Real = typename M::Real;
  Real* s = P.s;
  const int n = P.n;
  for (int k = 0; k < n; ++k) {
    Real g = -1;
    int j = k;
    for (int i = k; i < n; ++i) {
      if (s[i] > g) {  // strictly: the first largest value is taken
        g = s[i];
        j = i;
      }
    }
    if (j == k) continue;
    s[j] = s[k];
    s[k] = g;
    if (P.nv > 0)
      for (int i = 0; i < n; ++i) {
        const Elem q = P.v[i][j];
        P.v[i][j] = P.v[i][k];
        P.v[i][k] = q;
      }
    if (P.nu > 0)
      for (int i = 0; i < n; ++i) {
        const Elem q = P.u[i][j];
        P.u[i][j] = P.u[i][k];
        P.u[i][k] = q;
      }
    if (n != P.np)
      for (int i = n; i < P.np; ++i) {
        const Elem q = P.a[j][i];
        P.a[j][i] = P.a[k][i];
        P.a[k][i] = q;
      }
  }
}

// ---------------------------------------------------------------------------
// Back transformation of U. For k = n-1..0, U <= D_k^H H_k U with D_k the
// phase factor of row k and H_k = I - x x^H / (|x_k| b[k]) the reflection of
// column step k. Left out where the step built none (b[k] = 0).
// ---------------------------------------------------------------------------
template <class M, int Cap>
void BackTransformU(const Problem<M, Cap>& P, const Bidiagonal<M, Cap>& B) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  using Real = typename M::Real;
  Elem(*a)[Cap] = P.a;
  Elem(*u)[Cap] = P.u;
  const int m = P.m, nu = P.nu;
  for (int k = P.n - 1; k >= 0; --k) {
    if (B.b[k] == 0) continue;  // exact: no reflection was built
    const Real h = B.hb[k];     // Modulus(a[k][k]): a[k][k] is unchanged
    Elem q = Elem(-a[k][k].re / Wide(h), -a[k][k].im / Wide(h));
    for (int j = 0; j < nu; ++j) u[k][j] = u[k][j] * q;
    const Real d = M::Round(Wide(h) * B.b[k]);  // |x|^2 / 2
    Elem x[Cap];  // the reflection vector, column k of a
    for (int i = k; i < m; ++i) x[i] = a[i][k];
    Reflect<M, Cap>(x, k, m, u, 0, nu, d);  // U <= H_k U
  }
}

// ---------------------------------------------------------------------------
// Back transformation of V. For k = n-2..0, V <= E_k K_k V with E_k the phase
// factor of column k+1 and K_k = I - y y^H / (|y_k1| c[k+1]) the reflection
// of row step k, y = conj(row k). Left out where c[k+1] = 0.
// ---------------------------------------------------------------------------
template <class M, int Cap>
void BackTransformV(const Problem<M, Cap>& P, const Bidiagonal<M, Cap>& B) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  using Real = typename M::Real;
  Elem(*a)[Cap] = P.a;
  Elem(*v)[Cap] = P.v;
  const int n = P.n, nv = P.nv;
  for (int k = n - 2; k >= 0; --k) {
    const int k1 = k + 1;
    if (B.c[k1] == 0) continue;  // exact: no reflection was built
    const Real h = B.hc[k1];     // Modulus(a[k][k1]): a[k][k1] is unchanged
    Elem q = Elem(-a[k][k1].re / Wide(h), a[k][k1].im / Wide(h));
    for (int j = 0; j < nv; ++j) v[k1][j] = v[k1][j] * q;
    const Real d = M::Round(Wide(h) * B.c[k1]);
    // y = conj(row k of a): conj(y_i) is a[k][i] itself, bit for bit.
    Elem y[Cap];
    for (int i = k1; i < n; ++i) y[i] = conj(a[k][i]);
    Reflect<M, Cap>(y, k1, n, v, 0, nv, d);  // V <= K_k V
  }
}

// ---------------------------------------------------------------------------
// Scaling of extreme magnitudes. The squared norms and the shift square
// unscaled values, so a matrix far from 1 in size loses results to overflow,
// to underflow or to tol. Where the largest part |re| or |im| of an element
// of A lies outside [smlnum, bignum], A is multiplied by the power of two
// 2^e that brings that part into [1, 2), and s is divided by it afterwards;
// columns 0..n-1 of a are brought back too. A power of two changes no
// significand, so U, V, the Householder data and every comparison come out
// as for A itself, wherever no underflow intervenes.
// B meets A only through ratios (x^H b / d, and rotations), so U^H * B is
// linear in B and independent of the size of A: B gets a power of two of its
// own, by the same rule, and keeps U^H * B clear of the ends of the range,
// where a product x^H b could underflow to 0.
// ---------------------------------------------------------------------------

// The exponent e of the scaling of columns j0..j1-1, or 0 for none: none
// when their largest part lies within [smlnum, bignum], when they are zero,
// and when they hold a NaN or an infinity.
template <class M, int Cap>
int ScaleExponent(const typename M::Elem (*a)[Cap], int m, int j0, int j1) {
  using Wide = typename M::Wide;
  Wide big = 0;  // the largest part
  for (int i = 0; i < m; ++i) {
    for (int j = j0; j < j1; ++j) {
      const Wide r = std::fabs(a[i][j].re);
      const Wide q = std::fabs(a[i][j].im);
      // Also false for a NaN and for the invalid x87 encodings.
      if (!(r <= std::numeric_limits<Wide>::max() &&
            q <= std::numeric_limits<Wide>::max()))
        return 0;
      if (r > big) big = r;
      if (q > big) big = q;
    }
  }
  if (big == 0 || (big >= M::smlnum && big <= M::bignum)) return 0;
  return -std::ilogb(big);
}

// a[i][j] <= 2^e * a[i][j] for rows 0..m-1, columns j0..j1-1: exact, both
// parts, wherever the result stays in the normal range.
template <class M, int Cap>
void ScaleBlock(typename M::Elem (*a)[Cap], int m, int j0, int j1, int e) {
  using Elem = typename M::Elem;
  for (int i = 0; i < m; ++i)
    for (int j = j0; j < j1; ++j)
      a[i][j] = Elem(std::ldexp(a[i][j].re, e), std::ldexp(a[i][j].im, e));
}

// QR sweeps allowed for one singular value before the QR phase gives up on
// it. LAPACK's zbdsqr allows 6*n sweeps per value on average (6*n^2 in all);
// here every value gets 6 * max(n, 8) on its own, 48 for every CSVD call.
// The shifted iteration needs about 1.4 sweeps per value on random matrices
// and never more than 7 for one value in 1.5 million test matrices of 15
// kinds, so the bound can only end an iteration that no longer converges.
constexpr int SweepLimit(int n) { return 6 * (n > 8 ? n : 8); }

// The whole decomposition of P, with the scaling of extreme magnitudes and
// at most sweepLimit sweeps for one value. Returns false when the QR phase
// gave up on some value, true otherwise. Flattened: the phases and their
// steps are compiled into one body, as one routine would be, so that the
// values they hand on stay in registers (without it CSVD's values-only 5x5
// took 16% longer).
template <class M, int Cap>
[[gnu::flatten]] bool Decompose(const Problem<M, Cap>& P, int sweepLimit) {
  const int e = ScaleExponent<M, Cap>(P.a, P.m, 0, P.n);     // A
  const int f = ScaleExponent<M, Cap>(P.a, P.m, P.n, P.np);  // B
  if (e != 0) ScaleBlock<M, Cap>(P.a, P.m, 0, P.n, e);
  if (f != 0) ScaleBlock<M, Cap>(P.a, P.m, P.n, P.np, f);

  Bidiagonal<M, Cap> B;
  Bidiagonalize(P, B);
  QRState<M, Cap> Q;
  Q.s = P.s;
  Q.eps = SetThreshold(B, P.n, Q.s, Q.t);
  Q.sweepLimit = sweepLimit;
  Q.converged = true;
  InitializeFactors(P, Q);
  QRDiagonalize(P, Q);
  OrderValues(P);
  if (P.nu > 0) BackTransformU(P, B);
  if (P.nv > 0 && P.n > 1) BackTransformV(P, B);

  // Undo the scaling: s rounds into Real here (to infinity above its range,
  // to a subnormal or 0 below it); the Householder data is exact.
  if (e != 0) {
    ScaleBlock<M, Cap>(P.a, P.m, 0, P.n, -e);
    for (int k = 0; k < P.n; ++k) P.s[k] = std::ldexp(P.s[k], -e);
  }
  if (f != 0) ScaleBlock<M, Cap>(P.a, P.m, P.n, P.np, -f);
  return Q.converged;
}

}  // namespace csvd_internal

#endif  // CSVD_CORE_H
