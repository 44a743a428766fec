// reference: an SVD of a test matrix more accurate than the routines it
// judges, to measure their singular values and vectors against.
//
// One-sided (Hestenes) Jacobi, run twice: on A, which gives V and the
// singular values, and on A^H, which gives U. Its backward error is a small
// multiple of eps ||A|| in the precision it runs in. ReferenceSvd runs in
// long double (eps = 2^-64): the vectors of well separated values are exact
// to about 2^-11 of the error that a double routine may commit on them.
// QuadReferenceSvd runs the same rotations in __float128 (eps = 2^-113), for
// the routines that are themselves accurate to 2^-64: a long double
// reference would err as much as they do. Its results are rounded to long
// double, half a unit of 2^-64 of each. The two runs fix the phases of U's
// and V's columns independently: compare each column only up to its phase,
// and form no product U S V^H from them. The values are accurate normwise,
// to a few units of eps s[0]; small ones need not be accurate relative to
// themselves.
#ifndef CSVD_ACCURACY_REFERENCE_H
#define CSVD_ACCURACY_REFERENCE_H

#include <complex>

#include "matgen.h"

namespace accuracy {

struct Reference {
  long double s[kMaxSize];  // non-increasing; n of them
  // m x m; column k for s[k], k < min(m, n)
  std::complex<long double> u[kMaxSize][kMaxSize];
  std::complex<long double> v[kMaxSize][kMaxSize];  // n x n
  bool converged;
};

// The reference SVD of A (columns 0..n-1 of t.a).
Reference ReferenceSvd(const TestMatrix& t);
// The same in __float128, rounded to long double.
Reference QuadReferenceSvd(const TestMatrix& t);

// The n singular values of A (m >= n) in __float128, non-increasing, by the
// scheme of Demmel et al. ("Computing the singular value decomposition with
// high relative accuracy", 1999): rows sorted by decreasing norm, QR with
// column pivoting, then the one-sided Jacobi above on R^H. Each value is
// then accurate relative to itself for A = D1 X D2 with X well conditioned
// and any diagonal D1, D2, not only normwise.
void PreconditionedQuadValues(const TestMatrix& t, long double* s);

}  // namespace accuracy

#endif  // CSVD_ACCURACY_REFERENCE_H
