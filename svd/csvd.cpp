// Singular value decomposition of a complex matrix by Householder
// bidiagonalization and implicitly shifted QR iteration.
//
// Rounding. Two precisions meet here. Elements of a, u and v are Complex with
// long double parts; every real scalar and vector is a double. A real
// expression is evaluated with long double intermediates and rounded to
// double once, where it is stored in a double (the argument of a square root
// counts as such a store). On x86-64 a double expression is evaluated in
// double, so every such expression below widens its first operand to `ext`
// explicitly, and every rounding is a visible `double(...)`. Computing in
// double directly would round each product to 53 bits where the model
// rounds it to 64 bits first, and the last bits of the results would differ.
// The library is compiled with -ffp-contract=off: a fused multiply-add would
// round once where this model rounds twice.

#include "csvd.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "csvd_internal.h"
#include "modulus.h"

namespace {

// The extended precision of the model: x87 80-bit, 64-bit significand.
using ext = long double;

// |x| of a Complex: hypotl at extended precision, then rounded to double
// (modulus.h takes a shortcut where it provably gives the same double).
using csvd_internal::Modulus;

// U or V during the QR phase, where both are real. Each rotation reads the
// elements it combines rounded to double and writes its results at extended
// precision; a result is read again only rounded to double, and its extended
// value matters only once no rotation touches its column any more. So the
// rotations work on double copies of the elements, and each column keeps the
// operands of the last rotation that wrote it, from which Settle forms the
// extended values: the same operations on the same operands, so the same
// bits, with one extended store per element instead of one per rotation.
struct RealFactor {
  double x[maxA][maxA];      // x[c][j] = double(M[j][c].re): column-major
  double own[maxA][maxA];    // own[c][j]: x[c][j] before the last rotation
  double other[maxA][maxA];  // other[c][j]: its partner's x before it
  double cs[maxA], sn[maxA];
  // Role in the last rotation of column c: 1 for M(:, c) <= cs*own + sn*other
  // (first column of the pair), 2 for cs*own - sn*other (second), 0 if no
  // rotation has written column c since the last Settle.
  int role[maxA];
};

// The quantities that every phase shares.
struct Work {
  Complex (*a)[maxA];
  int m, n, nu, nv;
  int np;   // n + p: columns of a reached by the left transformations
  int nM1;  // n - 1: index of the last column of A
  double* s;
  Complex (*u)[maxA];
  Complex (*v)[maxA];
  double b[maxA];     // diagonal of the real bidiagonal form
  double c[maxA];     // c[k+1]: superdiagonal element in row k, column k+1
  double t[maxA];     // working superdiagonal of the QR phase; t[0] = 0
  double eps;         // absolute negligibility threshold
  int sweepLimit;     // sweeps allowed for one value: maxSweeps
  bool converged;     // false once some value ran out of sweeps
  RealFactor ur, vr;  // U and V during the QR phase
  // |head| of the reflection of column step k (hb[k], where b[k] != 0) and
  // of row step k (hc[k+1], where c[k+1] != 0): the back transformations
  // need the same moduli of the same elements of a.
  double hb[maxA], hc[maxA];
};

// Relative precision assumed by the negligibility test: the double nearest
// 2.8e-16, a little above 2^-52, so the QR iteration never chases the last
// bit of an element.
constexpr double eta = 2.8e-16;
// A squared column or row norm at or below tol builds no reflection: the
// divisor (|head| + z) * z of the reflection would come close to underflow.
constexpr double tol = 4e-293;

const Complex cZero(0.0L, 0.0L);
const Complex cOne(1.0L, 0.0L);

// ---------------------------------------------------------------------------
// Phase 1: Householder bidiagonalization with phase transformations.
//
// Column step k: a reflection from the left carries column k, rows k..m-1, to
// -q*z e_k, and the phase factor -conj(head)/|head| on row k makes it z >= 0.
// Row step k: the same from the right for row k, columns k+1..n-1. The
// reflection vectors stay in a; b and c receive the bidiagonal.
// ---------------------------------------------------------------------------
void Bidiagonalize(Work& W) {
  Complex(*a)[maxA] = W.a;
  const int m = W.m, n = W.n, np = W.np, nM1 = W.nM1;
  double z, w;
  Complex q;

  for (int k = 0;; ++k) {
    const int k1 = k + 1;

    // Column step: eliminate column k below the diagonal.
    z = 0.0;
    for (int i = k; i < m; ++i) z = double(ext(z) + Norm(a[i][k]));
    W.b[k] = 0.0;
    // The test is on the squared norm, before the root: a column this small
    // is left alone, its phase transformation included.
    if (z > tol) {
      z = std::sqrt(z);
      W.b[k] = z;
      w = Modulus(a[k][k]);
      // Unit phase of the head; 1 for a head of modulus 0, and also for a
      // subnormal one: a / w would carry the rounding error of a subnormal w
      // into |q| and make the reflection far from unitary, while leaving the
      // phase out costs an absolute error below DBL_MIN.
      q = cOne;
      if (w >= DBL_MIN) q = a[k][k] / w;
      // Head of the reflection vector: q*(z + w), z + w kept at extended.
      a[k][k] = q * (ext(z) + w);
      if (k != np - 1) {
        // d = (w + z)*z = |e|^2 / 2, rounded to double.
        const double d = double((ext(w) + z) * z);
        for (int j = k1; j < np; ++j) {
          // A(k:m-1, j) <= (I - e e^H / d) A(k:m-1, j)
          q = cZero;
          for (int i = k; i < m; ++i) q = q + conj(a[i][k]) * a[i][j];
          q = q / d;
          for (int i = k; i < m; ++i) a[i][j] = a[i][j] - q * a[i][k];
        }
      }
      // Row k <= row k * (-conj(head)/|head|): makes the diagonal z real.
      const double h = Modulus(a[k][k]);
      W.hb[k] = h;
      q = Complex(-a[k][k].re / h, a[k][k].im / h);
      for (int j = k1; j < np; ++j) a[k][j] = a[k][j] * q;
    }

    if (k == nM1) break;  // the last column has no row step

    // Row step: eliminate row k right of the superdiagonal.
    z = 0.0;
    for (int j = k1; j < n; ++j) z = double(ext(z) + Norm(a[k][j]));
    W.c[k1] = 0.0;
    if (z > tol) {
      z = std::sqrt(z);
      W.c[k1] = z;
      w = Modulus(a[k][k1]);
      q = cOne;  // as in the column step
      if (w >= DBL_MIN) q = a[k][k1] / w;
      a[k][k1] = q * (ext(z) + w);
      const double d = double((ext(w) + z) * z);
      for (int i = k1; i < m; ++i) {
        // A(i, k1:n-1) <= A(i, k1:n-1) (I - y y^H / d), y = row k conjugated.
        // Only columns of A: B is never touched by a right transformation.
        q = cZero;
        for (int j = k1; j < n; ++j) q = q + conj(a[k][j]) * a[i][j];
        q = q / d;
        for (int j = k1; j < n; ++j) a[i][j] = a[i][j] - q * a[k][j];
      }
      // Column k1 <= column k1 * (-conj(head)/|head|).
      const double h = Modulus(a[k][k1]);
      W.hc[k1] = h;
      q = Complex(-a[k][k1].re / h, a[k][k1].im / h);
      for (int i = k1; i < m; ++i) a[i][k1] = a[i][k1] * q;
    }
  }
}

// ---------------------------------------------------------------------------
// Threshold: s <= b, t <= c, eps = eta * max_k (s[k] + t[k]).
// ---------------------------------------------------------------------------
void SetThreshold(Work& W) {
  double eps = 0.0;
  for (int k = 0; k < W.n; ++k) {
    W.s[k] = W.b[k];
    W.t[k] = W.c[k];
    // Compared at extended precision; an equal sum leaves eps as it is.
    if (ext(W.s[k]) + W.t[k] > eps) eps = double(ext(W.s[k]) + W.t[k]);
  }
  W.eps = double(ext(eta) * eps);
}

// ---------------------------------------------------------------------------
// Initialisation of U and V: the first nu (nv) columns of the identity.
// ---------------------------------------------------------------------------
// The QR phase rotates columns 0..n-1 over rows 0..n-1: their real copies
// start as the identity too.
void InitializeReal(RealFactor& F, int n) {
  for (int c = 0; c < n; ++c) {
    for (int j = 0; j < maxA; ++j) F.x[c][j] = 0.0;  // all maxA: see below
    F.x[c][c] = 1.0;
    F.role[c] = 0;
  }
}

// The zeros are written as bytes: all-zero bytes are the extended +0 of
// cZero (padding included), and integer stores cost far less than x87 80-bit
// stores.
void InitializeUV(Work& W) {
  if (W.nu > 0) {
    for (int i = 0; i < W.m; ++i)
      std::memset(static_cast<void*>(W.u[i]), 0, W.nu * sizeof(Complex));
    for (int j = 0; j < W.nu; ++j) W.u[j][j] = cOne;
    InitializeReal(W.ur, W.n);
  }
  if (W.nv > 0) {
    for (int i = 0; i < W.n; ++i)
      std::memset(static_cast<void*>(W.v[i]), 0, W.nv * sizeof(Complex));
    for (int j = 0; j < W.nv; ++j) W.v[j][j] = cOne;
    InitializeReal(W.vr, W.n);
  }
}

// M(:, [i1 i2]) <= M(:, [i1 i2]) [cs -sn; sn cs] over rows 0..n-1. U and V
// are real here; only the real parts are read, rounded to double. The new
// elements are cs*e1 + sn*e2 and cs*e2 - sn*e1 at extended precision; F keeps
// them rounded to double, and the operands for Settle.
inline void RotateColumns(RealFactor& F, int n, int i1, int i2, double cs,
                          double sn) {
  double* x1 = F.x[i1];
  double* x2 = F.x[i2];
  // Whole columns of maxA, a fixed size that compiles to a few vector moves
  // (rows n..maxA-1 are zeros that nothing reads).
  std::memcpy(F.own[i1], x1, sizeof F.own[i1]);
  std::memcpy(F.other[i1], x2, sizeof F.other[i1]);
  std::memcpy(F.own[i2], x2, sizeof F.own[i2]);
  std::memcpy(F.other[i2], x1, sizeof F.other[i2]);
  // The copies are the operands: the x87 unit loads them straight from
  // memory.
  const double* e1 = F.own[i1];
  const double* e2 = F.own[i2];
  for (int j = 0; j < n; ++j) {
    x1[j] = double(ext(cs) * e1[j] + ext(sn) * e2[j]);
    x2[j] = double(ext(cs) * e2[j] - ext(sn) * e1[j]);
  }
  F.cs[i1] = F.cs[i2] = cs;
  F.sn[i1] = F.sn[i2] = sn;
  F.role[i1] = 1;
  F.role[i2] = 2;
}

// M(:, c) <= the extended results of the last rotation of column c, rows
// 0..n-1. Called once no rotation will touch column c any more.
inline void Settle(RealFactor& F, Complex (*M)[maxA], int n, int c) {
  const ext cs = F.cs[c], sn = F.sn[c];
  const double* own = F.own[c];
  const double* other = F.other[c];
  if (F.role[c] == 1)
    for (int j = 0; j < n; ++j)
      M[j][c] = Complex(cs * own[j] + sn * other[j], 0.0L);
  else if (F.role[c] == 2)
    for (int j = 0; j < n; ++j)
      M[j][c] = Complex(cs * own[j] - sn * other[j], 0.0L);
  F.role[c] = 0;
}

// The plane rotation that carries (a, b) to (r, 0): returns the length
// r = sqrt(a^2 + b^2) and sets cs = a / r, sn = b / r.
//
// The model sums the squares at extended precision, rounds the sum to double
// under the root, and divides by the double root. That is exact to the
// double's precision wherever the double sum is a normal number, and it is
// kept there bit for bit. Where the double sum is not normal the model's
// quotients are wrong: a sum below DBL_MIN keeps only the bits of a
// subnormal (for a, b near 1e-160 only a few), so cs^2 + sn^2 is no longer
// 1 and every later rotation stretches what it touches; a sum that
// underflows to 0 would give 0/0, and one above DBL_MAX would give cs = sn =
// 0. The absolute threshold eps lets such pairs occur next to elements near
// 1 (a graded triangle, or a sweep whose f cancels to 0 while h is tiny), so
// the power-of-two scaling of A cannot keep them away. There the root is
// taken of the extended sum itself, and cs and sn are quotients by that
// extended root: the squares of doubles, from 2^-2148 to 2^2048, lie deep
// inside the extended range, so sum, root and quotients each round once at
// 2^-64 and cs^2 + sn^2 = 1 to double precision for every finite pair. (A
// power-of-two scaling of the pair, as LAPACK's dlartg does, would do as
// well; the extended root needs no loop and no extra case.) Only the returned
// length still rounds into double, where it is subnormal only when a and b
// are. Both zero is the only pair of length 0; it gives the identity
// rotation, as LAPACK's dlartg does: an exact shift can cancel a to 0 while
// b is 0, e.g. for a 2x2 A with a zero row. NaN and infinite operands give
// what the model gives.
inline double Rotation(double a, double b, double& cs, double& sn) {
  const ext sum = ext(a) * a + ext(b) * b;
  const double d = double(sum);
  if (d >= DBL_MIN && d <= DBL_MAX) {
    const double r = std::sqrt(d);
    cs = double(ext(a) / r);
    sn = double(ext(b) / r);
    return r;
  }
  if (sum == 0.0L) {
    cs = 1.0;
    sn = 0.0;
    return 0.0;
  }
  const ext r = std::sqrt(sum);
  cs = double(ext(a) / r);
  sn = double(ext(b) / r);
  return double(r);
}

// B([i1 i2], :) <= [cs sn; -sn cs] B([i1 i2], :) on the extra columns.
inline void RotateRows(Work& W, int i1, int i2, double cs, double sn) {
  for (int j = W.n; j < W.np; ++j) {
    const Complex q = W.a[i1][j];
    const Complex r = W.a[i2][j];
    W.a[i1][j] = q * cs + r * sn;
    W.a[i2][j] = r * cs - q * sn;
  }
}

// ---------------------------------------------------------------------------
// Phase 2: QR diagonalization of the real bidiagonal (diagonal s, super-
// diagonal t[1..n-1]), from the bottom up. For each k: split search, then
// either cancellation (s[L-1] negligible) or a shifted QR sweep over L..k,
// until t[k] is negligible; then the sign of s[k] is fixed. After sweepLimit
// sweeps for one k, s[k] is taken as it stands, W.converged becomes false,
// and the phase goes on with k-1.
// ---------------------------------------------------------------------------
void QRDiagonalize(Work& W) {
  double* s = W.s;
  double* t = W.t;
  const double eps = W.eps;
  double cs, sn, f, g, h, w, x, y;

  for (int k = W.n - 1; k >= 0; --k) {
    for (int sweeps = 0;; ++sweeps) {
      // Split search: the t test comes first, and t[0] = 0 <= eps ends the
      // search at L = 0. L = 0 ends it also when that comparison fails (a NaN
      // eps), so s[L-1] is never read for L = 0.
      int L = k;
      bool cancel = false;
      for (;; --L) {
        if (L == 0 || std::fabs(t[L]) <= eps) break;
        if (std::fabs(s[L - 1]) <= eps) {
          cancel = true;
          break;
        }
      }

      if (cancel) {
        // Cancellation: s[L-1] is negligible, so left rotations of rows L-1
        // and i remove t[L] and chase the fill-in along row L-1.
        cs = 0.0;
        sn = 1.0;
        const int L1 = L - 1;
        for (int i = L; i <= k; ++i) {
          f = double(ext(t[i]) * sn);
          t[i] = double(ext(cs) * t[i]);
          if (std::fabs(f) <= eps) break;
          h = s[i];
          w = Rotation(h, -f, cs, sn);
          s[i] = w;
          if (W.nu > 0) RotateColumns(W.ur, W.n, L1, i, cs, sn);
          RotateRows(W, L1, i, cs, sn);
        }
      }

      // Convergence test, then the sweep bound.
      w = s[k];
      if (L == k) break;
      if (sweeps == W.sweepLimit) {
        W.converged = false;
        break;
      }

      // Shift from the bottom 2x2 block of L..k (Wilkinson-type).
      x = s[L];
      y = s[k - 1];
      g = t[k - 1];
      h = t[k];
      f = double(((ext(y) - w) * (ext(y) + w) + (ext(g) - h) * (ext(g) + h)) /
                 ((ext(2.0) * h) * y));
      g = std::sqrt(double(ext(f) * f + 1.0L));
      // g takes the sign of f, so |f + g| >= 1: the quotient below is finite.
      if (f < 0.0) g = -g;
      f = double(
          ((ext(x) - w) * (ext(x) + w) + (ext(y) / (ext(f) + g) - h) * h) / x);

      // QR sweep over L..k: alternating right (V) and left (U) rotations
      // chase the bulge down the bidiagonal.
      cs = 1.0;
      sn = 1.0;
      // The left rotation of step i is applied during step i + 1, after the
      // first half of its recurrence: its operands are ready by then, so it
      // runs in the shadow of the recurrence's latency instead of holding up
      // the next step. Rotations of U and B keep their order.
      double csU = 0.0, snU = 0.0;
      const bool left = W.nu > 0 || W.np > W.n;  // any left rotation to apply
      for (int i = L + 1; i <= k; ++i) {
        g = t[i];
        y = s[i];
        h = double(ext(g) * sn);
        g = double(ext(g) * cs);
        w = Rotation(f, h, cs, sn);
        t[i - 1] = w;
        if (left && i > L + 1) {
          if (W.nu > 0) RotateColumns(W.ur, W.n, i - 2, i - 1, csU, snU);
          RotateRows(W, i - 2, i - 1, csU, snU);
        }
        f = double(ext(cs) * x + ext(sn) * g);
        g = double(ext(cs) * g - ext(sn) * x);
        h = double(ext(sn) * y);
        y = double(ext(cs) * y);
        if (W.nv > 0) RotateColumns(W.vr, W.n, i - 1, i, cs, sn);  // V <= V G
        w = Rotation(f, h, cs, sn);
        s[i - 1] = w;
        f = double(ext(g) * cs + ext(y) * sn);
        x = double(ext(y) * cs - ext(g) * sn);
        csU = cs;  // U <= U G and B <= G^T B, applied in the next step
        snU = sn;
      }
      if (left) {
        if (W.nu > 0) RotateColumns(W.ur, W.n, k - 1, k, csU, snU);
        RotateRows(W, k - 1, k, csU, snU);
      }
      t[L] = 0.0;  // overwrites the length stored at i = L + 1
      t[k] = f;
      s[k] = x;
    }

    // No rotation touches column k of U or V any more.
    if (W.nu > 0) Settle(W.ur, W.u, W.n, k);
    if (W.nv > 0) Settle(W.vr, W.v, W.n, k);

    // Sign of the converged value: s[k] <= -s[k], V(:, k) <= -V(:, k).
    if (w < 0.0) {
      s[k] = -w;
      if (W.nv != 0)
        for (int j = 0; j < W.n; ++j) W.v[j][k] = -W.v[j][k];
    }
  }
}

// ---------------------------------------------------------------------------
// Phase 3: ordering. Selection sort into non-increasing order; each exchange
// moves the matching columns of V and U (rows 0..n-1: rows n..m-1 are still
// zero) and rows of the extra columns of a.
// ---------------------------------------------------------------------------
void OrderValues(Work& W) {
  double* s = W.s;
  const int n = W.n;
  for (int k = 0; k < n; ++k) {
    double g = -1.0;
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
    if (W.nv > 0)
      for (int i = 0; i < n; ++i) {
        const Complex q = W.v[i][j];
        W.v[i][j] = W.v[i][k];
        W.v[i][k] = q;
      }
    if (W.nu > 0)
      for (int i = 0; i < n; ++i) {
        const Complex q = W.u[i][j];
        W.u[i][j] = W.u[i][k];
        W.u[i][k] = q;
      }
    if (n != W.np)
      for (int i = n; i < W.np; ++i) {
        const Complex q = W.a[j][i];
        W.a[j][i] = W.a[k][i];
        W.a[k][i] = q;
      }
  }
}

// ---------------------------------------------------------------------------
// Phase 4: back transformation of U. For k = n-1..0, U <= D_k^H H_k U with
// D_k the phase factor of row k and H_k = I - x x^H / (|x_k| b[k]) the
// reflection of column step k. Left out where the step built none (b[k] = 0).
// ---------------------------------------------------------------------------
void BackTransformU(Work& W) {
  Complex(*a)[maxA] = W.a;
  Complex(*u)[maxA] = W.u;
  const int m = W.m, nu = W.nu;
  for (int k = W.n - 1; k >= 0; --k) {
    if (W.b[k] == 0.0) continue;  // exact: no reflection was built
    const double h = W.hb[k];     // Modulus(a[k][k]): a[k][k] is unchanged
    Complex q = Complex(-a[k][k].re / h, -a[k][k].im / h);
    for (int j = 0; j < nu; ++j) u[k][j] = u[k][j] * q;
    const double d = double(ext(h) * W.b[k]);  // |x|^2 / 2
    for (int j = 0; j < nu; ++j) {
      q = cZero;
      for (int i = k; i < m; ++i) q = q + conj(a[i][k]) * u[i][j];
      q = q / d;
      for (int i = k; i < m; ++i) u[i][j] = u[i][j] - q * a[i][k];
    }
  }
}

// ---------------------------------------------------------------------------
// Phase 5: back transformation of V. For k = n-2..0, V <= E_k K_k V with E_k
// the phase factor of column k+1 and K_k = I - y y^H / (|y_k1| c[k+1]) the
// reflection of row step k, y = conj(row k). Left out where c[k+1] = 0.
// ---------------------------------------------------------------------------
void BackTransformV(Work& W) {
  Complex(*a)[maxA] = W.a;
  Complex(*v)[maxA] = W.v;
  const int n = W.n, nv = W.nv;
  for (int k = n - 2; k >= 0; --k) {
    const int k1 = k + 1;
    if (W.c[k1] == 0.0) continue;  // exact: no reflection was built
    const double h = W.hc[k1];     // Modulus(a[k][k1]): a[k][k1] is unchanged
    Complex q = Complex(-a[k][k1].re / h, a[k][k1].im / h);
    for (int j = 0; j < nv; ++j) v[k1][j] = v[k1][j] * q;
    const double d = double(ext(h) * W.c[k1]);
    for (int j = 0; j < nv; ++j) {
      q = cZero;
      for (int i = k1; i < n; ++i) q = q + a[k][i] * v[i][j];
      q = q / d;
      for (int i = k1; i < n; ++i) v[i][j] = v[i][j] - q * conj(a[k][i]);
    }
  }
}

// ---------------------------------------------------------------------------
// Scaling of extreme magnitudes. The squared norms and the rotation lengths
// square unscaled values in double, so a matrix far from 1 in size loses
// results to overflow, to underflow or to tol. Where the largest part |re| or
// |im| of an element of A lies outside [smlnum, bignum], A is multiplied by
// the power of two 2^e that brings that part into [1, 2), and s is divided by
// it afterwards; columns 0..n-1 of a are brought back too. A power of two
// changes no significand, so U, V, the Householder data and every comparison
// come out as for A itself, wherever no underflow intervenes.
// B meets A only through ratios (x^H b / d, and rotations), so U^H * B is
// linear in B and independent of the size of A: B gets a power of two of its
// own, by the same rule, and keeps U^H * B clear of the ends of the extended
// range, where a product x^H b could underflow to 0.
// ---------------------------------------------------------------------------

// smlnum = 2^-256 and bignum = 2^256. Relative to the largest element, the
// QR sweeps square quantities as small as about eps^3 |A| and as large as
// |A| / eps (eps = 2^-52), without scaling them. Measured on graded
// matrices (elements over 2^-1000 of the largest; 300,000 per exponent),
// results went wrong (ratios up to 1e15, V far from unitary) for largest
// parts from 2^-366 down, where (eps^3 |A|)^2 falls below DBL_MIN, and
// from 2^459 = sqrt(DBL_MAX) * eps up, where (|A| / eps)^2 overflows; none
// in between. LAPACK's drivers use [sqrt(DBL_MIN) / eps, its reciprocal]
// = [2^-459, 2^459], enough for rotations that scale their terms; these do
// not. 2^-+256 keeps a margin of about 100 binary orders at either end.
constexpr long double smlnum = 0x1p-256L;
constexpr long double bignum = 0x1p256L;

// The exponent e of the scaling of columns j0..j1-1, or 0 for none: none
// when their largest part lies within [smlnum, bignum], when they are zero,
// and when they hold a NaN or an infinity.
int ScaleExponent(const ComplexMatrix a, int m, int j0, int j1) {
  long double big = 0.0L;  // the largest part
  for (int i = 0; i < m; ++i) {
    for (int j = j0; j < j1; ++j) {
      const long double r = std::fabs(a[i][j].re);
      const long double q = std::fabs(a[i][j].im);
      // Also false for a NaN and for the invalid x87 encodings.
      if (!(r <= LDBL_MAX && q <= LDBL_MAX)) return 0;
      if (r > big) big = r;
      if (q > big) big = q;
    }
  }
  if (big == 0.0L || (big >= smlnum && big <= bignum)) return 0;
  return -std::ilogb(big);
}

// a[i][j] <= 2^e * a[i][j] for rows 0..m-1, columns j0..j1-1: exact, both
// parts, wherever the result stays in the normal extended range.
void ScaleBlock(ComplexMatrix a, int m, int j0, int j1, int e) {
  for (int i = 0; i < m; ++i)
    for (int j = j0; j < j1; ++j)
      a[i][j] = Complex(std::ldexp(a[i][j].re, e), std::ldexp(a[i][j].im, e));
}

}  // namespace

double Norm(Complex a) {
  const double r = double(a.re);
  return double(ext(r) * r + a.im * a.im);
}

namespace csvd_internal {

bool Decompose(ComplexMatrix a, int m, int n, int p, int nu, int nv, double* s,
               ComplexMatrix u, ComplexMatrix v, int sweepLimit) {
  const int e = ScaleExponent(a, m, 0, n);      // A
  const int f = ScaleExponent(a, m, n, n + p);  // B
  if (e != 0) ScaleBlock(a, m, 0, n, e);
  if (f != 0) ScaleBlock(a, m, n, n + p, f);

  // Set-up.
  Work W;
  W.a = a;
  W.m = m;
  W.n = n;
  W.nu = nu;
  W.nv = nv;
  W.np = n + p;
  W.nM1 = n - 1;
  W.s = s;
  W.u = u;
  W.v = v;
  W.c[0] = 0.0;
  W.sweepLimit = sweepLimit;
  W.converged = true;

  Bidiagonalize(W);
  SetThreshold(W);
  InitializeUV(W);
  QRDiagonalize(W);
  OrderValues(W);
  if (nu > 0) BackTransformU(W);
  if (nv > 0 && n > 1) BackTransformV(W);

  // Undo the scaling: s rounds to double here (to infinity above DBL_MAX,
  // to a subnormal or 0 below DBL_MIN); the Householder data is exact.
  if (e != 0) {
    ScaleBlock(a, m, 0, n, -e);
    for (int k = 0; k < n; ++k) s[k] = std::ldexp(s[k], -e);
  }
  if (f != 0) ScaleBlock(a, m, n, n + p, -f);
  return W.converged;
}

}  // namespace csvd_internal

void CSVD(ComplexMatrix a, int m, int n, int p, int nu, int nv, double* s,
          ComplexMatrix u, ComplexMatrix v) {
  csvd_internal::Decompose(a, m, n, p, nu, nv, s, u, v);
}
