// The direct decompositions of the smallest shapes, 1 x 1, 2 x 1, 1 x 2 and
// 2 x 2, for the models that compute in one type throughout (Extended,
// Double, Float): the checks of A made as it is loaded, no work arrays, and
// for the 2 x 2 one complex rotation, two phases and the relatively
// accurate real 2 x 2 of core/svd2x2.h. At these sizes the general path
// spends most of a call on its arrays, the loops of the reduction and the
// scans of A and of the results (a Double 2 x 2 with vectors took 3,400
// instructions there). Internal to the library.
//
// For A = [a b; c d] the steps are
//   G = [conj(al) conj(ga); -ga al],  al = a / r, ga = c / r,
//                                     r = sqrt(|a|^2 + |c|^2),
//   G A = [r x; 0 y],                 x = conj(al) b + conj(ga) d,
//                                     y = al d - ga b,
//   T = DL G A DR = [r |x|; 0 |y|],   DR = diag(1, conj(xi)),
//                                     DL = diag(1, conj(eta) xi),
// xi and eta the unit phases of x and y, and T = RL^T S RR^T by Svd2x2, so
// that U = G^H DL^H RL^T and V^H = RR^T DR^H, the signs of S moved into U.
// G, DL and DR are unitary to working precision (a Newton step on the
// moduli, as in Polar), so the decomposition is normwise backward
// stable. Where A is triangular (c = 0, or b = 0 with the roles of the
// columns kept) no sum in x or y cancels and r, |x|, |y| are accurate to a
// few units relative to themselves, and so are the values Svd2x2 forms
// from them.
#ifndef CSVD_TINY_H
#define CSVD_TINY_H

#include <cmath>
#include <complex>
#include <initializer_list>
#include <limits>
#include <type_traits>

#include "core/householder.h"
#include "core/polar.h"
#include "core/svd2x2.h"
#include "csvd/status.h"
#include "csvd/svd.h"
#include "models.h"
#include "plan.h"
#include "work.h"

namespace csvd_internal {

// Whether model M has the direct path: the models that compute in one type
// throughout (not Spec, whose bits are CSVD's).
template <class M>
constexpr bool HasTinyPath() {
  return std::is_same_v<typename M::Wide, typename M::Real>;
}

// Whether the direct path serves a call: A of at most 2 x 2, the QR
// method under the core's own sweep bound (a bound a test gives is one on
// the QR phase, which this path does not have).
inline bool TinyCall(const Shape& shape, int sweepLimit, csvd::Method method) {
  return shape.m <= 2 && shape.n <= 2 && shape.k > 0 && sweepLimit < 0 &&
         method == csvd::Method::kQR;
}

template <class M>
struct Tiny {
  using Elem = typename M::Elem;
  using Real = typename M::Real;
  using C = std::complex<Real>;
  using L = std::numeric_limits<Real>;

  // The window [2^-w, 2^w], w = emax/4, in which a part is used unscaled:
  // the squares of such parts, their sums and the products of two of them
  // are normal numbers far from overflow (Polar uses the same one).
  static constexpr int w = L::max_exponent / 4;
  static constexpr Real lo = PowerOfTwo<Real>(-w), hi = PowerOfTwo<Real>(w);

  // x <= z; false where a part of z is not finite; big <= the largest
  // modulus of a part seen so far (meaningful only where all are finite).
  static bool Load(const C& z, Elem& x, Real& big) {
    x = Elem(z.real(), z.imag());
    const Real r = std::fabs(x.re), i = std::fabs(x.im);
    const Real p = r > i ? r : i;
    if (p > big) big = p;
    return (int(r <= L::max()) & int(i <= L::max())) != 0;
  }

  // The rotation G that carries (a, c) to (r, 0), r = sqrt(|a|^2 + |c|^2)
  // >= 0: al = a / r and ga = c / r, with |al|^2 + |ga|^2 = 1 to working
  // precision (a Newton step as in Polar); al = 1, ga = 0 for a = c = 0.
  // Where the sum of the squares is not a normal number (parts below about
  // sqrt(min) or above sqrt(max)) the pair is first brought by a power of
  // two, exactly, to a largest part in [1, 2), and r scaled back.
  static Real Rotation(const Elem& a, const Elem& c, Elem& al, Elem& ga) {
    Real sum = M::Norm(a) + M::Norm(c);
    Elem x = a, y = c;
    int t = 0;
    if (!(sum >= L::min() && sum <= L::max())) {
      bool zero;
      const Elem pair[2] = {a, c};
      t = ScaleOfVector<M>(pair, 1, 2, zero);
      if (zero) {
        al = Elem(Real(1), Real(0));
        ga = Elem(Real(0), Real(0));
        return 0;
      }
      x = Elem(std::ldexp(a.re, t), std::ldexp(a.im, t));
      y = Elem(std::ldexp(c.re, t), std::ldexp(c.im, t));
      sum = M::Norm(x) + M::Norm(y);
    }
    const Real r = std::sqrt(sum);
    const Elem p(x.re / r, x.im / r), q(y.re / r, y.im / r);
    const Real f = Real(1.5) - Real(0.5) * (M::Norm(p) + M::Norm(q));
    al = Elem(p.re * f, p.im * f);
    ga = Elem(q.re * f, q.im * f);
    return t == 0 ? r : std::ldexp(r, -t);
  }

  // The factors of a direct call, m x m and n x n (the used corner of each).
  struct Factors {
    Elem u[2][2], vh[2][2];
  };

  // A = [a]: s = |a|, U = a / |a|, Vh = 1.
  static void One(const Elem& a, Real* s, Factors* f) {
    Real h;
    const Elem q = Polar<M>(a, h);
    s[0] = h;
    if (f != nullptr) {
      f->u[0][0] = q;
      f->vh[0][0] = Elem(Real(1), Real(0));
    }
  }

  // A = [a; c] = G^H [r; 0]: s = r, U = G^H, Vh = 1.
  static void Tall(const Elem& a, const Elem& c, Real* s, Factors* f) {
    Elem al, ga;
    s[0] = Rotation(a, c, al, ga);
    if (f != nullptr) {
      f->u[0][0] = al;
      f->u[1][0] = ga;
      f->u[0][1] = -conj(ga);
      f->u[1][1] = conj(al);
      f->vh[0][0] = Elem(Real(1), Real(0));
    }
  }

  // A = [a b] = 1 r [al be]: U = 1, the rows of Vh [al be] and
  // [-conj(be) conj(al)].
  static void Wide(const Elem& a, const Elem& b, Real* s, Factors* f) {
    Elem al, be;
    s[0] = Rotation(a, b, al, be);
    if (f != nullptr) {
      f->u[0][0] = Elem(Real(1), Real(0));
      f->vh[0][0] = al;
      f->vh[0][1] = be;
      f->vh[1][0] = -conj(be);
      f->vh[1][1] = conj(al);
    }
  }

  // A = [a b; c d], by the steps of the header.
  static void Square(Elem a, Elem b, Elem c, Elem d, Real big, Real* s,
                     Factors* f) {
    // Outside the window A is brought to a largest part in [1, 2) by a
    // power of two (exact but where a part falls below the normal range,
    // far below eps |A|), so that no product of the steps overflows and
    // none of an ordinary A meets the slow paths of Polar and Rotation;
    // the values are scaled back at the end.
    int e = 0;
    if (big != 0 && !(big >= lo && big <= hi)) {
      e = -std::ilogb(big);
      for (Elem* x : {&a, &b, &c, &d})
        *x = Elem(std::ldexp(x->re, e), std::ldexp(x->im, e));
    }
    Elem al, ga;
    const Real r = Rotation(a, c, al, ga);
    // [x; y] <= G [b; d]
    const Elem x = conj(al) * b + conj(ga) * d;
    const Elem y = al * d - ga * b;
    Real g, h;
    const Elem xi = Polar<M>(x, g), eta = Polar<M>(y, h);
    const Svd2<Real> t = Svd2x2(r, g, h);
    const Real s0 = std::fabs(t.smax), s1 = std::fabs(t.smin);
    s[0] = e == 0 ? s0 : std::ldexp(s0, -e);
    s[1] = e == 0 ? s1 : std::ldexp(s1, -e);
    if (f == nullptr) return;
    // U = [al p; ga q] RL^T with the signs of smax and smin on its columns:
    // [p; q] = ze [-conj(ga); conj(al)], ze = eta conj(xi).
    const Elem ze = eta * conj(xi);
    const Elem p = -(conj(ga) * ze), q = conj(al) * ze;
    const Real cl0 = t.smax < 0 ? -t.cl : t.cl;
    const Real sl0 = t.smax < 0 ? -t.sl : t.sl;
    const Real cl1 = t.smin < 0 ? -t.cl : t.cl;
    const Real sl1 = t.smin < 0 ? -t.sl : t.sl;
    f->u[0][0] = al * cl0 + p * sl0;
    f->u[1][0] = ga * cl0 + q * sl0;
    f->u[0][1] = p * cl1 - al * sl1;
    f->u[1][1] = q * cl1 - ga * sl1;
    // Vh = RR^T DR^H = [cr sr xi; -sr cr xi]
    f->vh[0][0] = Elem(t.cr, Real(0));
    f->vh[0][1] = xi * t.sr;
    f->vh[1][0] = Elem(-t.sr, Real(0));
    f->vh[1][1] = xi * t.cr;
  }

  // The shape of a call on A of m x n, its sizes compile-time constants
  // where they are: all of them for A square (k = m, and U and Vh of m x m
  // and n x n whichever vectors are asked for), m, n and k otherwise.
  template <int m, int n>
  static Shape FixedShape(const Shape& shape) {
    constexpr int k = m < n ? m : n;
    if constexpr (m == n)
      return Shape{
          m, n, k, shape.vectors ? m : 0, shape.vectors ? n : 0, shape.vectors};
    else
      return Shape{m, n, k, shape.uCols, shape.vhRows, shape.vectors};
  }

  // The call: the arguments checked by ValidSvdArguments (kInvalidArgument
  // before anything is read), A checked as it is loaded (kNonFinite before
  // anything is written), B likewise; the values, the factors asked for,
  // and B <= U^H B from U, each sum in the order of the rows of U, as the
  // general path forms it where B does not join the decomposition. The
  // results of the formulas above are finite for every finite A, so the
  // outcome is that of Outcome with no breakdown: only the values or U^H B
  // can leave their range.
  // At A of m x n, compile-time sizes: the loops below unroll into the
  // loads and stores of the elements themselves.
  template <int m, int n>
  [[gnu::noinline]] static csvd::Status RunAt(const csvd::View<const C>& A,
                                              Real* s, const csvd::View<C>& U,
                                              const csvd::View<C>& Vh,
                                              const csvd::View<C>* B,
                                              const Shape& called) {
    const Shape shape = FixedShape<m, n>(called);
    if (!ValidSvdArguments(A, s, U, Vh, B, shape))
      return csvd::Status::kInvalidArgument;
    Elem x[2][2];
    Real big = 0;
    bool finite = true;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) finite &= Load(A(i, j), x[i][j], big);
    if (!finite || (B != nullptr && !AllFinite(*B)))
      return csvd::Status::kNonFinite;
    Factors factors;
    Factors* f = shape.vectors || B != nullptr ? &factors : nullptr;
    if constexpr (m == 2 && n == 2)
      Square(x[0][0], x[0][1], x[1][0], x[1][1], big, s, f);
    else if constexpr (m == 2)
      Tall(x[0][0], x[1][0], s, f);
    else if constexpr (n == 2)
      Wide(x[0][0], x[0][1], s, f);
    else
      One(x[0][0], s, f);
    if (shape.vectors) {
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
          if (j < shape.uCols) U(i, j) = Out(factors.u[i][j]);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          if (i < shape.vhRows) Vh(i, j) = Out(factors.vh[i][j]);
    }
    bool finiteB = true;
    if (B != nullptr) {
      for (int j = 0; j < B->cols; ++j) {
        Elem col[2];
        for (int i = 0; i < m; ++i)
          col[i] = Elem((*B)(i, j).real(), (*B)(i, j).imag());
        for (int l = 0; l < m; ++l) {
          Elem q(Real(0), Real(0));
          for (int i = 0; i < m; ++i) q = q + conj(factors.u[i][l]) * col[i];
          finiteB &= FiniteParts(q);
          (*B)(l, j) = Out(q);
        }
      }
    }
    return Outcome(
        false, 1, s[0], [big] { return big == 0; }, finiteB);
  }

  static csvd::Status Run(const csvd::View<const C>& A, Real* s,
                          const csvd::View<C>& U, const csvd::View<C>& Vh,
                          const csvd::View<C>* B, const Shape& shape) {
    if (shape.m == 2)
      return shape.n == 2 ? RunAt<2, 2>(A, s, U, Vh, B, shape)
                          : RunAt<2, 1>(A, s, U, Vh, B, shape);
    return shape.n == 2 ? RunAt<1, 2>(A, s, U, Vh, B, shape)
                        : RunAt<1, 1>(A, s, U, Vh, B, shape);
  }

  static C Out(const Elem& x) { return C(x.re, x.im); }
};

}  // namespace csvd_internal

#endif  // CSVD_TINY_H
