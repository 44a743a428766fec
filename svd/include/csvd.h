// csvd: singular value decomposition of a small complex matrix.
//
//   A = U * S * V^H
//
// A is m x n complex with m >= n, S = diag(s[0], ..., s[n-1]) with
// s[0] >= s[1] >= ... >= s[n-1] >= 0, U is m x m unitary and V is n x n
// unitary. The method is Householder reduction to complex bidiagonal form,
// phase factors that make the bidiagonal real and non-negative, implicitly
// shifted QR iteration on the real bidiagonal, selection ordering of the
// singular values and back transformation of U and V.
//
// Precision. Matrix elements are `Complex`, whose parts are x87 extended
// precision (`long double`, 64-bit significand). Every real work quantity,
// the singular values included, is a double; real expressions are evaluated
// with extended-precision intermediates and rounded to double only where a
// double is stored. The routine allocates nothing and does no I/O.
#ifndef CSVD_CSVD_H
#define CSVD_CSVD_H

#include "csvd_types.h"

// Norm: the squared modulus of a, as a double. The real part is rounded to
// double before it is squared, the imaginary part is squared at extended
// precision, and the sum is rounded to double.
double Norm(Complex a);

// CSVD: singular value decomposition A = U * S * V^H.
//
// Arguments
//   a   (in/out) rows 0..m-1, columns 0..n+p-1.
//       On entry, columns 0..n-1 hold A and columns n..n+p-1 hold B.
//       On exit, columns 0..n-1 hold the Householder vectors of the
//       bidiagonal reduction (A is destroyed): column k from row k down is the
//       reflection of column k, row k from column k+1 to n-1 that of row k.
//       Columns n..n+p-1 hold U^H * B, with U the full m x m unitary factor;
//       they receive every left transformation whatever nu is.
//   m   (in) number of rows of A and B.
//   n   (in) number of columns of A.
//   p   (in) number of columns of B; 0 for none.
//   nu  (in) number of columns of U wanted: 0 for none, or n <= nu <= m.
//   nv  (in) number of columns of V wanted: 0 for none, or n.
//   s   (out) s[0..n-1]: the singular values, non-negative, non-increasing.
//       Equal values keep no particular order among themselves.
//   u   (out) rows 0..m-1, columns 0..nu-1: the first nu columns of U.
//       Column k < n is the left singular vector of s[k]; columns n..nu-1
//       complete an orthonormal basis. Neither read nor written if nu = 0.
//   v   (out) rows 0..n-1, columns 0..n-1: V; column k is the right singular
//       vector of s[k]. Neither read nor written if nv = 0.
//
// Contract (not checked): 1 <= n <= m <= maxA, p >= 0, n + p <= maxA,
// nu = 0 or n <= nu <= m, nv = 0 or nv = n. a and s are never null; u may be
// null only when nu = 0, v only when nv = 0 (they are then not touched).
// No two of the storages the call uses overlap: a (all of it), s (n
// doubles), u (when nu > 0) and v (when nv > 0) are distinct objects. The
// routine reads a after it has begun to write u and v, so u or v on the
// storage of a, or u and v on one storage, gives wrong results without a
// word. Storage outside the blocks above is left as the caller had it.
// Outside the contract the behaviour is undefined; CheckedCSVD
// (csvd_checked.h) checks all of it, overlap included, and reports.
//
// Hard input
//   Extreme magnitudes: when the largest part |re| or |im| of an element of
//       A lies outside [smlnum, bignum], A is multiplied by the power of two
//       that brings that part into [1, 2), and s is divided by it at the
//       end. This is exact, so U, V and the Householder data (brought back
//       too) are those of the scaled A, and s rounds only once, into double:
//       to +inf above DBL_MAX, to a subnormal or 0 below DBL_MIN. B, whose
//       U^H * B does not depend on the size of A, gets a power of two of its
//       own by the same rule. A finite A whose singular values fit a double
//       gets results as accurate as ordinary input does, however its
//       elements are graded: every plane rotation keeps cs^2 + sn^2 = 1 to
//       double precision for any pair of operands, also where the squares
//       of both fall below the normal double range next to elements near
//       the largest (which the scaling cannot prevent, since the threshold
//       eps is absolute). The fuzz target (fuzz/) checks the test ratios of
//       every such call, graded triangles and bidiagonals over 2^-+1000
//       included, and the accuracy suite a million of those against LAPACK.
//   Degenerate steps: a QR rotation of length 0 is the identity (an exact
//       shift gives one, e.g. for a 2x2 A with a zero row), and a reflection
//       head of subnormal modulus gets the unit phase 1, as one of modulus 0
//       does; the plain formulas would divide 0 by 0, or lose unitarity.
//   NaN, infinity: the routine ends, touches only the blocks above, and
//       leaves unspecified values in them (NaN and infinities among them).
//   Termination: each singular value gets at most maxSweeps QR sweeps; one
//       that runs out is taken as it stands and the next value is done. No
//       input has been seen to run out: a NaN builds no reflection (its
//       squared norm fails the test against tol), and an infinity makes eps
//       infinite, so the QR phase sees finite data or ends at once.
//
// Constants inside the routine
//   eta = 2.8e-16  relative precision assumed by the negligibility test,
//                  a little above the double epsilon 2^-52 ~ 2.2e-16, so that
//                  the last bit of a bidiagonal element never has to converge.
//   tol = 4e-293   a squared column or row norm at or below it builds no
//                  reflection: its square root is then below ~6e-147 and the
//                  divisor (|head| + z) * z of the reflection could underflow.
//   eps = eta * max_k (s[k] + t[k]), the absolute threshold below which a
//                  bidiagonal element counts as zero.
//   maxSweeps = 6 * maxA = 48  QR sweeps allowed for one singular value:
//                  LAPACK's zbdsqr allows 6*n per value on average; here each
//                  value has it on its own. Random matrices need about 1.4.
//   smlnum = 2^-256, bignum = 2^256  the range of the largest part of A (of
//                  B) that is used as it is, about 8.6e-78 to 1.2e77: the
//                  iteration squares values from about eps^3 |A| to |A| / eps
//                  unscaled, and these stay far from underflow and overflow.
void CSVD(ComplexMatrix a, int m, int n, int p, int nu, int nv, double* s,
          ComplexMatrix u, ComplexMatrix v);

#endif  // CSVD_CSVD_H
