// The decomposition core: one implementation of the algorithm for every
// precision model (models.h) and every capacity, its phases in the rooms
// beside this file (problem.h lists them). Internal to the library: the
// instances are compiled in its own sources, under its flags
// (-ffp-contract=off).
#ifndef CSVD_CORE_DECOMPOSE_H
#define CSVD_CORE_DECOMPOSE_H

#include <cmath>

#include "householder.h"
#include "models.h"
#include "problem.h"
#include "qr.h"
#include "scaling.h"

namespace csvd_internal {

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

  Bidiagonal<M, Cap> bd;
  Bidiagonalize(P, bd);
  QRState<M, Cap> Q;
  Q.d = P.s;
  SetThreshold(bd, P.n, Q);
  Q.sweepLimit = sweepLimit;
  Q.converged = true;
  InitializeFactors(P, Q);
  QRDiagonalize(P, Q);
  OrderValues(P);
  if (P.nu > 0) BackTransformU(P, bd);
  if (P.nv > 0 && P.n > 1) BackTransformV(P, bd);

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

#endif  // CSVD_CORE_DECOMPOSE_H
