// CSVD: the Spec instance of the decomposition core (core/) at the
// capacity maxA, on the caller's arrays.

#include "csvd.h"

#include "core/decompose.h"
#include "csvd_internal.h"

double Norm(Complex a) { return csvd_internal::Spec::Norm(a); }

namespace csvd_internal {

static_assert(SweepLimit(maxA) == maxSweeps, "CSVD keeps its sweep bound");

bool Decompose(ComplexMatrix a, int m, int n, int p, int nu, int nv, double* s,
               ComplexMatrix u, ComplexMatrix v, int sweepLimit) {
  const Problem<Spec, maxA> problem{a, m, n, n + p, s, u, nu, v, nv};
  return csvd_internal::Decompose(problem, sweepLimit);
}

}  // namespace csvd_internal

void CSVD(ComplexMatrix a, int m, int n, int p, int nu, int nv, double* s,
          ComplexMatrix u, ComplexMatrix v) {
  csvd_internal::Decompose(a, m, n, p, nu, nv, s, u, v);
}
