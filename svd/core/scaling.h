// Scaling of extreme magnitudes. Internal to the library.
//
// The squared norms and the shift square unscaled values, so a matrix far
// from 1 in size loses results to overflow, to underflow or to tol. Where the
// largest part |re| or |im| of an element of A lies outside [smlnum, bignum],
// A is multiplied by the power of two 2^e that brings that part into [1, 2),
// and s is divided by it afterwards; columns 0..n-1 of a are brought back
// too. A power of two changes no significand, so U, V, the Householder data
// and every comparison come out as for A itself, wherever no underflow
// intervenes.
// B meets A only through ratios (x^H b / d, and rotations), so U^H * B is
// linear in B and independent of the size of A: B gets a power of two of its
// own, by the same rule, and keeps U^H * B clear of the ends of the range,
// where a product x^H b could underflow to 0.
#ifndef CSVD_CORE_SCALING_H
#define CSVD_CORE_SCALING_H

#include <cmath>
#include <limits>

#include "models.h"

namespace csvd_internal {

// The exponent e of the scaling of columns j0..j1-1, or 0 for none: none
// when their largest part lies within [smlnum, bignum], when they are zero,
// and when they hold a NaN or an infinity.
template <class M, int Cap>
int ScaleExponent(const typename M::Elem (*a)[Cap], int m, int j0, int j1) {
  using Wide = typename M::Wide;
  Wide big = 0;  // the largest part
  for (int i = 0; i < m; ++i) {
    for (int j = j0; j < j1; ++j) {
      const Wide r = std::fabs(a[i][j].re);
      const Wide q = std::fabs(a[i][j].im);
      // Also false for a NaN and for the invalid x87 encodings.
      if (!(r <= std::numeric_limits<Wide>::max() &&
            q <= std::numeric_limits<Wide>::max()))
        return 0;
      if (r > big) big = r;
      if (q > big) big = q;
    }
  }
  if (big == 0 || (big >= M::smlnum && big <= M::bignum)) return 0;
  return -std::ilogb(big);
}

// a[i][j] <= 2^e * a[i][j] for rows 0..m-1, columns j0..j1-1: exact, both
// parts, wherever the result stays in the normal range.
template <class M, int Cap>
void ScaleBlock(typename M::Elem (*a)[Cap], int m, int j0, int j1, int e) {
  using Elem = typename M::Elem;
  for (int i = 0; i < m; ++i)
    for (int j = j0; j < j1; ++j)
      a[i][j] = Elem(std::ldexp(a[i][j].re, e), std::ldexp(a[i][j].im, e));
}

}  // namespace csvd_internal

#endif  // CSVD_CORE_SCALING_H
