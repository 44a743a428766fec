// Internal interface of the checked entry point (csvd_checked.cpp): not for
// callers.
#ifndef CSVD_CSVD_CHECKED_INTERNAL_H
#define CSVD_CSVD_CHECKED_INTERNAL_H

#include "csvd_checked.h"
#include "csvd_internal.h"

namespace csvd_internal {

// CheckedCSVD with a sweep limit of its own: the tests reach the outcome
// kNoConvergence through it.
CSVDStatus CheckedDecompose(ComplexMatrix a, int m, int n, int p, int nu,
                            int nv, double* s, ComplexMatrix u, ComplexMatrix v,
                            int sweepLimit = maxSweeps);

}  // namespace csvd_internal

#endif  // CSVD_CSVD_CHECKED_INTERNAL_H
