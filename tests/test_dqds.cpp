// The relatively accurate bidiagonal routines of the core: the values alone
// by dqds (svd/core/dqds.h) and the 2 x 2 triangular SVD (svd/core/svd2x2.h),
// in long double, double and float, against the quad bisection of
// accuracy/bidiagonal.h, value by value relative to itself, and beside
// LAPACK's dlasq1 / slasq1 on the same bidiagonals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "bidiagonal.h"
#include "core/dqds.h"
#include "core/svd2x2.h"
#include "lapack.h"
#include "splitmix64.h"

namespace {

using accuracy::BidiagonalValues;
using accuracy::Grading;
using csvd_internal::Dqds;
using csvd_internal::DqdsResult;
using csvd_internal::Svd2x2;

constexpr int kCap = 32;

// The error of x against the reference r in units of roundoff u relative to
// r itself (0 for both 0; infinite for a wrong zero).
long double RelativeUlps(long double x, long double r, long double u) {
  if (x == r) return 0;
  if (r == 0) return std::numeric_limits<long double>::infinity();
  return std::fabs(x - r) / (std::fabs(r) * u);
}

// Digits of x against r relative to r, capped at 40.
double Digits(long double x, long double r) {
  if (x == r) return 40;
  if (r == 0) return 0;
  const long double rel = std::fabs(x - r) / std::fabs(r);
  return std::min(40.0, std::max(0.0, double(-std::log10(rel))));
}

template <class R>
struct Precision;
template <>
struct Precision<long double> {
  static constexpr const char* kName = "long double";
};
template <>
struct Precision<double> {
  static constexpr const char* kName = "double";
};
template <>
struct Precision<float> {
  static constexpr const char* kName = "float";
};

// LAPACK's dqds on the same bidiagonal, for double and float.
template <class R>
bool LapackValues(const R* d, const R* e, int n, R* s) {
  std::vector<R> dd(d, d + n), ee(e, e + std::max(n - 1, 0)),
      work(4 * std::max(n, 1));
  ee.push_back(0);
  int info = 0;
  if constexpr (std::is_same_v<R, double>)
    dlasq1_(&n, dd.data(), ee.data(), work.data(), &info);
  else if constexpr (std::is_same_v<R, float>)
    slasq1_(&n, dd.data(), ee.data(), work.data(), &info);
  else
    return false;
  std::copy(dd.begin(), dd.end(), s);
  return info == 0;
}

// One graded family: kind, grading 10^+-g, the precisions it applies to.
struct Family {
  Grading kind;
  double g;
  const char* name;
};
constexpr Family kFamilies[] = {
    {Grading::kMonotone, 4, "monotone 1e+-4"},
    {Grading::kMonotone, 8, "monotone 1e+-8"},
    {Grading::kMonotone, 15, "monotone 1e+-15"},
    {Grading::kMonotone, 30, "monotone 1e+-30"},
    {Grading::kRandom, 4, "random 1e+-4"},
    {Grading::kRandom, 8, "random 1e+-8"},
    {Grading::kRandom, 15, "random 1e+-15"},
    {Grading::kRandom, 30, "random 1e+-30"},
    {Grading::kLapack16, 0, "LAPACK type 16"},
};
constexpr int kSizes[] = {1, 2, 3, 4, 7, 12, 16, 25, 32};
constexpr int kPerSize = 6;

// The binary orders below the largest entry of a block down to which the
// squares of its values stay normal: (emin - emax) / 2 + 10 (dqds.h scales
// the largest entry to 2^(emax/2 - 10) or more). dqds may give up (kRange)
// up to p orders (the significand bits) above that: a quotient of the
// transform underflows there before the value would.
template <class R>
constexpr double kSquaresReach = (std::numeric_limits<R>::min_exponent -
                                  std::numeric_limits<R>::max_exponent) /
                                     2.0 +
                                 10;
template <class R>
constexpr double kRangeReach =
    kSquaresReach<R> + std::numeric_limits<R>::digits;

template <class R>
class DqdsTest : public ::testing::Test {};
using Precisions = ::testing::Types<long double, double, float>;
struct PrecisionName {
  template <class R>
  static std::string GetName(int) {
    return std::is_same_v<R, float>    ? "float"
           : std::is_same_v<R, double> ? "double"
                                       : "long_double";
  }
};
TYPED_TEST_SUITE(DqdsTest, Precisions, PrecisionName);

// Every value of every graded bidiagonal to a small multiple of n units of
// roundoff relative to itself, where the squares of the entries stay in the
// normal range; elsewhere dqds reports kRange and leaves s alone. Where
// LAPACK runs the same precision, its digits are printed beside ours and
// ours may fall short of them by at most one digit.
TYPED_TEST(DqdsTest, GradedValuesRelativeToThemselves) {
  using R = TypeParam;
  constexpr long double u = std::numeric_limits<R>::epsilon() / 2;
  csvd_testing::SplitMix64 rng(0x5eedd9d5);
  for (const Family& family : kFamilies) {
    long double worst = 0;
    double oursMin = 40, peerMin = 40, oursSum = 0, peerSum = 0;
    int count = 0, ranged = 0;
    for (int n : kSizes) {
      for (int trial = 0; trial < kPerSize; ++trial) {
        long double dl[kCap], el[kCap], ref[kCap];
        GradedBidiagonal(family.kind, family.g, u * 2, n, rng, dl, el);
        R d[kCap], e[kCap], s[kCap], peer[kCap];
        // The test matrix is the one in R: the reference is taken of it.
        for (int i = 0; i < n; ++i) {
          d[i] = R(dl[i]);
          dl[i] = d[i];
        }
        for (int i = 0; i + 1 < n; ++i) {
          e[i] = R(el[i]);
          el[i] = e[i];
        }
        BidiagonalValues(dl, el, n, ref);
        for (int i = 0; i < n; ++i) s[i] = R(-7);
        const DqdsResult result = Dqds<R, kCap>(d, e, n, s);
        if (result == DqdsResult::kRange) {
          ++ranged;
          // Only where some value lies further below the largest entry
          // than the squares reach.
          long double big = 0;
          for (int i = 0; i < n; ++i) big = std::max(big, std::fabs(dl[i]));
          for (int i = 0; i + 1 < n; ++i) big = std::max(big, std::fabs(el[i]));
          EXPECT_LT(std::log2(ref[n - 1] / big), kRangeReach<R>)
              << family.name << " n=" << n;
          for (int i = 0; i < n; ++i) EXPECT_EQ(s[i], R(-7));
          continue;
        }
        ASSERT_EQ(result, DqdsResult::kOk) << family.name << " n=" << n;
        const bool withPeer =
            !std::is_same_v<R, long double> && LapackValues(d, e, n, peer);
        for (int i = 0; i < n; ++i) {
          if (std::log2(ref[i] / ref[0]) < kSquaresReach<R>) continue;
          const long double err = RelativeUlps(s[i], ref[i], u);
          worst = std::max(worst, err);
          EXPECT_LE(err, 4 * n + 4)
              << family.name << " n=" << n << " trial " << trial << " s[" << i
              << "] = " << double(s[i]) << ", reference " << double(ref[i]);
          const double ours = Digits(s[i], ref[i]);
          oursMin = std::min(oursMin, ours);
          oursSum += ours;
          if (withPeer) {
            const double theirs = Digits(peer[i], ref[i]);
            peerMin = std::min(peerMin, theirs);
            peerSum += theirs;
          }
          ++count;
        }
      }
    }
    std::printf("%-12s %-16s worst %6.2Lf ulps, digits mean/worst %5.2f/%5.2f",
                Precision<R>::kName, family.name, worst,
                count ? oursSum / count : 0.0, oursMin);
    if (!std::is_same_v<R, long double> && count > 0) {
      std::printf("   LAPACK %5.2f/%5.2f", count ? peerSum / count : 0.0,
                  peerMin);
      EXPECT_GE(oursMin, peerMin - 1) << family.name;
    }
    std::printf("   (%d out of range)\n", ranged);
  }
}

// The structural cases: exact zeros on either diagonal (zero values,
// splits), a diagonal matrix with a range no square could hold (each block
// of one is its own value), a block that squares below the range, and a
// NaN.
TYPED_TEST(DqdsTest, ZerosSplitsAndRange) {
  using R = TypeParam;
  using L = std::numeric_limits<R>;
  constexpr long double u = L::epsilon() / 2;
  struct Case {
    const char* name;
    std::vector<R> d, e;
    DqdsResult result;
  };
  const R tiny = L::min(), huge = L::max() / 4;
  ASSERT_TRUE(huge > 1);
  const std::vector<Case> cases = {
      {"empty", {}, {}, DqdsResult::kOk},
      {"1x1 negative", {R(-3)}, {}, DqdsResult::kOk},
      {"zero", {0, 0, 0}, {0, 0}, DqdsResult::kOk},
      {"zero first diagonal", {0, 2, 3}, {1, 1}, DqdsResult::kOk},
      {"zero last diagonal", {1, 2, 0}, {1, 1}, DqdsResult::kOk},
      {"zero middle diagonal", {1, 0, 3, 4}, {1, 1, 1}, DqdsResult::kOk},
      {"split in e", {1, 2, 3, 4}, {1, 0, 1}, DqdsResult::kOk},
      {"diagonal over the whole range",
       {huge, -tiny, 1},
       {0, 0},
       DqdsResult::kOk},
      {"block squaring below the range", {1, tiny}, {tiny}, DqdsResult::kRange},
      {"NaN", {1, L::quiet_NaN()}, {1}, DqdsResult::kRange},
  };
  for (const Case& c : cases) {
    const int n = int(c.d.size());
    R s[kCap];
    for (int i = 0; i < kCap; ++i) s[i] = R(-7);
    const DqdsResult result = Dqds<R, kCap>(c.d.data(), c.e.data(), n, s);
    ASSERT_EQ(result, c.result) << c.name;
    if (c.result != DqdsResult::kOk) {
      EXPECT_EQ(s[0], R(-7)) << c.name;
      continue;
    }
    long double dl[kCap], el[kCap], ref[kCap];
    bool diagonal = true;
    for (int i = 0; i < n; ++i) dl[i] = c.d[i];
    for (int i = 0; i + 1 < n; ++i) diagonal &= (el[i] = c.e[i]) == 0;
    if (diagonal) {  // the values are the sorted |d|, exactly
      for (int i = 0; i < n; ++i) ref[i] = std::fabs(dl[i]);
      std::sort(ref, ref + n,
                [](long double x, long double y) { return x > y; });
    } else {
      BidiagonalValues(dl, el, n, ref);
    }
    for (int i = 0; i < n; ++i)
      EXPECT_LE(RelativeUlps(s[i], ref[i], u), 4 * n)
          << c.name << " s[" << i << "] = " << double(s[i]) << ", reference "
          << double(ref[i]);
  }
}

// Bidiagonals whose squares are normal numbers but span more than the range
// (the quotient q[i+1] / q'[i] of the transform would overflow), and blocks
// with a zero diagonal whose other values square below the range (the one
// exact zero of the block must not be taken for them). Exponents are those
// of float, stretched by emax / 128 for the wider types. Every value whose
// reference is normal to a small multiple of n units of roundoff relative
// to itself where dqds answers kOk; kRange leaves s alone (the caller takes
// the wider type or the QR phase).
TYPED_TEST(DqdsTest, SpansBeyondTheRangeOfTheSquares) {
  using R = TypeParam;
  using L = std::numeric_limits<R>;
  constexpr long double u = L::epsilon() / 2;
  constexpr int stretch = L::max_exponent / 128;
  const auto p = [](int k) { return std::ldexp(R(1), k * stretch); };
  struct Case {
    const char* name;
    std::vector<R> d, e;
  };
  const std::vector<Case> cases = {
      // The block of the Float fault: two zero diagonals, squares from
      // 2^52 down to 2^-105 in the narrow scale of float.
      {"zeros, wide span",
       {0, R(1.375), 0, R(-1.0625) * p(-37)},
       {R(-1.1640625) * p(-29), R(1.5) * p(-79), R(1.3125) * p(-37)}},
      {"zero ends, value e0 e1 / d1", {0, 1, 0}, {p(-50), p(-50)}},
      {"zero top, graded", {0, p(29), p(-40), 0}, {p(-34), p(-38), p(3)}},
      {"tiny middle", {1, p(-70), 1}, {p(-70), p(-70)}},
      {"alternating", {1, p(-45), 1, p(-45)}, {p(-45), 1, p(-45)}},
  };
  for (const Case& c : cases) {
    const int n = int(c.d.size());
    R s[kCap];
    for (int i = 0; i < kCap; ++i) s[i] = R(-7);
    const DqdsResult result = Dqds<R, kCap>(c.d.data(), c.e.data(), n, s);
    if (result == DqdsResult::kRange) {
      EXPECT_EQ(s[0], R(-7)) << c.name;
      continue;
    }
    ASSERT_EQ(result, DqdsResult::kOk) << c.name;
    long double dl[kCap], el[kCap], ref[kCap];
    for (int i = 0; i < n; ++i) dl[i] = c.d[i];
    for (int i = 0; i + 1 < n; ++i) el[i] = c.e[i];
    BidiagonalValues(dl, el, n, ref);
    for (int i = 0; i < n; ++i) {
      if (ref[i] < L::min()) continue;
      EXPECT_LE(RelativeUlps(s[i], ref[i], u), 4 * n + 4)
          << c.name << " s[" << i << "] = " << double(s[i]) << ", reference "
          << double(ref[i]);
    }
  }
}

// The 2 x 2 triangular SVD: values to a few ulps relative to themselves
// against the quad bisection, the rotations orthonormal and diagonalizing
// to a few ulps of |B|, on a table of edge cases and on graded random ones.
TYPED_TEST(DqdsTest, TwoByTwoRelativelyAccurate) {
  using R = TypeParam;
  using L = std::numeric_limits<R>;
  constexpr long double u = L::epsilon() / 2;
  struct Case {
    R f, g, h;
  };
  std::vector<Case> cases = {
      {1, 0, 1},
      {1, 0, -2},
      {0, 1, 0},
      {0, 0, 0},
      {3, 1, 3},
      {-3, 1, 3},
      {1, R(1e-30), 1},
      {1, 1, R(1e-30)},
      {R(1e-30), 1, 1},
      {1, R(1e30), R(1e-3)},
      {R(1e-3), R(1e30), 1},
      {2, -5, R(1e-20)},
      {1, 0, 0},
      {0, 0, 1},
      {0, 1, 1},
      {1, 1, 0},
      {L::min(), 1, L::min()},
  };
  csvd_testing::SplitMix64 rng(0x2b2);
  for (int i = 0; i < 3000; ++i) {
    const double g = 12.0 * (i % 4);
    const auto graded = [&] {
      return R((rng.Uniform() < 0 ? -1 : 1) *
               std::pow(10.0, g * rng.Uniform()));
    };
    const R f = graded(), gg = graded(), h = graded();
    cases.push_back({f, gg, h});
  }
  long double worstValue = 0, worstVector = 0;
  for (const Case& c : cases) {
    const auto r = Svd2x2<R>(c.f, c.g, c.h);
    const long double d[2] = {c.f, c.h}, e[1] = {c.g};
    long double ref[2];
    BidiagonalValues(d, e, 2, ref);
    // smin only where it is a normal number of R.
    long double ev = RelativeUlps(std::fabs(r.smax), ref[0], u);
    if (ref[1] >= L::min())
      ev = std::max(ev, RelativeUlps(std::fabs(r.smin), ref[1], u));
    worstValue = std::max(worstValue, ev);
    EXPECT_LE(ev, 8) << c.f << " " << c.g << " " << c.h << ": " << r.smax << " "
                     << r.smin;
    // [cl sl; -sl cl] B [cr -sr; sr cr] against diag(smax, smin), in long
    // double, relative to the largest entry of B.
    const long double cl = r.cl, sl = r.sl, cr = r.cr, sr = r.sr;
    const long double f = c.f, g = c.g, h = c.h;
    const long double b11 = f * cr + g * sr, b12 = -f * sr + g * cr;
    const long double b21 = h * sr, b22 = h * cr;
    const long double m[2][2] = {{cl * b11 + sl * b21, cl * b12 + sl * b22},
                                 {-sl * b11 + cl * b21, -sl * b12 + cl * b22}};
    const long double norm = std::max(
        {std::fabs(f), std::fabs(g), std::fabs(h), (long double)L::min()});
    const long double residual =
        std::max({std::fabs(m[0][0] - r.smax), std::fabs(m[0][1]),
                  std::fabs(m[1][0]), std::fabs(m[1][1] - r.smin)}) /
        norm / u;
    const long double unit = std::max(std::fabs(cl * cl + sl * sl - 1),
                                      std::fabs(cr * cr + sr * sr - 1)) /
                             u;
    worstVector = std::max({worstVector, residual, unit});
    EXPECT_LE(residual, 16) << c.f << " " << c.g << " " << c.h;
    EXPECT_LE(unit, 8) << c.f << " " << c.g << " " << c.h;
  }
  std::printf("%-12s 2x2: worst value %.2Lf ulps, worst rotation %.2Lf ulps\n",
              Precision<R>::kName, worstValue, worstVector);
}

}  // namespace
