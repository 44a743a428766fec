// The work of one call on the core, shared by every entry point: the copies
// of A (and of the joined B) that the core decomposes in place, the core run
// on them, what the results say of the outcome, and U^H x from the factors.
// Internal to the library.
#ifndef CSVD_WORK_H
#define CSVD_WORK_H

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "checks.h"
#include "core/decompose.h"
#include "core/jacobi.h"
#include "core/storage.h"
#include "csvd/status.h"
#include "models.h"
#include "plan.h"
#include "simd.h"
#include "solve.h"

namespace csvd_internal {

// Whether s (k values) holds a NaN or the factors u (mu x nu) and v
// (mv x nv) an element that is not finite.
template <class Real, class Elem, int C>
bool BrokeDown(const Real* s, int k, Rows<const Elem, C> u, int mu, int nu,
               Rows<const Elem, C> v, int mv, int nv) {
  bool broke = false;
  for (int j = 0; j < k; ++j) broke |= std::isnan(s[j]);
  for (int i = 0; i < mu; ++i)
    for (int j = 0; j < nu; ++j) broke |= !FiniteParts(u[i][j]);
  for (int i = 0; i < mv; ++i)
    for (int j = 0; j < nv; ++j) broke |= !FiniteParts(v[i][j]);
  return broke;
}
template <class Real, class Elem, int C>
bool BrokeDown(const Real* s, int k, const Elem (*u)[C], int mu, int nu,
               const Elem (*v)[C], int mv, int nv) {
  return BrokeDown<Real, Elem, C>(s, k, Rows<const Elem, C>(u), mu, nu,
                                  Rows<const Elem, C>(v), mv, nv);
}

#if defined(CSVD_HAVE_SSE2)
// to[0..count-1] <= from[0..count-1], count parts of a row of A, and the
// checks of LoadChecked in vector code: false where a part is not finite (a
// NaN fails the comparison), and big receives the largest modulus of a part
// where all are. Among finite parts the largest is one and the same in any
// order of comparison, so big is that of the scalar loop, bit for bit.
// SSE2's maximum and comparisons and no branch: the scalar loop took 3% of
// a Double or Float values-only 32 x 32 call.
inline bool CopyPartsChecked(const double* from, double* to, int count,
                             double& big) {
  const __m128d sign = _mm_set1_pd(-0.0), top = _mm_set1_pd(DBL_MAX);
  __m128d b = _mm_setzero_pd(), ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    const __m128d x = _mm_loadu_pd(from + i);
    _mm_storeu_pd(to + i, x);
    const __m128d r = _mm_andnot_pd(sign, x);
    ok = _mm_and_pd(ok, _mm_cmple_pd(r, top));
    b = _mm_max_pd(r, b);
  }
  b = _mm_max_pd(b, _mm_unpackhi_pd(b, b));
  double p = _mm_cvtsd_f64(b);
  bool finite = _mm_movemask_pd(ok) == 3;
  for (; i < count; ++i) {
    to[i] = from[i];
    const double r = std::fabs(from[i]);
    finite &= r <= DBL_MAX;
    p = r > p ? r : p;
  }
  big = p;
  return finite;
}
inline bool CopyPartsChecked(const float* from, float* to, int count,
                             float& big) {
  const __m128 sign = _mm_set1_ps(-0.0f), top = _mm_set1_ps(FLT_MAX);
  __m128 b = _mm_setzero_ps(), ok = _mm_castsi128_ps(_mm_set1_epi32(-1));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 x = _mm_loadu_ps(from + i);
    _mm_storeu_ps(to + i, x);
    const __m128 r = _mm_andnot_ps(sign, x);
    ok = _mm_and_ps(ok, _mm_cmple_ps(r, top));
    b = _mm_max_ps(r, b);
  }
  b = _mm_max_ps(b, _mm_movehl_ps(b, b));
  b = _mm_max_ps(b, _mm_shuffle_ps(b, b, 1));
  float p = _mm_cvtss_f32(b);
  bool finite = _mm_movemask_ps(ok) == 15;
  for (; i < count; ++i) {
    to[i] = from[i];
    const float r = std::fabs(from[i]);
    finite &= r <= FLT_MAX;
    p = r > p ? r : p;
  }
  big = p;
  return finite;
}
#endif

// The arrays of one call: at a fixed capacity Cap x Cap each, on the
// caller's stack; at the dynamic capacity, from the current work area
// (storage.h), a of mc x np, u of mc x nu and v of k x k (none where nv =
// 0), each row padded to a multiple of four elements so that the vector
// code never reaches past a row's storage. Extra row at the end for the
// same reason.
template <class M, int Cap>
struct WorkArrays {
  using Elem = typename M::Elem;
  Elem a[Cap][Cap], u[Cap][Cap], v[Cap][Cap];
  explicit WorkArrays(const Plan&) {}
};
template <class M>
struct WorkArrays<M, kDynamic> {
  using Elem = typename M::Elem;
  Rows<Elem, kDynamic> a, u, v;
  explicit WorkArrays(const Plan& plan)
      : a(Take(plan.mc, plan.np)),
        u(Take(plan.mc, plan.nu)),
        v(Take(plan.k, plan.nv > 0 ? plan.k : 0)) {}

  static int Padded(int cols) { return (cols + 3) / 4 * 4; }
  static Rows<Elem, kDynamic> Take(int rows, int cols) {
    if (rows == 0 || cols == 0) return {};
    const int ld = Padded(cols);
    return {Arena::Current()->Take<Elem>(std::ptrdiff_t(rows + 1) * ld), ld};
  }
};

// The bytes of what the Jacobi method takes from the work area beside the
// arrays of WorkArrays (jacobi::Columns of core/jacobi.h): t of np x mc
// elements, its copy in the wider type of the first factorization (at most
// twice the bytes of an element: complex long double beside complex double,
// complex double beside complex float), and x, y and vx of k x k, each of
// padded rows and one row more; and a bound on its local vectors, each of
// at most max(mc, np) elements of at most 32 bytes, sixteen of them, with
// the alignment of every piece. Live through the call: the row swaps, and
// the swaps, the diagonals and the flags of both factorizations (seven).
// Beside them, at most five at once, the most in the rounds of the sweeps:
//   sorting the rows, their largest parts; RowsEven's row;
//   a factorization, its norms and its vector as pairs (SplitVector), and
//     in the wider type its diagonal;
//   the sweeps on pairs, the squared norms and the spans of V's columns;
//     the rounds, the positions, the changed columns, the cosines and the
//     steps ((n + 1) / 2 of at most 64 bytes: two vectors);
//   CompleteColumns, its flags and two columns;
//   U^H B, its column; ApplyQ, its row and its vector as pairs.
// Sized by the shape: O(mc np + k^2), never mc^2 for a tall A.
template <class M>
std::size_t JacobiBytes(const Plan& plan) {
  using Elem = typename M::Elem;
  const auto rows = [](std::size_t r, std::size_t c) {
    return c == 0 || r == 0 ? 0 : (r + 1) * ((c + 3) / 4 * 4);
  };
  const std::size_t big = std::size_t(plan.mc > plan.np ? plan.mc : plan.np);
  const std::size_t k = std::size_t(plan.k);
  const std::size_t columns = 3 * rows(std::size_t(plan.np), plan.mc) +
                              (plan.nv > 0 ? 3 : 2) * rows(k, k);
  return columns * sizeof(Elem) + 16 * big * 32 + 32 * Arena::kAlign;
}

// The bytes of the work area of a call at the dynamic capacity by the
// given method: the arrays of WorkArrays and, for the QR method, a bound on
// every local vector and real factor the core takes from it while it runs (the
// Householder steps: two vectors of max(mc, np) elements at once and four per
// level of the vector code, at most four levels; the bidiagonal, dqds or the QR
// phase's two real k x k factors, each on k), plus two columns for U^H B (or
// lstsq's) and the alignment of every piece.
template <class M>
std::size_t WorkBytes(const Plan& plan,
                      csvd::Method method = csvd::Method::kQR) {
  using Elem = typename M::Elem;
  using Real = typename M::Real;
  const std::size_t big = std::size_t(plan.mc > plan.np ? plan.mc : plan.np);
  const std::size_t k = std::size_t(plan.k);
  const auto rows = [](std::size_t r, std::size_t c) {
    return c == 0 || r == 0 ? 0 : (r + 1) * ((c + 3) / 4 * 4);
  };
  std::size_t elems = rows(plan.mc, plan.np) + rows(plan.mc, plan.nu) +
                      rows(k, plan.nv > 0 ? k : 0);
  elems += 4 * big;  // the Householder vectors; U^H B's column and result
  const std::size_t vectors = 16 * big * 32;  // the vector code's, <= 32 B
  const std::size_t qr = 2 * k * (k + 2) * sizeof(Real) + 8 * k * 8;
  // dqds: eleven arrays of k in the type it runs in (Real, or double where
  // Float's values leave float's range), beside three double copies of the
  // bidiagonal in that case: fourteen of k at the widest.
  const std::size_t dqds =
      14 * k * (sizeof(Real) > sizeof(double) ? sizeof(Real) : sizeof(double));
  // The bidiagonal's six vectors; the values of lstsq and pinv beside.
  const std::size_t bidiagonal = 12 * k * sizeof(Real);
  const std::size_t arrays = elems * sizeof(Elem) + 64 * Arena::kAlign;
  if (method == csvd::Method::kJacobi) return arrays + JacobiBytes<M>(plan);
  return arrays + vectors + (qr > dqds ? qr : dqds) + bidiagonal;
}

// f() with a work area of the given bytes current (storage.h): the call's
// one allocation, given back on every path; kOutOfMemory where it fails.
template <class F>
csvd::Status WithWorkArea(std::size_t bytes, F&& f) {
  void* block = nullptr;
  try {
    block = ::operator new(bytes);
  } catch (const std::bad_alloc&) {
    return csvd::Status::kOutOfMemory;
  }
  Arena arena(block, bytes);
  const ArenaScope scope(arena);
  const csvd::Status status = f();
  ::operator delete(block);
  return status;
}

template <class M, int Cap>
struct Work : WorkArrays<M, Cap> {
  using Elem = typename M::Elem;
  using Wide = typename M::Wide;
  using Real = typename M::Real;
  using WorkArrays<M, Cap>::a;
  using WorkArrays<M, Cap>::u;
  using WorkArrays<M, Cap>::v;

  explicit Work(const Plan& plan) : WorkArrays<M, Cap>(plan) {}

  // a <= 2^e A for A tall, 2^e A^H for A wide (the power of two exact where
  // the result stays normal; e = 0 copies).
  template <class View>
  void LoadA(const View& A, const Plan& plan, int e) {
    for (int i = 0; i < plan.m; ++i)
      for (int j = 0; j < plan.n; ++j) {
        const auto x = A(i, j);
        const Wide re = Part(x.real(), e), im = Part(x.imag(), e);
        // Part by part: stored as one Elem, the two parts went through the
        // stack and were read back as one 16-byte load of two 8-byte
        // stores, which the store buffer cannot forward (measured: a stall
        // of some 20 cycles an element, 9% of a Double values-only 8x8).
        Elem& to = plan.tall ? a[i][j] : a[j][i];
        to.re = re;
        to.im = plan.tall ? im : -im;
      }
  }

  // a <= A for A tall, A^H for A wide, as LoadA with e = 0, and the checks
  // of A in the same pass: false where a part is not finite; big receives
  // the largest modulus of a part where all are, from which the core's
  // scaling takes its exponent (ExponentOfLargest) without a scan of its
  // own. The comparisons are combined without branches: a part that is not
  // finite is rare, and the loop stays the copy's.
  template <class View>
  bool LoadChecked(const View& A, const Plan& plan, Wide& big) {
#if defined(CSVD_HAVE_SSE2)
    // A tall of contiguous rows, row by row in vector code: the common call.
    // std::complex<Wide> is an array of its two parts, so are the rows.
    constexpr bool kParts =
        std::is_same_v<Wide, double> || std::is_same_v<Wide, float>;
    constexpr bool kUserView =
        std::is_same_v<View, csvd::View<const std::complex<Wide>>>;
    if constexpr (kParts && kUserView) {
      if (plan.tall && A.colStride == 1) {
        Wide b = 0;
        bool finite = true;
        for (int i = 0; i < plan.m; ++i) {
          Wide bi;
          finite &= CopyPartsChecked(reinterpret_cast<const Wide*>(&A(i, 0)),
                                     &a[i][0].re, 2 * plan.n, bi);
          b = bi > b ? bi : b;
        }
        big = b;
        return finite;
      }
    }
#endif
    if constexpr (std::is_same_v<Wide, long double> && kX87LongDouble &&
                  std::is_same_v<View, csvd::View<const std::complex<Wide>>>) {
      return LoadCheckedX87(A, plan, big);
    }
    constexpr Wide top = std::numeric_limits<Wide>::max();
    Wide b = 0;
    bool finite = true;
    for (int i = 0; i < plan.m; ++i)
      for (int j = 0; j < plan.n; ++j) {
        const auto x = A(i, j);
        const Wide re = x.real(), im = x.imag();
        const Wide r = std::fabs(re), q = std::fabs(im);
        // Also false for a NaN and for the invalid x87 encodings.
        finite &= (r <= top) & (q <= top);
        const Wide p = r > q ? r : q;
        b = p > b ? p : b;
        Elem& to = plan.tall ? a[i][j] : a[j][i];
        to.re = re;
        to.im = plan.tall ? im : -im;
      }
    big = b;
    return finite;
  }

  // LoadChecked for x87 parts, on their bytes: each element moves as four
  // 64-bit words instead of through the x87 stack, the conjugate flips a
  // sign bit. A part is finite where its exponent field is not all ones and
  // its leading bit is set or its exponent zero (the valid encodings, those
  // fabs(x) <= max accepts), and among such parts the order of their
  // moduli is that of (max(exponent, 1), significand): big is the largest,
  // in the value of the scalar loop.
  bool LoadCheckedX87(const csvd::View<const std::complex<long double>>& A,
                      const Plan& plan, long double& big) {
    std::uint64_t be = 0, bs = 0;  // the largest part's key
    bool finite = true;
    for (int i = 0; i < plan.m; ++i)
      for (int j = 0; j < plan.n; ++j) {
        std::uint64_t w[4];
        std::memcpy(w, &A(i, j), sizeof w);
        for (int h = 0; h < 4; h += 2) {
          const std::uint64_t s = w[h], e = w[h + 1] & kX87Exponent;
          finite &= (e != kX87Exponent) & ((e == 0) | (s >> 63 != 0));
          const std::uint64_t ek = e == 0 ? 1 : e;
          const bool larger = (ek > be) | ((ek == be) & (s > bs));
          be = larger ? ek : be;
          bs = larger ? s : bs;
        }
        if (!plan.tall) w[3] ^= kX87Sign;
        std::memcpy(static_cast<void*>(plan.tall ? &a[i][j] : &a[j][i]), w,
                    sizeof w);
      }
    // A denormal's exponent field is 0; any other part keeps its own.
    const std::uint64_t b[2] = {bs, be == 1 && bs >> 63 == 0 ? 0 : be};
    std::memcpy(&big, b, sizeof b);
    return finite;
  }

  // The joined columns of B beside A: a[i][k + j] <= 2^e B(i, j).
  template <class View>
  void LoadB(const View& B, const Plan& plan, int e) {
    for (int i = 0; i < plan.m; ++i)
      for (int j = 0; j < plan.p; ++j) {
        const auto x = B(i, j);
        a[i][plan.k + j] = Elem(Part(x.real(), e), Part(x.imag(), e));
      }
  }

  // The core on C and the joined B by the given method: s receives the k
  // values; true unless the iteration gave up. sweepLimit < 0 takes the
  // method's own bound. At a fixed capacity the Jacobi method uses u and v
  // as work whatever nu and nv are; they are always there.
  bool Decompose(const Plan& plan, Real* s, int sweepLimit,
                 csvd::Method method = csvd::Method::kQR,
                 int eA = kScanForExponent) {
    const Problem<M, Cap> problem{a, plan.mc, plan.k, plan.np, s,
                                  u, plan.nu, v,      plan.nv};
    if constexpr (HasJacobi<M>()) {
      if (method == csvd::Method::kJacobi)
        return JacobiDecompose(
            problem, sweepLimit < 0 ? JacobiSweepLimit() : sweepLimit);
    }
    return csvd_internal::Decompose(
        problem, sweepLimit < 0 ? SweepLimit(plan.k) : sweepLimit, eA);
  }

  // U and V of A: m x (nu or k) and n x (k or nv), see Plan.
  Rows<const Elem, Cap> UofA(const Plan& plan) const {
    return plan.tall ? Rows<const Elem, Cap>(u) : Rows<const Elem, Cap>(v);
  }
  Rows<const Elem, Cap> VofA(const Plan& plan) const {
    return plan.tall ? Rows<const Elem, Cap>(v) : Rows<const Elem, Cap>(u);
  }

  // Whether the iteration broke down: it gave up, or a NaN appeared in s
  // or an element that is not finite in the factors it formed.
  bool Broke(const Plan& plan, const Real* s, bool converged) const {
    return !converged ||
           BrokeDown<Real, Elem, Cap>(s, plan.k, u, plan.mc, plan.nu, v, plan.k,
                                      plan.nv);
  }

  // out[l] <= (U^H x)_l for l < rows, x a column of m elements: each sum in
  // Wide, in the order of the rows of U.
  void UhColumn(const Plan& plan, const Elem* x, int rows, Elem* out) const {
    const Rows<const Elem, Cap> uA = UofA(plan);
    for (int l = 0; l < rows; ++l) {
      Elem q(Wide(0), Wide(0));
      for (int i = 0; i < plan.m; ++i) q = q + conj(uA[i][l]) * x[i];
      out[l] = q;
    }
  }

  template <class T>
  static Wide Part(T x, int e) {
    return e == 0 ? Wide(x) : Wide(std::ldexp(x, e));
  }
};

// The outcome of a call whose arguments were valid and finite, in the
// order of precedence: the iteration broke down (kNoConvergence); the
// largest value s0, in the range of the value type S, is out of it while A
// is not zero (zeroA, asked only then: values all lost to underflow or
// overflow, kOutOfRange); an output beside the values that is not finite
// (kOutOfRange); else kSuccess.
template <class S, class ZeroA>
csvd::Status Outcome(bool broke, int k, S s0, const ZeroA& zeroA,
                     bool othersFinite) {
  using L = std::numeric_limits<S>;
  if (broke) return csvd::Status::kNoConvergence;
  if (k > 0 && !(s0 >= L::min() && s0 <= L::max()) && !zeroA())
    return csvd::Status::kOutOfRange;
  return othersFinite ? csvd::Status::kSuccess : csvd::Status::kOutOfRange;
}

}  // namespace csvd_internal

#endif  // CSVD_WORK_H
