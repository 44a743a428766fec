// What the decomposition core works on: the problem a caller hands over, the
// real bidiagonal form between the reduction and the QR phase, and the bound
// on the QR sweeps. Internal to the library.
//
// A = U * S * V^H for an m x n complex A with 1 <= n <= m <= Cap, stored with
// p extra columns B in a Cap x Cap row-major array, exactly as CSVD (csvd.h)
// documents for its arguments. The phases, each in a room of its own:
//   householder.h  Bidiagonalize: A -> real bidiagonal (d, e) and the
//                  reflection data in a; BackTransformU, BackTransformV
//   qr.h           SetThreshold, QRDiagonalize (split search, cancellation,
//                  shift, sweep, sign), OrderValues
//   rotations.h    the real U and V of the QR phase and their rotations
//   scaling.h      the power-of-two scaling of extreme magnitudes
//   decompose.h    Decompose: the phases in order
//
// In every formula, Wide(x) widens the first operand so that the expression
// is evaluated in the model's Wide type, and M::Round marks the model's
// rounding points; for Spec these are CSVD's roundings, bit for bit.
#ifndef CSVD_CORE_PROBLEM_H
#define CSVD_CORE_PROBLEM_H

#include "models.h"
#include "storage.h"

namespace csvd_internal {

// What the caller hands over: a (A and B), the sizes, and where the results
// go. nu, nv and the blocks written are those of CSVD.
template <class M, int Cap>
struct Problem {
  using Elem = typename M::Elem;
  Rows<Elem, Cap> a;
  int m, n;
  int np;  // n + p: columns of a reached by the left transformations
  typename M::Real* s;
  Rows<Elem, Cap> u;
  int nu;
  Rows<Elem, Cap> v;
  int nv;
};

// The real bidiagonal form that Bidiagonalize leaves beside the reflection
// vectors in a: diagonal d[k], superdiagonal e[k+1] (row k, column k+1;
// e[0] = 0), and the moduli of the reflection heads, hd[k] = |a[k][k]| where
// d[k] != 0 and he[k+1] = |a[k][k+1]| where e[k+1] != 0, which the back
// transformations need again. With kRelativeAccuracy, a reflection of a
// tiny vector is built on the vector scaled by a power of two, and dz[k]
// (ez[k+1]) is its norm in that scale, 0 where none was built: the divisor
// of the back transformation is hd[k] * dz[k]. Unscaled, dz = d and ez = e.
template <class M, int Cap>
struct Bidiagonal {
  using Real = typename M::Real;
  static constexpr int kScaled = M::kRelativeAccuracy ? Cap : 1;
  Local<Real, Cap> d, e, hd, he;
  Local<Real, kScaled> dz, ez;
  explicit Bidiagonal(int n) : d(n), e(n), hd(n), he(n), dz(n), ez(n) {}
};

// QR sweeps allowed for one singular value before the QR phase gives up on
// it. LAPACK's zbdsqr allows 6*n sweeps per value on average (6*n^2 in all);
// here every value gets 6 * max(n, 8) on its own, 48 for every CSVD call.
// The shifted iteration needs about 1.4 sweeps per value on random matrices
// and never more than 7 for one value in 1.5 million test matrices of 15
// kinds, so the bound can only end an iteration that no longer converges.
constexpr int SweepLimit(int n) { return 6 * (n > 8 ? n : 8); }

}  // namespace csvd_internal

#endif  // CSVD_CORE_PROBLEM_H
