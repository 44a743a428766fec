// Internal interface of the routine (csvd.cpp): not for callers.
#ifndef CSVD_CSVD_INTERNAL_H
#define CSVD_CSVD_INTERNAL_H

#include "csvd_types.h"

namespace csvd_internal {

// QR sweeps allowed for one singular value of CSVD before the QR phase gives
// up on it: 6 * maxA, the bound of the core for n <= 8 (core/problem.h,
// SweepLimit).
constexpr int maxSweeps = 6 * maxA;

// The whole of CSVD, with its arguments and results, including the scaling
// of extreme magnitudes, and at most sweepLimit sweeps for one value.
// Returns false when the QR phase gave up on some value, true otherwise.
bool Decompose(ComplexMatrix a, int m, int n, int p, int nu, int nv, double* s,
               ComplexMatrix u, ComplexMatrix v, int sweepLimit = maxSweeps);

}  // namespace csvd_internal

#endif  // CSVD_CSVD_INTERNAL_H
