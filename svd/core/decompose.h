// The decomposition core: one implementation of the algorithm for every
// precision model (models.h) and every capacity, its phases in the rooms
// beside this file (problem.h lists them). Internal to the library: the
// instances are compiled in its own sources, under its flags
// (-ffp-contract=off).
#ifndef CSVD_CORE_DECOMPOSE_H
#define CSVD_CORE_DECOMPOSE_H

#include <cmath>
#include <type_traits>

#include "dqds.h"
#include "householder.h"
#include "models.h"
#include "problem.h"
#include "qr.h"
#include "qr_relative.h"
#include "scaling.h"

namespace csvd_internal {

// The values alone, with kRelativeAccuracy: dqds on the bidiagonal into s,
// non-increasing; false where dqds gave up (a range it cannot square, or
// its budget: sweepLimit steps per value, so that a small sweep limit
// reaches the QR phase and its report), and the QR phase takes over. Float
// runs dqds in float where the squares of its bidiagonal fit float's range in
// the narrow scale of dqds (values within about 2^90 of the largest entry:
// every ordinary matrix), about 15% quicker than in double (float's quotient
// is quicker, and the chain of the transform is mostly its quotient);
// elsewhere in double, whose range holds the squares of any float bidiagonal
// (graded 10^+-15 already leaves float's), with the splits and deflations of
// float's accuracy. The models in one type run it in their own. Out of line:
// Decompose is flattened, and dqds inside it changed the code of its other
// phases (Extended's values took 16% longer).
template <class M, int Cap>
[[gnu::noinline]] bool ValuesByDqds(const Bidiagonal<M, Cap>& bd, int n,
                                    typename M::Real* s, int sweepLimit) {
  using Real = typename M::Real;
  const int perValue =
      sweepLimit < kTransformsPerValue ? sweepLimit : kTransformsPerValue;
  const Real* d = bd.d;
  const Real* e = static_cast<const Real*>(bd.e) + 1;  // e[k] = B(k, k+1)
  if constexpr (!std::is_same_v<Real, float>) {
    return Dqds<Real, Cap>(d, e, n, s, perValue) == DqdsResult::kOk;
  } else {
    const DqdsResult r =
        dqds::Blocks<float, Cap, float, true>(d, e, n, s, perValue);
    if (r != DqdsResult::kRange) return r == DqdsResult::kOk;
    Local<double, Cap> dw(n), ew(n), v(n);
    for (int k = 0; k < n; ++k) dw[k] = d[k];
    for (int k = 0; k + 1 < n; ++k) ew[k] = e[k];
    if (Dqds<double, Cap, float>(dw, ew, n, v, perValue) != DqdsResult::kOk)
      return false;
    for (int k = 0; k < n; ++k) s[k] = float(v[k]);
    return true;
  }
}

// The whole decomposition of P, with the scaling of extreme magnitudes and
// at most sweepLimit sweeps for one value. eA is the exponent of A's scaling
// where the caller has it from its copy of A (ExponentOfLargest of the
// largest part), or kScanForExponent to have A scanned for it here. Returns
// false when the QR phase gave up on some value, true otherwise. Flattened: the
// phases and their steps are compiled into one body, as one routine would be,
// so that the values they hand on stay in registers (without it CSVD's
// values-only 5x5 took 16% longer).
template <class M, int Cap>
[[gnu::flatten]] bool Decompose(const Problem<M, Cap>& P, int sweepLimit,
                                int eA = kScanForExponent) {
  const int e = eA != kScanForExponent
                    ? eA
                    : ScaleExponent<M, Cap>(P.a, P.m, 0, P.n);  // A
  const int f =
      P.np > P.n ? ScaleExponent<M, Cap>(P.a, P.m, P.n, P.np) : 0;  // B
  if (e != 0) ScaleBlock<M, Cap>(P.a, P.m, 0, P.n, e);
  if (f != 0) ScaleBlock<M, Cap>(P.a, P.m, P.n, P.np, f);

  Bidiagonal<M, Cap> bd(P.n);
  Bidiagonalize(P, bd);
  bool converged = true;
  // The values alone of the models with kRelativeAccuracy: a is then the
  // caller's work copy, which nothing reads after the call (no factor is
  // formed from it and no B rides in it), and keeps its scaling below.
  const bool valuesOnly =
      M::kRelativeAccuracy && P.nu == 0 && P.nv == 0 && P.np == P.n;
  if (!(valuesOnly && ValuesByDqds<M, Cap>(bd, P.n, P.s, sweepLimit))) {
    QRState<M, Cap> Q(P.n);
    Q.d = P.s;
    SetThreshold(bd, P.n, Q);
    Q.sweepLimit = sweepLimit;
    Q.converged = true;
    InitializeFactors(P, Q);
    if constexpr (M::kRelativeAccuracy)
      QRDiagonalizeRelative(P, Q);
    else
      QRDiagonalize(P, Q);
    OrderValues(P);
    converged = Q.converged;
  }
  if (P.nu > 0) BackTransformU(P, bd);
  if (P.nv > 0 && P.n > 1) BackTransformV(P, bd);

  // Undo the scaling: s rounds into Real here (to infinity above its range,
  // to a subnormal or 0 below it); the Householder data is exact.
  if (e != 0) {
    if (!valuesOnly) ScaleBlock<M, Cap>(P.a, P.m, 0, P.n, -e);
    ScaleValues(P.s, P.n, -e);
  }
  if (f != 0) ScaleBlock<M, Cap>(P.a, P.m, P.n, P.np, -f);
  return converged;
}

}  // namespace csvd_internal

#endif  // CSVD_CORE_DECOMPOSE_H
