// CSVD on matrices whose decomposition is known, on seeded random matrices of
// every shape, and with guard values around the blocks it may write.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "blocks.h"
#include "csvd.h"
#include "random_matrix.h"
#include "test_ratios.h"

namespace {

// The unit roundoff of CSVD's results, 2^-53, for every tolerance here.
constexpr long double kEps = csvd_testing::kEps<double>;
using Rows = std::vector<std::vector<Complex>>;

const Complex I(0.0L, 1.0L);
Complex C(long double re, long double im = 0) { return Complex(re, im); }

// A matrix whose decomposition is known in closed form. Empty u, v or aOut
// are not checked. tolEps = 0 asks for exact equality; otherwise the
// difference may be tolEps * eps * max(1, |expected|).
struct KnownCase {
  const char* name;
  int m, n, p, nu, nv;
  Rows a;  // m rows of n + p elements
  std::vector<double> s;
  Rows u;     // m rows of nu elements
  Rows v;     // n rows of n elements
  Rows aOut;  // a on return, m rows of n + p elements
  int tolEps;
};

void ExpectNear(Complex got, Complex want, int tolEps, const char* what, int i,
                int j) {
  const long double scale = std::fmax(1.0L, std::hypot(want.re, want.im));
  const long double tol = tolEps * kEps * scale;
  EXPECT_TRUE(std::fabs(got.re - want.re) <= tol &&
              std::fabs(got.im - want.im) <= tol)
      << what << "[" << i << "][" << j
      << "] = " << testing::PrintToString(got.re) << " + i "
      << testing::PrintToString(got.im) << ", want "
      << testing::PrintToString(want.re) << " + i "
      << testing::PrintToString(want.im);
}

void ExpectRows(const ComplexMatrix got, const Rows& want, int tolEps,
                const char* what) {
  for (size_t i = 0; i < want.size(); ++i)
    for (size_t j = 0; j < want[i].size(); ++j)
      ExpectNear(got[i][j], want[i][j], tolEps, what, int(i), int(j));
}

class KnownDecomposition : public testing::TestWithParam<KnownCase> {};

TEST_P(KnownDecomposition, MatchesClosedForm) {
  const KnownCase& kc = GetParam();
  ComplexMatrix a, u, v;
  double s[maxA];
  for (int i = 0; i < kc.m; ++i)
    for (int j = 0; j < kc.n + kc.p; ++j) a[i][j] = kc.a[i][j];
  CSVD(a, kc.m, kc.n, kc.p, kc.nu, kc.nv, s, u, v);
  for (int k = 0; k < kc.n; ++k) {
    const double tol = double(kc.tolEps * kEps * std::fmax(1.0, kc.s[k]));
    EXPECT_NEAR(s[k], kc.s[k], tol) << "s[" << k << "]";
  }
  ExpectRows(u, kc.u, kc.tolEps, "u");
  ExpectRows(v, kc.v, kc.tolEps, "v");
  ExpectRows(a, kc.aOut, kc.tolEps, "a");
}

const Complex e0[3] = {C(1), C(0), C(0)};
Rows Exchange3() {  // columns e2, e1, e0
  return {{C(0), C(0), C(1)}, {C(0), C(1), C(0)}, {C(1), C(0), C(0)}};
}

const KnownCase kKnownCases[] = {
    // The phase of a 1x1 element goes to U; the stored head is q (z + w).
    {"OneByOne3Plus4i",
     1,
     1,
     0,
     1,
     1,
     {{C(3, 4)}},
     {5},
     {{C(0.6L, 0.8L)}},
     {{C(1)}},
     {{C(6, 8)}},
     8},
    // The extra column comes back as U^H B.
    {"ExtraColumnBecomesUhB",
     2,
     1,
     1,
     2,
     1,
     {{C(3, 4), C(1)}, {C(0), I}},
     {5},
     {{C(0.6L, 0.8L), C(0)}, {C(0), C(1)}},
     {{C(1)}},
     {{C(6, 8), C(0.6L, -0.8L)}, {C(0), I}},
     8},
    // A head of modulus 0 takes the unit phase 1.
    {"ZeroHeadColumn",
     2,
     1,
     0,
     1,
     1,
     {{C(0)}, {C(0, 2)}},
     {2},
     {{C(0)}, {I}},
     {{C(1)}},
     {{C(2)}, {C(0, 2)}},
     8},
    // Real 2x2: b = (3, 5), c = (0, 4); s = sqrt(45), sqrt(5) in that order.
    {"Real2x2",
     2,
     2,
     0,
     2,
     2,
     {{C(3), C(4)}, {C(0), C(5)}},
     {std::sqrt(45.0), std::sqrt(5.0)},
     {},
     {},
     {{C(6), C(8)}, {C(0), C(10)}},
     8},
    // Equal values: the first largest is taken, and the exchange of s[0] with
    // s[2] reverses the two ones, so the columns are e2, e1, e0.
    {"Diag112ExchangeReversesEqualValues",
     3,
     3,
     0,
     3,
     3,
     {{C(1), C(0), C(0)}, {C(0), C(1), C(0)}, {C(0), C(0), C(2)}},
     {2, 1, 1},
     Exchange3(),
     Exchange3(),
     {},
     0},
    {"Diag124",
     3,
     3,
     0,
     3,
     3,
     {{C(1), C(0), C(0)}, {C(0), C(2), C(0)}, {C(0), C(0), C(4)}},
     {4, 2, 1},
     Exchange3(),
     Exchange3(),
     {},
     0},
    // The phase of the only row goes to column 0 of V; U's back
    // transformation leaves out every step.
    {"RankOneRow",
     3,
     3,
     0,
     3,
     3,
     {{C(0), C(0, 3), C(4)}, {C(0), C(0), C(0)}, {C(0), C(0), C(0)}},
     {5, 0, 0},
     {{C(1), C(0), C(0)}, {C(0), C(-1), C(0)}, {C(0), C(0), C(1)}},
     {{C(0), C(1), C(0)},
      {C(0, -0.6L), C(0), C(0, 0.8L)},
      {C(0.8L), C(0), C(0.6L)}},
     {},
     8},
};

INSTANTIATE_TEST_SUITE_P(Cases, KnownDecomposition,
                         testing::ValuesIn(kKnownCases),
                         [](const testing::TestParamInfo<KnownCase>& info) {
                           return std::string(info.param.name);
                         });

// A zero A builds no transformation: s = 0, U and V the identity, and a, the
// extra columns included, comes back unchanged bit for bit.
TEST(CsvdZeroMatrix, ReturnsIdentityAndLeavesAUnchanged) {
  const int shapes[][3] = {{1, 1, 0}, {3, 1, 2}, {4, 4, 0},
                           {5, 3, 3}, {8, 8, 0}, {8, 2, 6}};
  csvd_testing::SplitMix64 rng(7);
  for (const auto& shape : shapes) {
    const int m = shape[0], n = shape[1], p = shape[2];
    ComplexMatrix a{}, a0, u, v;
    double s[maxA];
    for (int i = 0; i < m; ++i)
      for (int j = n; j < n + p; ++j)
        a[i][j] = csvd_testing::RandomComplex(rng);
    std::memcpy(a0, a, sizeof a);
    CSVD(a, m, n, p, m, n, s, u, v);
    for (int k = 0; k < n; ++k) EXPECT_EQ(s[k], 0.0);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        EXPECT_EQ(u[i][j].re, i == j ? 1.0L : 0.0L) << m << "x" << n;
        EXPECT_EQ(u[i][j].im, 0.0L);
      }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        EXPECT_EQ(v[i][j].re, i == j ? 1.0L : 0.0L) << m << "x" << n;
        EXPECT_EQ(v[i][j].im, 0.0L);
      }
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n + p; ++j) {
        EXPECT_EQ(a[i][j].re, a0[i][j].re)
            << m << "x" << n << " [" << i << "][" << j << "]";
        EXPECT_EQ(a[i][j].im, a0[i][j].im);
      }
  }
}

// The reflection threshold: a column whose squared norm is exactly tol
// builds no reflection; the next representable element above builds one.
// The tiny column stands beside a column of size 1, so that the matrix as a
// whole is of ordinary size and is decomposed as it stands.
TEST(CsvdReflectionThreshold, SquaredNormEqualToTolBuildsNone) {
  const double tol = 4e-293;
  // Find an imaginary part y with double(y*y) == tol, and the next y up.
  long double y = std::sqrt((long double)tol);
  while (Norm(C(0, y)) > tol) y = std::nextafter(y, 0.0L);
  while (Norm(C(0, y)) < tol) y = std::nextafter(y, 1.0L);
  ASSERT_EQ(Norm(C(0, y)), tol);
  long double above = y;
  while (Norm(C(0, above)) <= tol) above = std::nextafter(above, 1.0L);

  for (long double im : {y, above}) {
    ComplexMatrix a, u, v;
    double s[maxA];
    a[0][0] = C(0, im);
    a[1][0] = C(0);
    a[0][1] = C(1);
    a[1][1] = C(0);
    CSVD(a, 2, 2, 0, 2, 2, s, u, v);
    EXPECT_NEAR(s[0], 1.0, double(8 * kEps));
    if (im == y) {
      EXPECT_EQ(s[1], 0.0);
      EXPECT_EQ(a[0][0].im, y) << "a column at tol must stay untransformed";
    } else {
      EXPECT_GT(s[1], 0.0);
      EXPECT_EQ(a[0][0].re, 0.0L);
      EXPECT_GT(a[0][0].im, above) << "the head becomes q (z + w) = i (z + w)";
    }
  }
}

// ---------------------------------------------------------------------------
// Properties over seeded random matrices of every shape and every argument
// combination, by the test ratios of test_ratios.h. Their bound here is 20,
// tighter than LAPACK's 30: for a backward-stable SVD each ratio is a small
// multiple of eps, and on this set the largest is below 8 (the test prints
// the maxima), so 20 leaves room for another libm while a fault (a wrong
// sign, a missed phase or reflection) gives 1e12 and more.
// ---------------------------------------------------------------------------
constexpr long double kRandomBound = 20;
static_assert(kRandomBound <= csvd_testing::kThreshold,
              "a tighter bound than LAPACK's, not a looser one");

struct Maxima {
  long double residual = 0, unitaryU = 0, unitaryV = 0, extra = 0;
};

TEST(CsvdRandom, RatiosOrderAndIndependenceOfArguments) {
  Maxima worst;
  int calls = 0;
  for (int n = 1; n <= maxA; ++n)
    for (int m = n; m <= maxA; ++m)
      for (int seed = 0; seed < 12; ++seed) {
        csvd_testing::SplitMix64 rng(1000003ULL * m + 1009ULL * n + seed);
        ComplexMatrix a0;
        csvd_testing::FillRandom(rng, a0, m, maxA);
        // Reference run: everything asked for, the widest B.
        double sRef[maxA];
        bool haveRef = false;
        for (int p = maxA - n; p >= 0; --p)
          for (int nu : {m, n, 0})
            for (int nv : {n, 0}) {
              ComplexMatrix a, u, v;
              double s[maxA];
              std::memcpy(a, a0, sizeof a);
              CSVD(a, m, n, p, nu, nv, s, u, v);
              ++calls;
              SCOPED_TRACE(testing::Message()
                           << m << "x" << n << " p=" << p << " nu=" << nu
                           << " nv=" << nv << " seed=" << seed);
              for (int k = 0; k < n; ++k) {
                ASSERT_GE(s[k], 0.0);
                if (k > 0) {
                  ASSERT_LE(s[k], s[k - 1]);
                }
              }
              if (!haveRef) {
                std::memcpy(sRef, s, sizeof sRef);
                haveRef = true;
              }
              // s does not depend on nu, nv or p, to the bit.
              ASSERT_EQ(0, std::memcmp(s, sRef, n * sizeof(double)));
              if (nu > 0) {
                const long double ru = csvd_testing::UnitaryRatio(u, m, nu);
                worst.unitaryU = std::fmax(worst.unitaryU, ru);
                EXPECT_LT(ru, kRandomBound);
              }
              if (nu > 0 && nv > 0) {
                const long double r =
                    csvd_testing::ResidualRatio(a0, m, n, s, u, v);
                worst.residual = std::fmax(worst.residual, r);
                EXPECT_LT(r, kRandomBound);
              }
              if (nv > 0) {
                const long double rv = csvd_testing::UnitaryRatio(v, n, n);
                worst.unitaryV = std::fmax(worst.unitaryV, rv);
                EXPECT_LT(rv, kRandomBound);
              }
              if (nu == m && p > 0) {
                // ||B - U Z|| / (||B|| m eps), Z the returned extra columns.
                const long double rb =
                    csvd_testing::ExtraRatio(a0, a, m, n, p, u, nu);
                worst.extra = std::fmax(worst.extra, rb);
                EXPECT_LT(rb, kRandomBound);
              }
              if (HasFailure()) return;
            }
      }
  std::printf(
      "%d calls; worst ratios: residual %.3Lf, I-U^HU %.3Lf, I-V^HV %.3Lf, "
      "U^HB %.3Lf\n",
      calls, worst.residual, worst.unitaryU, worst.unitaryV, worst.extra);
}

// The ratio check can fail: a decomposition with one wrong sign in V must
// give a residual ratio far above the threshold.
TEST(CsvdRandom, ResidualRatioRejectsAWrongSign) {
  csvd_testing::SplitMix64 rng(99);
  ComplexMatrix a0, a, u, v;
  double s[maxA];
  csvd_testing::FillRandom(rng, a0, 4, 3);
  std::memcpy(a, a0, sizeof a);
  CSVD(a, 4, 3, 0, 4, 3, s, u, v);
  ASSERT_LT(csvd_testing::ResidualRatio(a0, 4, 3, s, u, v), kRandomBound);
  v[1][2] = -v[1][2];
  EXPECT_GT(csvd_testing::ResidualRatio(a0, 4, 3, s, u, v), 1e6L);
}

// ---------------------------------------------------------------------------
// Nothing outside the documented blocks is written.
// ---------------------------------------------------------------------------

TEST(CsvdGuard, WritesOnlyItsBlocks) {
  const Complex guard(-12345.678L, 98765.4321L);
  const double sGuard = -777.0;
  ComplexMatrix guards;
  double sGuards[maxA];
  for (int i = 0; i < maxA; ++i) {
    sGuards[i] = sGuard;
    for (int j = 0; j < maxA; ++j) guards[i][j] = guard;
  }
  csvd_testing::SplitMix64 rng(2024);
  for (int n = 1; n <= maxA; ++n)
    for (int m = n; m <= maxA; ++m)
      for (int p : {0, maxA - n})
        for (int nu : {0, n, m})
          for (int nv : {0, n}) {
            ComplexMatrix a, u, v, a0;
            double s[maxA];
            std::memcpy(s, sGuards, sizeof s);
            std::memcpy(a, guards, sizeof a);
            std::memcpy(u, guards, sizeof u);
            std::memcpy(v, guards, sizeof v);
            csvd_testing::FillRandom(rng, a, m, n + p);
            std::memcpy(a0, a, sizeof a);
            CSVD(a, m, n, p, nu, nv, s, u, v);
            ASSERT_EQ(csvd_testing::WrittenOutsideBlocks(
                          {m, n, p, nu, nv}, {s, a, u, v},
                          {sGuards, a0, guards, guards}),
                      "")
                << m << "x" << n << " p=" << p << " nu=" << nu << " nv=" << nv;
          }
}

// The storage check can fail: a write of one element outside each block,
// after a call that kept to its blocks, is reported by name.
TEST(CsvdGuard, StorageCheckReportsAStrayWrite) {
  csvd_testing::SplitMix64 rng(7);
  ComplexMatrix a, u, v, a0, u0, v0;
  double s[maxA], s0[maxA];
  csvd_testing::FillRandom(rng, a, maxA, maxA);
  csvd_testing::FillRandom(rng, u, maxA, maxA);
  csvd_testing::FillRandom(rng, v, maxA, maxA);
  for (int k = 0; k < maxA; ++k) s[k] = -1.0 - k;
  std::memcpy(a0, a, sizeof a);
  std::memcpy(u0, u, sizeof u);
  std::memcpy(v0, v, sizeof v);
  std::memcpy(s0, s, sizeof s);
  const csvd_testing::CallBlocks c{5, 3, 2, 4, 3};
  CSVD(a, c.m, c.n, c.p, c.nu, c.nv, s, u, v);
  const csvd_testing::CallStorage after{s, a, u, v}, before{s0, a0, u0, v0};
  ASSERT_EQ(csvd_testing::WrittenOutsideBlocks(c, after, before), "");
  struct Stray {
    Complex* x;
    const char* report;
  };
  for (const Stray& w :
       {Stray{&a[5][0], "a[5][0] written outside its block"},
        Stray{&a[0][5], "a[0][5] written outside its block"},
        Stray{&u[2][4], "u[2][4] written outside its block"},
        Stray{&v[3][0], "v[3][0] written outside its block"}}) {
    const Complex kept = *w.x;
    w.x->im = std::nextafter(w.x->im, 1.0L);  // one bit
    EXPECT_EQ(csvd_testing::WrittenOutsideBlocks(c, after, before), w.report);
    *w.x = kept;
  }
  s[3] = -s[3];
  EXPECT_EQ(csvd_testing::WrittenOutsideBlocks(c, after, before),
            "s[3] written past n");
}

}  // namespace
