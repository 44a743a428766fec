// Vector code of the core's reflections for complex double and complex
// float, and of the Jacobi method's column kernels for complex double
// (DotColumns, RotateColumns, at the end): internal to the library.
//
// A reflection X <= (I - y y^H / d) X of a block of a (or of U, V) is two
// passes of complex multiply-adds with one operand broadcast: for each
// column j, q_j = (sum over i, in order, of conj(y_i) x_ij) / d, then
// x_ij <= x_ij - q_j y_i. The columns are independent, so several of them
// run side by side in one register, each in its own lanes, with the
// operations of the scalar formulas (Cx in models.h) in their order:
//   conj(f) x = (f.re x.re - f.im x.im, f.re x.im + f.im x.re)
//             = (f.re, f.re) * (x.re, x.im) + (-f.im, f.im) * (x.im, x.re)
//   q y       = (q.re, q.re) * (y.re, y.im) + (q.im, q.im) * (-y.im, y.re)
// where (-a) * b = -(a * b) and u + (-v) = u - v exactly, so every lane is
// the scalar result bit for bit. There is no fused multiply-add (the
// library is compiled with -ffp-contract=off and without -mfma), so a lane
// rounds the product and the sum apart, as the scalar code does.
//
// Pack<Isa, R, N> holds N complex R. SSE2, in every x86-64 CPU, holds one
// complex double or two complex float in 128 bits; AVX holds twice as many
// in 256 bits. The AVX instances are compiled in their own source
// (simd_avx.cpp, with -mavx) and chosen at run time where the CPU and the
// system support AVX; the environment variable CSVD_SIMD=sse2 keeps the
// SSE2 code (simd.cpp). Both give the same bits: the lanes and their
// operations are the same, only their number per instruction differs.
//
// The templates take the instruction set as a tag, so that no function
// compiled for AVX shares its name with one compiled for SSE2: the linker
// could otherwise keep the AVX copy for a caller that runs on any CPU.
#ifndef CSVD_SIMD_H
#define CSVD_SIMD_H

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define CSVD_HAVE_SSE2 1
#include <emmintrin.h>
#if defined(__AVX__)
#include <immintrin.h>
#endif
#endif

#include <cfloat>
#include <cstddef>
#include <type_traits>

#include "core/storage.h"

namespace csvd_internal {
namespace simd {

// The three forms in which RotateColumns and jacobi::Rotate apply a
// rotation of the Jacobi method, chosen by m = 1 - c alike in both: c = 1
// exactly (m = 0, the last sweeps), x_i - p x_j without the product by c;
// a small rotation (m < 2^-8, s below about 0.09), each new element
// rounded once relative to itself from m; a large one, from c (the
// product c x_i and the sum rounded, twice an element, a part in eps
// beside the rounding of p x_j, which is of the element's size there).
// The columns of X take all three (FormOfRotation): their lengths are the
// values. Those of V take the form from c where c < 1
// (FormOfVectorRotation): their rounding moves V from unitary by a few eps
// either way, and the form from m costs 12% more a rotation.
enum RotationForm { kRotateUnit, kRotateSmall, kRotateLarge };
template <class R>
inline RotationForm FormOfRotation(R m) {
  return m == 0 ? kRotateUnit : m < R(0x1p-8) ? kRotateSmall : kRotateLarge;
}
template <class R>
inline RotationForm FormOfVectorRotation(R m) {
  return m == 0 ? kRotateUnit : kRotateLarge;
}

// Whether the reflections run their AVX code: the library was built with
// it, the CPU and the system support AVX, and the environment variable
// CSVD_SIMD is not "sse2". Decided once, on the first call.
bool UseAvx();
// "avx" or "sse2": the code UseAvx chose (for tests and benchmarks).
const char* PathName();

#if defined(CSVD_HAVE_SSE2)

struct Sse2 {};
struct Avx {};

template <class Isa, class R, int N>
struct Pack;

// One complex double in an SSE2 register: (re, im).
template <class Isa>
struct Pack<Isa, double, 1> {
  using R = double;
  using V = __m128d;
  static constexpr int kCx = 1;
  static constexpr bool kPairs = false;  // no GatherPair (Pack<Avx, float, 4>)
  static V Load(const R* p) { return _mm_loadu_pd(p); }
  static void Store(R* p, V v) { _mm_storeu_pd(p, v); }
  // The complex numbers at p, p + stride, ... (stride in R's).
  static V Gather(const R* p, std::ptrdiff_t) { return _mm_loadu_pd(p); }
  static void Scatter(R* p, std::ptrdiff_t, V v) { _mm_storeu_pd(p, v); }
  static V Zero() { return _mm_setzero_pd(); }
  static V Splat(R x) { return _mm_set1_pd(x); }
  static V Add(V a, V b) { return _mm_add_pd(a, b); }
  static V Sub(V a, V b) { return _mm_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm_mul_pd(a, b); }
  static V Div(V a, V b) { return _mm_div_pd(a, b); }
  static V Swap(V a) { return _mm_shuffle_pd(a, a, 1); }  // (im, re)
  static V DupRe(V a) { return _mm_unpacklo_pd(a, a); }   // (re, re)
  static V DupIm(V a) { return _mm_unpackhi_pd(a, a); }   // (im, im)
  // For a complex y, in every complex lane pair: Pair (y.re, y.im), Turn
  // (-y.im, y.re), Re (y.re, y.re), and ConjIm (y.im, -y.im), the (-f.im,
  // f.im) of f = conj(y).
  static V Pair(R re, R im) { return _mm_set_pd(im, re); }
  static V Turn(R re, R im) { return _mm_set_pd(re, -im); }
  static V Re(R re) { return _mm_set1_pd(re); }
  static V ConjIm(R im) { return _mm_set_pd(-im, im); }
  // The same four of the complex number at p, loaded as they stand: a
  // broadcast or a load, a sign flipped by its bit (exactly -x).
  static V ReAt(const R* p) { return _mm_load1_pd(p); }
  static V ConjImAt(const R* p) {
    return _mm_xor_pd(_mm_load1_pd(p + 1), _mm_set_pd(-0.0, 0.0));
  }
  static V PairAt(const R* p) { return _mm_loadu_pd(p); }
  static V TurnAt(const R* p) {
    const V y = _mm_loadu_pd(p);
    return _mm_xor_pd(_mm_shuffle_pd(y, y, 1), _mm_set_pd(0.0, -0.0));
  }
};

// Two complex float in the low half of an SSE register, one in the low
// quarter for N = 1 (the other lanes hold zeros that nothing stores).
template <class Isa, int N>
struct PackFloat128 {
  using R = float;
  using V = __m128;
  static constexpr int kCx = N;
  static constexpr bool kPairs = false;
  static V Load(const R* p) {
    if constexpr (N == 2)
      return _mm_loadu_ps(p);
    else
      return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
  }
  static void Store(R* p, V v) {
    if constexpr (N == 2)
      _mm_storeu_ps(p, v);
    else
      _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
  }
  static V Gather(const R* p, std::ptrdiff_t stride) {
    const V lo =
        _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
    if constexpr (N == 2)
      return _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(p + stride));
    else
      return lo;
  }
  static void Scatter(R* p, std::ptrdiff_t stride, V v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
    if constexpr (N == 2)
      _mm_storeh_pi(reinterpret_cast<__m64*>(p + stride), v);
  }
  static V Zero() { return _mm_setzero_ps(); }
  static V Splat(R x) { return _mm_set1_ps(x); }
  static V Add(V a, V b) { return _mm_add_ps(a, b); }
  static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
  static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
  static V Div(V a, V b) { return _mm_div_ps(a, b); }
  static V Swap(V a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)); }
  static V DupRe(V a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 0, 0)); }
  static V DupIm(V a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 1, 1)); }
  static V Pair(R re, R im) { return _mm_setr_ps(re, im, re, im); }
  static V Turn(R re, R im) { return _mm_setr_ps(-im, re, -im, re); }
  static V Re(R re) { return _mm_set1_ps(re); }
  static V ConjIm(R im) { return _mm_setr_ps(im, -im, im, -im); }
  static V ReAt(const R* p) { return Re(p[0]); }
  static V ConjImAt(const R* p) { return ConjIm(p[1]); }
  static V PairAt(const R* p) { return Pair(p[0], p[1]); }
  static V TurnAt(const R* p) { return Turn(p[0], p[1]); }
};
template <class Isa>
struct Pack<Isa, float, 1> : PackFloat128<Isa, 1> {};
template <class Isa>
struct Pack<Isa, float, 2> : PackFloat128<Isa, 2> {};

#if defined(__AVX__)
// Two complex double in an AVX register.
template <>
struct Pack<Avx, double, 2> {
  using R = double;
  using V = __m256d;
  static constexpr int kCx = 2;
  static constexpr bool kPairs = false;
  static V Load(const R* p) { return _mm256_loadu_pd(p); }
  static void Store(R* p, V v) { _mm256_storeu_pd(p, v); }
  static V Gather(const R* p, std::ptrdiff_t stride) {
    return _mm256_loadu2_m128d(p + stride, p);
  }
  static void Scatter(R* p, std::ptrdiff_t stride, V v) {
    _mm256_storeu2_m128d(p + stride, p, v);
  }
  static V Zero() { return _mm256_setzero_pd(); }
  static V Splat(R x) { return _mm256_set1_pd(x); }
  static V Add(V a, V b) { return _mm256_add_pd(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V Div(V a, V b) { return _mm256_div_pd(a, b); }
  static V Swap(V a) { return _mm256_permute_pd(a, 0x5); }
  static V DupRe(V a) { return _mm256_movedup_pd(a); }
  static V DupIm(V a) { return _mm256_permute_pd(a, 0xF); }
  static V Pair(R re, R im) { return _mm256_setr_pd(re, im, re, im); }
  static V Turn(R re, R im) { return _mm256_setr_pd(-im, re, -im, re); }
  static V Re(R re) { return _mm256_set1_pd(re); }
  static V ConjIm(R im) { return _mm256_setr_pd(im, -im, im, -im); }
  static V ReAt(const R* p) { return _mm256_broadcast_sd(p); }
  static V ConjImAt(const R* p) {
    return _mm256_xor_pd(_mm256_broadcast_sd(p + 1),
                         _mm256_setr_pd(0.0, -0.0, 0.0, -0.0));
  }
  static V PairAt(const R* p) {
    return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p));
  }
  static V TurnAt(const R* p) {
    return _mm256_xor_pd(_mm256_permute_pd(PairAt(p), 0x5),
                         _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0));
  }
};

// Four complex float in an AVX register.
template <>
struct Pack<Avx, float, 4> {
  using R = float;
  using V = __m256;
  static constexpr int kCx = 4;
  static V Load(const R* p) { return _mm256_loadu_ps(p); }
  static void Store(R* p, V v) { _mm256_storeu_ps(p, v); }
  static V Gather(const R* p, std::ptrdiff_t stride) {
    using H = PackFloat128<Avx, 2>;
    return _mm256_set_m128(H::Gather(p + 2 * stride, stride),
                           H::Gather(p, stride));
  }
  static void Scatter(R* p, std::ptrdiff_t stride, V v) {
    using H = PackFloat128<Avx, 2>;
    H::Scatter(p, stride, _mm256_castps256_ps128(v));
    H::Scatter(p + 2 * stride, stride, _mm256_extractf128_ps(v, 1));
  }
  // The gathers of two adjacent columns at once, c0 at p and c1 at p + 2:
  // the two complex numbers of each row in one 128-bit load, rows 0 and 2
  // (1 and 3) in the halves of one register, then interleaved as the
  // doubles their 8 bytes make. ScatterPair stores them back.
  static constexpr bool kPairs = true;
  static void GatherPair(const R* p, std::ptrdiff_t stride, V& c0, V& c1) {
    const __m256d a = _mm256_castps_pd(_mm256_loadu2_m128(p + 2 * stride, p));
    const __m256d b =
        _mm256_castps_pd(_mm256_loadu2_m128(p + 3 * stride, p + stride));
    c0 = _mm256_castpd_ps(_mm256_unpacklo_pd(a, b));
    c1 = _mm256_castpd_ps(_mm256_unpackhi_pd(a, b));
  }
  static void ScatterPair(R* p, std::ptrdiff_t stride, V c0, V c1) {
    const __m256d a = _mm256_castps_pd(c0), b = _mm256_castps_pd(c1);
    _mm256_storeu2_m128(p + 2 * stride, p,
                        _mm256_castpd_ps(_mm256_unpacklo_pd(a, b)));
    _mm256_storeu2_m128(p + 3 * stride, p + stride,
                        _mm256_castpd_ps(_mm256_unpackhi_pd(a, b)));
  }
  static V Zero() { return _mm256_setzero_ps(); }
  static V Splat(R x) { return _mm256_set1_ps(x); }
  static V Add(V a, V b) { return _mm256_add_ps(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V Div(V a, V b) { return _mm256_div_ps(a, b); }
  static V Swap(V a) { return _mm256_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1)); }
  static V DupRe(V a) { return _mm256_moveldup_ps(a); }
  static V DupIm(V a) { return _mm256_movehdup_ps(a); }
  static V Pair(R re, R im) {
    return _mm256_setr_ps(re, im, re, im, re, im, re, im);
  }
  static V Turn(R re, R im) {
    return _mm256_setr_ps(-im, re, -im, re, -im, re, -im, re);
  }
  static V Re(R re) { return _mm256_set1_ps(re); }
  static V ConjIm(R im) {
    return _mm256_setr_ps(im, -im, im, -im, im, -im, im, -im);
  }
  static V ReAt(const R* p) { return _mm256_broadcast_ss(p); }
  static V ConjImAt(const R* p) {
    return _mm256_xor_ps(
        _mm256_broadcast_ss(p + 1),
        _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f));
  }
  // The 8 bytes of (re, im) broadcast as one double's.
  static V PairAt(const R* p) {
    return _mm256_castpd_ps(
        _mm256_broadcast_sd(reinterpret_cast<const double*>(p)));
  }
  static V TurnAt(const R* p) {
    return _mm256_xor_ps(
        _mm256_permute_ps(PairAt(p), _MM_SHUFFLE(2, 3, 0, 1)),
        _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f));
  }
};
#endif

// The widest pack of an instruction set for R (the narrower ones take the
// columns or rows it leaves over: N / 2, down to 1).
template <class Isa, class R>
struct Widest;
template <>
struct Widest<Sse2, double> {
  static constexpr int N = 1;
};
template <>
struct Widest<Sse2, float> {
  static constexpr int N = 2;
};
template <>
struct Widest<Avx, double> {
  static constexpr int N = 2;
};
template <>
struct Widest<Avx, float> {
  static constexpr int N = 4;
};

// Columns side by side: G packs of P, the columns j .. j + G*N - 1 of the
// rows r0..r1-1 of x (row stride ld, in R's; x points at column 0 of row
// 0), for the reflection vector y (re, im interleaved, indexed by row).
// Always inlined: g++ 12 kept some groups out of line (for AVX, the groups
// of three packs, one copy per capacity), and so called, Double full 6x6
// took 1.4 times as long with AVX as inlined, and full 14x14 1.2 times for
// both Double and Float.
template <class P, int G>
__attribute__((always_inline)) inline void ReflectColumnGroup(
    const typename P::R* y, int r0, int r1, typename P::R* x, std::ptrdiff_t ld,
    int j, typename P::V dd) {
  using V = typename P::V;
  V q[G];
  for (int g = 0; g < G; ++g) q[g] = P::Zero();
  // q <= q + conj(y_i) x_ij
  for (int i = r0; i < r1; ++i) {
    const V fr = P::ReAt(y + 2 * i);
    const V fi = P::ConjImAt(y + 2 * i);
    const typename P::R* xi = x + i * ld + 2 * j;
    for (int g = 0; g < G; ++g) {
      const V e = P::Load(xi + 2 * P::kCx * g);
      q[g] = P::Add(q[g], P::Add(P::Mul(fr, e), P::Mul(fi, P::Swap(e))));
    }
  }
  // q <= q / d, then x_ij <= x_ij - q y_i
  V qr[G], qi[G];
  for (int g = 0; g < G; ++g) {
    const V t = P::Div(q[g], dd);
    qr[g] = P::DupRe(t);
    qi[g] = P::DupIm(t);
  }
  for (int i = r0; i < r1; ++i) {
    const V f = P::PairAt(y + 2 * i);
    const V fs = P::TurnAt(y + 2 * i);
    typename P::R* xi = x + i * ld + 2 * j;
    for (int g = 0; g < G; ++g) {
      typename P::R* e = xi + 2 * P::kCx * g;
      const V p = P::Add(P::Mul(qr[g], f), P::Mul(qi[g], fs));
      P::Store(e, P::Sub(P::Load(e), p));
    }
  }
}

// Columns j0..j1-1 with packs of N complex and narrower ones for the rest;
// at most four packs share one pass over the rows, so that their
// accumulators stay in registers.
template <class Isa, class R, int N>
inline void ReflectColumnsFrom(const R* y, int r0, int r1, R* x,
                               std::ptrdiff_t ld, int j0, int j1, R d) {
  using P = Pack<Isa, R, N>;
  const typename P::V dd = P::Splat(d);
  int j = j0;
  for (; j + 4 * N <= j1; j += 4 * N)
    ReflectColumnGroup<P, 4>(y, r0, r1, x, ld, j, dd);
  switch ((j1 - j) / N) {
    case 3:
      ReflectColumnGroup<P, 3>(y, r0, r1, x, ld, j, dd);
      break;
    case 2:
      ReflectColumnGroup<P, 2>(y, r0, r1, x, ld, j, dd);
      break;
    case 1:
      ReflectColumnGroup<P, 1>(y, r0, r1, x, ld, j, dd);
      break;
    default:
      break;
  }
  j += (j1 - j) / N * N;
  if constexpr (N > 1)
    if (j < j1) ReflectColumnsFrom<Isa, R, N / 2>(y, r0, r1, x, ld, j, j1, d);
}

// X(r0:r1-1, j0:j1-1) <= (I - y y^H / d) X(r0:r1-1, j0:j1-1), X with row
// stride ld (in R's); y and x are complex numbers stored as (re, im).
template <class Isa, class R>
inline void ReflectColumns(const R* y, int r0, int r1, R* x, std::ptrdiff_t ld,
                           int j0, int j1, R d) {
  ReflectColumnsFrom<Isa, R, Widest<Isa, R>::N>(y, r0, r1, x, ld, j0, j1, d);
}

// One step of a back transformation (BackTransformColumns below): rows
// r0..r1-1 of F <= (I - y y^H / d) D F, D the phase q on row r0; y_i at
// y + i * stride (in R's).
template <class R>
struct BackStep {
  const R* y;
  int r0;
  R d;
  R qre, qim;
};

// The steps of a back transformation run on a planar copy of the block:
// the real parts of W = 2 kCx columns in one pack, their imaginary parts in
// another, so that no product needs its operands' parts swapped (in the
// interleaved packs of ReflectColumnGroup every term of a sum takes a
// shuffle; here each complex multiply-add is four products and four sums
// or differences of whole packs, and the broadcasts of y are plain loads).
// Each lane runs the scalar formulas of Cx as written: conj(y) x = (y.re
// x.re + y.im x.im, y.re x.im - y.im x.re), t y = (t.re y.re - t.im y.im,
// t.re y.im + t.im y.re), the phase x q = (x.re q.re - x.im q.im, x.re
// q.im + x.im q.re); the interleaved packs form the same values, as (-a) b
// = -(a b) and u + (-v) = u - v exactly, so both give the same bits.
//
// One pass over G packs of columns from column j: with Update, the update
// x_ij <= x_ij - t_j y_i of step cur, t_j = q_j / d read from (tre, tim);
// with Sum, the phase of step next on its row r0 and then its sums q_j =
// sum over i = r0..r1-1, in order, of conj(y_i) x_ij, and t_j = q_j / d
// stored for next's update (the quotient here, where nothing waits for
// it). The rows of next above cur's r0 are not touched by cur; from there
// on each element enters next's sum as soon as cur's update has formed it,
// so that one read of the block serves both.
template <class P, int G, bool Update, bool Sum>
__attribute__((always_inline)) inline void PlanarStepGroup(
    const BackStep<typename P::R>* cur, const BackStep<typename P::R>* next,
    std::ptrdiff_t ys, int r1, typename P::R* xre, typename P::R* xim,
    std::ptrdiff_t ld, int j, typename P::R* tre, typename P::R* tim) {
  using V = typename P::V;
  using R = typename P::R;
  constexpr int W = 2 * P::kCx;
  V tr[G], ti[G], qr[G], qi[G];
  const R* yc = nullptr;  // cur's vector
  int i = r1;             // the first row cur updates
  if constexpr (Update) {
    yc = cur->y;
    i = cur->r0;
    for (int g = 0; g < G; ++g) {
      tr[g] = P::Load(tre + j + W * g);
      ti[g] = P::Load(tim + j + W * g);
    }
  }
  const R* yn = nullptr;  // next's vector
  if constexpr (Sum) {
    yn = next->y;
    const int r0 = next->r0;
    const V pr = P::Splat(next->qre), pi = P::Splat(next->qim);
    const V fr = P::Splat(yn[r0 * ys]), fi = P::Splat(yn[r0 * ys + 1]);
    for (int g = 0; g < G; ++g) {
      R* const er = xre + r0 * ld + j + W * g;
      R* const ei = xim + r0 * ld + j + W * g;
      const V vr = P::Load(er), vi = P::Load(ei);
      const V wr = P::Sub(P::Mul(vr, pr), P::Mul(vi, pi));
      const V wi = P::Add(P::Mul(vr, pi), P::Mul(vi, pr));
      P::Store(er, wr);
      P::Store(ei, wi);
      qr[g] = P::Add(P::Zero(), P::Add(P::Mul(fr, wr), P::Mul(fi, wi)));
      qi[g] = P::Add(P::Zero(), P::Sub(P::Mul(fr, wi), P::Mul(fi, wr)));
    }
    for (int h = r0 + 1; h < i; ++h) {
      const V hr = P::Splat(yn[h * ys]), hi = P::Splat(yn[h * ys + 1]);
      for (int g = 0; g < G; ++g) {
        const V vr = P::Load(xre + h * ld + j + W * g);
        const V vi = P::Load(xim + h * ld + j + W * g);
        qr[g] = P::Add(qr[g], P::Add(P::Mul(hr, vr), P::Mul(hi, vi)));
        qi[g] = P::Add(qi[g], P::Sub(P::Mul(hr, vi), P::Mul(hi, vr)));
      }
    }
  }
  for (; i < r1; ++i) {
    V cr, ci, nr, ni;
    if constexpr (Update) {
      cr = P::Splat(yc[i * ys]);
      ci = P::Splat(yc[i * ys + 1]);
    }
    if constexpr (Sum) {
      nr = P::Splat(yn[i * ys]);
      ni = P::Splat(yn[i * ys + 1]);
    }
    for (int g = 0; g < G; ++g) {
      R* const er = xre + i * ld + j + W * g;
      R* const ei = xim + i * ld + j + W * g;
      V vr = P::Load(er), vi = P::Load(ei);
      if constexpr (Update) {
        vr = P::Sub(vr, P::Sub(P::Mul(tr[g], cr), P::Mul(ti[g], ci)));
        vi = P::Sub(vi, P::Add(P::Mul(tr[g], ci), P::Mul(ti[g], cr)));
        P::Store(er, vr);
        P::Store(ei, vi);
      }
      if constexpr (Sum) {
        qr[g] = P::Add(qr[g], P::Add(P::Mul(nr, vr), P::Mul(ni, vi)));
        qi[g] = P::Add(qi[g], P::Sub(P::Mul(nr, vi), P::Mul(ni, vr)));
      }
    }
  }
  if constexpr (Sum) {
    const V dd = P::Splat(next->d);
    for (int g = 0; g < G; ++g) {
      P::Store(tre + j + W * g, P::Div(qr[g], dd));
      P::Store(tim + j + W * g, P::Div(qi[g], dd));
    }
  }
}

// One pass over all packs of columns, two side by side (their four
// accumulators, four quotients and the broadcasts fill the registers).
template <class P, bool Update, bool Sum>
inline void PlanarPass(const BackStep<typename P::R>* cur,
                       const BackStep<typename P::R>* next, std::ptrdiff_t ys,
                       int r1, typename P::R* xre, typename P::R* xim,
                       std::ptrdiff_t ld, int packs, typename P::R* tre,
                       typename P::R* tim) {
  constexpr int W = 2 * P::kCx;
  int k = 0;
  for (; k + 2 <= packs; k += 2)
    PlanarStepGroup<P, 2, Update, Sum>(cur, next, ys, r1, xre, xim, ld, W * k,
                                       tre, tim);
  if (k < packs)
    PlanarStepGroup<P, 1, Update, Sum>(cur, next, ys, r1, xre, xim, ld, W * k,
                                       tre, tim);
}

// F <= H_count-1 ... H_1 H_0 F for the steps s[0..count-1] in that order
// (each H_k the phase and the reflection of BackStep, y_i at y + i * ys),
// on rows up to r1-1 of F, columns 0..cols-1 (row stride ld in R's, at
// most Cap rows and columns). The rows the steps reach are copied into the
// planar block (the columns past cols in its last pack hold zeros, which
// nothing stores back), the passes run there: the sums of step 0, the
// update of each step merged with the sums of the next, the update of the
// last; and the rows are copied back. The same bits as the steps one
// after another in ReflectColumns, after the phase of each as Cx's
// product: the columns are independent, and every element and sum gets
// the same operations in the same order (PlanarStepGroup).
template <class Isa, class R, int Cap>
inline void BackTransformColumns(const BackStep<R>* s, int count,
                                 std::ptrdiff_t ys, int r1, R* x,
                                 std::ptrdiff_t ld, int cols) {
  using P = Pack<Isa, R, Widest<Isa, R>::N>;
  constexpr int W = 2 * P::kCx;
  // Rows of whole pairs of packs, so that every group stays inside.
  constexpr int kLd = (Cap + 2 * W - 1) / (2 * W) * 2 * W;
  if (count == 0) return;
  const int packs = (cols + W - 1) / W;
  const int rows0 = s[count - 1].r0;  // the steps run upwards
  alignas(32) R xre[Cap][kLd], xim[Cap][kLd], tre[kLd], tim[kLd];
  for (int i = rows0; i < r1; ++i) {
    const R* xi = x + i * ld;
    for (int j = 0; j < cols; ++j) {
      xre[i][j] = xi[2 * j];
      xim[i][j] = xi[2 * j + 1];
    }
    for (int j = cols; j < packs * W; ++j) xre[i][j] = xim[i][j] = 0;
  }
  R* const re = &xre[0][0];
  R* const im = &xim[0][0];
  PlanarPass<P, false, true>(nullptr, &s[0], ys, r1, re, im, kLd, packs, tre,
                             tim);
  for (int k = 0; k + 1 < count; ++k)
    PlanarPass<P, true, true>(&s[k], &s[k + 1], ys, r1, re, im, kLd, packs, tre,
                              tim);
  PlanarPass<P, true, false>(&s[count - 1], nullptr, ys, r1, re, im, kLd, packs,
                             tre, tim);
  for (int i = rows0; i < r1; ++i) {
    R* xi = x + i * ld;
    for (int j = 0; j < cols; ++j) {
      xi[2 * j] = xre[i][j];
      xi[2 * j + 1] = xim[i][j];
    }
  }
}

// Rows side by side: the rows i .. i + G*N - 1, N per pack, of
// X(:, j0:j1-1) <= X(:, j0:j1-1) (I - w^H w / d) with w a row vector: q_i =
// (sum over j, in order, of conj(w_j) x_ij) / d, then x_ij <= x_ij - q_i
// w_j. Each row keeps its own accumulator and order of terms. wr, wi, wp,
// wt hold the broadcasts Re, ConjIm, Pair and Turn of each w_j. A pack with
// kPairs gathers two columns at a time (GatherPair), half the loads of two
// gathers (measured: Float's reduction with AVX 6% quicker at 32 x 32, 2%
// at 8 x 8 and 16 x 16); the terms still join each sum in the order of j,
// and each element takes the same operations.
template <class P, int G>
inline void ReflectRowGroup(const typename P::V* wr, const typename P::V* wi,
                            const typename P::V* wp, const typename P::V* wt,
                            int j0, int j1, typename P::R* x, std::ptrdiff_t ld,
                            int i, typename P::V dd) {
  using V = typename P::V;
  using R = typename P::R;
  R* xg[G];
  for (int g = 0; g < G; ++g) xg[g] = x + (i + g * P::kCx) * ld;
  V q[G];
  for (int g = 0; g < G; ++g) q[g] = P::Zero();
  // The term conj(w_j) x_ij of the sums.
  const auto term = [wr, wi](int j, V e) {
    return P::Add(P::Mul(wr[j], e), P::Mul(wi[j], P::Swap(e)));
  };
  int j = j0;
  if constexpr (P::kPairs) {
    for (; j + 2 <= j1; j += 2)
      for (int g = 0; g < G; ++g) {
        V e0, e1;
        P::GatherPair(xg[g] + 2 * j, ld, e0, e1);
        q[g] = P::Add(q[g], term(j, e0));
        q[g] = P::Add(q[g], term(j + 1, e1));
      }
  }
  for (; j < j1; ++j)
    for (int g = 0; g < G; ++g)
      q[g] = P::Add(q[g], term(j, P::Gather(xg[g] + 2 * j, ld)));
  V qr[G], qi[G];
  for (int g = 0; g < G; ++g) {
    const V t = P::Div(q[g], dd);
    qr[g] = P::DupRe(t);
    qi[g] = P::DupIm(t);
  }
  // The product q_i w_j of the update.
  const auto product = [&qr, &qi, wp, wt](int g, int j) {
    return P::Add(P::Mul(qr[g], wp[j]), P::Mul(qi[g], wt[j]));
  };
  j = j0;
  if constexpr (P::kPairs) {
    for (; j + 2 <= j1; j += 2)
      for (int g = 0; g < G; ++g) {
        R* e = xg[g] + 2 * j;
        V e0, e1;
        P::GatherPair(e, ld, e0, e1);
        P::ScatterPair(e, ld, P::Sub(e0, product(g, j)),
                       P::Sub(e1, product(g, j + 1)));
      }
  }
  for (; j < j1; ++j)
    for (int g = 0; g < G; ++g) {
      R* e = xg[g] + 2 * j;
      P::Scatter(e, ld, P::Sub(P::Gather(e, ld), product(g, j)));
    }
}

template <class Isa, class R, int N, int Cap>
inline void ReflectRowsFrom(const R* w, int j0, int j1, R* x, std::ptrdiff_t ld,
                            int i0, int i1, R d) {
  using P = Pack<Isa, R, N>;
  using V = typename P::V;
  // At a fixed capacity four arrays of Cap packs on the stack; at the
  // dynamic one, 4 j1 packs from the work area, as raw storage of a pack's
  // size and alignment (a vector type makes a poor template argument: its
  // attributes are dropped there).
  constexpr int kLen = Cap != kDynamic ? Cap : 1;
  V wrF[kLen], wiF[kLen], wpF[kLen], wtF[kLen];
  V *wr = wrF, *wi = wiF, *wp = wpF, *wt = wtF;
  struct alignas(alignof(V)) Slot {
    unsigned char bytes[sizeof(V)];
  };
  struct NoSlots {
    explicit NoSlots(int) {}
  };
  std::conditional_t<Cap == kDynamic, Local<Slot, kDynamic>, NoSlots> slots(4 *
                                                                            j1);
  if constexpr (Cap == kDynamic) {
    wr = reinterpret_cast<V*>(&slots[0]);
    wi = wr + j1;
    wp = wi + j1;
    wt = wp + j1;
  }
  for (int j = j0; j < j1; ++j) {
    wr[j] = P::Re(w[2 * j]);
    wi[j] = P::ConjIm(w[2 * j + 1]);
    wp[j] = P::Pair(w[2 * j], w[2 * j + 1]);
    wt[j] = P::Turn(w[2 * j], w[2 * j + 1]);
  }
  const V dd = P::Splat(d);
  int i = i0;
  // Two packs of rows at a time: one chain of additions hides the latency
  // of the other.
  for (; i + 2 * N <= i1; i += 2 * N)
    ReflectRowGroup<P, 2>(wr, wi, wp, wt, j0, j1, x, ld, i, dd);
  if (i + N <= i1) {
    ReflectRowGroup<P, 1>(wr, wi, wp, wt, j0, j1, x, ld, i, dd);
    i += N;
  }
  // One row left over: every lane of a pack takes that row (row stride 0),
  // all with the same operations on the same operands, and the scatter
  // stores its new values once for each lane, the same values. Quicker
  // than narrower packs with broadcasts of their own (measured: the
  // reduction 2% quicker at 8 x 8, 1% to 3% at 16 x 16).
  if (i1 - i == 1) {
    ReflectRowGroup<P, 1>(wr, wi, wp, wt, j0, j1, x + i * ld, 0, 0, dd);
    return;
  }
  if constexpr (N > 1)
    if (i < i1) ReflectRowsFrom<Isa, R, N / 2, Cap>(w, j0, j1, x, ld, i, i1, d);
}

// X(i0:i1-1, j0:j1-1) <= X(i0:i1-1, j0:j1-1) (I - w^H w / d), w a row
// vector (re, im interleaved, indexed by column), X with row stride ld.
template <class Isa, class R, int Cap>
inline void ReflectRows(const R* w, int j0, int j1, R* x, std::ptrdiff_t ld,
                        int i0, int i1, R d) {
  ReflectRowsFrom<Isa, R, Widest<Isa, R>::N, Cap>(w, j0, j1, x, ld, i0, i1, d);
}

// The AVX instances (simd_avx.cpp) for the capacities of the core, on
// row-major arrays of complex R: Cap x Cap, the row stride 2 Cap Rs, or at
// the dynamic capacity of row stride ld Rs.
template <class R, int Cap>
void ReflectColumnsAvx(const R* y, int r0, int r1, R* x, std::ptrdiff_t ld,
                       int j0, int j1, R d);
template <class R, int Cap>
void ReflectRowsAvx(const R* w, int j0, int j1, R* x, std::ptrdiff_t ld, int i0,
                    int i1, R d);
template <class R, int Cap>
void BackTransformColumnsAvx(const BackStep<R>* s, int count, std::ptrdiff_t ys,
                             int r1, R* x, int cols);

// The row stride in Rs of the core's arrays: 2 Cap at a fixed capacity, ld
// at the dynamic one.
template <int Cap>
constexpr std::ptrdiff_t Stride(std::ptrdiff_t ld) {
  return Cap != kDynamic ? 2 * Cap : ld;
}

// The entry points of the core: AVX where UseAvx says so, SSE2 otherwise.
template <class R, int Cap>
inline void ReflectColumnsAny(const R* y, int r0, int r1, R* x,
                              std::ptrdiff_t ld, int j0, int j1, R d) {
  if (UseAvx()) return ReflectColumnsAvx<R, Cap>(y, r0, r1, x, ld, j0, j1, d);
  ReflectColumns<Sse2, R>(y, r0, r1, x, Stride<Cap>(ld), j0, j1, d);
}
template <class R, int Cap>
inline void ReflectRowsAny(const R* w, int j0, int j1, R* x, std::ptrdiff_t ld,
                           int i0, int i1, R d) {
  if (UseAvx()) return ReflectRowsAvx<R, Cap>(w, j0, j1, x, ld, i0, i1, d);
  ReflectRows<Sse2, R, Cap>(w, j0, j1, x, Stride<Cap>(ld), i0, i1, d);
}
// The back transformation at a fixed capacity (the array's row stride 2
// Cap Rs).
template <class R, int Cap>
inline void BackTransformColumnsAny(const BackStep<R>* s, int count,
                                    std::ptrdiff_t ys, int r1, R* x, int cols) {
  static_assert(Cap != kDynamic, "a planar block of Cap x Cap on the stack");
  if (UseAvx())
    return BackTransformColumnsAvx<R, Cap>(s, count, ys, r1, x, cols);
  BackTransformColumns<Sse2, R, Cap>(s, count, ys, r1, x, 2 * Cap, cols);
}

// The plane rotations of the QR phase on the real U and V (RealFactor in
// core/rotations.h): for r < len, (x1_r, x2_r) <= (c x1_r + s x2_r,
// c x2_r - s x1_r), a pair of real columns, contiguous. The rows are
// independent, each lane gets the scalar formula's two products and its sum
// or difference in that order, so every width gives the same bits. The
// packs hold 2 kCx reals; the rows they leave over take narrower packs, and
// a last odd row the scalar formula.
template <class Isa, class R, int N = Widest<Isa, R>::N>
inline void RotatePair(R* x1, R* x2, int len, R c, R s) {
  using P = Pack<Isa, R, N>;
  using V = typename P::V;
  constexpr int W = 2 * P::kCx;
  const V cc = P::Splat(c), ss = P::Splat(s);
  int r = 0;
  for (; r + W <= len; r += W) {
    const V e1 = P::Load(x1 + r), e2 = P::Load(x2 + r);
    P::Store(x1 + r, P::Add(P::Mul(cc, e1), P::Mul(ss, e2)));
    P::Store(x2 + r, P::Sub(P::Mul(cc, e2), P::Mul(ss, e1)));
  }
  if constexpr (N > 1) {
    if (r < len) RotatePair<Isa, R, N / 2>(x1 + r, x2 + r, len - r, c, s);
  } else {
    for (; r < len; ++r) {
      const R e1 = x1[r], e2 = x2[r];
      x1[r] = c * e1 + s * e2;
      x2[r] = c * e2 - s * e1;
    }
  }
}

// The column kernels of the Jacobi method (core/jacobi.h) for complex
// double, x and y complex numbers stored as (re, im).
//
// DotColumns: re + i im = x^H y over len elements, with the terms of the
// even elements and of the odd ones summed apart, each part in its own
// lanes: (x.re y.re, x.im y.im) and (x.re y.im, x.im y.re) accumulated,
// then re = (even + odd) lane 0 + lane 1 and im = lane 0 - lane 1 of the
// second. SSE2 keeps the even and the odd sums in two registers, AVX in
// the two halves of one: the same operations in the same order, the same
// bits.
template <class Isa>
inline void DotColumns(const double* x, const double* y, int len, double& re,
                       double& im) {
  using P1 = Pack<Isa, double, 1>;
  using V1 = typename P1::V;
  constexpr int N = Widest<Isa, double>::N;
  using P = Pack<Isa, double, N>;
  using V = typename P::V;
  V a[2 / N], b[2 / N];
  for (int g = 0; g < 2 / N; ++g) a[g] = b[g] = P::Zero();
  int i = 0;
  for (; i + 2 <= len; i += 2)
    for (int g = 0; g < 2 / N; ++g) {
      const V e = P::Load(x + 2 * (i + g * N));
      const V f = P::Load(y + 2 * (i + g * N));
      a[g] = P::Add(a[g], P::Mul(e, f));
      b[g] = P::Add(b[g], P::Mul(e, P::Swap(f)));
    }
  V1 ea, eb, oa, ob;  // the even and the odd sums
  if constexpr (N == 1) {
    ea = a[0];
    eb = b[0];
    oa = a[1];
    ob = b[1];
  } else {
#if defined(__AVX__)
    ea = _mm256_castpd256_pd128(a[0]);
    eb = _mm256_castpd256_pd128(b[0]);
    oa = _mm256_extractf128_pd(a[0], 1);
    ob = _mm256_extractf128_pd(b[0], 1);
#endif
  }
  if (i < len) {
    const V1 e = P1::Load(x + 2 * i), f = P1::Load(y + 2 * i);
    ea = P1::Add(ea, P1::Mul(e, f));
    eb = P1::Add(eb, P1::Mul(e, P1::Swap(f)));
  }
  double sa[2], sb[2];
  P1::Store(sa, P1::Add(ea, oa));
  P1::Store(sb, P1::Add(eb, ob));
  re = sa[0] + sa[1];
  im = sb[0] - sb[1];
}

// DotColumns4: re + i im = x^H y as DotColumns forms it, with the terms
// summed in four partial sums by the element's index modulo 4 rather than
// two: at 8 to 32 elements DotColumns waits on the latency of its two
// chains of additions, and four halve them. SSE2 keeps the four sums in
// four registers, AVX two of them in each of two; the elements past the
// last multiple of 4 join the sums of their residues, which are then
// added as (s0 + s2) + (s1 + s3), lane 0 + lane 1 for re and lane 0 -
// lane 1 for im: the same operations in the same order on every width.
template <class Isa>
inline void DotColumns4(const double* x, const double* y, int len, double& re,
                        double& im) {
  using P1 = Pack<Isa, double, 1>;
  using V1 = typename P1::V;
  constexpr int N = Widest<Isa, double>::N;
  using P = Pack<Isa, double, N>;
  using V = typename P::V;
  constexpr int G = 4 / N;
  V a[G], b[G];
  for (int g = 0; g < G; ++g) a[g] = b[g] = P::Zero();
  int i = 0;
  for (; i + 4 <= len; i += 4)
    for (int g = 0; g < G; ++g) {
      const V e = P::Load(x + 2 * (i + g * N));
      const V f = P::Load(y + 2 * (i + g * N));
      a[g] = P::Add(a[g], P::Mul(e, f));
      b[g] = P::Add(b[g], P::Mul(e, P::Swap(f)));
    }
  V1 sa[4], sb[4];  // the sums of the residues 0..3
  if constexpr (N == 1) {
    for (int r = 0; r < 4; ++r) {
      sa[r] = a[r];
      sb[r] = b[r];
    }
  } else {
#if defined(__AVX__)
    for (int g = 0; g < 2; ++g) {
      sa[2 * g] = _mm256_castpd256_pd128(a[g]);
      sb[2 * g] = _mm256_castpd256_pd128(b[g]);
      sa[2 * g + 1] = _mm256_extractf128_pd(a[g], 1);
      sb[2 * g + 1] = _mm256_extractf128_pd(b[g], 1);
    }
#endif
  }
  for (int r = 0; i < len; ++i, ++r) {
    const V1 e = P1::Load(x + 2 * i), f = P1::Load(y + 2 * i);
    sa[r] = P1::Add(sa[r], P1::Mul(e, f));
    sb[r] = P1::Add(sb[r], P1::Mul(e, P1::Swap(f)));
  }
  double qa[2], qb[2];
  P1::Store(qa, P1::Add(P1::Add(sa[0], sa[2]), P1::Add(sa[1], sa[3])));
  P1::Store(qb, P1::Add(P1::Add(sb[0], sb[2]), P1::Add(sb[1], sb[3])));
  re = qa[0] + qa[1];
  im = qb[0] - qb[1];
}

// JacobiAngles2: the angles of two pairs of columns of the Jacobi method
// at once, lane k from the inner product (zr[k], zi[k]) and the norms
// ni[k], nj[k], with the operations of AngleOfProduct (core/jacobi.h) in
// its order, each lane its scalar result bit for bit (the choices of the
// scalar code made by masks, both sides formed). rotate[k] is false where
// the scalar code returns false, and then the other outputs of lane k mean
// nothing. Returns false, having written nothing, where the modulus of
// either z leaves the sum of its squares (its squares outside the normal
// range, where the scalar Modulus takes hypot): the scalar code takes both.
inline bool JacobiAngles2(const double* zr, const double* zi, const double* ni,
                          const double* nj, double tol, bool* rotate,
                          double* er, double* ei, double* m, double* s,
                          double* fi, double* fj) {
  const __m128d re = _mm_loadu_pd(zr), im = _mm_loadu_pd(zi);
  const __m128d gg = _mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im));
  const __m128d normal = _mm_and_pd(_mm_cmpge_pd(gg, _mm_set1_pd(DBL_MIN)),
                                    _mm_cmple_pd(gg, _mm_set1_pd(DBL_MAX)));
  if (_mm_movemask_pd(normal) != 3) return false;
  const __m128d a = _mm_loadu_pd(ni), b = _mm_loadu_pd(nj);
  const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0),
                sign = _mm_set1_pd(-0.0);
  const __m128d g = _mm_sqrt_pd(gg);
  const int go = _mm_movemask_pd(
      _mm_cmpgt_pd(g, _mm_mul_pd(_mm_set1_pd(tol), _mm_mul_pd(a, b))));
  rotate[0] = (go & 1) != 0;
  rotate[1] = (go & 2) != 0;
  if (go == 0) return true;
  const __m128d h = _mm_div_pd(one, g);
  _mm_storeu_pd(er, _mm_mul_pd(re, h));
  _mm_storeu_pd(ei, _mm_mul_pd(_mm_xor_pd(im, sign), h));
  const __m128d d = _mm_mul_pd(_mm_sub_pd(b, a), _mm_add_pd(b, a));
  const __m128d root = _mm_sqrt_pd(
      _mm_add_pd(_mm_mul_pd(d, d), _mm_mul_pd(_mm_set1_pd(4.0), gg)));
  const __m128d negative = _mm_cmplt_pd(d, _mm_setzero_pd());
  const __m128d num =
      _mm_xor_pd(_mm_mul_pd(two, g), _mm_and_pd(negative, sign));
  const __m128d t = _mm_div_pd(num, _mm_add_pd(_mm_andnot_pd(sign, d), root));
  const __m128d tt = _mm_mul_pd(t, t);
  const __m128d q = _mm_add_pd(one, tt);
  // c = 1 - t^2 / (q + sqrt(q)) (jacobi::UnitCosine), 1 where q rounds to 1.
  const __m128d exact = _mm_cmpeq_pd(q, one);
  const __m128d mm =
      _mm_andnot_pd(exact, _mm_div_pd(tt, _mm_add_pd(q, _mm_sqrt_pd(q))));
  const __m128d cc = _mm_sub_pd(one, mm);
  _mm_storeu_pd(m, mm);
  _mm_storeu_pd(s, _mm_mul_pd(cc, t));
  const __m128d tg = _mm_mul_pd(t, g);
  const __m128d ii = _mm_mul_pd(a, a), jj = _mm_mul_pd(b, b);
  const __m128d quarter = _mm_set1_pd(0.25), none = _mm_set1_pd(-1.0);
  const __m128d ui = _mm_sub_pd(ii, tg), uj = _mm_add_pd(jj, tg);
  const __m128d ki = _mm_cmpge_pd(ui, _mm_mul_pd(quarter, ii));
  const __m128d kj = _mm_cmpge_pd(uj, _mm_mul_pd(quarter, jj));
  _mm_storeu_pd(
      fi, _mm_or_pd(_mm_and_pd(ki, _mm_sqrt_pd(ui)), _mm_andnot_pd(ki, none)));
  _mm_storeu_pd(
      fj, _mm_or_pd(_mm_and_pd(kj, _mm_sqrt_pd(uj)), _mm_andnot_pd(kj, none)));
  return true;
}

// RotateColumns: (x_r, y_r) <= (x_r c - p y_r, conj(p) x_r + y_r c) for
// r < len, c = 1 - m real and p = pr + i pi (the rotation [c conj(p); -p c]
// of jacobi::Rotate), in the form FormOfRotation(m) gives: (x_r - p y_r,
// y_r + conj(p) x_r), (x_r - (x_r m + p y_r), y_r + (conj(p) x_r - y_r m))
// or the one above; with the operations of the scalar formulas (Cx): p y =
// (p.re, p.re) * (y.re, y.im) + (-p.im, p.im) * (y.im, y.re) and conj(p) x =
// (p.re, p.re) * (x.re, x.im) + (p.im, -p.im)
// * (x.im, x.re), so every lane is the scalar result bit for bit.
template <class Isa, int Form, int N = Widest<Isa, double>::N>
inline void RotateColumnsIn(double* x, double* y, int len, double m, double c,
                            double pr, double pi) {
  using P = Pack<Isa, double, N>;
  using V = typename P::V;
  const V mm = P::Splat(m), cc = P::Splat(c), prr = P::Re(pr),
          pii = P::ConjIm(-pi), pci = P::ConjIm(pi);
  int r = 0;
  for (; r + N <= len; r += N) {
    const V a = P::Load(x + 2 * r), b = P::Load(y + 2 * r);
    const V pb = P::Add(P::Mul(prr, b), P::Mul(pii, P::Swap(b)));
    const V pa = P::Add(P::Mul(prr, a), P::Mul(pci, P::Swap(a)));
    if constexpr (Form == kRotateUnit) {
      P::Store(x + 2 * r, P::Sub(a, pb));
      P::Store(y + 2 * r, P::Add(b, pa));
    } else if constexpr (Form == kRotateSmall) {
      P::Store(x + 2 * r, P::Sub(a, P::Add(P::Mul(a, mm), pb)));
      P::Store(y + 2 * r, P::Add(b, P::Sub(pa, P::Mul(b, mm))));
    } else {
      P::Store(x + 2 * r, P::Sub(P::Mul(a, cc), pb));
      P::Store(y + 2 * r, P::Add(pa, P::Mul(b, cc)));
    }
  }
  if constexpr (N > 1)
    if (r < len)
      RotateColumnsIn<Isa, Form, N / 2>(x + 2 * r, y + 2 * r, len - r, m, c, pr,
                                        pi);
}

template <class Isa>
inline void RotateColumns(double* x, double* y, int len, double m, double pr,
                          double pi, RotationForm form) {
  switch (form) {
    case kRotateUnit:
      return RotateColumnsIn<Isa, kRotateUnit>(x, y, len, m, 1, pr, pi);
    case kRotateSmall:
      return RotateColumnsIn<Isa, kRotateSmall>(x, y, len, m, 1 - m, pr, pi);
    default:
      return RotateColumnsIn<Isa, kRotateLarge>(x, y, len, m, 1 - m, pr, pi);
  }
}

// SubtractMultiple: x_r <= x_r - z w_r for r < len, z complex, the product
// formed as RotateColumns forms p y, so every lane is the scalar
// x_r - w_r * z (Cx) bit for bit.
template <class Isa, int N = Widest<Isa, double>::N>
inline void SubtractMultiple(double* x, const double* w, int len, double zr,
                             double zi) {
  using P = Pack<Isa, double, N>;
  using V = typename P::V;
  const V zrr = P::Re(zr), zii = P::ConjIm(-zi);
  int r = 0;
  for (; r + N <= len; r += N) {
    const V b = P::Load(w + 2 * r);
    const V zb = P::Add(P::Mul(zrr, b), P::Mul(zii, P::Swap(b)));
    P::Store(x + 2 * r, P::Sub(P::Load(x + 2 * r), zb));
  }
  if constexpr (N > 1)
    if (r < len)
      SubtractMultiple<Isa, N / 2>(x + 2 * r, w + 2 * r, len - r, zr, zi);
}

// RotateColumnPairs: RotateColumns on (x, y) and then on (v, w), one
// rotation of the Jacobi method applied to its two columns of X and of V in
// one call; the bits of the two calls.
template <class Isa>
inline void RotateColumnPairs(double* x, double* y, double* v, double* w,
                              int len, double m, double pr, double pi) {
  RotateColumns<Isa>(x, y, len, m, pr, pi, FormOfRotation(m));
  RotateColumns<Isa>(v, w, len, m, pr, pi, FormOfVectorRotation(m));
}

void DotColumnsAvx(const double* x, const double* y, int len, double& re,
                   double& im);
void RotateColumnsAvx(double* x, double* y, int len, double m, double pr,
                      double pi, RotationForm form);
void RotateColumnPairsAvx(double* x, double* y, double* v, double* w, int len,
                          double m, double pr, double pi);
void SubtractMultipleAvx(double* x, const double* w, int len, double zr,
                         double zi);
void DotColumns4Avx(const double* x, const double* y, int len, double& re,
                    double& im);

inline void DotColumnsAny(const double* x, const double* y, int len, double& re,
                          double& im) {
  if (UseAvx()) return DotColumnsAvx(x, y, len, re, im);
  DotColumns<Sse2>(x, y, len, re, im);
}
inline void RotateColumnsAny(double* x, double* y, int len, double m, double pr,
                             double pi, RotationForm form) {
  if (UseAvx()) return RotateColumnsAvx(x, y, len, m, pr, pi, form);
  RotateColumns<Sse2>(x, y, len, m, pr, pi, form);
}
inline void RotateColumnPairsAny(double* x, double* y, double* v, double* w,
                                 int len, double m, double pr, double pi) {
  if (UseAvx()) return RotateColumnPairsAvx(x, y, v, w, len, m, pr, pi);
  RotateColumnPairs<Sse2>(x, y, v, w, len, m, pr, pi);
}
inline void DotColumns4Any(const double* x, const double* y, int len,
                           double& re, double& im) {
  if (UseAvx()) return DotColumns4Avx(x, y, len, re, im);
  DotColumns4<Sse2>(x, y, len, re, im);
}
inline void SubtractMultipleAny(double* x, const double* w, int len, double zr,
                                double zi) {
  if (UseAvx()) return SubtractMultipleAvx(x, w, len, zr, zi);
  SubtractMultiple<Sse2>(x, w, len, zr, zi);
}

#endif  // CSVD_HAVE_SSE2

}  // namespace simd
}  // namespace csvd_internal

#endif  // CSVD_SIMD_H
