// Internal interface between the routines of svd/: not for callers.
#ifndef CSVD_CSVD_INTERNAL_H
#define CSVD_CSVD_INTERNAL_H

#include "csvd.h"

namespace csvd_internal {

// The whole of CSVD, with its arguments and results, including the scaling
// of extreme magnitudes. Returns false when the QR phase gave up on some
// singular value after its bound of sweeps, true otherwise.
bool Decompose(ComplexMatrix a, int m, int n, int p, int nu, int nv, double* s,
               ComplexMatrix u, ComplexMatrix v);

}  // namespace csvd_internal

#endif  // CSVD_CSVD_INTERNAL_H
