// Internal interface of the routine (csvd.cpp): not for callers.
#ifndef CSVD_CSVD_INTERNAL_H
#define CSVD_CSVD_INTERNAL_H

#include "csvd_types.h"

namespace csvd_internal {

// QR sweeps allowed for one singular value before the QR phase gives up on
// it. LAPACK's zbdsqr allows 6*n sweeps per value on average (6*n^2 in all);
// with n at most maxA every value gets that allowance on its own. The
// shifted iteration needs about 1.4 sweeps per value on random matrices and
// never more than 7 for one value in 1.5 million test matrices of 15 kinds,
// so the bound can only end an iteration that no longer converges.
constexpr int maxSweeps = 6 * maxA;

// The whole of CSVD, with its arguments and results, including the scaling
// of extreme magnitudes, and at most sweepLimit sweeps for one value.
// Returns false when the QR phase gave up on some value, true otherwise.
bool Decompose(ComplexMatrix a, int m, int n, int p, int nu, int nv, double* s,
               ComplexMatrix u, ComplexMatrix v, int sweepLimit = maxSweeps);

}  // namespace csvd_internal

#endif  // CSVD_CSVD_INTERNAL_H
