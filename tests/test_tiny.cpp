// The direct path of the shapes up to 2 x 2 (svd/tiny.h) against the general
// path of the same model, which a sweep bound given explicitly selects: on
// a table of kinds (ordinary, zero, a zero column or row, triangles graded
// down to the end of the range, elements near overflow and in the
// subnormals, a NaN in A or in B) at 1 x 1, 2 x 1, 1 x 2 and 2 x 2, both
// must report the same status; where they succeed, the direct path's test
// ratios (residual, U and V unitary, U^H B) stay below 30, and its values
// agree with the general path's to a few units relative to each value,
// which both paths hold on these kinds (A is diagonal or triangular, or its
// values are far apart from no cancellation). A fault in the checks made
// as A is loaded, in the scaling of extreme elements, in the phases or in
// the completion of U and V shows here.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "core/problem.h"
#include "solve_impl.h"
#include "splitmix64.h"
#include "svd_models.h"
#include "test_ratios.h"

namespace {

using csvd::Status;
using csvd::Vectors;
using csvd_testing::Matrix;

template <class M>
struct Name;
template <>
struct Name<csvd_internal::Extended> {
  static constexpr const char* name = "Extended";
};
template <>
struct Name<csvd_internal::Double> {
  static constexpr const char* name = "Double";
};
template <>
struct Name<csvd_internal::Float> {
  static constexpr const char* name = "Float";
};

struct ModelName {
  template <class M>
  static std::string GetName(int) {
    return Name<M>::name;
  }
};

// The kinds: A of seeded complex elements of modulus below 1 times 2^scale,
// or of a pattern of them; a triangle is [1 + x, x / 4; 0, y 2^corner]
// times 2^scale, its values far apart and exact to a few units on both
// paths. Exponents are counted from 0, from the top of the range (emax)
// or from its bottom (emin). relative: the values are compared to a few
// units relative to each.
enum class Pattern { kRandom, kZero, kZeroColumn, kZeroRow, kTriangle };
enum class From { kOne, kTop, kBottom };
struct Exponent {
  From from;
  int offset;
};
struct Kind {
  const char* name;
  Pattern pattern;
  Exponent scale, corner;
  bool nanA, nanB;  // a NaN in A(0, 0) / in B(0, 0)
  bool relative;
};

constexpr Exponent kOne{From::kOne, 0};
const Kind kKinds[] = {
    {"random", Pattern::kRandom, kOne, kOne, false, false, false},
    {"zero", Pattern::kZero, kOne, kOne, false, false, true},
    {"zero_column", Pattern::kZeroColumn, kOne, kOne, false, false, true},
    {"zero_row", Pattern::kZeroRow, kOne, kOne, false, false, true},
    {"triangle",
     Pattern::kTriangle,
     kOne,
     {From::kOne, -20},
     false,
     false,
     true},
    // The corner near the smallest normal: values 2^0 and 2^(emin + 4).
    {"triangle_low",
     Pattern::kTriangle,
     kOne,
     {From::kBottom, 4},
     false,
     false,
     true},
    // Near overflow: the values of a 2 x 2 may overflow (kOutOfRange on both
    // paths), those of a 1 x 1 do not.
    {"huge", Pattern::kRandom, {From::kTop, -1}, kOne, false, false, false},
    {"huge_triangle",
     Pattern::kTriangle,
     {From::kTop, -2},
     {From::kOne, -60},
     false,
     false,
     true},
    // In the subnormals: the values are lost (kOutOfRange).
    {"subnormal",
     Pattern::kRandom,
     {From::kBottom, -4},
     kOne,
     false,
     false,
     false},
    // Outside the window of the direct path, inside the range.
    {"large", Pattern::kRandom, {From::kTop, -40}, kOne, false, false, false},
    {"small", Pattern::kRandom, {From::kBottom, 60}, kOne, false, false, false},
    {"small_triangle",
     Pattern::kTriangle,
     {From::kBottom, 60},
     {From::kOne, -30},
     false,
     false,
     true},
    {"nan_in_A", Pattern::kRandom, kOne, kOne, true, false, false},
    {"nan_in_B", Pattern::kRandom, kOne, kOne, false, true, false},
};

template <class R>
int Power(Exponent e) {
  using L = std::numeric_limits<R>;
  return (e.from == From::kTop      ? L::max_exponent
          : e.from == From::kBottom ? L::min_exponent
                                    : 0) +
         e.offset;
}

template <class R>
Matrix<std::complex<R>> MakeA(const Kind& kind, int m, int n,
                              csvd_testing::SplitMix64& g) {
  using C = std::complex<R>;
  const R scale = std::ldexp(R(1), Power<R>(kind.scale));
  const R corner = std::ldexp(R(1), Power<R>(kind.corner));
  Matrix<C> a(m, n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      C x(R(2 * g.Uniform() - 1) / 2, R(2 * g.Uniform() - 1) / 2);
      switch (kind.pattern) {
        case Pattern::kZero:
          x = C();
          break;
        case Pattern::kZeroColumn:
          if (j == 1) x = C();
          break;
        case Pattern::kZeroRow:
          if (i == 1) x = C();
          break;
        case Pattern::kTriangle:
          x = i > j ? C() : i < j ? x / R(4) : i == 0 ? x + R(1) : x * corner;
          break;
        case Pattern::kRandom:
          break;
      }
      a(i, j) = x * scale;
    }
  if (kind.nanA) a(0, 0) = C(std::numeric_limits<R>::quiet_NaN(), 0);
  return a;
}

template <class M>
class TinyPath : public ::testing::Test {};
using Models = ::testing::Types<csvd_internal::Extended, csvd_internal::Double,
                                csvd_internal::Float>;
TYPED_TEST_SUITE(TinyPath, Models, ModelName);

TYPED_TEST(TinyPath, AgreesWithTheGeneralPath) {
  using M = TypeParam;
  using R = typename M::Real;
  using C = std::complex<R>;
  constexpr long double eps = csvd_testing::kEps<R>;
  csvd_testing::SplitMix64 g(0x7147);
  const int shapes[][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
  for (const Kind& kind : kKinds)
    for (const auto& shape : shapes)
      for (int seed = 0; seed < 20; ++seed) {
        const int m = shape[0], n = shape[1], k = m < n ? m : n;
        const std::string where = std::string(Name<M>::name) + " " + kind.name +
                                  " " + std::to_string(m) + "x" +
                                  std::to_string(n) + " seed " +
                                  std::to_string(seed);
        const Matrix<C> a = MakeA<R>(kind, m, n, g);
        Matrix<C> b0(m, 1);
        for (int i = 0; i < m; ++i) b0(i, 0) = C(R(g.Uniform()), R(-0.5));
        if (kind.nanB) b0(0, 0) = C(0, std::numeric_limits<R>::quiet_NaN());
        // The direct path (the core's own bound) and the general one.
        Matrix<C> u(m, m), vh(n, n), u2(m, m), vh2(n, n);
        Matrix<C> b = b0, b2 = b0;
        std::vector<R> s(2), s2(2);
        const csvd::View<C> bv = b.view(), bv2 = b2.view();
        const Status st = csvd_internal::Solve<M>(
            a.cview(), s.data(), u.view(), vh.view(), &bv, Vectors::kFull);
        const Status st2 = csvd_internal::Solve<M>(
            a.cview(), s2.data(), u2.view(), vh2.view(), &bv2, Vectors::kFull,
            csvd_internal::SweepLimit(k));
        ASSERT_EQ(st, st2) << where;
        if (st != Status::kSuccess) continue;
        for (int l = 0; l < k; ++l) {
          const long double x = s[l], y = s2[l];
          const long double tol = kind.relative ? 8 * eps * y : 8 * eps * s2[0];
          EXPECT_LE(std::fabs(x - y), tol) << where << " value " << l;
        }
        if (k == 2) {
          EXPECT_LE(s[1], s[0]) << where;
        }
        Matrix<C> v(n, n);
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) v(i, j) = std::conj(vh(j, i));
        using csvd_testing::Judged;
        const long double ratios[] = {
            csvd_testing::ResidualRatio<R>(Judged(a.cview()), s.data(),
                                           Judged(u.cview()),
                                           Judged(v.cview())),
            csvd_testing::UnitaryRatio<R>(Judged(u.cview())),
            csvd_testing::UnitaryRatio<R>(Judged(v.cview())),
            csvd_testing::ExtraRatio<R>(Judged(b0.cview()), Judged(u.cview()),
                                        Judged(b.cview()))};
        for (long double r : ratios)
          EXPECT_LE(r, csvd_testing::kThreshold) << where;
      }
}

// The direct path's checks of the arguments (the common case decided in
// one pass at its compile-time sizes, the rest by CheckSvdArguments)
// against CheckSvdArguments alone, at every shape and choice of vectors,
// on a table of views in one pool: valid ones inside and outside the
// common case (column-major, negative strides, B of no columns), and ones
// that overlap, share elements, or have other sizes, null pointers or a
// stride 0. An invalid call must return kInvalidArgument and write
// nothing; a valid one succeeds.
TYPED_TEST(TinyPath, ChecksTheArgumentsAsCheckSvdArguments) {
  using M = TypeParam;
  using R = typename M::Real;
  using C = std::complex<R>;
  using View = csvd::View<C>;
  struct Args {
    csvd::View<const C> a;
    R* s;
    View u, vh, b;
    bool withB;
  };
  struct Mutation {
    const char* name;
    void (*apply)(Args&, C* pool, R* values);
  };
  // A at pool[0..3], U at [4..7], Vh at [8..11], B at [12..13], row-major.
  const Mutation mutations[] = {
      {"valid", [](Args&, C*, R*) {}},
      {"column-major",
       [](Args& x, C*, R*) {
         x.a = csvd::View<const C>(x.a.data, x.a.rows, x.a.cols, 1, x.a.rows);
         x.u = View(x.u.data, x.u.rows, x.u.cols, 1, x.u.rows);
         x.vh = View(x.vh.data, x.vh.rows, x.vh.cols, 1, x.vh.rows);
       }},
      {"negative strides",
       [](Args& x, C*, R*) {
         const int r = x.u.rows, c = x.u.cols;
         x.u = View(x.u.data + (r * c - 1), r, c, -c, -1);
       }},
      {"B of no columns", [](Args& x, C*, R*) { x.b.cols = 0; }},
      {"without B", [](Args& x, C*, R*) { x.withB = false; }},
      {"U and Vh overlap", [](Args& x, C*, R*) { x.vh.data = x.u.data + 1; }},
      {"U over A",
       [](Args& x, C*, R*) { x.u.data = const_cast<C*>(x.a.data); }},
      {"B over Vh", [](Args& x, C*, R*) { x.b.data = x.vh.data; }},
      {"B over A",
       [](Args& x, C*, R*) { x.b.data = const_cast<C*>(x.a.data); }},
      {"s inside A",
       [](Args& x, C* pool, R*) { x.s = reinterpret_cast<R*>(pool); }},
      {"s inside U",
       [](Args& x, C* pool, R*) { x.s = reinterpret_cast<R*>(pool + 4); }},
      {"s inside B",
       [](Args& x, C* pool, R*) { x.s = reinterpret_cast<R*>(pool + 13); }},
      {"U with both strides 1",
       [](Args& x, C*, R*) { x.u.rowStride = x.u.colStride = 1; }},
      {"Vh with row stride 0", [](Args& x, C*, R*) { x.vh.rowStride = 0; }},
      {"B with column stride 0", [](Args& x, C*, R*) { x.b.colStride = 0; }},
      {"U of one more column", [](Args& x, C*, R*) { ++x.u.cols; }},
      {"Vh of one row fewer", [](Args& x, C*, R*) { --x.vh.rows; }},
      {"B of other rows", [](Args& x, C*, R*) { x.b.rows = 3 - x.b.rows; }},
      {"null A", [](Args& x, C*, R*) { x.a.data = nullptr; }},
      {"null s", [](Args& x, C*, R*) { x.s = nullptr; }},
      {"null U", [](Args& x, C*, R*) { x.u.data = nullptr; }},
      {"null Vh", [](Args& x, C*, R*) { x.vh.data = nullptr; }},
      {"null B", [](Args& x, C*, R*) { x.b.data = nullptr; }},
  };
  const int shapes[][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
  for (const auto& shape : shapes)
    for (const Vectors vectors :
         {Vectors::kFull, Vectors::kReduced, Vectors::kNone})
      for (const Mutation& mutation : mutations) {
        const int m = shape[0], n = shape[1], k = m < n ? m : n;
        const bool full = vectors == Vectors::kFull;
        const int uCols = full ? m : k, vhRows = full ? n : k;
        std::vector<C> pool(16, C(3, -3));
        for (int i = 0; i < m * n; ++i) pool[i] = C(R(i + 1), R(0.5));
        std::vector<R> values(2, R(-7));
        Args x{csvd::RowMajor<const C>(pool.data(), m, n),
               values.data(),
               csvd::RowMajor(pool.data() + 4, m, uCols),
               csvd::RowMajor(pool.data() + 8, vhRows, n),
               csvd::RowMajor(pool.data() + 12, m, 1),
               true};
        mutation.apply(x, pool.data(), values.data());
        const std::string where = std::string(Name<M>::name) + " " +
                                  std::to_string(m) + "x" + std::to_string(n) +
                                  " vectors " + std::to_string(int(vectors)) +
                                  " " + mutation.name;
        csvd_internal::Shape sh;
        ASSERT_TRUE(csvd_internal::MakeShape(m, n, vectors, sh)) << where;
        const View* b = x.withB ? &x.b : nullptr;
        const bool valid =
            csvd_internal::CheckSvdArguments(x.a, x.s, x.u, x.vh, b, sh);
        const std::vector<C> poolBefore = pool;
        const std::vector<R> valuesBefore = values;
        const Status st =
            csvd_internal::Solve<M>(x.a, x.s, x.u, x.vh, b, vectors);
        if (valid) {
          EXPECT_EQ(st, Status::kSuccess) << where;
        } else {
          EXPECT_EQ(st, Status::kInvalidArgument) << where;
          EXPECT_TRUE(pool == poolBefore && values == valuesBefore)
              << where << ": an output was written";
        }
      }
}

}  // namespace
