// The reordered code of the Uniform models gives the bits of their formulas
// as written, on every path, for both methods.
//
// The core's reflections have vector code for complex double and complex
// float (simd.h), SSE2 on every x86-64 CPU and AVX where the CPU has it, and
// Extended applies the rotations of each QR sweep as a wave over pairs of
// rows; the models DoubleScalar, FloatScalar and ExtendedScalar run the same
// formulas as written in C++, one operation after another. Both are called
// here on the same seeded matrices, every shape class and capacity, with and
// without vectors and extra columns, and every output must agree to the bit:
// a reordered sum, a fused product or a rotation out of turn anywhere in the
// fast code moves a last bit somewhere in these results. CTest runs this
// test twice, once as the machine chooses and once with CSVD_SIMD=sse2, so
// that on an AVX machine both vector paths are checked.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "bits.h"
#include "core/split_extended.h"
#include "simd.h"
#include "solve_impl.h"
#include "splitmix64.h"

namespace {

using csvd::RowMajor;
using csvd::Status;
using csvd::Vectors;

struct Case {
  int m, n, p;  // A m x n, B m x p
  Vectors vectors;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.m << "x" << c.n << " p=" << c.p
      << " vectors=" << static_cast<int>(c.vectors);
}

// The outputs of one call, zero-initialised so that unwritten entries agree.
template <class R>
struct Out {
  std::vector<R> s;
  std::vector<std::complex<R>> u, vh, b;
  Status status;
};

template <class M, class R = typename M::Real>
Out<R> Decompose(const Case& c, const std::vector<std::complex<R>>& a,
                 const std::vector<std::complex<R>>& b0, csvd::Method method) {
  using C = std::complex<R>;
  const int k = c.m < c.n ? c.m : c.n;
  const bool full = c.vectors == Vectors::kFull;
  const int uc = full ? c.m : k, vr = full ? c.n : k;
  Out<R> o{std::vector<R>(k), std::vector<C>(c.m * uc),
           std::vector<C>(vr * c.n), b0, Status::kSuccess};
  const auto av = RowMajor<const C>(a.data(), c.m, c.n);
  const auto bv = RowMajor(o.b.data(), c.m, c.p);
  const bool none = c.vectors == Vectors::kNone;
  o.status = csvd_internal::Solve<M>(
      av, o.s.data(), none ? csvd::View<C>() : RowMajor(o.u.data(), c.m, uc),
      none ? csvd::View<C>() : RowMajor(o.vh.data(), vr, c.n),
      c.p > 0 ? &bv : nullptr, c.vectors, -1, method);
  return o;
}

// Every element to the bit (for long double, its 10 value bytes: a copy
// may or may not carry the padding).
template <class T>
bool SameBits(const std::vector<T>& x, const std::vector<T>& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!csvd_testing::SameBits(x[i], y[i])) return false;
  return true;
}

// The reordered model V against the scalar model S on the matrices of case c.
template <class V, class S>
void ExpectSameBits(const Case& c, csvd::Method method = csvd::Method::kQR) {
  using R = typename V::Real;
  using C = std::complex<R>;
  csvd_testing::SplitMix64 g(0x5EEDULL + std::uint64_t(c.m) * 64 +
                             std::uint64_t(c.n) * 4 + std::uint64_t(c.p));
  // Uniform elements, and the same with rows graded down to 2^-60, so that
  // the rotations and the reflections meet small and cancelling terms.
  for (int graded = 0; graded < 2; ++graded) {
    std::vector<C> a(c.m * c.n), b(c.m * c.p);
    for (int i = 0; i < c.m; ++i) {
      const double scale = graded ? std::ldexp(1.0, -60 * i / c.m) : 1.0;
      for (int j = 0; j < c.n; ++j) {
        const double re = 2 * g.Uniform() - 1;
        a[i * c.n + j] = C(R(re * scale), R((2 * g.Uniform() - 1) * scale));
      }
      for (int j = 0; j < c.p; ++j) {
        const double re = g.Uniform();
        b[i * c.p + j] = C(R(re), R(g.Uniform()));
      }
    }
    const Out<R> v = Decompose<V>(c, a, b, method);
    const Out<R> s = Decompose<S>(c, a, b, method);
    EXPECT_EQ(v.status, Status::kSuccess) << "graded " << graded;
    EXPECT_EQ(v.status, s.status) << "graded " << graded;
    EXPECT_TRUE(SameBits(v.s, s.s)) << "s, graded " << graded;
    EXPECT_TRUE(SameBits(v.u, s.u)) << "U, graded " << graded;
    EXPECT_TRUE(SameBits(v.vh, s.vh)) << "Vh, graded " << graded;
    EXPECT_TRUE(SameBits(v.b, s.b)) << "U^H B, graded " << graded;
  }
}

class VectorPath : public ::testing::TestWithParam<Case> {};

TEST_P(VectorPath, DoubleSameBitsAsScalar) {
  ExpectSameBits<csvd_internal::Double, csvd_internal::DoubleScalar>(
      GetParam());
}

TEST_P(VectorPath, FloatSameBitsAsScalar) {
  ExpectSameBits<csvd_internal::Float, csvd_internal::FloatScalar>(GetParam());
}

TEST_P(VectorPath, ExtendedSameBitsAsScalar) {
  ExpectSameBits<csvd_internal::Extended, csvd_internal::ExtendedScalar>(
      GetParam());
}

// The Jacobi method's column kernels (dot products and rotations of column
// pairs) and the reflections of its factorizations, likewise.
TEST_P(VectorPath, JacobiDoubleSameBitsAsScalar) {
  ExpectSameBits<csvd_internal::Double, csvd_internal::DoubleScalar>(
      GetParam(), csvd::Method::kJacobi);
}

TEST_P(VectorPath, JacobiFloatSameBitsAsScalar) {
  ExpectSameBits<csvd_internal::Float, csvd_internal::FloatScalar>(
      GetParam(), csvd::Method::kJacobi);
}

// The x87 models read some vectors as pairs of doubles (split_extended.h):
// a value is split only where hi + lo gives it back to the bit, and refused
// otherwise, so that the 80-bit operands are read instead. The fault this
// pins is a split that loses a bit: the sign of a zero (v - hi instead of
// -(hi - v)), the low bits of a value below the double range, or a value
// beyond it. The matrices above never reach those.
TEST(SplitExtended, ExactOrRefused) {
  const struct {
    long double v;
    bool splits;
  } cases[] = {
      {0.0L, true},
      {-0.0L, true},
      {1.0L, true},
      {-1.0L / 3, true},                     // all 64 significand bits
      {0x1.fffffffffffffffep0L, true},       // rounds up to 2 in double
      {0x1.0000000000000002p-1000L, true},   // lo = 2^-1063: still one
      {0x1.0000000000000002p-1020L, false},  // lo = 2^-1083: below all
      {0x1p-1074L, true},                    // the smallest subnormal
      {0x1.8p-1074L, false},                 // between two of them
      {0x1p-16000L, false},                  // far below
      {0x1.fffffffffffffffep1023L, false},   // rounds to infinity
      {0x1p2000L, false},                    // far above
      {std::numeric_limits<long double>::infinity(), false},
      {-std::numeric_limits<long double>::infinity(), false},
      {std::numeric_limits<long double>::quiet_NaN(), false},
  };
  for (const auto& c : cases) {
    double hi = 0, lo = 0;
    const bool split = csvd_internal::SplitExtended(c.v, hi, lo);
    EXPECT_EQ(split, c.splits) << std::hexfloat << c.v;
    if (split) {
      const long double back = static_cast<long double>(hi) + lo;
      EXPECT_TRUE(csvd_testing::SameBits(back, c.v)) << std::hexfloat << c.v;
    }
  }
}

// The path the run took is the one asked for: SSE2 under CSVD_SIMD=sse2,
// AVX otherwise wherever the CPU has it.
TEST(VectorPathChoice, FollowsTheEnvironment) {
  const char* v = std::getenv("CSVD_SIMD");
  const std::string path = csvd_internal::simd::PathName();
  if (v != nullptr && std::string(v) == "sse2") {
    EXPECT_EQ(path, "sse2");
  } else {
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(path, __builtin_cpu_supports("avx") ? "avx" : "sse2");
#endif
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Every remainder of the column and row blocks (packs of 1, 2 and 4
  // complex numbers, two or four packs at a time) at each capacity; past
  // the fixed ones, n = 33 and 65 give the rotations of U and V columns of
  // 256 bytes and more (Double, Float), which take the vector code, with a
  // row left over after its packs.
  const int sizes[][2] = {{1, 1},   {2, 2},   {3, 2},   {2, 3},   {5, 5},
                          {6, 6},   {7, 6},   {6, 7},   {8, 8},   {8, 3},
                          {3, 8},   {9, 9},   {13, 11}, {16, 16}, {17, 5},
                          {5, 17},  {23, 22}, {24, 24}, {32, 32}, {31, 29},
                          {32, 19}, {19, 32}, {40, 33}, {66, 65}};
  for (const auto& mn : sizes)
    for (Vectors v : {Vectors::kFull, Vectors::kReduced, Vectors::kNone})
      cases.push_back({mn[0], mn[1], 0, v});
  for (const auto& mn : sizes)
    cases.push_back({mn[0], mn[1], 3, Vectors::kFull});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, VectorPath, ::testing::ValuesIn(Cases()));

}  // namespace
