// csvd_checked: CSVD for callers who cannot guarantee its contract.
//
// CheckedCSVD takes the arguments of CSVD (csvd.h) and computes the same
// decomposition, bit for bit, when they are valid and the data is finite. It
// checks the contract and the data first and writes nothing when either is
// wrong, and it says afterwards whether the results can be trusted.
#ifndef CSVD_CSVD_CHECKED_H
#define CSVD_CSVD_CHECKED_H

#include "csvd.h"
#include "csvd/status.h"

// The outcome of CheckedCSVD: the type of the namespaced interface
// (csvd/status.h), whose outcomes mean for CheckedCSVD:
//   kSuccess          the decomposition was computed: s, u, v and a hold
//                     what CSVD documents, every result is finite, and s[0]
//                     lies in the normal double range [DBL_MIN, DBL_MAX] (or
//                     A is zero and s is all 0).
//
//                     What a success promises: s is non-negative and
//                     non-increasing, and the results are backward stable,
//                     with the test ratios of LAPACK's SVD tests at most 30
//                     (eps = 2^-53, one-norms):
//                       ||A - U S V^H|| / (||A|| m eps),
//                       ||I - U^H U|| / (m eps), ||I - V^H V|| / (n eps),
//                       ||B - U (U^H B)|| / (||B|| m eps), and
//                       max_k |s_k - s_k exact| / (s_0 n eps).
//                     Small singular values are accurate relative to s[0],
//                     not to themselves. The promise rests on tests, not on a
//                     proof: the accuracy suite holds every corpus matrix (23
//                     kinds after LAPACK's test types, every shape) and a
//                     million extremely graded triangles and bidiagonals
//                     (elements over 2^-500 .. 2^500, every m, n, p, nu, nv)
//                     to it against zgesvd and an extended-precision
//                     reference (csvd-accuracy, `make accuracy`), and the
//                     fuzz target checks the same ratios on every input it
//                     builds and calls a success.
//   kInvalidArgument  an argument breaks the contract of CSVD: not
//                     1 <= n <= m <= maxA, p < 0, n + p > maxA, nu neither 0
//                     nor in n..m, nv neither 0 nor n; or a or s is null, u
//                     is null with nu > 0, v is null with nv > 0; or the
//                     storage of a, s (n doubles), u (when nu > 0) and v
//                     (when nv > 0) overlaps. Nothing was read beyond the
//                     arguments themselves, and nothing was written.
//   kNonFinite        A or B (rows 0..m-1, columns 0..n+p-1 of a) holds a
//                     NaN, an infinity or a bit pattern that the x87 unit
//                     rejects as an operand (an unnormal). Nothing was
//                     written.
//   kOutOfRange       computed, but a result does not fit its type: the
//                     largest singular value of a nonzero A is above DBL_MAX
//                     or below DBL_MIN, or an element of U^H*B overflowed the
//                     extended range (possible only for B within a factor of
//                     sqrt(m) of LDBL_MAX). s then holds each value rounded
//                     into double: +inf above DBL_MAX, a subnormal or 0 below
//                     DBL_MIN. U and V are computed on A scaled by a power of
//                     two and are as accurate as for success; so is the
//                     Householder data, unless it overflowed the extended
//                     range too.
//   kNoConvergence    the QR iteration gave up on a singular value after
//                     6*maxA sweeps for it, or a NaN arose in s, u or v.
//                     Every result is written as CSVD writes it; a value that
//                     ran out of sweeps is the diagonal element of the
//                     bidiagonal as the last sweep left it, so A = U*S*V^H
//                     holds only up to the superdiagonal elements left
//                     behind; s is still non-negative and ordered, and U, V
//                     and U^H*B are unitary transforms to rounding unless a
//                     NaN arose. No finite A has been seen to give this
//                     status.
using CSVDStatus = csvd::Status;

// A fixed English name for a status ("success", "invalid argument",
// "non-finite input", "out of range", "no convergence"); "unknown" for a
// value outside the enumeration.
const char* CSVDStatusName(CSVDStatus status);

// CheckedCSVD: CSVD with its contract checked and its outcome reported.
// Arguments and results as for CSVD; see CSVDStatus for what each outcome
// leaves in them. The checks come first, in this order: the arguments
// (kInvalidArgument: sizes, null pointers that the call would use, and
// overlap of any two of a, s, u, v, such as u on the storage of a), then
// every element of A and B (kNonFinite).
CSVDStatus CheckedCSVD(ComplexMatrix a, int m, int n, int p, int nu, int nv,
                       double* s, ComplexMatrix u, ComplexMatrix v);

#endif  // CSVD_CSVD_CHECKED_H
