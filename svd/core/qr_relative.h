// The relatively accurate QR phase of the core, for the models with
// kRelativeAccuracy: Demmel and Kahan, "Accurate singular values of
// bidiagonal matrices", SIAM J. Sci. Stat. Comput. 11 (1990), the scheme
// that LAPACK's xBDSQR documents. Internal to the library.
//
// It diagonalizes the real bidiagonal (d, e) of QRState (e[k] in row k-1,
// column k) with its rotations carried into U, V and the extra columns B,
// as QRDiagonalize (qr.h) does, but every test is relative:
//   - negligible: |e| <= thresh = max(tol * sminoa, 6 n^2 unfl), sminoa a
//     lower bound of the smallest value (the recurrence mu below, over
//     sqrt(n)); or, in the direction of the chase, |e| <= tol * mu, mu the
//     running lower bound of the smallest value of the part above (or
//     below), mu_{l+1} = |d_{l+1}| mu_l / (mu_l + |e_{l+1}|). Setting such
//     an e to zero changes each value by at most about tol relative to
//     itself (Demmel-Kahan, Theorem 4 and section 5);
//   - the shift is the smaller value of the 2 x 2 block at the far end of
//     the chase, and zero where it is negligible against the bound: where n
//     tolShift sminl / smax <= max(u, tolShift / 100), tolShift = 32 u, or
//     (shift / d_end)^2 < u. The zero-shift sweep (Demmel-Kahan, section
//     3) has no subtraction at all, and keeps every entry accurate
//     relative to itself;
//   - the chase runs from the larger end of the active block to the
//     smaller (top to bottom when |d[ll]| >= |d[hi]|, else bottom to top),
//     chosen anew when the block changes, so that a graded block converges
//     at its small end;
//   - a 2 x 2 block is solved by Svd2x2 (svd2x2.h), accurate relative to
//     each value.
// tol = 8 u, u the unit roundoff of Real: a little above LAPACK's lower
// clamp 10 eps of TOLMUL eps (its eps is u), for accuracy at the last digit
// of Extended at the price of at most a sweep more per value. The sweeps
// allowed for one value are QRState::sweepLimit, counted from the last
// deflation (the solve of a 2 x 2 block counts as one); past it the end of
// the chase is taken as converged and converged becomes false. The signs and
// the settling of U and V follow at the end, value by value (FixSign).
#ifndef CSVD_CORE_QR_RELATIVE_H
#define CSVD_CORE_QR_RELATIVE_H

#include <cmath>
#include <limits>

#include "models.h"
#include "problem.h"
#include "qr.h"
#include "rotations.h"
#include "svd2x2.h"

namespace csvd_internal {

// max and min of two numbers that are not NaN, as one instruction each:
// std::fmax and std::fmin are library calls where NaN must be handled.
template <class Real>
inline Real Max(Real x, Real y) {
  return x > y ? x : y;
}
template <class Real>
inline Real Min(Real x, Real y) {
  return x < y ? x : y;
}

// The running bound of MuTest (below) in the direction from the top, formed
// by a sweep from the top as it leaves each d and e final, a chain of its
// own beside the sweep's: mins[l] is the smallest mu over ll..l, hit the
// first l whose test held (-1 for none yet). MuTest on a block ll..hi' with
// hi' <= hi reads only values the sweep left final and nothing changed
// since (the searches and tests after a sweep set to 0 only e's outside
// such a block), so its outcome is read from here, the same values by the
// same operations. MuTest's chain of quotients otherwise runs before the
// sweep it decides on, on the recurrence's path (Double full 32 x 32: the QR
// phase took 5% longer). Where On (the model's kTrackBound) and at a fixed
// capacity (the array on the stack); elsewhere, the models without
// reordered code included, MuTest runs itself, and tests/test_paths.cpp
// compares their bits.
template <class Real, int Cap, bool On>
struct MuTrack {
  static constexpr bool kOn = On && Cap != kDynamic;
  Real mins[kOn ? Cap : 1];
  Real mu = 0, tol = 0;
  int ll = -1, hi = -1, hit = -1;
  bool valid = false;
  void Start(const Real* d, int l0, int h) {
    if constexpr (kOn) {
      ll = l0;
      hi = h;
      hit = -1;
      mu = std::fabs(d[l0]);
      mins[l0] = mu;
    }
  }
  // mu over position l + 1, from d[l + 1] and e[l + 1] final.
  void Step(const Real* d, const Real* e, int l) {
    if constexpr (kOn) {
      if (hit >= 0) return;
      if (std::fabs(e[l + 1]) <= tol * mu) {
        hit = l;
        return;
      }
      mu = std::fabs(d[l + 1]) * (mu / (mu + std::fabs(e[l + 1])));
      mins[l + 1] = Min(mins[l], mu);
    }
  }
  void End() { valid = kOn; }
};

// The rotations of the relatively accurate QR phase. Left: rows (i1, i2) of
// B <= [c s; -s c] rows, U <= U [c -s; s c] on columns (i1, i2); right: V <=
// V [c -s; s c] on columns (i1, i2). Sweeps from the top record them in
// order (RealFactor::Sweep, with EndSweep after); sweeps from the bottom
// and the 2 x 2 case apply them at once (Rotate): the wave of Extended runs
// top to bottom only. Isa is that of RealFactor::Rotate: void, or the
// instruction set the whole phase is compiled for. Every routine below
// takes it through its RelativeRotations, so that the instance compiled
// for AVX has names of its own.
template <class M, int Cap, class Isa = void>
struct RelativeRotations {
  using Real = typename M::Real;
  const Problem<M, Cap>& P;
  QRState<M, Cap>& Q;
  MuTrack<Real, Cap, M::kTrackBound>& mu;
  void LeftInSweep(int i, Real c, Real s) {  // rows (i - 1, i)
    if (P.nu > 0) Q.ur.template Sweep<Isa>(i, c, s);
    RotateRows(P, i - 1, i, c, s);
  }
  void RightInSweep(int i, Real c, Real s) {
    if (P.nv > 0) Q.vr.template Sweep<Isa>(i, c, s);
  }
  void EndSweep(int ll, int hi) {
    if (P.nu > 0) Q.ur.EndSweep(ll, hi);
    if (P.nv > 0) Q.vr.EndSweep(ll, hi);
  }
  void Left(int i1, int i2, Real c, Real s) {
    if (P.nu > 0) Q.ur.template Rotate<Isa>(i1, i2, c, s);
    RotateRows(P, i1, i2, c, s);
  }
  void Right(int i1, int i2, Real c, Real s) {
    if (P.nv > 0) Q.vr.template Rotate<Isa>(i1, i2, c, s);
  }
};

// Zero-shift QR sweep over ll..hi, top to bottom (Demmel-Kahan, section 3):
// every new entry is a product, a quotient or a root of a sum of squares.
template <class M, int Cap, class Isa>
void ZeroShiftDown(RelativeRotations<M, Cap, Isa>& R, int ll, int hi) {
  using Real = typename M::Real;
  Real* d = R.Q.d;
  Real* e = R.Q.e;
  Real cs = 1, sn = 0, oldcs = 1, oldsn = 0;
  Real csPrev = 1, snPrev = 0;  // the right rotation of the step before
  for (int i = ll; i < hi; ++i) {
    const Real r = M::Rotation(d[i] * cs, e[i + 1], cs, sn);
    if (i > ll) {
      e[i] = oldsn * r;
      // The rotations of step i - 1 of U and V, after the first rotation
      // of step i (ShiftedDown says why).
      R.RightInSweep(i, csPrev, snPrev);
      R.LeftInSweep(i, oldcs, oldsn);
    }
    d[i] = M::Rotation(oldcs * r, d[i + 1] * sn, oldcs, oldsn);
    if (i == ll)
      R.mu.Start(d, ll, hi);
    else
      R.mu.Step(d, e, i - 1);
    csPrev = cs;
    snPrev = sn;
  }
  R.RightInSweep(hi, csPrev, snPrev);
  R.LeftInSweep(hi, oldcs, oldsn);
  R.EndSweep(ll, hi);
  const Real h = d[hi] * cs;
  d[hi] = h * oldcs;
  e[hi] = h * oldsn;
  R.mu.Step(d, e, hi - 1);
  R.mu.End();
}

// The same from the bottom: the sweep above on the reversed transpose J B^T
// J, whose right rotations are left ones of B and the other way round, each
// on the pair (i - 1, i) with the sine negated.
template <class M, int Cap, class Isa>
void ZeroShiftUp(RelativeRotations<M, Cap, Isa>& R, int ll, int hi) {
  using Real = typename M::Real;
  Real* d = R.Q.d;
  Real* e = R.Q.e;
  Real cs = 1, sn = 0, oldcs = 1, oldsn = 0;
  Real csPrev = 1, snPrev = 0;  // the left rotation of the step before
  for (int i = hi; i > ll; --i) {
    const Real r = M::Rotation(d[i] * cs, e[i], cs, sn);
    if (i < hi) {
      e[i + 1] = oldsn * r;
      R.Left(i, i + 1, csPrev, -snPrev);  // those of step i + 1
      R.Right(i, i + 1, oldcs, -oldsn);
    }
    d[i] = M::Rotation(oldcs * r, d[i - 1] * sn, oldcs, oldsn);
    csPrev = cs;
    snPrev = sn;
  }
  R.Left(ll, ll + 1, csPrev, -snPrev);
  R.Right(ll, ll + 1, oldcs, -oldsn);
  const Real h = d[ll] * cs;
  d[ll] = h * oldcs;
  e[ll + 1] = h * oldsn;
}

// Shifted QR sweep over ll..hi, top to bottom: the first rotation is that
// of d[ll]^2 - shift^2, formed as (|d| - shift)(sign(d) + shift / d).
template <class M, int Cap, class Isa>
void ShiftedDown(RelativeRotations<M, Cap, Isa>& R, int ll, int hi,
                 typename M::Real shift) {
  using Real = typename M::Real;
  Real* d = R.Q.d;
  Real* e = R.Q.e;
  Real f = (std::fabs(d[ll]) - shift) *
           (std::copysign(Real(1), d[ll]) + shift / d[ll]);
  Real g = e[ll + 1];
  // The left rotation of step i is applied during step i + 1, after its
  // first rotation: its operands are ready by then, so it runs in the
  // shadow of the recurrence's latency (as in QRDiagonalize's Sweep); the
  // rotations of U and B keep their order, so the bits are the same. The
  // right rotation of step i (V) comes after the step's second rotation in
  // the code: before it, its products, ready at once and older, held the
  // multipliers while the second rotation's squares waited behind them, on
  // the recurrence (Double full 32 x 32: the QR phase took 11% longer).
  // The other sweeps place theirs after the next step's first rotation
  // for the same reason.
  Real clPrev = 1, slPrev = 0;
  for (int i = ll; i < hi; ++i) {
    Real cr, sr, cl, sl;
    Real r = M::Rotation(f, g, cr, sr);  // B <= B G_r on columns (i, i+1)
    if (i > ll) {
      e[i] = r;
      R.LeftInSweep(i, clPrev, slPrev);
    }
    f = cr * d[i] + sr * e[i + 1];
    e[i + 1] = cr * e[i + 1] - sr * d[i];
    g = sr * d[i + 1];
    d[i + 1] = cr * d[i + 1];
    r = M::Rotation(f, g, cl, sl);  // B <= G_l B on rows (i, i+1)
    d[i] = r;
    if (i == ll)
      R.mu.Start(d, ll, hi);
    else
      R.mu.Step(d, e, i - 1);
    f = cl * e[i + 1] + sl * d[i + 1];
    d[i + 1] = cl * d[i + 1] - sl * e[i + 1];
    if (i < hi - 1) {
      g = sl * e[i + 2];
      e[i + 2] = cl * e[i + 2];
    }
    R.RightInSweep(i + 1, cr, sr);
    clPrev = cl;
    slPrev = sl;
  }
  R.LeftInSweep(hi, clPrev, slPrev);
  R.EndSweep(ll, hi);
  e[hi] = f;
  R.mu.Step(d, e, hi - 1);
  R.mu.End();
}

// The same from the bottom, as ZeroShiftUp mirrors ZeroShiftDown.
template <class M, int Cap, class Isa>
void ShiftedUp(RelativeRotations<M, Cap, Isa>& R, int ll, int hi,
               typename M::Real shift) {
  using Real = typename M::Real;
  Real* d = R.Q.d;
  Real* e = R.Q.e;
  Real f = (std::fabs(d[hi]) - shift) *
           (std::copysign(Real(1), d[hi]) + shift / d[hi]);
  Real g = e[hi];
  Real clPrev = 1, slPrev = 0;  // the right rotation of the step before
  for (int i = hi; i > ll; --i) {
    Real cr, sr, cl, sl;
    Real r = M::Rotation(f, g, cr, sr);
    if (i < hi) {
      e[i + 1] = r;
      R.Right(i, i + 1, clPrev, -slPrev);  // that of step i + 1
    }
    f = cr * d[i] + sr * e[i];
    e[i] = cr * e[i] - sr * d[i];
    g = sr * d[i - 1];
    d[i - 1] = cr * d[i - 1];
    r = M::Rotation(f, g, cl, sl);
    d[i] = r;
    f = cl * e[i] + sl * d[i - 1];
    d[i - 1] = cl * d[i - 1] - sl * e[i];
    if (i > ll + 1) {
      g = sl * e[i - 1];
      e[i - 1] = cl * e[i - 1];
    }
    R.Left(i - 1, i, cr, -sr);
    clPrev = cl;
    slPrev = sl;
  }
  R.Right(ll, ll + 1, clPrev, -slPrev);
  e[ll + 1] = f;
}

// The 2 x 2 block (ll, ll + 1) diagonalized by Svd2x2.
template <class M, int Cap, class Isa>
void EndBlock(RelativeRotations<M, Cap, Isa>& R, int ll) {
  using Real = typename M::Real;
  Real* d = R.Q.d;
  Real* e = R.Q.e;
  const Svd2<Real> r = Svd2x2<Real>(d[ll], e[ll + 1], d[ll + 1]);
  R.Left(ll, ll + 1, r.cl, r.sl);
  R.Right(ll, ll + 1, r.cr, r.sr);
  d[ll] = r.smax;
  d[ll + 1] = r.smin;
  e[ll + 1] = 0;
}

// The running lower bound mu over the block from its start in the chase's
// direction; sets the first e that is negligible against it to 0 and
// returns false then. sminl receives the smallest mu.
template <class Real>
bool MuTest(Real* d, Real* e, int ll, int hi, bool down, Real tol,
            Real& sminl) {
  if (down) {
    Real mu = std::fabs(d[ll]);
    sminl = mu;
    for (int l = ll; l < hi; ++l) {
      if (std::fabs(e[l + 1]) <= tol * mu) {
        e[l + 1] = 0;
        return false;
      }
      mu = std::fabs(d[l + 1]) * (mu / (mu + std::fabs(e[l + 1])));
      sminl = Min(sminl, mu);
    }
  } else {
    Real mu = std::fabs(d[hi]);
    sminl = mu;
    for (int l = hi - 1; l >= ll; --l) {
      if (std::fabs(e[l + 1]) <= tol * mu) {
        e[l + 1] = 0;
        return false;
      }
      mu = std::fabs(d[l]) * (mu / (mu + std::fabs(e[l + 1])));
      sminl = Min(sminl, mu);
    }
  }
  return true;
}

// The phase itself, for the instruction set Isa (RealFactor::Rotate).
template <class M, int Cap, class Isa>
void QRDiagonalizeRelativeFor(const Problem<M, Cap>& P, QRState<M, Cap>& Q) {
  using Real = typename M::Real;
  using L = std::numeric_limits<Real>;
  constexpr Real u = L::epsilon() / 2;
  constexpr Real tol = 8 * u;
  // The tolerance of the zero-shift test alone: zero shift where sminl /
  // smax <= 1 / (32 n), a condition beyond 32 n. With tol itself (1 / (8
  // n)) nearly every sweep of an ordinary 5 x 5 matrix ran without shift
  // and converged linearly (Extended 5 x 5 full: 36,656 -> 29,210
  // instructions a call); a shifted sweep there keeps each value to about
  // n^2 u smax / s_k relative, 32 n^3 u at most, and graded matrices, whose
  // condition lies far beyond 32 n, still take the zero shift.
  constexpr Real tolShift = 32 * u;
  Real* d = Q.d;
  Real* e = Q.e;
  const int n = P.n;
  MuTrack<Real, Cap, M::kTrackBound> track;
  track.tol = tol;
  RelativeRotations<M, Cap, Isa> R{P, Q, track};

  // The absolute floor thresh from a lower bound of the smallest value.
  Real sminoa = std::fabs(d[0]);
  for (int i = 1; i < n && sminoa > 0; ++i) {
    const Real mu = std::fabs(d[i]) * (sminoa / (sminoa + std::fabs(e[i])));
    sminoa = Min(sminoa, mu);
  }
  sminoa /= std::sqrt(Real(n));
  const Real thresh = Max(tol * sminoa, Real(6) * Real(n) * Real(n) * L::min());

  int hi = n - 1, oldll = -1, oldhi = -1, sweeps = 0;
  Real sminl = 0;  // the smallest mu of the last MuTest
  bool down = true;
  while (hi > 0) {
    // The active block ll..hi: up from hi to the first negligible e.
    Real smax = std::fabs(d[hi]);
    int ll = 0;
    for (int l = hi - 1; l >= 0; --l) {
      const Real abse = std::fabs(e[l + 1]);
      if (abse <= thresh) {
        e[l + 1] = 0;
        ll = l + 1;
        break;
      }
      smax = Max(smax, Max(std::fabs(d[l]), abse));
    }
    if (ll == hi) {  // d[hi] has converged
      --hi;
      sweeps = 0;
      continue;
    }
    if (ll == hi - 1) {
      // The 2 x 2 solve counts as a step of the iteration: a sweep limit
      // of 0 takes the block as it stands, as it would take a larger one.
      if (sweeps >= Q.sweepLimit) {
        Q.converged = false;
        e[hi] = 0;
        sweeps = 0;
        continue;
      }
      EndBlock(R, ll);
      track.valid = false;
      hi -= 2;
      sweeps = 0;
      continue;
    }
    // A new block: chase from its larger end.
    if (ll > oldhi || hi < oldll) down = std::fabs(d[ll]) >= std::fabs(d[hi]);
    oldll = ll;
    oldhi = hi;

    // Convergence at the far end of the chase, then the running bound.
    if (down ? std::fabs(e[hi]) <= tol * std::fabs(d[hi])
             : std::fabs(e[ll + 1]) <= tol * std::fabs(d[ll])) {
      e[down ? hi : ll + 1] = 0;
      sweeps = 0;
      continue;
    }
    // The bound mu runs through the whole block, a chain of quotients one
    // after another, as long as a sweep's own recurrence: it is run on the
    // first sweep of a block and every fourth after, and sminl kept in
    // between. A split it would find a sweep later costs a sweep at most;
    // a value is never taken as converged without one of the two tests.
    if (sweeps % 4 == 0) {
      bool whole;  // no e of the block negligible against the bound
      if (down && track.valid && track.ll == ll && hi <= track.hi) {
        whole = track.hit < 0 || track.hit >= hi;
        if (whole)
          sminl = track.mins[hi];
        else
          e[track.hit + 1] = 0;
      } else {
        whole = MuTest(d, e, ll, hi, down, tol, sminl);
      }
      if (!whole) {
        sweeps = 0;
        continue;
      }
    }
    if (sweeps >= Q.sweepLimit) {
      Q.converged = false;
      e[down ? hi : ll + 1] = 0;
      sweeps = 0;
      continue;
    }
    ++sweeps;

    track.valid = false;  // a sweep from the top forms it anew

    // The shift: zero where negligible against the bound sminl.
    Real shift = 0;
    if (!(Real(n) * tolShift * (sminl / smax) <= Max(u, tolShift / 100))) {
      Real sll;
      if (down) {
        sll = std::fabs(d[ll]);
        shift = SmallerValue2x2(d[hi - 1], e[hi], d[hi]);
      } else {
        sll = std::fabs(d[hi]);
        shift = SmallerValue2x2(d[ll], e[ll + 1], d[ll + 1]);
      }
      if (sll > 0 && (shift / sll) * (shift / sll) < u) shift = 0;
    }
    if (down) {
      if (shift == 0)
        ZeroShiftDown(R, ll, hi);
      else
        ShiftedDown(R, ll, hi, shift);
      if (std::fabs(e[hi]) <= thresh) e[hi] = 0;
    } else {
      if (shift == 0)
        ZeroShiftUp(R, ll, hi);
      else
        ShiftedUp(R, ll, hi, shift);
      if (std::fabs(e[ll + 1]) <= thresh) e[ll + 1] = 0;
    }
  }
  if constexpr (SettlesWhole<M, Cap>()) {
    if (SettlesWhole<M, Cap>(P.nu, n)) Q.ur.SettleWhole(P.u);
    if (SettlesWhole<M, Cap>(P.nv, n)) Q.vr.SettleWhole(P.v);
  }
  for (int k = n - 1; k >= 0; --k) FixSign(P, Q, k, d[k]);
}

// The phase compiled for AVX as a whole (simd_avx.cpp), for the models with
// vector code: the rotations of U and V inline among the sweep's scalar
// recurrence, which an out-of-line call per rotation would spill around.
// The same operations on the same operands: the same bits as the baseline
// code (tests/test_paths.cpp).
template <class M, int Cap>
void QRDiagonalizeRelativeAvx(const Problem<M, Cap>& P, QRState<M, Cap>& Q);

// The AVX instance from capacity 16 on: at 8 the call and the phase's values
// handed over in memory cost more than the shorter rotations save (Double full
// 4 x 4 to 8 x 8 took 2% longer, Float 4 x 4 7%), and the baseline code,
// compiled into the caller, stays.
template <class M, int Cap>
void QRDiagonalizeRelative(const Problem<M, Cap>& P, QRState<M, Cap>& Q) {
#if defined(CSVD_HAVE_SSE2)
  if constexpr (M::kSimdReflections && (Cap == kDynamic || Cap >= 16))
    if (simd::UseAvx()) return QRDiagonalizeRelativeAvx<M, Cap>(P, Q);
#endif
  QRDiagonalizeRelativeFor<M, Cap, void>(P, Q);
}

}  // namespace csvd_internal

#endif  // CSVD_CORE_QR_RELATIVE_H
