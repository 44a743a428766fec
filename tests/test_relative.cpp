// Relative accuracy of the Extended, Double and Float models on graded
// matrices (accuracy/graded_relative.h), tall and wide, against quad
// references: the digits of every singular value relative to itself, side by
// side with LAPACK's zgesvd (Extended and Double, on the same double matrix)
// and cgesvd (Float), both for the values alone (svdvals, dqds; zgesvd 'N') and
// with the vectors (the relatively accurate QR phase; zgesvd 'A'); the
// normwise ratios of the decompositions; and the small cases that showed
// the faults (values of diagonals with a wide range, the phase of a 1 x 1).
// The table it prints (with the stamp of the build) is the one of
// docs/relative_accuracy.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "csvd/svd.h"
#include "graded_relative.h"
#include "splitmix64.h"
#include "stamp.h"
#include "svd_models.h"
#include "test_ratios.h"

namespace {

using accuracy::DigitsOf;
using accuracy::GradedClass;
using accuracy::GradedMatrix;
using accuracy::GradedShape;
using csvd::Status;
using csvd::Vectors;
using csvd_testing::Matrix;

constexpr int kSeeds = 5;  // 5 seeds x (8 shapes + 3 wide) = 55 a class

template <class R>
struct Row;
template <>
struct Row<long double> {
  static constexpr const char* name = "Extended";
  static constexpr int digits = 53;  // the matrices are doubles
};
template <>
struct Row<double> {
  static constexpr const char* name = "Double";
  static constexpr int digits = 53;
};
template <>
struct Row<float> {
  static constexpr const char* name = "Float";
  static constexpr int digits = 24;
};

double Median(std::vector<double> x) {
  if (x.empty()) return 0;
  std::sort(x.begin(), x.end());
  const std::size_t h = x.size() / 2;
  return x.size() % 2 ? x[h] : (x[h - 1] + x[h]) / 2;
}
double Worst(const std::vector<double>& x) {
  return x.empty() ? 0 : *std::min_element(x.begin(), x.end());
}

// Digits of the smallest value of one class: ours (values alone, with
// vectors) and the peer's (values alone, with vectors; zgesdd's values).
struct Digits {
  std::vector<double> vals, full, peerVals, peerFull, gesdd;
};

template <class R>
class Relative : public ::testing::Test {};
using Precisions = ::testing::Types<long double, double, float>;
struct PrecisionName {
  template <class R>
  static std::string GetName(int) {
    return Row<R>::name;
  }
};
TYPED_TEST_SUITE(Relative, Precisions, PrecisionName);

// The graded families: digits against the peer, per class, and the ratios.
TYPED_TEST(Relative, GradedFamiliesKeepTheDigitsLapackKeeps) {
  using R = TypeParam;
  using C = std::complex<R>;
  using L = std::numeric_limits<R>;
  constexpr long double eps = csvd_testing::kEps<R>;
  const bool single = std::is_same_v<R, float>;
  long double worstRatio = 0;
  std::printf("%s, %s\n", Row<R>::name, csvd_testing::Stamp().c_str());
  std::printf(
      "| class | %s values | %s | csvd %s values | csvd %s | zgesdd |\n",
      single ? "cgesvd" : "zgesvd", single ? "cgesvd" : "zgesvd", Row<R>::name,
      Row<R>::name);
  std::printf("|---|---|---|---|---|---|\n");
  for (const GradedClass& c : accuracy::GradedClasses()) {
    Digits dg;
    int skipped = 0;
    for (const GradedShape& shape : accuracy::GradedShapes())
      for (int seed = 0; seed < kSeeds; ++seed) {
        const GradedMatrix g = accuracy::MakeGraded(
            c, shape, 1000 * std::uint64_t(shape.m) + seed, Row<R>::digits);
        const int k = g.n;
        // The smallest value is judged only where R holds it with all its
        // bits (float cannot hold the values of 10^+-30 gradings).
        if (!(g.ref[k - 1] >= L::min() / eps && g.ref[0] <= L::max())) {
          ++skipped;
          continue;
        }
        for (const bool wide : {false, true}) {
          if (wide && g.m == g.n) continue;
          const int m = wide ? g.n : g.m, n = wide ? g.m : g.n;
          Matrix<C> a(m, n);
          for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) {
              const std::complex<double> x =
                  wide ? std::conj(g.a[j][i]) : g.a[i][j];
              a(i, j) = C(R(x.real()), R(x.imag()));
            }
          std::vector<R> s(static_cast<std::size_t>(k)),
              sv(static_cast<std::size_t>(k));
          Matrix<C> u(m, m), vh(n, n);
          ASSERT_EQ(csvd::svdvals(a.cview(), sv.data()), Status::kSuccess);
          ASSERT_EQ(csvd::svd(a.cview(), s.data(), u.view(), vh.view()),
                    Status::kSuccess);
          dg.vals.push_back(DigitsOf(sv[std::size_t(k - 1)], g.ref[k - 1]));
          dg.full.push_back(DigitsOf(s[std::size_t(k - 1)], g.ref[k - 1]));
          std::vector<double> pv(static_cast<std::size_t>(k)),
              pf(static_cast<std::size_t>(k));
          if (single) {
            std::vector<float> x(static_cast<std::size_t>(k)),
                y(static_cast<std::size_t>(k));
            ASSERT_TRUE(accuracy::Cgesvd(g, wide, 'N', x.data()));
            ASSERT_TRUE(accuracy::Cgesvd(g, wide, 'A', y.data()));
            for (int l = 0; l < k; ++l) {
              pv[std::size_t(l)] = x[std::size_t(l)];
              pf[std::size_t(l)] = y[std::size_t(l)];
            }
          } else {
            ASSERT_TRUE(accuracy::Zgesvd(g, wide, 'N', pv.data()));
            ASSERT_TRUE(accuracy::Zgesvd(g, wide, 'A', pf.data()));
            std::vector<double> z(static_cast<std::size_t>(k));
            ASSERT_TRUE(accuracy::Zgesdd(g, wide, 'N', z.data()));
            dg.gesdd.push_back(DigitsOf(z[std::size_t(k - 1)], g.ref[k - 1]));
          }
          dg.peerVals.push_back(DigitsOf(pv[std::size_t(k - 1)], g.ref[k - 1]));
          dg.peerFull.push_back(DigitsOf(pf[std::size_t(k - 1)], g.ref[k - 1]));

          // Normwise: LAPACK's ratios, at most 30, with V = Vh^H.
          Matrix<C> v(n, n);
          for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) v(i, j) = std::conj(vh(j, i));
          using csvd_testing::Judged;
          const long double ratio =
              std::max({csvd_testing::ResidualRatio<R>(
                            Judged(a.cview()), s.data(), Judged(u.cview()),
                            Judged(v.cview())),
                        csvd_testing::UnitaryRatio<R>(Judged(u.cview())),
                        csvd_testing::UnitaryRatio<R>(Judged(v.cview()))});
          worstRatio = std::max(worstRatio, ratio);
          EXPECT_LE(ratio, csvd_testing::kThreshold)
              << c.name << " " << m << "x" << n << " seed " << seed;
        }
      }
    if (dg.vals.empty()) {
      std::printf("| %s | out of range | | | | |\n", c.name.c_str());
      continue;
    }
    const auto cell = [](const std::vector<double>& x) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.1f / %.1f", Median(x), Worst(x));
      return std::string(buf);
    };
    std::printf("| %s | %s | %s | %s | %s | %s |\n", c.name.c_str(),
                cell(dg.peerVals).c_str(), cell(dg.peerFull).c_str(),
                cell(dg.vals).c_str(), cell(dg.full).c_str(),
                single ? "" : cell(dg.gesdd).c_str());
    // The goals: within a digit of the peer, median and worst, where it
    // keeps 14 digits (6 for float); Extended 17.5 median, 16.5 worst.
    const double keep = single ? 6 : 14;
    const std::vector<double>* ours[2] = {&dg.vals, &dg.full};
    const std::vector<double>* peer[2] = {&dg.peerVals, &dg.peerFull};
    for (int w = 0; w < 2; ++w) {
      if (Worst(*peer[w]) < keep) continue;
      if (std::is_same_v<R, long double>) {
        EXPECT_GE(Median(*ours[w]), 17.5) << c.name << (w ? " full" : "");
        EXPECT_GE(Worst(*ours[w]), 16.5) << c.name << (w ? " full" : "");
      } else {
        EXPECT_GE(Median(*ours[w]), Median(*peer[w]) - 1)
            << c.name << (w ? " full" : "");
        EXPECT_GE(Worst(*ours[w]), Worst(*peer[w]) - 1)
            << c.name << (w ? " full" : "");
      }
    }
    (void)skipped;
  }
  std::printf("%s: worst normwise ratio %.2Lf\n", Row<R>::name, worstRatio);
}

// The faults of the absolute threshold, as cases: values of diagonals far
// below s[0] (float 2^-60, double 2^-950 beside 2^100), and a graded 2 x 2
// triangle, values alone and with vectors, exact or to a few ulps.
TYPED_TEST(Relative, TinyValuesBesideLargeOnes) {
  using R = TypeParam;
  using C = std::complex<R>;
  constexpr long double eps = csvd_testing::kEps<R>;
  const bool single = std::is_same_v<R, float>;
  struct Case {
    int big, tiny;
  };
  const Case cases[] = {{0, single ? -60 : -950},
                        {single ? 60 : 100, single ? -60 : -950},
                        {single ? -60 : -500, single ? -120 : -1020}};
  for (const Case& cs : cases) {
    for (const Vectors vectors : {Vectors::kNone, Vectors::kFull}) {
      Matrix<C> a(2, 2), u(2, 2), vh(2, 2);
      a(0, 0) = C(std::ldexp(R(1), cs.big));
      a(1, 1) = C(0, std::ldexp(R(1), cs.tiny));
      R s[2];
      ASSERT_EQ(vectors == Vectors::kNone
                    ? csvd::svdvals(a.cview(), s)
                    : csvd::svd(a.cview(), s, u.view(), vh.view()),
                Status::kSuccess);
      EXPECT_EQ(s[0], std::ldexp(R(1), cs.big));
      EXPECT_EQ(s[1], std::ldexp(R(1), cs.tiny));
    }
    // [2^big 1; 0 2^tiny]: values 2^big (1 + ...) and 2^(big + tiny) /
    // |s0|, to a few ulps of each.
    Matrix<C> a(2, 2), u(2, 2), vh(2, 2);
    a(0, 0) = C(std::ldexp(R(1), cs.big));
    a(0, 1) = C(std::ldexp(R(1), cs.big - 2));
    a(1, 1) = C(std::ldexp(R(1), cs.tiny));
    const long double f = std::ldexp(1.0L, cs.big), g = f / 4,
                      h = std::ldexp(1.0L, cs.tiny);
    const long double smax = (std::sqrt((f + h) * (f + h) + g * g) +
                              std::sqrt((f - h) * (f - h) + g * g)) /
                             2;
    const long double smin = f * h / smax;
    R s[2], sv[2];
    ASSERT_EQ(csvd::svdvals(a.cview(), sv), Status::kSuccess);
    ASSERT_EQ(csvd::svd(a.cview(), s, u.view(), vh.view()), Status::kSuccess);
    for (const R* x : {s, sv}) {
      EXPECT_LE(std::fabs(x[0] - smax), 8 * eps * smax);
      EXPECT_LE(std::fabs(x[1] - smin), 8 * eps * smin)
          << "2^" << cs.tiny << ": " << (long double)x[1] << " vs " << smin;
    }
  }
}

// The phase of a 1 x 1 A: U = a / |a| within 4 eps of unit modulus, over
// random phases and magnitudes across the range (cgesvd: 3).
TYPED_TEST(Relative, OneByOnePhaseIsUnit) {
  using R = TypeParam;
  using C = std::complex<R>;
  using L = std::numeric_limits<R>;
  constexpr long double eps = csvd_testing::kEps<R>;
  csvd_testing::SplitMix64 rng(0x1b1);
  long double worst = 0;
  for (int t = 0; t < 200000; ++t) {
    // |re| in [2^(e-1), 2^e) across the normal range, im up to 2^40 below
    // it, either part first.
    const int e = L::min_exponent + 45 +
                  rng.Below(L::max_exponent - L::min_exponent - 50);
    const auto part = [&rng](int x) {
      const double r = rng.Uniform();
      return std::ldexp(R(std::copysign(0.5 + std::fabs(r) / 2, r)), x);
    };
    R re = part(e);
    R im = part(e - rng.Below(41));
    if (t % 2) std::swap(re, im);
    const C a(re, im);
    C u, vh;
    R s;
    ASSERT_EQ(csvd::svd(csvd::RowMajor(&a, 1, 1), &s, csvd::RowMajor(&u, 1, 1),
                        csvd::RowMajor(&vh, 1, 1)),
              Status::kSuccess);
    const long double modulus2 = std::norm(std::complex<long double>(u)) *
                                 std::norm(std::complex<long double>(vh));
    const long double err = std::fabs(1 - modulus2) / eps;
    worst = std::max(worst, err);
    ASSERT_LE(err, 4) << re << " " << im;
  }
  std::printf("%s: 1x1 worst |1 - |u vh|^2| = %.2Lf eps\n", Row<R>::name,
              worst);
}

}  // namespace
