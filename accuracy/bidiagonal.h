// bidiagonal: the singular values of a real bidiagonal matrix to about 33
// digits each, relative to itself, as the reference of the tests of the
// bidiagonal routines (tests/test_dqds.cpp) and of the graded matrices.
//
// Bisection in __float128 (unit roundoff 2^-113) on the Sturm count of the
// Golub-Kahan form: the 2n x 2n symmetric tridiagonal T with zero diagonal
// and off-diagonal d[0], e[0], d[1], e[1], ..., d[n-1], whose eigenvalues
// are the +-s[k]. Demmel and Kahan (1990, section 6) show that the count of
// this recurrence, p_1 = -x, p_j = -x - c_{j-1}^2 / p_{j-1}, is the exact
// count of a matrix whose entries differ from c by a few units of roundoff
// relative to each: bisection to the last bit then gives every value to
// O(n) units of 2^-113 relative to itself, however graded B is. A different
// algorithm from the library's (no qd transform, no rotation), so that the
// two do not share an error.
#ifndef CSVD_ACCURACY_BIDIAGONAL_H
#define CSVD_ACCURACY_BIDIAGONAL_H

#include "splitmix64.h"

namespace accuracy {

// The families of graded bidiagonals (every entry nonzero, random signs):
//   kMonotone  d[i] = r 10^(g (1 - 2i/(n-1))), from 10^g down to 10^-g,
//              e[i] = r' sqrt(d[i] d[i+1]) (between its neighbours)
//   kRandom    every entry r 10^x, x uniform in [-g, g]: grading in random
//              order, up and down
//   kLapack16  LAPACK's bidiagonal type 16 (xCHKBD): every entry e^x, x
//              uniform in [2 ln(ulp), -2 ln(ulp)], ulp of the precision
//              tested (g is ignored)
// r, r' uniform in [1, 2) with a random sign.
enum class Grading { kMonotone, kRandom, kLapack16 };
void GradedBidiagonal(Grading kind, double g, long double ulp, int n,
                      csvd_testing::SplitMix64& rng, long double* d,
                      long double* e);

// The values of the n x n upper bidiagonal (d[0..n-1], e[0..n-2]), n <= 64,
// non-increasing, rounded to long double (half a unit of 2^-64 each).
// Values below 2^-15000 times the largest entry are returned as 0.
void BidiagonalValues(const long double* d, const long double* e, int n,
                      long double* s);

}  // namespace accuracy

#endif  // CSVD_ACCURACY_BIDIAGONAL_H
