// The Householder phases of the core: the reduction of A to a real
// bidiagonal (Bidiagonalize) and the back transformations that carry the
// reflections and phases into U and V. Internal to the library.
#ifndef CSVD_CORE_HOUSEHOLDER_H
#define CSVD_CORE_HOUSEHOLDER_H

#include <cmath>
#include <cstddef>
#include <limits>

#include "models.h"
#include "polar.h"
#include "problem.h"
#include "simd.h"
#include "split_extended.h"

namespace csvd_internal {

// The column loops of ReflectFromLeft where Wide is x87 extended, over an
// element reader y(i) of the reflection vector (the vector where it lies, or
// its elements rebuilt from pairs of doubles: WithX87Reader) and a block x
// with Get(i, j) and Set(i, j, v) (RowsBlock): every reader gives the same
// values, so the loops give the same bits whichever runs. The row loops of
// ReflectFromRight are these loops on the block transposed (Transposed).
template <class M, class Y, class X>
inline void ReflectColumnByColumn(Y y, int r0, int r1, X x, int j0, int j1,
                                  typename M::Real d) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  for (int j = j0; j < j1; ++j) {
    Elem q(Wide(0), Wide(0));
    for (int i = r0; i < r1; ++i)
      q = q + conj(y(i)) * x.template Get<Elem>(i, j);
    q = q / Wide(d);
    for (int i = r0; i < r1; ++i)
      x.Set(i, j, x.template Get<Elem>(i, j) - q * y(i));
  }
}

// The elements of a row-major array, for the loops above.
template <class Elem, int Cap>
struct RowsBlock {
  Rows<Elem, Cap> x;
  template <class E>
  E Get(int i, int j) const {
    return x[i][j];
  }
  void Set(int i, int j, Elem v) const { x[i][j] = v; }
};

// A block as its transpose: element (i, j) is element (j, i) of x, so that
// the column loops of ReflectColumnByColumn run over the rows of x.
template <class X>
struct Transposed {
  X x;
  template <class E>
  E Get(int i, int j) const {
    return x.template Get<E>(j, i);
  }
  template <class E>
  void Set(int i, int j, E v) const {
    x.Set(j, i, v);
  }
};

// An x87 reflection vector v_i0..v_i1-1, v_i = read(i), for the loops
// above: split into doubles once (split_extended.h), from kSplitColumns
// columns (rows) of the block on, so that each element is rebuilt from two
// cheap loads instead of two 80-bit ones in both loops of every column; the
// values, and so the bits, are the same. Calls body(reader) with the split
// reader where every element splits, with read itself otherwise.
template <class M, int Cap, class Read, class Body>
inline void WithX87Reader(Read read, int i0, int i1, int blocks, Body body) {
  using Elem = typename M::Elem;
  if constexpr (M::kSplitOperands && Cap != kDynamic) {
    SplitVector<Cap> vs;
    if (blocks >= kSplitColumns && vs.SplitFrom(read, i0, i1)) {
      body([&vs](int i) { return vs.template At<Elem>(i); });
      return;
    }
  }
  body(read);
}

// ReflectFromLeft where Wide is x87 extended, with y_i = read(i): the
// reflection vector read where it lies (a column or a conjugated row of a,
// outside the block), without a copy into a vector of its own; the same
// values, so the same bits.
template <class M, int Cap, class Read>
inline void ReflectFromLeftX87(Read read, int r0, int r1,
                               Rows<typename M::Elem, Cap> x, int j0, int j1,
                               typename M::Real d) {
  RowsBlock<typename M::Elem, Cap> xb{x};
  WithX87Reader<M, Cap>(read, r0, r1, j1 - j0, [&](auto yr) {
    ReflectColumnByColumn<M>(yr, r0, r1, xb, j0, j1, d);
  });
}

// X(r0:r1-1, j0:j1-1) <= (I - y y^H / d) X(r0:r1-1, j0:j1-1): for each
// column j, q_j = (sum over i = r0..r1-1, in that order, of conj(y_i) x_ij)
// / d, then x_ij <= x_ij - q_j y_i. Both loop orders below give every q_j
// and x_ij the same operations on the same operands in the same order, so
// the same bits; they differ in speed only. With kSimdReflections the
// columns run side by side, row by row, in the vector code of simd.h (the
// rows of X are contiguous), or as C++ loops in the same order for the
// models without it. Where Wide is x87 extended, column by column: the
// accumulator q stays in one of the eight x87 stack registers, while side
// by side every q_j would be an 80-bit load and store per term (measured:
// CSVD's full 8x8 took 1.7 times as long).
template <class M, int Cap>
inline void ReflectFromLeft(const typename M::Elem* y, int r0, int r1,
                            Rows<typename M::Elem, Cap> x, int j0, int j1,
                            typename M::Real d) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  const Elem cZero(Wide(0), Wide(0));
  if constexpr (std::is_same_v<Wide, long double>) {
    ReflectFromLeftX87<M, Cap>([y](int i) { return y[i]; }, r0, r1, x, j0, j1,
                               d);
#if defined(CSVD_HAVE_SSE2)
  } else if constexpr (M::kSimdReflections) {
    simd::ReflectColumnsAny<Wide, Cap>(&y[0].re, r0, r1, &x[0][0].re, 2 * x.ld,
                                       j0, j1, d);
#endif
  } else {
    Local<Elem, Cap> q(j1);
    for (int j = j0; j < j1; ++j) q[j] = cZero;
    for (int i = r0; i < r1; ++i) {
      const Elem f = conj(y[i]);
      Elem* xi = x[i];
      for (int j = j0; j < j1; ++j) q[j] = q[j] + f * xi[j];
    }
    for (int j = j0; j < j1; ++j) q[j] = q[j] / Wide(d);
    for (int i = r0; i < r1; ++i) {
      const Elem f = y[i];
      Elem* xi = x[i];
      for (int j = j0; j < j1; ++j) xi[j] = xi[j] - q[j] * f;
    }
  }
}

// X(i0:i1-1, j0:j1-1) <= X(i0:i1-1, j0:j1-1) (I - y y^H / d) with y the
// conjugate of w(j0:j1-1), a row of the same array: for each row i,
// q_i = (sum over j, in order, of conj(w_j) x_ij) / d, then
// x_ij <= x_ij - q_i w_j. Row by row in both codes, so the same bits.
template <class M, int Cap>
inline void ReflectFromRight(const typename M::Elem* w, int j0, int j1,
                             Rows<typename M::Elem, Cap> x, int i0, int i1,
                             typename M::Real d) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
#if defined(CSVD_HAVE_SSE2)
  if constexpr (M::kSimdReflections) {
    simd::ReflectRowsAny<Wide, Cap>(&w[0].re, j0, j1, &x[0][0].re, 2 * x.ld, i0,
                                    i1, d);
    return;
  }
#endif
  // Row by row: the columns of the block transposed.
  const Transposed<RowsBlock<Elem, Cap>> xt{{x}};
  if constexpr (std::is_same_v<Wide, long double>) {
    // w split into doubles once, as y in ReflectFromLeft.
    WithX87Reader<M, Cap>(
        [w](int j) { return w[j]; }, j0, j1, i1 - i0,
        [&](auto wr) { ReflectColumnByColumn<M>(wr, j0, j1, xt, i0, i1, d); });
  } else {
    ReflectColumnByColumn<M>([w](int j) { return w[j]; }, j0, j1, xt, i0, i1,
                             d);
  }
}

// The reflection of one column or row step, built in place on the vector x
// of len elements stride apart (x[0] the head): z = ||x||, and, where z^2
// exceeds the model's tol, x becomes the reflection vector y with head
// q (z + |x_0|), q = x_0 / |x_0|, so that (I - y y^H / d) x = -q z e_0 with
// d = (|x_0| + z) z = |y|^2 / 2. Returns false, leaving x as it is, for a
// vector this small: the test is on the squared norm, before the root, and
// such a step is left out, its phase transformation included. The column
// and the row steps both build theirs here.
//
// With kRelativeAccuracy only an exact zero vector is left out: where z^2
// is at or below tol (it may have underflowed), x is first multiplied by
// the power of two 2^t that brings its largest part into [1, 2), exactly,
// as LAPACK's xLARFG rescales; y and d are then those of 2^t x, which
// define the same reflection, and z = 2^-t ||2^t x||.
template <class M>
struct Reflector {
  typename M::Real z;   // ||x||: the new diagonal or superdiagonal element
  typename M::Real d;   // |y|^2 / 2
  typename M::Real zs;  // ||2^t x||, the norm in the scale of y
};

// 2^-ilogb of the largest part of the len elements, or 0 when all are 0
// (or not numbers).
template <class M>
inline int ScaleOfVector(const typename M::Elem* x, std::ptrdiff_t stride,
                         int len, bool& zero) {
  typename M::Real big = 0;
  for (int i = 0; i < len; ++i) {
    const auto& xi = x[std::ptrdiff_t(i) * stride];
    big = std::fmax(big, std::fmax(std::fabs(typename M::Real(xi.re)),
                                   std::fabs(typename M::Real(xi.im))));
  }
  zero = !(big > 0);
  return zero ? 0 : -std::ilogb(big);
}

template <class M>
inline bool MakeReflector(typename M::Elem* x, std::ptrdiff_t stride, int len,
                          Reflector<M>& r) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  using Real = typename M::Real;
  Real z = 0;
  for (int i = 0; i < len; ++i)
    z = M::Round(Wide(z) + M::Norm(x[std::ptrdiff_t(i) * stride]));
  int t = 0;
  if (!(z > M::tol)) {
    if constexpr (!M::kRelativeAccuracy) {
      return false;
    } else {
      bool zero;
      t = ScaleOfVector<M>(x, stride, len, zero);
      if (zero) return false;
      z = 0;
      for (int i = 0; i < len; ++i) {
        Elem& xi = x[std::ptrdiff_t(i) * stride];
        xi = Elem(std::ldexp(xi.re, t), std::ldexp(xi.im, t));
        z += M::Norm(xi);
      }
    }
  }
  z = std::sqrt(z);
  const Real w = M::Modulus(x[0]);
  // Unit phase of the head; 1 for a head of modulus 0, and also for a
  // subnormal one: x_0 / w would carry the rounding error of a subnormal w
  // into |q| and make the reflection far from unitary, while leaving the
  // phase out costs an absolute error below the smallest normal Real.
  Elem q(Wide(1), Wide(0));
  if (w >= std::numeric_limits<Real>::min()) q = x[0] / Wide(w);
  // Head of the reflection vector: q*(z + w), z + w kept in Wide.
  x[0] = q * (Wide(z) + w);
  r.z = t == 0 ? z : std::ldexp(z, -t);
  r.zs = z;
  r.d = M::Round((Wide(w) + z) * z);
  return true;
}

// The phase factor -conj(head)/|head| that makes the element a step leaves
// real and positive; h receives |head|, which the back transformation needs
// again.
template <class M>
inline typename M::Elem HeadPhase(typename M::Elem head, typename M::Real& h) {
  using Wide = typename M::Wide;
  h = M::Modulus(head);
  return typename M::Elem(-head.re / Wide(h), head.im / Wide(h));
}

// ---------------------------------------------------------------------------
// Householder bidiagonalization with phase transformations.
//
// Column step k: a reflection from the left carries column k, rows k..m-1, to
// -q*z e_k, and the phase factor -conj(head)/|head| on row k makes it z >= 0.
// Row step k: the same from the right for row k, columns k+1..n-1. The
// reflection vectors stay in a; d and e receive the bidiagonal.
// ---------------------------------------------------------------------------
template <class M, int Cap>
void Bidiagonalize(const Problem<M, Cap>& P, Bidiagonal<M, Cap>& bd) {
  using Elem = typename M::Elem;
  const Rows<Elem, Cap> a = P.a;
  const int m = P.m, n = P.n, np = P.np;
  Local<Elem, Cap> y(m);  // the reflection vector of a column step

  bd.e[0] = 0;
  for (int k = 0;; ++k) {
    const int k1 = k + 1;
    Reflector<M> r;

    // Column step: eliminate column k below the diagonal.
    bd.d[k] = 0;
    if constexpr (M::kRelativeAccuracy) bd.dz[k] = 0;
    if (M::kRelativeAccuracy && m - k == 1) {
      // One element: row k <= row k * conj(phase), d[k] = |a[k][k]|. A
      // reflection of one element is -1 only to within the rounding of its
      // divisor d, and would leave |U| up to 28 eps from 1 for a 1 x 1 A.
      const Elem q = conj(Polar<M>(a[k][k], bd.hd[k]));
      bd.d[k] = bd.hd[k];
      for (int j = k1; j < np; ++j) a[k][j] = a[k][j] * q;
    } else if (MakeReflector<M>(&a[k][k], a.ld, m - k, r)) {
      bd.d[k] = r.z;
      if constexpr (M::kRelativeAccuracy) bd.dz[k] = r.zs;
      // A(k:m-1, k1:np-1) <= (I - y y^H / d) A(k:m-1, k1:np-1)
      if (k != np - 1) {
        if constexpr (std::is_same_v<typename M::Wide, long double>) {
          // y is column k, which the reflection of columns k1.. leaves as
          // it is: read in place.
          ReflectFromLeftX87<M, Cap>([a, k](int i) { return a[i][k]; }, k, m, a,
                                     k1, np, r.d);
        } else {
          for (int i = k; i < m; ++i) y[i] = a[i][k];
          ReflectFromLeft<M, Cap>(y, k, m, a, k1, np, r.d);
        }
      }
      // Row k <= row k * phase: makes the diagonal z real.
      const Elem q = HeadPhase<M>(a[k][k], bd.hd[k]);
      for (int j = k1; j < np; ++j) a[k][j] = a[k][j] * q;
    }

    if (k == n - 1) break;  // the last column has no row step

    // Row step: eliminate row k right of the superdiagonal.
    bd.e[k1] = 0;
    if constexpr (M::kRelativeAccuracy) bd.ez[k1] = 0;
    if (M::kRelativeAccuracy && n - k1 == 1) {
      // One element: column k1 <= column k1 * conj(phase).
      const Elem q = conj(Polar<M>(a[k][k1], bd.he[k1]));
      bd.e[k1] = bd.he[k1];
      for (int i = k1; i < m; ++i) a[i][k1] = a[i][k1] * q;
    } else if (MakeReflector<M>(&a[k][k1], 1, n - k1, r)) {
      bd.e[k1] = r.z;
      if constexpr (M::kRelativeAccuracy) bd.ez[k1] = r.zs;
      // A(k1:m-1, k1:n-1) <= A(k1:m-1, k1:n-1) (I - y y^H / d), y = row k
      // conjugated. Only columns of A: B is never touched by a right
      // transformation.
      ReflectFromRight<M, Cap>(a[k], k1, n, a, k1, m, r.d);
      // Column k1 <= column k1 * phase.
      const Elem q = HeadPhase<M>(a[k][k1], bd.he[k1]);
      for (int i = k1; i < m; ++i) a[i][k1] = a[i][k1] * q;
    }
  }
}

// One step of a back transformation: F <= (I - x x^H / d) D F on rows
// r0..r1-1, with D the phase q on row r0 and d = h z = |x|^2 / 2, h the
// modulus of the reflection's head and z the element its step left; x_i =
// read(i), read in place where Wide is x87 extended, copied into a vector
// for the vector code otherwise.
template <class M, int Cap, class Read>
inline void BackTransformStep(Rows<typename M::Elem, Cap> f, int cols, int r0,
                              int r1, Read read, typename M::Elem q,
                              typename M::Real h, typename M::Real z) {
  using Wide = typename M::Wide;
  for (int j = 0; j < cols; ++j) f[r0][j] = f[r0][j] * q;
  const typename M::Real d = M::Round(Wide(h) * z);
  if constexpr (std::is_same_v<Wide, long double>) {
    ReflectFromLeftX87<M, Cap>(read, r0, r1, f, 0, cols, d);
  } else {
    Local<typename M::Elem, Cap> x(r1);
    for (int i = r0; i < r1; ++i) x[i] = read(i);
    ReflectFromLeft<M, Cap>(x, r0, r1, f, 0, cols, d);
  }
}

// The steps of a back transformation of F (rows up to r1-1, columns
// 0..cols-1) in their order, the reflection vector of each in a: element i
// at y[i * stride], conjugated where Conj. Each step runs at once in
// BackTransformStep; or, in the vector code at a fixed capacity and from
// kGatherFrom columns on, the steps are gathered (a conjugated vector
// copied, conjugated, into a row of conj_) and run together at Finish by
// simd::BackTransformColumns, on a planar copy of F with the update of each
// step merged with the sums of the next: the same bits, as the columns of
// F are independent and every element gets the same operations in the
// same order. A phase alone (Phase) runs after the steps gathered before
// it.
template <class M, int Cap, bool Conj>
class BackSteps {
  using Elem = typename M::Elem;
  using Real = typename M::Real;
  using Wide = typename M::Wide;

 public:
  BackSteps(Rows<Elem, Cap> f, int cols, int r1)
      : f_(f), cols_(cols), r1_(r1) {}

  // Rows r0..r1-1 of F <= (I - x x^H / d) D F as in BackTransformStep.
  void Reflect(int r0, const Elem* y, std::ptrdiff_t stride, Elem q, Real h,
               Real z) {
#if defined(CSVD_HAVE_SSE2)
    if constexpr (kGather) {
      if (cols_ >= kGatherFrom) {
        if constexpr (Conj) {
          Elem* c = conj_[count_];
          for (int i = r0; i < r1_; ++i) c[i] = conj(y[i * stride]);
          y = c;
          stride = 1;
        }
        steps_[count_++] = {&y[0].re, r0, M::Round(Wide(h) * z), q.re, q.im};
        stride_ = 2 * stride;
        return;
      }
    }
#endif
    BackTransformStep<M, Cap>(
        f_, cols_, r0, r1_,
        [y, stride](int i) {
          if constexpr (Conj) return conj(y[i * stride]);
          return y[i * stride];
        },
        q, h, z);
  }

  // Row r of F <= row r * q.
  void Phase(int r, Elem q) {
    Finish();
    for (int j = 0; j < cols_; ++j) f_[r][j] = f_[r][j] * q;
  }

  // Runs the steps gathered.
  void Finish() {
#if defined(CSVD_HAVE_SSE2)
    if constexpr (kGather) {
      if (count_ == 0) return;
      simd::BackTransformColumnsAny<Real, Cap>(steps_, count_, stride_, r1_,
                                               &f_[0][0].re, cols_);
      count_ = 0;
    }
#endif
  }

 private:
#if defined(CSVD_HAVE_SSE2)
  static constexpr bool kGather = M::kSimdReflections && Cap != kDynamic;
#else
  static constexpr bool kGather = false;
#endif
  // Below 8 columns the steps one at a time were quicker: the planar block
  // fills its last pack with zeros and costs its copies in and out
  // (Double's 5 x 5 took 29% (U) and 31% (V) longer in it).
  static constexpr int kGatherFrom = 8;
  static constexpr int kSteps = kGather ? Cap : 1;
  Rows<Elem, Cap> f_;
  int cols_, r1_;
#if defined(CSVD_HAVE_SSE2)
  simd::BackStep<Real> steps_[kSteps];
  int count_ = 0;
  std::ptrdiff_t stride_ = 0;
  Elem conj_[Conj ? kSteps : 1][kGather ? Cap : 1];
#endif
};

// ---------------------------------------------------------------------------
// Back transformation of U. For k = n-1..0, U <= H_k D_k^H U with D_k the
// phase factor of row k and H_k = I - x x^H / (|x_k| d[k]) the reflection of
// column step k. Left out where the step built none (d[k] = 0).
// ---------------------------------------------------------------------------
template <class M, int Cap>
void BackTransformU(const Problem<M, Cap>& P, const Bidiagonal<M, Cap>& bd) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  const Rows<Elem, Cap> a = P.a;
  BackSteps<M, Cap, false> steps(P.u, P.nu, P.m);
  for (int k = P.n - 1; k >= 0; --k) {
    if constexpr (M::kRelativeAccuracy) {
      // A scaled reflection may have a norm d[k] that underflowed to 0.
      if (P.m - k == 1 ? bd.d[k] == 0 : bd.dz[k] == 0) continue;
      if (P.m - k == 1) {  // the phase alone
        typename M::Real h;
        steps.Phase(k, Polar<M>(a[k][k], h));  // h = bd.hd[k]
        continue;
      }
    } else if (bd.d[k] == 0) {
      continue;  // exact: no reflection was built
    }
    const Wide h = bd.hd[k];  // Modulus(a[k][k]): a[k][k] is unchanged
    typename M::Real z = bd.d[k];
    if constexpr (M::kRelativeAccuracy) z = bd.dz[k];
    // The reflection vector: column k of a.
    steps.Reflect(k, &a[0][k], a.ld, Elem(-a[k][k].re / h, -a[k][k].im / h),
                  bd.hd[k], z);
  }
  steps.Finish();
}

// ---------------------------------------------------------------------------
// Back transformation of V. For k = n-2..0, V <= K_k E_k V with E_k the phase
// factor of column k+1 and K_k = I - y y^H / (|y_k1| e[k+1]) the reflection
// of row step k, y = conj(row k). Left out where e[k+1] = 0.
// ---------------------------------------------------------------------------
template <class M, int Cap>
void BackTransformV(const Problem<M, Cap>& P, const Bidiagonal<M, Cap>& bd) {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  const Rows<Elem, Cap> a = P.a;
  BackSteps<M, Cap, true> steps(P.v, P.nv, P.n);
  for (int k = P.n - 2; k >= 0; --k) {
    const int k1 = k + 1;
    if constexpr (M::kRelativeAccuracy) {
      if (P.n - k1 == 1 ? bd.e[k1] == 0 : bd.ez[k1] == 0) continue;
      if (P.n - k1 == 1) {  // the phase alone
        typename M::Real h;
        steps.Phase(k1, conj(Polar<M>(a[k][k1], h)));  // h = bd.he[k1]
        continue;
      }
    } else if (bd.e[k1] == 0) {
      continue;  // exact: no reflection was built
    }
    const Wide h = bd.he[k1];  // Modulus(a[k][k1]): a[k][k1] is unchanged
    typename M::Real z = bd.e[k1];
    if constexpr (M::kRelativeAccuracy) z = bd.ez[k1];
    // y = conj(row k of a): conj(y_i) is a[k][i] itself, bit for bit.
    steps.Reflect(k1, a[k], 1, Elem(-a[k][k1].re / h, a[k][k1].im / h),
                  bd.he[k1], z);
  }
  steps.Finish();
}

}  // namespace csvd_internal

#endif  // CSVD_CORE_HOUSEHOLDER_H
