// The Jacobi method of the core (svd/core/jacobi.h) on its own, under the
// Extended, Double and Float models: every singular value of the graded
// families (testing/graded.h) in digits relative to itself against the
// quad-precision reference, side by side with reference LAPACK's zgejsv,
// zgesvj and zgesvd; and the normwise test ratios of test_ratios.h on the
// accuracy corpus's kinds (accuracy/matgen.h), with and without B.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/jacobi.h"
#include "graded.h"
#include "lapack.h"
#include "matgen.h"
#include "plan.h"
#include "reference.h"
#include "svd_models.h"
#include "test_ratios.h"

namespace {

using csvd_testing::Grading;
using csvd_testing::kThreshold;
using csvd_testing::Order;

constexpr int kMax = 32;

// The results of one decomposition, for A of m x n (either orientation).
template <class R>
struct Result {
  using C = std::complex<R>;
  int m = 0, n = 0, p = 0;
  R s[kMax];
  C u[kMax][kMax];  // m x m
  C v[kMax][kMax];  // n x n
  C b[kMax][kMax];  // U^H B, m x p
  bool converged = false;
};

// The small internal entry: A (and B) into the core's arrays at capacity
// Cap, A^H for m < n, and the factors back, swapped for m < n.
template <class M, int Cap>
void RunAt(const std::complex<double> (*a)[kMax], int m, int n,
           const std::complex<double> (*b)[kMax], int p, bool vectors,
           int sweepLimit, Result<typename M::Real>& r) {
  using Elem = typename M::Elem;
  using R = typename M::Real;
  const bool tall = m >= n;
  const int mc = tall ? m : n, k = tall ? n : m;
  Elem ac[Cap][Cap], uc[Cap][Cap], vc[Cap][Cap];
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const R re = R(a[i][j].real()), im = R(a[i][j].imag());
      if (tall)
        ac[i][j] = Elem(re, im);
      else
        ac[j][i] = Elem(re, -im);
    }
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < p; ++j)
      ac[i][k + j] = Elem(R(b[i][j].real()), R(b[i][j].imag()));
  const int nu = vectors ? mc : 0, nv = vectors ? k : 0;
  const csvd_internal::Problem<M, Cap> problem{ac, mc, k,  k + p, r.s,
                                               uc, nu, vc, nv};
  r.converged = csvd_internal::JacobiDecompose(problem, sweepLimit);
  r.m = m;
  r.n = n;
  r.p = p;
  for (int i = 0; i < mc && vectors; ++i)
    for (int j = 0; j < mc; ++j) {
      const std::complex<R> x(uc[i][j].re, uc[i][j].im);
      if (tall)
        r.u[i][j] = x;
      else
        r.v[i][j] = x;
    }
  for (int i = 0; i < k && vectors; ++i)
    for (int j = 0; j < k; ++j) {
      const std::complex<R> x(vc[i][j].re, vc[i][j].im);
      if (tall)
        r.v[i][j] = x;
      else
        r.u[i][j] = x;
    }
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < p; ++j)
      r.b[i][j] = std::complex<R>(ac[i][k + j].re, ac[i][k + j].im);
}

// B joins only tall A here, as it does in the interface.
template <class M>
Result<typename M::Real> Jacobi(
    const std::complex<double> (*a)[kMax], int m, int n, bool vectors = true,
    const std::complex<double> (*b)[kMax] = nullptr, int p = 0,
    int sweepLimit = csvd_internal::JacobiSweepLimit()) {
  Result<typename M::Real> r;
  switch (csvd_internal::CapacityFor(m, n, p)) {
    case 8:
      RunAt<M, 8>(a, m, n, b, p, vectors, sweepLimit, r);
      break;
    case 16:
      RunAt<M, 16>(a, m, n, b, p, vectors, sweepLimit, r);
      break;
    default:
      RunAt<M, 32>(a, m, n, b, p, vectors, sweepLimit, r);
  }
  return r;
}

// The digits of s relative to the reference r: -log10 |s - r| / r, at most
// 40 (an exact value).
double Digits(long double s, long double r) {
  const long double rel = std::fabs(s - r) / r;
  return rel == 0 ? 40.0 : std::min(40.0, double(-std::log10(rel)));
}

// Worst digits over the k values of s.
template <class S>
double WorstDigits(const S* s, const long double* ref, int k) {
  double worst = 40;
  for (int i = 0; i < k; ++i) worst = std::min(worst, Digits(s[i], ref[i]));
  return worst;
}

// The median of the per-matrix worst digits of a class.
double Median(std::vector<double> d) {
  std::sort(d.begin(), d.end());
  const std::size_t h = d.size() / 2;
  return d.empty() ? 40 : d.size() % 2 ? d[h] : (d[h - 1] + d[h]) / 2;
}

// The values of an upper bidiagonal t (m x n, d_i = t(i, i), e_i =
// t(i, i + 1)) by bisection on the Golub-Kahan tridiagonal of the moduli,
// in __float128: the count of its eigenvalues below x, from the recurrence
// q <= -x - c^2 / q over its off-diagonals c = |d_0|, |e_0|, |d_1|, ...,
// perturbs each c relatively by a few units of 2^-113 only, so every value
// is found to that accuracy relative to itself (Demmel and Kahan 1990) --
// unlike one-sided Jacobi, which is not relatively accurate on a bidiagonal
// graded in random order. Geometric bisection: 10^+-60 in ~120 steps.
void BidiagonalValues(const accuracy::TestMatrix& t, long double* s) {
  using Q = __float128;
  const int k = std::min(t.m, t.n);
  Q c2[2 * kMax];
  int len = 0;
  Q top = 0;
  for (int i = 0; i < k; ++i) {
    const Q d = Q(std::abs(
        std::complex<long double>(t.a[i][i].real(), t.a[i][i].imag())));
    c2[len++] = d * d;
    top += d * d;
    if (i + 1 < t.n && (i + 1 < k || t.n > t.m)) {
      const Q e = Q(std::abs(std::complex<long double>(t.a[i][i + 1].real(),
                                                       t.a[i][i + 1].imag())));
      c2[len++] = e * e;
      top += e * e;
    }
  }
  const int size = len + 1;  // of the tridiagonal
  // The number of values below x > 0.
  const auto below = [&](Q x) {
    int count = 0;
    Q q = -x;
    count += q < 0;
    for (int i = 0; i < len; ++i) {
      if (q == 0) q = -x * Q(0x1p-200L);
      q = -x - c2[i] / q;
      count += q < 0;
    }
    return count - (size - k);
  };
  Q hi0 = 2;  // above sqrt(top): every value lies below ||B||_F
  while (hi0 * hi0 < top) hi0 *= 2;
  for (int j = 0; j < k; ++j) {
    // s[j] is the (k - j)-th smallest: below(x) >= k - j iff x > s[j].
    Q lo = hi0 * Q(0x1p-16000L), hi = hi0;
    for (int step = 0; step < 400 && hi - lo > hi * Q(0x1p-112L); ++step) {
      Q mid = hi / lo > 4
                  ? Q(std::sqrt((long double)lo) * std::sqrt((long double)hi))
                  : (lo + hi) / 2;
      if (!(mid > lo && mid < hi)) mid = (lo + hi) / 2;
      if (below(mid) >= k - j)
        hi = mid;
      else
        lo = mid;
    }
    s[j] = (long double)((lo + hi) / 2);
  }
}

// The reference values of t: bisection for a bidiagonal, the quad Jacobi
// reference otherwise (accurate relative to each value on X D and D1 X D2:
// checked against a preconditioned quad Jacobi, QR with column pivoting of
// the row-sorted A first, which agrees to the last bit of long double on
// every class here).
void ReferenceValues(Grading grading, const accuracy::TestMatrix& t,
                     long double* s) {
  if (grading == Grading::kBidiagonal) {
    BidiagonalValues(t, s);
    return;
  }
  const accuracy::Reference ref = accuracy::QuadReferenceSvd(t);
  ASSERT_TRUE(ref.converged);
  for (int i = 0; i < std::min(t.m, t.n); ++i) s[i] = ref.s[i];
}

// x rounded to R and back. Through a volatile: GCC 12 at -O2 and above
// (its vectorizer) drops the round trip double -> float -> double of the
// loops below altogether, leaving no conversion in the code and the double
// unrounded, so that the ratios and digits judged a matrix the model never
// saw (a Float 1x1 of element 1.01 * 2^-149 became 2^-149: ratio 3e6).
template <class R>
double RoundTo(double x) {
  volatile R r = R(x);
  return double(r);
}

// A test matrix of the accuracy library holding the graded matrix rounded
// to R (exact in double for R = float and double, and in long double).
template <class R>
accuracy::TestMatrix AsTestMatrix(const csvd_testing::GradedMatrix& g) {
  accuracy::TestMatrix t{};
  t.m = g.m;
  t.n = g.n;
  t.p = 0;
  for (int i = 0; i < g.m; ++i)
    for (int j = 0; j < g.n; ++j)
      t.a[i][j] = std::complex<double>(RoundTo<R>(g.a[i][j].real()),
                                       RoundTo<R>(g.a[i][j].imag()));
  return t;
}

// Whether every element of t and every singular value fit R's normal range
// with room for the squares' scaling: Float cannot hold D1 X D2 at 10^+-30.
template <class R>
bool Representable(const accuracy::TestMatrix& t, const long double* ref) {
  using L = std::numeric_limits<R>;
  for (int i = 0; i < t.m; ++i)
    for (int j = 0; j < t.n; ++j) {
      const long double x = std::abs(
          std::complex<long double>(t.a[i][j].real(), t.a[i][j].imag()));
      if (x > L::max() / 64) return false;
    }
  const int k = std::min(t.m, t.n);
  return ref[k - 1] > L::min() / L::epsilon() && ref[0] < L::max() / 64;
}

// ---------------------------------------------------------------------------
// The models, typed.
// ---------------------------------------------------------------------------

template <class M>
class JacobiModel : public ::testing::Test {};

using Models =
    ::testing::Types<csvd_testing::ExtendedModel, csvd_testing::DoubleModel,
                     csvd_testing::FloatModel>;
TYPED_TEST_SUITE(JacobiModel, Models, csvd_testing::ModelName);

struct Shape {
  int m, n;
};
const Shape kShapes[] = {{1, 1},  {2, 2},   {3, 2},  {5, 5},   {8, 8},  {12, 8},
                         {8, 12}, {16, 16}, {9, 17}, {32, 32}, {32, 20}};

// The digits each model keeps of every value, worst case, on X D and D1 X D2
// graded up to 10^+-15 in either order, the first factorization in the
// next wider type for Double and Float: measured 16.70 / 14.59 / 6.18
// (Extended's worst on D1 X D2 sorted 10^+-8; 17.04 where the grading is in
// random order), where zgejsv keeps 13.42 in Double. The floors are the
// method's targets for Double and Float, a little below the measured worst
// for Extended (docs/jacobi.md).
template <class R>
double RequiredDigits();
template <>
double RequiredDigits<long double>() {
  return 16.5;
}
template <>
double RequiredDigits<double>() {
  return 14.0;
}
template <>
double RequiredDigits<float>() {
  return 6.0;
}

// Every value of every graded matrix to RequiredDigits relative to itself,
// and the normwise ratios of the same results within the threshold.
TYPED_TEST(JacobiModel, GradedValuesToFullRelativeAccuracy) {
  using Core = typename TypeParam::Core;
  using R = typename Core::Real;
  for (Grading grading : {Grading::kXD, Grading::kD1XD2, Grading::kBidiagonal})
    for (Order order : {Order::kSorted, Order::kRandom})
      for (int g : {4, 8, 15, 30}) {
        double worst = 40;
        std::vector<double> each;
        std::string where;
        long double ratio = 0;
        for (Shape shape : kShapes)
          for (int seed = 0; seed < 2; ++seed) {
            const auto graded = csvd_testing::MakeGraded(
                grading, order, shape.m, shape.n, g, 1000 * g + seed);
            const accuracy::TestMatrix t = AsTestMatrix<R>(graded);
            long double ref[kMax];
            ReferenceValues(grading, t, ref);
            if (!Representable<R>(t, ref)) continue;
            const int k = std::min(t.m, t.n);
            const auto r = Jacobi<Core>(t.a, t.m, t.n);
            ASSERT_TRUE(r.converged);
            const double d = WorstDigits(r.s, ref, k);
            each.push_back(d);
            if (d < worst) {
              worst = d;
              where = std::to_string(t.m) + "x" + std::to_string(t.n) +
                      " seed " + std::to_string(seed);
            }
            using csvd_testing::View;
            using C = std::complex<R>;
            ratio = std::max(
                {ratio,
                 csvd_testing::ResidualRatio<R>(
                     View<std::complex<double>>{&t.a[0][0], t.m, t.n, kMax, 1},
                     r.s, View<C>{&r.u[0][0], t.m, k, kMax, 1},
                     View<C>{&r.v[0][0], t.n, k, kMax, 1}),
                 csvd_testing::UnitaryRatio<R>(
                     View<C>{&r.u[0][0], t.m, t.m, kMax, 1}),
                 csvd_testing::UnitaryRatio<R>(
                     View<C>{&r.v[0][0], t.n, t.n, kMax, 1})});
          }
        const std::string name =
            std::string(csvd_testing::GradingName(grading)) + " " +
            csvd_testing::OrderName(order) + " 10^+-" + std::to_string(g);
        std::printf(
            "%-9s %-26s worst %5.2f digits (%s), median %5.2f, ratio %.2Lf\n",
            TypeParam::name, name.c_str(), worst, where.c_str(), Median(each),
            ratio);
        if (g <= 15 && grading != Grading::kBidiagonal) {
          EXPECT_GE(worst, RequiredDigits<R>()) << name << " " << where;
        }
        EXPECT_LE(ratio, kThreshold) << name;
      }
}

// The normwise ratios on the kinds of the accuracy corpus (LAPACK's types
// and ours: zero, identity, clustered, rank-deficient, graded to 2^+-500,
// mixed magnitudes with subnormals), every shape class, with B.
TYPED_TEST(JacobiModel, NormwiseRatiosOnTheAccuracyKinds) {
  using Core = typename TypeParam::Core;
  using R = typename Core::Real;
  using C = std::complex<R>;
  using csvd_testing::View;
  for (const accuracy::KindInfo& info : accuracy::Kinds()) {
    long double worst = 0;
    std::string where;
    for (Shape shape : kShapes)
      for (int seed = 0; seed < 2; ++seed) {
        const int p = shape.m >= shape.n && shape.n + 3 <= kMax ? 3 : 0;
        accuracy::TestMatrix t =
            accuracy::Generate(info.kind, shape.m, shape.n, p, seed);
        // Into R, A and B alike; the ratios judge the rounded data.
        for (int i = 0; i < t.m; ++i)
          for (int j = 0; j < t.n + p; ++j) {
            const double re = RoundTo<R>(t.a[i][j].real()),
                         im = RoundTo<R>(t.a[i][j].imag());
            if (!(std::fabs(re) <= std::numeric_limits<R>::max() &&
                  std::fabs(im) <= std::numeric_limits<R>::max()))
              goto skip;  // beyond Float's range
            t.a[i][j] = std::complex<double>(re, im);
          }
        {
          const int k = std::min(t.m, t.n);
          std::complex<double> b[kMax][kMax];
          for (int i = 0; i < t.m; ++i)
            for (int j = 0; j < p; ++j) b[i][j] = t.a[i][t.n + j];
          const auto r = Jacobi<Core>(t.a, t.m, t.n, true, b, p);
          ASSERT_TRUE(r.converged) << info.name << " " << t.m << "x" << t.n;
          const long double ratios[] = {
              csvd_testing::ResidualRatio<R>(
                  View<std::complex<double>>{&t.a[0][0], t.m, t.n, kMax, 1},
                  r.s, View<C>{&r.u[0][0], t.m, k, kMax, 1},
                  View<C>{&r.v[0][0], t.n, k, kMax, 1}),
              csvd_testing::UnitaryRatio<R>(
                  View<C>{&r.u[0][0], t.m, t.m, kMax, 1}),
              csvd_testing::UnitaryRatio<R>(
                  View<C>{&r.v[0][0], t.n, t.n, kMax, 1}),
              p == 0
                  ? 0
                  : csvd_testing::ExtraRatio<R>(
                        View<std::complex<double>>{&b[0][0], t.m, p, kMax, 1},
                        View<C>{&r.u[0][0], t.m, t.m, kMax, 1},
                        View<C>{&r.b[0][0], t.m, p, kMax, 1})};
          for (long double x : ratios)
            if (!(x <= worst)) {
              worst = x;
              where = std::to_string(t.m) + "x" + std::to_string(t.n) +
                      " seed " + std::to_string(seed);
            }
          for (int i = 0; i + 1 < k; ++i)
            ASSERT_GE(r.s[i], r.s[i + 1])
                << info.name << " " << t.m << "x" << t.n << " seed " << seed;
        }
      skip:;
      }
    EXPECT_LE(worst, kThreshold) << info.name << " " << where;
  }
}

// The values do not depend on whether vectors are wanted, bit for bit: the
// same factorizations and the same sweeps run either way.
TYPED_TEST(JacobiModel, ValuesAloneAreTheValuesOfTheFullDecomposition) {
  using Core = typename TypeParam::Core;
  for (Shape shape : kShapes) {
    const auto graded = csvd_testing::MakeGraded(
        Grading::kD1XD2, Order::kRandom, shape.m, shape.n, 8, 7);
    const auto full = Jacobi<Core>(graded.a, shape.m, shape.n, true);
    const auto alone = Jacobi<Core>(graded.a, shape.m, shape.n, false);
    for (int i = 0; i < std::min(shape.m, shape.n); ++i)
      EXPECT_EQ(full.s[i], alone.s[i]) << shape.m << "x" << shape.n;
  }
}

// The sweep bound: a random 16 x 16 needs more than one sweep, so a bound
// of one ends it unconverged; the results are still a decomposition, only
// less accurate.
TYPED_TEST(JacobiModel, SweepBoundEndsUnconverged) {
  using Core = typename TypeParam::Core;
  const auto graded =
      csvd_testing::MakeGraded(Grading::kXD, Order::kRandom, 16, 16, 0, 3);
  EXPECT_FALSE(Jacobi<Core>(graded.a, 16, 16, true, nullptr, 0, 1).converged);
  EXPECT_TRUE(Jacobi<Core>(graded.a, 16, 16, true, nullptr, 0, 30).converged);
}

// Extended on A = [B 0; 0 t], B a 2 x 2 and |t| = 1.25 * 2^-k, across the
// ranges its sweeps take apart: k = 0 and 500, where every column fits the
// columns of double pairs, and 1200 and 9000, where t's does not (80-bit
// columns; 9000 is below the range of double altogether). B's pair is
// rotated, t's column is orthogonal to it exactly. The values against B's
// closed form in long double, s1^2 = F^2 (1 + sqrt(1 - 4 r^2)) / 2 with
// r = |det B| / F^2 and s2 = |det B| / s1 (no cancellation: B is well
// conditioned), and |t|, each within 16 eps; U and V unitary to 16 eps,
// and A V = U S to 16 eps of ||A||.
TEST(JacobiExtended, ValuesAcrossTheRangesOfTheSweeps) {
  using M = csvd_internal::Extended;
  using Elem = M::Elem;
  using R = long double;
  using C = std::complex<R>;
  constexpr int kCap = 8;
  const R eps = std::numeric_limits<R>::epsilon();
  const C b[2][2] = {{C(0.8L, 0.3L), C(-0.45L, 0.6L)},
                     {C(0.35L, -0.7L), C(0.9L, 0.25L)}};
  R f2 = 0;
  for (const auto& row : b)
    for (const C& e : row) f2 += std::norm(e);
  const R det = std::abs(b[0][0] * b[1][1] - b[0][1] * b[1][0]);
  const R s1 =
      std::sqrt(f2 * (1 + std::sqrt(1 - 4 * (det / f2) * (det / f2))) / 2);
  for (int k : {0, 500, 1200, 9000}) {
    const R t = std::ldexp(R(1), -k);
    Elem a[kCap][kCap] = {}, u[kCap][kCap], v[kCap][kCap];
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        a[i][j] = Elem(b[i][j].real(), b[i][j].imag());
    a[2][2] = Elem(R(0.75) * t, t);
    C in[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) in[i][j] = C(a[i][j].re, a[i][j].im);
    R s[3];
    const csvd_internal::Problem<M, kCap> problem{a, 3, 3, 3, s, u, 3, v, 3};
    ASSERT_TRUE(csvd_internal::JacobiDecompose(problem, 30)) << k;
    R ref[3] = {s1, det / s1, R(1.25) * t};
    std::sort(ref, ref + 3, [](R x, R y) { return x > y; });
    for (int i = 0; i < 3; ++i)
      EXPECT_LE(std::fabs(s[i] - ref[i]), 16 * eps * ref[i])
          << "k " << k << " value " << i;
    for (const auto* q : {&u, &v})
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          C dot = 0;  // column i of q against column j
          for (int l = 0; l < 3; ++l)
            dot += std::conj(C((*q)[l][i].re, (*q)[l][i].im)) *
                   C((*q)[l][j].re, (*q)[l][j].im);
          EXPECT_LE(std::abs(dot - C(i == j)), 16 * eps)
              << "k " << k << " (" << i << ", " << j << ")";
        }
    for (int i = 0; i < 3; ++i)  // A v_i = s_i u_i, to 16 eps of ||A||
      for (int l = 0; l < 3; ++l) {
        C r = -s[i] * C(u[l][i].re, u[l][i].im);
        for (int j = 0; j < 3; ++j) r += in[l][j] * C(v[j][i].re, v[j][i].im);
        EXPECT_LE(std::abs(r), 16 * eps * s[0]) << "k " << k << " A v " << i;
      }
  }
}

// The cosine of a rotation, c = UnitCosine(t, 1 + t^2) with s = c t: over
// tangents log-uniform in [2^-26, 1] (below, 1 + t^2 rounds to 1 and c is
// 1), c^2 + s^2 - 1 in units of eps has mean 0 to within 0.02 and modulus
// at most 4 (3.2 measured).
// 1 / sqrt(1 + t^2), which it replaced, is biased: c^2 + s^2 fell short of
// 1 by 0.13 eps on average (measured), a drift that the 150 to 250
// rotations of a column at 32 x 32 add up rather than average out.
template <class R>
void ExpectUnitCosineUnbiased() {
  const long double eps = std::numeric_limits<R>::epsilon();
  csvd_testing::SplitMix64 rng(20261225);
  long double sum = 0, worst = 0;
  const int count = 200000;
  for (int k = 0; k < count; ++k) {
    const double u = double(rng.Next() >> 11) * 0x1p-53;
    const R t =
        R(std::ldexp(1.0 + u, -int(26 * double(rng.Next() >> 11) * 0x1p-53)));
    const R c = csvd_internal::jacobi::UnitCosine<R>(t, 1 + t * t);
    const R s = c * t;
    const long double delta =
        ((long double)c * c + (long double)s * s - 1) / eps;
    sum += delta;
    worst = std::max(worst, std::fabs(delta));
  }
  EXPECT_LE(std::fabs(sum / count), 0.02L);
  EXPECT_LE(worst, 4.0L);
}

TEST(JacobiRotation, CosineKeepsTheRotationUnitaryWithoutBias) {
  ExpectUnitCosineUnbiased<double>();
  ExpectUnitCosineUnbiased<float>();
}

// Matrices whose values a fault cost, each value's digits at least those
// given (Double): the 5 x 5 X D graded 10^+-15 in random order whose
// smallest value kept 14.93 digits while the reflections of the first
// factorization (in double) were I - w w^H with w^H w = 2 only to a few
// eps (15.24 with the reflections scaled by w^H w / 2); and two 32 x 32,
// a bidiagonal graded 10^+-4 in sorted order and X D graded 10^+-4 in
// random order, whose smallest values kept 14.90 and 14.86 digits while
// every rotation rounded the new x_i as c x_i - p x_j, twice an element
// (15.18 and 15.01 with the small rotations formed as x_i - (m x_i +
// p x_j), m = 1 - c; 15.14 and 15.11 with the sweeps on R1^H).
TEST(JacobiRotation, FixturesOfFormerFaults) {
  struct Case {
    Grading grading;
    Order order;
    int m, n, g;
    std::uint64_t seed;
    double digits;
  };
  const Case cases[] = {
      {Grading::kXD, Order::kRandom, 5, 5, 15, 15001, 15.1},
      {Grading::kBidiagonal, Order::kSorted, 32, 32, 4, 4001, 15.05},
      {Grading::kXD, Order::kRandom, 32, 32, 4, 4001, 14.95}};
  for (const Case& c : cases) {
    const accuracy::TestMatrix t = AsTestMatrix<double>(
        csvd_testing::MakeGraded(c.grading, c.order, c.m, c.n, c.g, c.seed));
    long double ref[kMax];
    ReferenceValues(c.grading, t, ref);
    const auto r = Jacobi<csvd_internal::Double>(t.a, t.m, t.n, false);
    EXPECT_GE(WorstDigits(r.s, ref, std::min(t.m, t.n)), c.digits)
        << csvd_testing::GradingName(c.grading) << " seed " << c.seed;
  }
}

// The interface refuses a method it does not know, as any bad argument:
// nothing written.
TEST(JacobiInterface, UnknownMethodIsAnInvalidArgument) {
  using C = std::complex<double>;
  const C a[4] = {{1, 0}, {2, 0}, {3, 1}, {4, 0}};
  double s[2] = {-1, -1};
  C u[4], vh[4];
  const auto method = static_cast<csvd::Method>(7);
  EXPECT_EQ(csvd::svd(csvd::RowMajor(a, 2, 2), s, csvd::RowMajor(u, 2, 2),
                      csvd::RowMajor(vh, 2, 2), csvd::Vectors::kFull, method),
            csvd::Status::kInvalidArgument);
  EXPECT_EQ(csvd::svdvals(csvd::RowMajor(a, 2, 2), s, method),
            csvd::Status::kInvalidArgument);
  EXPECT_EQ(s[0], -1);
  EXPECT_EQ(csvd::svdvals(csvd::RowMajor(a, 2, 2), s, csvd::Method::kJacobi),
            csvd::Status::kSuccess);
}

// ---------------------------------------------------------------------------
// Double against reference LAPACK on the same matrices.
// ---------------------------------------------------------------------------

// zgejsv ('F': full relative accuracy for D1 C D2; 'N' no range restriction,
// 'N' no transposition, 'N' no perturbation), the values only. With 'T'
// (transposition allowed) it keeps 3 digits of D1 X D2 in random order at
// 10^+-15, with 'F' and 'N' all of them.
bool Zgejsv(const accuracy::TestMatrix& t, double* s) {
  const bool tall = t.m >= t.n;
  const int m = tall ? t.m : t.n, n = tall ? t.n : t.m;
  std::vector<std::complex<double>> a(std::size_t(m) * n);
  for (int i = 0; i < t.m; ++i)
    for (int j = 0; j < t.n; ++j) {
      if (tall)
        a[std::size_t(j) * m + i] = t.a[i][j];
      else
        a[std::size_t(i) * m + j] = std::conj(t.a[i][j]);
    }
  int lwork = 4 * m * n + 8 * (m + n) + 200, lrwork = 8 * (m + n) + 200;
  std::vector<std::complex<double>> cwork(lwork), u(1), v(1);
  std::vector<double> rwork(lrwork);
  std::vector<int> iwork(4 * (m + n) + 20);
  int ldu = 1, ldv = 1, info = 0;
  zgejsv_("F", "N", "N", "N", "N", "N", &m, &n, a.data(), &m, s, u.data(), &ldu,
          v.data(), &ldv, cwork.data(), &lwork, rwork.data(), &lrwork,
          iwork.data(), &info, 1, 1, 1, 1, 1, 1);
  const double scale = rwork[1] / rwork[0];
  for (int i = 0; i < n; ++i) s[i] *= scale;
  return info == 0;
}

// zgesvj ('G' general, no vectors): one-sided Jacobi without preconditioning.
bool Zgesvj(const accuracy::TestMatrix& t, double* s) {
  const bool tall = t.m >= t.n;
  const int m = tall ? t.m : t.n, n = tall ? t.n : t.m;
  std::vector<std::complex<double>> a(std::size_t(m) * n);
  for (int i = 0; i < t.m; ++i)
    for (int j = 0; j < t.n; ++j) {
      if (tall)
        a[std::size_t(j) * m + i] = t.a[i][j];
      else
        a[std::size_t(i) * m + j] = std::conj(t.a[i][j]);
    }
  int lwork = m + n + 10, lrwork = std::max(6, n) + 10, mv = 0, ldv = 1,
      info = 0;
  std::vector<std::complex<double>> cwork(lwork), v(1);
  std::vector<double> rwork(lrwork);
  zgesvj_("G", "N", "N", &m, &n, a.data(), &m, s, &mv, v.data(), &ldv,
          cwork.data(), &lwork, rwork.data(), &lrwork, &info, 1, 1, 1);
  for (int i = 0; i < n; ++i) s[i] *= rwork[0];
  std::sort(s, s + n, [](double x, double y) { return x > y; });
  return info == 0;
}

bool Zgesvd(const accuracy::TestMatrix& t, double* s) {
  const int m = t.m, n = t.n;
  std::vector<std::complex<double>> a(std::size_t(m) * n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) a[std::size_t(j) * m + i] = t.a[i][j];
  int lwork = 4 * (m + n) + 100, one = 1, info = 0;
  std::vector<std::complex<double>> work(lwork), u(1), vt(1);
  std::vector<double> rwork(5 * std::min(m, n) + 10);
  zgesvd_("N", "N", &m, &n, a.data(), &m, s, u.data(), &one, vt.data(), &one,
          work.data(), &lwork, rwork.data(), &info, 1, 1);
  return info == 0;
}

// Digits of the worst value per class, Jacobi against the peers and the
// QR method: never fewer than zgejsv's or kQR's (the closest classes: X D
// random 10^+-15, 15.16 against zgejsv's 15.08, and the sorted bidiagonals
// 10^+-4, the QR method's own ground, 15.01 against kQR's 14.97; before the
// small rotations rounded each element once, 14.90 there), printed beside
// zgesvj's and zgesvd's; each column worst / median over the class's
// matrices.
TEST(JacobiLapack, AsManyDigitsAsZgejsv) {
  std::printf("%-24s %11s %11s %11s %11s %11s\n", "class (worst / median)",
              "Jacobi", "zgejsv", "zgesvj", "zgesvd", "kQR");
  for (Grading grading : {Grading::kXD, Grading::kD1XD2, Grading::kBidiagonal})
    for (Order order : {Order::kSorted, Order::kRandom})
      for (int g : {4, 8, 15, 30}) {
        double worst[5] = {40, 40, 40, 40, 40};
        std::vector<double> each[5];
        for (Shape shape : kShapes)
          for (int seed = 0; seed < 3; ++seed) {
            const accuracy::TestMatrix t =
                AsTestMatrix<double>(csvd_testing::MakeGraded(
                    grading, order, shape.m, shape.n, g, 1000 * g + seed));
            long double ref[kMax];
            ReferenceValues(grading, t, ref);
            const int k = std::min(t.m, t.n);
            double s[3][kMax];
            ASSERT_TRUE(Zgejsv(t, s[0]));
            ASSERT_TRUE(Zgesvj(t, s[1]));
            ASSERT_TRUE(Zgesvd(t, s[2]));
            const auto r = Jacobi<csvd_internal::Double>(t.a, t.m, t.n, false);
            double qr[kMax];
            ASSERT_EQ(csvd::svdvals(csvd::RowMajor(&t.a[0][0], t.m, t.n, kMax),
                                    qr, csvd::Method::kQR),
                      csvd::Status::kSuccess);
            const double d[5] = {
                WorstDigits(r.s, ref, k), WorstDigits(s[0], ref, k),
                WorstDigits(s[1], ref, k), WorstDigits(s[2], ref, k),
                WorstDigits(qr, ref, k)};
            for (int l = 0; l < 5; ++l) {
              worst[l] = std::min(worst[l], d[l]);
              each[l].push_back(d[l]);
            }
          }
        const std::string name =
            std::string(csvd_testing::GradingName(grading)) + " " +
            csvd_testing::OrderName(order) + " 10^+-" + std::to_string(g);
        std::printf("%-24s", name.c_str());
        for (int l = 0; l < 5; ++l)
          std::printf(" %5.2f/%5.2f", worst[l], Median(each[l]));
        std::printf("\n");
        // Where zgejsv keeps digits, as many (before the rotations and
        // reflections were made unitary to their last rounding, Jacobi
        // was 0.14 to 0.29 digit behind on five classes, 14.53 at worst);
        // on a bidiagonal graded in random order neither is relatively
        // accurate (nor meant to be: it is no D1 X D2 with X well
        // conditioned).
        if (g <= 15 &&
            !(grading == Grading::kBidiagonal && order == Order::kRandom)) {
          EXPECT_GE(worst[0], worst[1]) << name;
          EXPECT_GE(worst[0], worst[4]) << name << ": kQR";
        }
      }
}

}  // namespace
