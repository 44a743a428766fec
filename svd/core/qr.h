// The QR phase of the core: the implicitly shifted QR iteration that
// diagonalizes the real bidiagonal (d, e), with its rotations carried into U,
// V and the extra columns B, and the ordering of the values that follows.
// Internal to the library.
#ifndef CSVD_CORE_QR_H
#define CSVD_CORE_QR_H

#include <cmath>
#include <cstring>

#include "models.h"
#include "problem.h"
#include "rotations.h"

namespace csvd_internal {

// The state of the QR phase: the working diagonal d (the caller's s) and
// superdiagonal e (e[k] in row k-1, column k; e[0] = 0), the threshold, U
// and V as real factors, and the sweep bound.
template <class M, int Cap>
struct QRState {
  using Real = typename M::Real;
  Real* d;
  Real* e;
  Real eps;        // absolute negligibility threshold
  int sweepLimit;  // sweeps allowed for one value
  bool converged;  // false once some value ran out of sweeps
  RealFactor<M, Cap> ur, vr;
  Local<Real, Cap> eStore;  // where e lives

  explicit QRState(int n) : ur(n), vr(n), eStore(n) { e = eStore; }
  QRState(const QRState&) = delete;
  QRState& operator=(const QRState&) = delete;
};

// ---------------------------------------------------------------------------
// Threshold: the working copy of the bidiagonal, and
// eps = eta * max_k (d[k] + e[k]).
// ---------------------------------------------------------------------------
template <class M, int Cap>
void SetThreshold(const Bidiagonal<M, Cap>& bd, int n, QRState<M, Cap>& Q) {
  using Wide = typename M::Wide;
  typename M::Real eps = 0;
  for (int k = 0; k < n; ++k) {
    Q.d[k] = bd.d[k];
    Q.e[k] = bd.e[k];
    // Compared in Wide; an equal sum leaves eps as it is.
    if (Wide(Q.d[k]) + Q.e[k] > eps) eps = M::Round(Wide(Q.d[k]) + Q.e[k]);
  }
  Q.eps = M::Round(Wide(M::eta) * eps);
}

// ---------------------------------------------------------------------------
// Initialisation of U and V: the first nu (nv) columns of the identity, and
// their real copies for the QR phase, which rotates columns 0..n-1 over rows
// 0..n-1. The zeros are written as bytes: all-zero bytes are the +0 of both
// parts (padding included), and integer stores cost far less than x87
// 80-bit stores. Where the QR phase writes rows 0..n-1 of columns 0..n-1
// of a factor whole at its end (SettlesWhole), that block is left alone
// here: the identity's columns are among those the phase writes.
// ---------------------------------------------------------------------------

// Whether the QR phase ends by writing the block of rows 0..n-1 and columns
// 0..n-1 of a factor whole (RealFactor::SettleWhole): the relatively
// accurate phase of the models with vector code, whose real factors hold
// the values themselves, from capacity 16 on (where the phase's AVX
// instance runs, core/qr_relative.h), for a factor of cols >= n columns.
template <class M, int Cap>
constexpr bool SettlesWhole() {
  return M::kSimdReflections && M::kRelativeAccuracy && !M::kKeepOperands &&
         (Cap == kDynamic || Cap >= 16);
}
template <class M, int Cap>
constexpr bool SettlesWhole(int cols, int n) {
  return SettlesWhole<M, Cap>() && cols >= n;
}

template <class M, int Cap>
void InitializeFactors(const Problem<M, Cap>& P, QRState<M, Cap>& Q) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  const Elem cOne(Wide(1), Wide(0));
  if (P.nu > 0) {
    const int w = SettlesWhole<M, Cap>(P.nu, P.n) ? P.n : 0;
    for (int i = 0; i < P.m; ++i) {
      const int j0 = i < w ? w : 0;
      std::memset(static_cast<void*>(P.u[i] + j0), 0,
                  (P.nu - j0) * sizeof(Elem));
    }
    for (int j = w; j < P.nu; ++j) P.u[j][j] = cOne;
    Q.ur.Reset(P.n);
  }
  if (P.nv > 0) {
    const int w = SettlesWhole<M, Cap>(P.nv, P.n) ? P.n : 0;
    for (int i = w; i < P.n; ++i)
      std::memset(static_cast<void*>(P.v[i]), 0, P.nv * sizeof(Elem));
    for (int i = 0; i < w; ++i)
      std::memset(static_cast<void*>(P.v[i] + w), 0, (P.nv - w) * sizeof(Elem));
    for (int j = w; j < P.nv; ++j) P.v[j][j] = cOne;
    Q.vr.Reset(P.n);
  }
}

// ---------------------------------------------------------------------------
// QR diagonalization of the real bidiagonal (diagonal d, superdiagonal
// e[1..n-1]), from the bottom up. For each k: split search, then either
// cancellation (d[L-1] negligible) or a shifted QR sweep over L..k, until
// e[k] is negligible; then the sign of d[k] is fixed. After sweepLimit
// sweeps for one k, d[k] is taken as it stands, converged becomes false, and
// the phase goes on with k-1.
// ---------------------------------------------------------------------------

// Split search: the top L of the active block L..k, and whether d[L-1] is
// negligible (a cancellation is due) rather than e[L]. The e test comes
// first, and e[0] = 0 <= eps ends the search at L = 0. L = 0 ends it also
// when that comparison fails (a NaN eps), so d[L-1] is never read for L = 0.
struct Split {
  int L;
  bool cancel;
};
template <class Real>
inline Split SplitSearch(const Real* d, const Real* e, Real eps, int k) {
  int L = k;
  for (;; --L) {
    if (L == 0 || std::fabs(e[L]) <= eps) return Split{L, false};
    if (std::fabs(d[L - 1]) <= eps) return Split{L, true};
  }
}

// Cancellation: d[L-1] is negligible, so left rotations of rows L-1 and i
// remove e[L] and chase the fill-in along row L-1, into U and B.
template <class M, int Cap>
void Cancel(const Problem<M, Cap>& P, QRState<M, Cap>& Q, int L, int k) {
  using Wide = typename M::Wide;
  using Real = typename M::Real;
  Real* d = Q.d;
  Real* e = Q.e;
  Real cs = 0, sn = 1;
  const int L1 = L - 1;
  for (int i = L; i <= k; ++i) {
    const Real f = M::Round(Wide(e[i]) * sn);
    e[i] = M::Round(Wide(cs) * e[i]);
    if (std::fabs(f) <= Q.eps) break;
    d[i] = M::Rotation(d[i], -f, cs, sn);
    if (P.nu > 0) Q.ur.Rotate(L1, i, cs, sn);
    RotateRows(P, L1, i, cs, sn);
  }
}

// Shift from the bottom 2x2 block of L..k (Wilkinson-type), w = d[k]: the
// first f of the sweep.
template <class M>
typename M::Real Shift(const typename M::Real* d, const typename M::Real* e,
                       int L, int k, typename M::Real w) {
  using Wide = typename M::Wide;
  using Real = typename M::Real;
  const Real x = d[L], y = d[k - 1], g0 = e[k - 1], h = e[k];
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
  Real* d = Q.d;
  Real* e = Q.e;
  Real x = d[L], g, h, y;
  Real cs = 1, sn = 1;
  // The left rotation of step i is applied during step i + 1, after the
  // first half of its recurrence: its operands are ready by then, so it runs
  // in the shadow of the recurrence's latency instead of holding up the next
  // step. Rotations of U and B keep their order.
  Real csU = 0, snU = 0;
  const bool left = P.nu > 0 || P.np > P.n;  // any left rotation to apply
  for (int i = L + 1; i <= k; ++i) {
    g = e[i];
    y = d[i];
    h = M::Round(Wide(g) * sn);
    g = M::Round(Wide(g) * cs);
    e[i - 1] = M::Rotation(f, h, cs, sn);
    if (left && i > L + 1) {
      if (P.nu > 0) Q.ur.Sweep(i - 1, csU, snU);
      RotateRows(P, i - 2, i - 1, csU, snU);
    }
    f = M::Round(Wide(cs) * x + Wide(sn) * g);
    g = M::Round(Wide(cs) * g - Wide(sn) * x);
    h = M::Round(Wide(sn) * y);
    y = M::Round(Wide(cs) * y);
    if (P.nv > 0) Q.vr.Sweep(i, cs, sn);  // V <= V G
    d[i - 1] = M::Rotation(f, h, cs, sn);
    f = M::Round(Wide(g) * cs + Wide(y) * sn);
    x = M::Round(Wide(y) * cs - Wide(g) * sn);
    csU = cs;  // U <= U G and B <= G^T B, applied in the next step
    snU = sn;
  }
  if (left) {
    if (P.nu > 0) Q.ur.Sweep(k, csU, snU);
    RotateRows(P, k - 1, k, csU, snU);
  }
  if (P.nu > 0) Q.ur.EndSweep(L, k);
  if (P.nv > 0) Q.vr.EndSweep(L, k);
  e[L] = 0;  // overwrites the length stored at i = L + 1
  e[k] = f;
  d[k] = x;
}

// Sign of the converged value w = d[k]: d[k] <= -d[k], V(:, k) <= -V(:, k).
// U and V get their final column k first: no rotation touches it any more.
template <class M, int Cap>
void FixSign(const Problem<M, Cap>& P, QRState<M, Cap>& Q, int k,
             typename M::Real w) {
  if (P.nu > 0) Q.ur.Settle(P.u, k);
  if (P.nv > 0) Q.vr.Settle(P.v, k);
  if (w < 0) {
    Q.d[k] = -w;
    if (P.nv != 0)
      for (int j = 0; j < P.n; ++j) P.v[j][k] = -P.v[j][k];
  }
}

template <class M, int Cap>
void QRDiagonalize(const Problem<M, Cap>& P, QRState<M, Cap>& Q) {
  for (int k = P.n - 1; k >= 0; --k) {
    typename M::Real w;
    for (int sweeps = 0;; ++sweeps) {
      const Split split = SplitSearch(Q.d, Q.e, Q.eps, k);
      if (split.cancel) Cancel(P, Q, split.L, k);
      // Convergence test, then the sweep bound.
      w = Q.d[k];
      if (split.L == k) break;
      if (sweeps == Q.sweepLimit) {
        Q.converged = false;
        break;
      }
      Sweep(P, Q, split.L, k, Shift<M>(Q.d, Q.e, split.L, k, w));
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

}  // namespace csvd_internal

#endif  // CSVD_CORE_QR_H
