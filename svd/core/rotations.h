// The plane rotations of the QR phase: U and V held as real factors while
// the rotations act on them, and the rows of the extra columns B. Internal
// to the library.
//
// During the QR phase U and V are real (identity columns rotated), so each
// is held as a RealFactor and written back into the complex factor, column
// by column, once no rotation touches the column any more (Settle). The QR
// steps see three operations:
//   Rotate(i1, i2, cs, sn)   a rotation applied at once (cancellation)
//   Sweep(i, cs, sn)         rotation i of a QR sweep, on columns (i-1, i)
//   EndSweep(L, k)           after the sweep over L..k
// and how a model carries them out (at once, with the operands kept, or as
// a wave after the sweep) stays in here.
#ifndef CSVD_CORE_ROTATIONS_H
#define CSVD_CORE_ROTATIONS_H

#include <cstring>
#include <type_traits>
#include <utility>

#include "models.h"
#include "problem.h"
#include "simd.h"
#include "split_extended.h"

namespace csvd_internal {

// U or V during the QR phase, where both are real: x[c][j] is the real part
// of M[j][c], column-major. Each rotation reads the elements it combines as
// Reals and writes results in Wide; a result is read again only as a Real,
// and its Wide value matters only once no rotation touches its column any
// more. Where Round is not the identity (Spec, kKeepOperands), each column
// keeps the operands of the last rotation that wrote it, from which Settle
// forms the Wide values: the same operations on the same operands, so the
// same bits, with one Wide store per element instead of one per rotation.
// Elsewhere x is the value itself.
//
// With kRotationWave (Extended), the rotations of a sweep are recorded and
// applied after it as one wave over pairs of rows (Wave); columns L..k
// of U and V are read by nothing in between. At a fixed capacity the wave
// waits for the next sweep's, and the two run as one pass (EndSweep). The
// others apply each rotation at once.
template <class M, int Cap>
struct RealFactor {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  using Real = typename M::Real;
  static constexpr int kOps = M::kKeepOperands ? Cap : 1;
  static constexpr int kWave = M::kRotationWave ? Cap : 1;
  // Two sweeps' waves in one pass: at a fixed capacity only, whose arrays
  // live on the stack (the work area of the dynamic one, WorkBytes in
  // work.h, holds one sweep's rotations per factor).
  static constexpr bool kTwoWaves = M::kRotationWave && Cap != kDynamic;
  static constexpr int kLast = kTwoWaves ? Cap : 1;
  // The kept operands are for Spec alone, at a fixed capacity.
  static_assert(!M::kKeepOperands || Cap != kDynamic, "operands: fixed Cap");
  static constexpr int kLen = Cap != kDynamic ? Cap : 1;

  // What the last rotation since the last Settle did to a column: none, or
  // (with kept operands) whether it was the first column of its pair,
  // cs*own + sn*other, or the second, cs*own - sn*other. Without kept
  // operands every written column is kFirst.
  enum class Role : unsigned char { kNone, kFirst, kSecond };

  int n;  // rows 0..n-1 and columns 0..n-1 take part
  // At the dynamic capacity, size x size with rows padded to pairs (the
  // wave runs over pairs of rows).
  Square<Real, Cap> x;
  Real own[kOps][kLen];    // own[c][j]: x[c][j] before the last rotation
  Real other[kOps][kLen];  // other[c][j]: its partner's x before it
  Real cs[kOps], sn[kOps];
  Local<Role, Cap> role;
  // The recorded rotations of the sweep being recorded (cur) and, with
  // kTwoWaves, of the last sweep, whose wave waits for the next one's (last,
  // over lastL..lastK; none while lastK < 0); the two swap roles.
  Local<Real, kWave> csA, snA;
  Local<Real, kLast> csB, snB;
  Real* curCs;
  Real* curSn;
  Real* lastCs;
  Real* lastSn;
  int lastL = 0, lastK = -1;

  explicit RealFactor(int size)
      : n(size),
        x(size, (size + 1) / 2 * 2),
        role(size),
        csA(size),
        snA(size),
        csB(size),
        snB(size),
        curCs(csA),
        curSn(snA),
        lastCs(csB),
        lastSn(snB) {}

  // Columns 0..n-1 of the identity.
  void Reset(int size) {
    n = size;
    lastK = -1;
    for (int c = 0; c < n; ++c) {
      // All Cap rows: Rotate and Wave run over rows past n. The zeros
      // as bytes, the +0 of every Real: for long double an integer store
      // costs far less than an 80-bit one (x87).
      std::memset(static_cast<void*>(x[c]), 0, x.Stride() * sizeof(Real));
      x[c][c] = 1;
      role[c] = Role::kNone;
    }
  }

  // M(:, [i1 i2]) <= M(:, [i1 i2]) [cs -sn; sn cs] over rows 0..n-1. Only
  // the real parts are read, as Reals; the new elements are cs*e1 + sn*e2
  // and cs*e2 - sn*e1 in Wide, kept as Reals, and, where Round is not the
  // identity, with their operands for Settle. Isa is void for the code of
  // the library's baseline instruction set, or the tag of the instruction
  // set (simd.h) that the whole QR phase around this call is compiled for
  // (QRDiagonalizeRelative, core/qr_relative.h).
  template <class Isa = void>
  inline void Rotate(int i1, int i2, Real c, Real s) {
    Flush();
    Real* x1 = x[i1];
    Real* x2 = x[i2];
    if constexpr (M::kKeepOperands) {
      // Whole columns of Cap, a fixed size that compiles to a few vector
      // moves (rows n..Cap-1 are zeros that nothing reads).
      std::memcpy(own[i1], x1, sizeof own[i1]);
      std::memcpy(other[i1], x2, sizeof other[i1]);
      std::memcpy(own[i2], x2, sizeof own[i2]);
      std::memcpy(other[i2], x1, sizeof other[i2]);
      // The copies are the operands: the x87 unit loads them straight from
      // memory.
      const Real* e1 = own[i1];
      const Real* e2 = own[i2];
      for (int j = 0; j < n; ++j) {
        x1[j] = M::Round(Wide(c) * e1[j] + Wide(s) * e2[j]);
        x2[j] = M::Round(Wide(c) * e2[j] - Wide(s) * e1[j]);
      }
      cs[i1] = cs[i2] = c;
      sn[i1] = sn[i2] = s;
      role[i1] = Role::kFirst;
      role[i2] = Role::kSecond;
    } else {
#if defined(CSVD_HAVE_SSE2)
      // Within a QR phase compiled for Isa, the vector code inline at every
      // length: the recurrence of the sweep keeps its values in registers,
      // and the rotation's loads, products and stores fill the latency of
      // its divisions and roots.
      if constexpr (!std::is_void_v<Isa>) {
        static_assert(M::kSimdReflections, "vector rotations: double, float");
        simd::RotatePair<Isa, Real>(x1, x2, n, c, s);
        role[i1] = role[i2] = Role::kFirst;
        return;
      }
      // The baseline code runs for these models only where AVX is not used
      // (CSVD_SIMD=sse2, or a CPU without it): columns of 256 bytes or more
      // (double from n = 32) take the SSE2 code of simd.h, shorter ones the
      // loop here, which the compiler vectorizes for SSE2. The same formula
      // on every row, so the same bits.
      constexpr bool kLong = Cap == kDynamic || Cap * sizeof(Real) >= 256;
      if constexpr (M::kSimdReflections && kLong) {
        if (n * sizeof(Real) >= 256) {
          simd::RotatePair<simd::Sse2, Real>(x1, x2, n, c, s);
          role[i1] = role[i2] = Role::kFirst;
          return;
        }
      }
#endif
      for (int j = 0; j < n; ++j) {
        const Real e1 = x1[j], e2 = x2[j];
        x1[j] = c * e1 + s * e2;
        x2[j] = c * e2 - s * e1;
      }
      role[i1] = role[i2] = Role::kFirst;
    }
  }

  // Rotation i of a sweep, M <= M G_i on columns (i-1, i).
  template <class Isa = void>
  inline void Sweep(int i, Real c, Real s) {
    if constexpr (M::kRotationWave) {
      curCs[i] = c;
      curSn[i] = s;
    } else {
      Rotate<Isa>(i - 1, i, c, s);
    }
  }

  // The end of a sweep over L..k: its recorded rotations applied. With
  // kTwoWaves they wait for the next sweep's, and the two waves run as one
  // pass (TwoWaves) where the next sweep's columns lie within these, as
  // nearly always (the same block, or the block less its converged bottom);
  // otherwise, and before anything else reads or rotates the columns
  // (Flush), the waiting wave runs alone.
  inline void EndSweep(int L, int k) {
    if constexpr (kTwoWaves) {
      if (lastK >= 0 && lastL <= L && L < k && k <= lastK) {
        WithCoeffs(lastCs, lastSn, lastL, lastK, [&](auto first) {
          WithCoeffs(curCs, curSn, L, k, [&](auto second) {
            TwoWaves(lastL, lastK, first, L, k, second);
          });
        });
        lastK = -1;
        return;
      }
      Flush();
      std::swap(curCs, lastCs);
      std::swap(curSn, lastSn);
      lastL = L;
      lastK = k;
    } else if constexpr (M::kRotationWave) {
      WithCoeffs(curCs, curSn, L, k, [&](auto coeffs) { Wave(L, k, coeffs); });
    }
  }

  // The waiting wave, if any, applied alone.
  inline void Flush() {
    if constexpr (kTwoWaves) {
      if (lastK < 0) return;
      WithCoeffs(lastCs, lastSn, lastL, lastK,
                 [&](auto coeffs) { Wave(lastL, lastK, coeffs); });
      lastK = -1;
    }
  }

  // body(coeffs) with coeffs(i, c, s) reading rotation i of the wave over
  // L..k from cs[i], sn[i]. The cosines and sines are read once per row
  // (per pair of rows in Wave): where they split into doubles exactly
  // (split_extended.h) they are rebuilt from those, two cheap loads and an
  // add in place of an 80-bit load, the same values; from kSplitColumns
  // rows on, as for the reflections.
  template <class Body>
  inline void WithCoeffs(const Real* cs, const Real* sn, int L, int k,
                         Body body) {
    if constexpr (M::kSplitOperands && Cap != kDynamic) {
      double ch[Cap], cl[Cap], sh[Cap], sl[Cap];
      const int len = k - L;
      if (n >= kSplitColumns && SplitExtended(&cs[L + 1], len, ch, cl) &&
          SplitExtended(&sn[L + 1], len, sh, sl)) {
        body([&](int i, Real& c, Real& s) {
          c = Real(ch[i - L - 1]) + cl[i - L - 1];
          s = Real(sh[i - L - 1]) + sl[i - L - 1];
        });
        return;
      }
    }
    body([cs, sn](int i, Real& c, Real& s) {
      c = cs[i];
      s = sn[i];
    });
  }

  // M(:, L:k) <= M(:, L:k) G_{L+1} ... G_k, the recorded sequence applied as
  // a wave, a pair of rows at a time, with rotation i's cosine and sine from
  // coeffs(i, c, s). Rotation i reads column i-1 as rotation i-1 left it and
  // writes it for the last time, so within the pair the running column
  // stays in x87 registers (carry) from one rotation to the next:
  //   carry = x[L];  for i = L+1..k: e = x[i], x[i-1] = cs*carry + sn*e,
  //   carry = cs*e - sn*carry;  x[k] = carry.
  // Every element gets the operations of Rotate on the same operands in the
  // same order, so the same bits; rows are independent, and only their
  // interleaving changes. Each element takes one 80-bit load and one 80-bit
  // store per rotation instead of two of each; two carries, cs and sn fit
  // the eight x87 registers. (For double and float, whose rotations the
  // compiler vectorizes in Rotate, a wave over blocks of SSE registers
  // measured slower, and they rotate at once.) The last pair may run one row
  // past n, within Cap, over a row that holds zeros and that nothing reads.
  template <class Coeffs>
  inline void Wave(int L, int k, Coeffs coeffs) {
    constexpr int W = 2;
    static_assert(Cap % W == 0, "pairs of rows tile the columns");
    // (At the dynamic capacity the rows of x are padded to pairs.)
    const int rows = (n + W - 1) / W * W;
    for (int j0 = 0; j0 < rows; j0 += W) {
      Real carry[W];
      for (int r = 0; r < W; ++r) carry[r] = x[L][j0 + r];
      for (int i = L + 1; i <= k; ++i) {
        Real c, s;
        coeffs(i, c, s);
        Real* x1 = x[i - 1] + j0;
        const Real* x2 = x[i] + j0;
        for (int r = 0; r < W; ++r) {
          const Real e1 = carry[r], e2 = x2[r];
          x1[r] = c * e1 + s * e2;
          carry[r] = c * e2 - s * e1;
        }
      }
      for (int r = 0; r < W; ++r) x[k][j0 + r] = carry[r];
    }
    for (int c = L; c <= k; ++c) role[c] = Role::kFirst;
  }

  // The wave over L1..k1 (coefficients first), then the one over L2..k2
  // (second), L1 <= L2 < k2 <= k1, in one pass, a row at a time. The second
  // wave reads column c as the first left it, which the first produces in
  // order, column L1 first; so the second follows one rotation behind the
  // first, and the column passed between them never leaves the registers:
  // each element of L2..k2 takes one 80-bit load and one store for both
  // rotations instead of two of each (an 80-bit load and store take about
  // seven time-stamp ticks on the EPYC measured, most of a wave's time:
  // Extended full 32 x 32: the QR phase about 9% quicker, rdtsc). The first
  // wave's carry, the second's and both rotations' cosines and sines would not
  // fit the eight x87 registers for two rows (written so, the compiler spilled
  // them and the QR phase took 1.5 times as long): a row at a time, the
  // coefficients read again for each row. Every element gets the operations
  // of Wave on the same operands in the same order: the same bits.
  template <class First, class Second>
  inline void TwoWaves(int L1, int k1, First first, int L2, int k2,
                       Second second) {
    for (int j = 0; j < n; ++j) {
      Real c, s;
      Real carry1 = x[L1][j];
      // Rotation i of the first wave on the carry and column i; returns
      // column i-1 as the first wave leaves it.
      const auto step1 = [&](int i) {
        first(i, c, s);
        const Real e1 = carry1, e2 = x[i][j];
        const Real out = c * e1 + s * e2;
        carry1 = c * e2 - s * e1;
        return out;
      };
      for (int i = L1 + 1; i <= L2; ++i) x[i - 1][j] = step1(i);
      Real carry2 = step1(L2 + 1);  // column L2 after the first wave
      // Column ci after the first wave, then rotation ci of the second.
      const int top = k2 < k1 ? k2 : k1 - 1;
      for (int ci = L2 + 1; ci <= top; ++ci) {
        const Real e2 = step1(ci + 1);
        second(ci, c, s);
        const Real e1 = carry2;
        x[ci - 1][j] = c * e1 + s * e2;
        carry2 = c * e2 - s * e1;
      }
      if (k2 == k1) {  // column k1 after the first wave is its carry
        second(k1, c, s);
        const Real e1 = carry2, e2 = carry1;
        x[k1 - 1][j] = c * e1 + s * e2;
        x[k1][j] = c * e2 - s * e1;
      } else {
        x[k2][j] = carry2;
        for (int i = k2 + 2; i <= k1; ++i) x[i - 1][j] = step1(i);
        x[k1][j] = carry1;
      }
    }
    for (int c = L1; c <= k1; ++c) role[c] = Role::kFirst;
  }

  // A(0:n-1, 0:n-1) <= the factor, row by row, where x holds the values
  // themselves (no kept operands): a column that no rotation touched holds
  // its identity column, so every element gets the value that Settle or
  // the identity of InitializeFactors would give it, with contiguous stores
  // instead of a column's stores a row apart. Every column is settled then.
  inline void SettleWhole(Rows<Elem, Cap> A) {
    static_assert(!M::kKeepOperands, "the values themselves");
    Flush();
    for (int j = 0; j < n; ++j) {
      Elem* aj = A[j];
      for (int c = 0; c < n; ++c) aj[c] = Elem(x[c][j], Wide(0));
    }
    for (int c = 0; c < n; ++c) role[c] = Role::kNone;
  }

  // A(:, c) <= the Wide results of the last rotation of column c, rows
  // 0..n-1. Called once no rotation will touch column c any more.
  inline void Settle(Rows<Elem, Cap> A, int c) {
    Flush();
    if constexpr (M::kKeepOperands) {
      // Only the real parts: the imaginary ones hold the +0 that
      // InitializeFactors wrote as bytes, and nothing writes a column of A
      // before its Settle (an 80-bit store of 0 less per element).
      const Wide wc = cs[c], ws = sn[c];
      const Real* o = own[c];
      const Real* p = other[c];
      if (role[c] == Role::kFirst)
        for (int j = 0; j < n; ++j) A[j][c].re = wc * o[j] + ws * p[j];
      else if (role[c] == Role::kSecond)
        for (int j = 0; j < n; ++j) A[j][c].re = wc * o[j] - ws * p[j];
    } else if constexpr (std::is_same_v<Wide, long double> &&
                         std::is_same_v<Real, Wide>) {
      // The real parts alone, as above, copied as bytes: the same value,
      // without an 80-bit load and store per element.
      if (role[c] != Role::kNone)
        for (int j = 0; j < n; ++j)
          std::memcpy(static_cast<void*>(&A[j][c].re), &x[c][j], sizeof(Wide));
    } else {
      if (role[c] != Role::kNone)
        for (int j = 0; j < n; ++j) A[j][c] = Elem(x[c][j], Wide(0));
    }
    role[c] = Role::kNone;
  }
};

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

}  // namespace csvd_internal

#endif  // CSVD_CORE_ROTATIONS_H
