// reference: an extended-precision SVD of a test matrix, to measure the
// singular vectors of CSVD and of zgesvd against something more accurate
// than either.
//
// One-sided (Hestenes) Jacobi at long double precision (64-bit significand),
// run twice: on A, which gives V and the singular values, and on A^H, which
// gives U. Jacobi's backward error is a small multiple of 2^-64 ||A||, so the
// vectors of well separated values are exact to about 2^-11 of the error
// that a double routine may commit on them. The two runs fix the phases of
// U's and V's columns independently: compare each column only up to its
// phase, and form no product U S V^H from them. The values are accurate
// normwise, to a few units of 2^-64 s[0]; small ones need not be accurate
// relative to themselves.
#ifndef CSVD_ACCURACY_REFERENCE_H
#define CSVD_ACCURACY_REFERENCE_H

#include <complex>

#include "matgen.h"

namespace accuracy {

struct Reference {
  long double s[maxA];                      // non-increasing
  std::complex<long double> u[maxA][maxA];  // m x m; column k for s[k], k < n
  std::complex<long double> v[maxA][maxA];  // n x n
  bool converged;
};

// The reference SVD of A (columns 0..n-1 of t.a).
Reference ReferenceSvd(const TestMatrix& t);

}  // namespace accuracy

#endif  // CSVD_ACCURACY_REFERENCE_H
