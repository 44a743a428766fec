// Least squares and the pseudo-inverse (csvd/lstsq.h) under the three models
// of the namespaced interface, against reference LAPACK's zgelss (Extended
// and Double) and cgelss (Float) on the same problems, as typed tests.
//
// The problems are built as A = U diag(sigma) V^H from seeded unitary U and
// V, so the rank and the singular values around the cut-off are known by
// construction, and rounded to the model. The ratios are LAPACK's for its
// least-squares drivers, in long double, each to be at most 30:
//   normal   ||At^H (b - At x)||_1 / (||A||_1 ||b - At x||_1 max(m,n,p) eps),
//            for m > rank
//   resid    ||b - At x||_1 / (||A||_1 ||x||_1 max(m,n) eps), for m <= rank
//   x        ||x - x_lapack||_1 / (||x_lapack||_1 max(m,n) eps_lapack F),
//            F = kappa (1 + kappa ||r||_1 / (||A||_1 ||x_lapack||_1)) with
//            kappa = s[0] / s[rank-1]: the first-order bound of the
//            least-squares perturbation theory
//   rnorm    max_j |sqrt(residuals_j) - ||b_j - At x_j||_2| / (||b_j||_2
//            max(m,n) eps), for m > rank
// At is A less the constructed terms below the cut-off (A itself for the
// kinds with exact zeros): the matrix whose least-squares solution the
// truncated x is. eps is the model's unit roundoff; for Extended, x is
// compared with zgelss at double level (eps_lapack = 2^-53), the other
// ratios at 2^-64.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "csvd/lstsq.h"
#include "lapack.h"
#include "splitmix64.h"
#include "svd_models.h"

namespace {

using csvd::Status;
using csvd::View;
using csvd_testing::kEps;
using csvd_testing::kThreshold;
using csvd_testing::Matrix;
using csvd_testing::SplitMix64;
using csvd_testing::Wide;
using csvd_testing::Widen;
using WMatrix = Matrix<Wide>;

inline std::size_t Size(int k) { return static_cast<std::size_t>(k); }

// One row per model: R the type of the parts, eps its unit roundoff; LR the
// type LAPACK is run in and lapackEps its unit roundoff.
struct ExtendedRow {
  using R = long double;
  using LR = double;
  static constexpr long double eps = kEps<R>, lapackEps = kEps<LR>;
  static constexpr const char* name = "Extended";
};
struct DoubleRow {
  using R = double;
  using LR = double;
  static constexpr long double eps = kEps<R>, lapackEps = kEps<LR>;
  static constexpr const char* name = "Double";
};
struct FloatRow {
  using R = float;
  using LR = float;
  static constexpr long double eps = kEps<R>, lapackEps = kEps<LR>;
  static constexpr const char* name = "Float";
};

template <class M>
class LstsqModel : public ::testing::Test {};
using Models = ::testing::Types<ExtendedRow, DoubleRow, FloatRow>;
TYPED_TEST_SUITE(LstsqModel, Models, csvd_testing::ModelName);

// ---------------------------------------------------------------------------
// Long double matrix arithmetic for the checks.
// ---------------------------------------------------------------------------
WMatrix Mul(const WMatrix& x, const WMatrix& y) {
  WMatrix z(x.rows, y.cols);
  for (int i = 0; i < x.rows; ++i)
    for (int l = 0; l < x.cols; ++l)
      for (int j = 0; j < y.cols; ++j) z(i, j) += x(i, l) * y(l, j);
  return z;
}
WMatrix ConjT(const WMatrix& x) {
  WMatrix z(x.cols, x.rows);
  for (int i = 0; i < x.rows; ++i)
    for (int j = 0; j < x.cols; ++j) z(j, i) = std::conj(x(i, j));
  return z;
}
WMatrix Sub(WMatrix x, const WMatrix& y) {
  for (std::size_t i = 0; i < x.data.size(); ++i) x.data[i] -= y.data[i];
  return x;
}
// The one-norm (test_ratios.h) of a long double matrix.
long double Norm1(const WMatrix& x) {
  return csvd_testing::OneNorm(
      csvd_testing::View<Wide>{x.data.data(), x.rows, x.cols, x.cols, 1});
}
long double Norm2Column(const WMatrix& x, int j) {
  long double sum = 0;
  for (int i = 0; i < x.rows; ++i) sum += std::norm(x(i, j));
  return std::sqrt(sum);
}
template <class C>
WMatrix WidenAll(const Matrix<C>& x) {
  WMatrix z(x.rows, x.cols);
  for (std::size_t i = 0; i < x.data.size(); ++i) z.data[i] = Widen(x.data[i]);
  return z;
}
using csvd_testing::ratios_detail::Ratio;

// ---------------------------------------------------------------------------
// The problems.
// ---------------------------------------------------------------------------
enum Kind {
  kFullRank,       // sigma from 1 down to 1/16, geometric
  kRankDeficient,  // rank r by construction: r values 1..1/16, the rest 0
  kNearAway,       // rcond 2^-5; sigma = 1 and 8 or 1/8 times the cut-off
  kNearEdge,       // the same, one value within 8 max(m,n) eps of it
  kKinds
};
const char* const kKindNames[kKinds] = {"full-rank", "rank-deficient",
                                        "near-away", "near-edge"};
constexpr long double kNearRcond = 0x1p-5L;

// A unitary n x n matrix: the U of a seeded random matrix, in long double.
WMatrix Unitary(int n, std::uint64_t seed) {
  SplitMix64 g(seed);
  WMatrix x(n, n), u(n, n), vh(n, n);
  for (Wide& z : x.data) {
    const long double re = g.Extended();
    z = Wide(re, g.Extended());
  }
  std::vector<long double> s(Size(n));
  EXPECT_EQ(csvd::svd(x.cview(), s.data(), u.view(), vh.view()),
            Status::kSuccess);
  return u;
}

template <class C>
Matrix<C> RandomMatrix(int m, int n, std::uint64_t seed) {
  using R = typename C::value_type;
  SplitMix64 g(seed);
  Matrix<C> x(m, n);
  for (C& z : x.data) {
    const long double re = g.Extended();
    z = C(R(re), R(g.Extended()));
  }
  return x;
}

template <class M>
struct Problem {
  using C = std::complex<typename M::R>;
  int m = 0, n = 0, p = 0;
  Matrix<C> a, b;
  WMatrix u, v;                    // the constructed factors, m x m and n x n
  std::vector<long double> sigma;  // k constructed values, in any order
  long double rcond = -1;          // -1: the default of each routine
  int rankLo = 0, rankHi = 0;      // the ranks the construction allows

  // A less the constructed terms at or below the cut-off rcond * max sigma.
  WMatrix Truncated() const {
    WMatrix at = WidenAll(a);
    const long double top = *std::max_element(sigma.begin(), sigma.end());
    const long double thr =
        (rcond < 0 ? 0 : rcond) * top;  // the defaults drop only zeros
    for (std::size_t l = 0; l < sigma.size(); ++l) {
      if (sigma[l] > thr || sigma[l] == 0) continue;
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
          at(i, j) -= u(i, int(l)) * sigma[l] * std::conj(v(j, int(l)));
    }
    return at;
  }
};

template <class M>
Problem<M> MakeProblem(Kind kind, int m, int n, int p, int r,
                       std::uint64_t seed) {
  using C = std::complex<typename M::R>;
  Problem<M> P;
  P.m = m, P.n = n, P.p = p;
  const int k = std::min(m, n);
  P.u = Unitary(m, seed * 4 + 1);
  P.v = Unitary(n, seed * 4 + 2);
  P.sigma.assign(std::size_t(k), 0);
  auto geometric = [&](int count) {
    for (int l = 0; l < count; ++l)
      P.sigma[std::size_t(l)] =
          std::exp2(-4.0L * l / (count > 1 ? count - 1 : 1));
  };
  switch (kind) {
    case kFullRank:
      geometric(k);
      P.rankLo = P.rankHi = k;
      break;
    case kRankDeficient:
      geometric(r);
      P.rankLo = P.rankHi = r;
      break;
    case kNearAway:
    case kNearEdge: {
      P.rcond = kNearRcond;
      SplitMix64 g(seed);
      P.sigma[0] = 1;
      P.rankLo = 1;
      const long double band = 8 * std::max(m, n) * M::eps;
      const int edge = kind == kNearEdge && k > 1 ? 1 + g.Below(k - 1) : -1;
      for (int l = 1; l < k; ++l) {
        const bool above = g.Below(2) == 1;
        if (l == edge)
          P.sigma[std::size_t(l)] = kNearRcond * (above ? 1 + band : 1 - band);
        else
          P.sigma[std::size_t(l)] = kNearRcond * (above ? 8 : 0.125L);
        P.rankLo += above && l != edge;
      }
      P.rankHi = P.rankLo + (edge > 0);
      break;
    }
    case kKinds:
      break;
  }
  WMatrix a(m, n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      for (int l = 0; l < k; ++l)
        a(i, j) += P.u(i, l) * P.sigma[std::size_t(l)] * std::conj(P.v(j, l));
  P.a = Matrix<C>(m, n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      P.a(i, j) =
          C(typename M::R(a(i, j).real()), typename M::R(a(i, j).imag()));
  P.b = RandomMatrix<C>(m, p, seed * 4 + 3);
  return P;
}

// ---------------------------------------------------------------------------
// The oracle: xGELSS on the problem rounded to its type.
// ---------------------------------------------------------------------------
inline void Gelss(int m, int n, int p, std::complex<double>* a,
                  std::complex<double>* b, int ldb, double* s, double rcond,
                  int* rank) {
  const int k = std::max(1, std::min(m, n)), lda = std::max(1, m);
  int lwork = -1, info = 0;
  std::complex<double> query;
  std::vector<double> rwork(Size(5 * k));
  zgelss_(&m, &n, &p, a, &lda, b, &ldb, s, &rcond, rank, &query, &lwork,
          rwork.data(), &info);
  lwork = int(query.real());
  std::vector<std::complex<double>> work(Size(lwork));
  zgelss_(&m, &n, &p, a, &lda, b, &ldb, s, &rcond, rank, work.data(), &lwork,
          rwork.data(), &info);
  EXPECT_EQ(info, 0);
}
inline void Gelss(int m, int n, int p, std::complex<float>* a,
                  std::complex<float>* b, int ldb, float* s, float rcond,
                  int* rank) {
  const int k = std::max(1, std::min(m, n)), lda = std::max(1, m);
  int lwork = -1, info = 0;
  std::complex<float> query;
  std::vector<float> rwork(Size(5 * k));
  cgelss_(&m, &n, &p, a, &lda, b, &ldb, s, &rcond, rank, &query, &lwork,
          rwork.data(), &info);
  lwork = int(query.real());
  std::vector<std::complex<float>> work(Size(lwork));
  cgelss_(&m, &n, &p, a, &lda, b, &ldb, s, &rcond, rank, work.data(), &lwork,
          rwork.data(), &info);
  EXPECT_EQ(info, 0);
}

// What xGELSS returns for A and B (m x p), widened.
struct Reference {
  WMatrix x;
  std::vector<long double> s;
  int rank = 0;
};

template <class M, class C>
Reference Lapack(const Matrix<C>& a, const Matrix<C>& b, long double rcond) {
  using LC = std::complex<typename M::LR>;
  using LR = typename M::LR;
  const int m = a.rows, n = a.cols, p = b.cols, ldb = std::max({1, m, n});
  std::vector<LC> ac(Size(std::max(1, m * n)));
  std::vector<LC> bc(Size(ldb * std::max(1, p)));
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j)
      ac[std::size_t(i + j * m)] = LC(LR(a(i, j).real()), LR(a(i, j).imag()));
    for (int j = 0; j < p; ++j)
      bc[std::size_t(i + j * ldb)] = LC(LR(b(i, j).real()), LR(b(i, j).imag()));
  }
  std::vector<LR> s(std::size_t(std::max(1, std::min(m, n))));
  Reference ref;
  // xGELSS's own default would be its eps; numpy's rule is max(m, n) eps.
  const LR rc = rcond < 0
                    ? LR(std::max(m, n)) * std::numeric_limits<LR>::epsilon()
                    : LR(rcond);
  Gelss(m, n, p, ac.data(), bc.data(), ldb, s.data(), rc, &ref.rank);
  ref.x = WMatrix(n, p);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j)
      ref.x(i, j) = Widen(bc[std::size_t(i + j * ldb)]);
  ref.s.assign(s.begin(), s.begin() + std::min(m, n));
  return ref;
}

// True when no value lies within a factor of 4 of the cut-off rcond * s[0]:
// there the rank cannot depend on rounding.
bool AwayFromCutoff(const std::vector<long double>& s, long double rcond) {
  if (s.empty()) return true;
  const long double thr = rcond * s[0];
  for (long double x : s)
    if (x > thr / 4 && x < thr * 4) return false;
  return true;
}

// The worst ratios of one kind.
struct Worst {
  long double normal = 0, resid = 0, x = 0, rnorm = 0, lapackNormal = 0;
  int cases = 0, rankAsserted = 0;
  void Take(const Worst& w) {
    normal = std::max(normal, w.normal);
    resid = std::max(resid, w.resid);
    x = std::max(x, w.x);
    rnorm = std::max(rnorm, w.rnorm);
    lapackNormal = std::max(lapackNormal, w.lapackNormal);
  }
};

// The normal-equation ratio, or for m <= rank the residual ratio, of x for
// the truncated At, in units of the unit roundoff of Real.
template <class Real>
void SolutionRatios(const WMatrix& at, long double anorm, const WMatrix& b,
                    const WMatrix& x, int rank, long double& normal,
                    long double& resid) {
  const int m = at.rows, n = at.cols, p = b.cols;
  const WMatrix r = Sub(b, Mul(at, x));
  if (m > rank)
    normal = Ratio<Real>(Norm1(Mul(ConjT(at), r)), anorm * Norm1(r),
                         std::max({m, n, p}));
  else
    resid = Ratio<Real>(Norm1(r), anorm * Norm1(x), std::max(m, n));
}

struct Shape {
  int m, n;
};
std::vector<Shape> Shapes() {
  return {{1, 1},   {1, 3},  {3, 1},  {2, 2},   {4, 3},   {3, 4},   {5, 5},
          {8, 5},   {5, 8},  {8, 8},  {12, 7},  {7, 12},  {16, 16}, {20, 11},
          {11, 20}, {32, 5}, {5, 32}, {31, 32}, {32, 31}, {32, 32}};
}
// One and several right-hand sides; for tall A, p = 33 - n takes the path
// that forms U, p = 32 - n the last that joins b to A.
std::vector<int> RightHandSides(int n) {
  std::vector<int> ps = {1, 3};
  for (int p : {32 - n, 33 - n})
    if (p > 3) ps.push_back(p);
  return ps;
}

// Every kind, shape, rank and number of right-hand sides: the four ratios
// against xGELSS, the rank equal to xGELSS's and the construction's away
// from the cut-off and within the construction's bounds at it.
TYPED_TEST(LstsqModel, RatiosAgainstGelss) {
  using M = TypeParam;
  using R = typename M::R;
  using LR = typename M::LR;
  using C = std::complex<R>;
  constexpr long double eps = M::eps;
  Worst worst[kKinds];
  std::uint64_t seed = 1;
  for (const Shape shape : Shapes())
    for (const int p : RightHandSides(shape.n))
      for (int kind = 0; kind < kKinds; ++kind) {
        const int m = shape.m, n = shape.n, k = std::min(m, n);
        const int variants = kind == kRankDeficient ? k + 1 : 2;
        for (int var = 0; var < variants; ++var, ++seed) {
          const Problem<M> P = MakeProblem<M>(Kind(kind), m, n, p, var, seed);
          const std::string where =
              std::string(M::name) + " " + kKindNames[kind] + " " +
              std::to_string(m) + "x" + std::to_string(n) + " p " +
              std::to_string(p) + " variant " + std::to_string(var) + " seed " +
              std::to_string(seed);
          Matrix<C> x(n, p, C(-9, 9));
          std::vector<R> s(Size(k)), res(Size(p));
          int rank = -1;
          ASSERT_EQ(csvd::lstsq(P.a.cview(), P.b.cview(), x.view(), R(P.rcond),
                                &rank, s.data(), res.data()),
                    Status::kSuccess)
              << where;
          const Reference ref = Lapack<M>(P.a, P.b, P.rcond);
          const std::vector<long double> sw(s.begin(), s.end());
          const long double rc = P.rcond, big = std::max(m, n);
          const bool away =
              AwayFromCutoff(sw, rc < 0 ? big * 2 * eps : rc) &&
              AwayFromCutoff(ref.s, rc < 0 ? big * 2 * M::lapackEps : rc);
          Worst w;
          EXPECT_GE(rank, P.rankLo) << where;
          EXPECT_LE(rank, P.rankHi) << where;
          if (away) {
            EXPECT_EQ(rank, ref.rank) << where;
            EXPECT_EQ(rank, P.rankLo) << where;
            ++worst[kind].rankAsserted;
          }
          const WMatrix xw = WidenAll(x), bw = WidenAll(P.b);
          const WMatrix at = P.Truncated();
          const long double anorm = Norm1(WidenAll(P.a));
          // The ratios of the truncated problem hold where the rank is the
          // construction's.
          if (rank == P.rankLo && P.rankLo == P.rankHi) {
            SolutionRatios<R>(at, anorm, bw, xw, rank, w.normal, w.resid);
            long double unused = 0;
            SolutionRatios<LR>(at, anorm, bw, ref.x, rank, w.lapackNormal,
                               unused);
            if (m > rank) {
              const WMatrix r = Sub(bw, Mul(at, xw));
              for (int j = 0; j < p; ++j)
                w.rnorm = std::max(
                    w.rnorm,
                    Ratio<R>(
                        std::fabs(std::sqrt((long double)res[std::size_t(j)]) -
                                  Norm2Column(r, j)),
                        Norm2Column(bw, j), big));
            }
            EXPECT_LE(w.normal, kThreshold) << where << ": normal";
            EXPECT_LE(w.resid, kThreshold) << where << ": resid";
            EXPECT_LE(w.rnorm, kThreshold) << where << ": residual norms";
          }
          if (rank == ref.rank) {
            const long double kappa =
                rank == 0 ? 1 : ref.s[0] / ref.s[std::size_t(rank - 1)];
            const long double xnorm = Norm1(ref.x);
            const long double rnorm = Norm1(Sub(bw, Mul(at, ref.x)));
            const long double f =
                kappa * (1 + (xnorm > 0 ? kappa * rnorm / (anorm * xnorm) : 0));
            w.x = Ratio<LR>(Norm1(Sub(xw, ref.x)), xnorm, big * f);
            EXPECT_LE(w.x, kThreshold) << where << ": x against xGELSS";
          }
          for (int l = 0; l < k; ++l)
            EXPECT_LE(std::fabs(sw[std::size_t(l)] - ref.s[std::size_t(l)]),
                      kThreshold * k * M::lapackEps * ref.s[0])
                << where << ": s[" << l << "]";
          worst[kind].Take(w);
          ++worst[kind].cases;
        }
      }
  std::printf("%s, worst ratios (eps = 2^%d; xGELSS's normal ratio beside):\n",
              M::name, std::ilogb(eps));
  for (int kind = 0; kind < kKinds; ++kind) {
    const Worst& w = worst[kind];
    std::printf(
        "  %-15s normal %6.3Lf (gelss %6.3Lf)  resid %6.3Lf  x %6.3Lf  "
        "rnorm %6.3Lf  cases %d, rank asserted in %d\n",
        kKindNames[kind], w.normal, w.lapackNormal, w.resid, w.x, w.rnorm,
        w.cases, w.rankAsserted);
    EXPECT_GT(w.rankAsserted, 0) << kKindNames[kind];
  }
}

// pinv on the same problems: the four Penrose conditions of the truncated
// At, and A^+ against xGELSS with b = I.
//   AXA    ||At X At - At||_1 / (||A||_1 max(m,n) eps)
//   XAX    ||X At X - X||_1 / (||X||_1 kappa max(m,n) eps)
//   AX, XA ||(At X)^H - At X||_1 / (kappa max(m,n) eps), and for X At
// X is the exact pseudo-inverse of a matrix within O(eps ||A||) of A, which
// gives these orders; kappa = s[0] / s[rank-1] (1 for rank 0).
//   X      ||X - X_lapack||_1 / (||X_lapack||_1 kappa max(m,n) eps_lapack):
//          Wedin's bound on the change of A^+ under a change of A that
//          keeps its rank
// (the first four where the rank is the construction's, the last where it
// is xGELSS's).
TYPED_TEST(LstsqModel, PseudoInverseMeetsPenrose) {
  using M = TypeParam;
  using R = typename M::R;
  using LR = typename M::LR;
  using C = std::complex<R>;
  long double worst[5] = {};
  std::uint64_t seed = 5000;
  for (const Shape shape : Shapes())
    for (int kind = 0; kind < kKinds; ++kind) {
      const int m = shape.m, n = shape.n, k = std::min(m, n);
      const int variants = kind == kRankDeficient ? k + 1 : 2;
      for (int var = 0; var < variants; ++var, ++seed) {
        const Problem<M> P = MakeProblem<M>(Kind(kind), m, n, m, var, seed);
        const std::string where = std::string(M::name) + " " +
                                  kKindNames[kind] + " " + std::to_string(m) +
                                  "x" + std::to_string(n) + " variant " +
                                  std::to_string(var);
        Matrix<C> xp(n, m);
        ASSERT_EQ(csvd::pinv(P.a.cview(), xp.view(), R(P.rcond)),
                  Status::kSuccess)
            << where;
        // The rank and s that lstsq finds by the same rule.
        Matrix<C> unused(n, 1);
        const Matrix<C> b1(m, 1, C(1));
        std::vector<R> s(Size(k));
        int rank = -1;
        ASSERT_EQ(csvd::lstsq(P.a.cview(), b1.cview(), unused.view(),
                              R(P.rcond), &rank, s.data()),
                  Status::kSuccess);
        Matrix<C> eye(m, m);
        for (int i = 0; i < m; ++i) eye(i, i) = C(1);
        const Reference ref = Lapack<M>(P.a, eye, P.rcond);
        const WMatrix x = WidenAll(xp), at = P.Truncated();
        const long double anorm = Norm1(WidenAll(P.a)), big = std::max(m, n);
        const long double kappa =
            rank == 0 ? 1 : (long double)s[0] / s[std::size_t(rank - 1)];
        long double r[5] = {};
        if (rank == P.rankLo && P.rankLo == P.rankHi) {
          const WMatrix ax = Mul(at, x), xa = Mul(x, at);
          r[0] = Ratio<R>(Norm1(Sub(Mul(ax, at), at)), anorm, big);
          r[1] = Ratio<R>(Norm1(Sub(Mul(xa, x), x)), Norm1(x), kappa * big);
          r[2] = Ratio<R>(Norm1(Sub(ConjT(ax), ax)), 1, kappa * big);
          r[3] = Ratio<R>(Norm1(Sub(ConjT(xa), xa)), 1, kappa * big);
        }
        if (rank == ref.rank) {
          const long double rk =
              rank == 0 ? 1 : ref.s[0] / ref.s[std::size_t(rank - 1)];
          r[4] = Ratio<LR>(Norm1(Sub(x, ref.x)), Norm1(ref.x), big * rk);
        }
        for (int i = 0; i < 5; ++i) {
          EXPECT_LE(r[i], kThreshold) << where << ": ratio " << i;
          worst[i] = std::max(worst[i], r[i]);
        }
      }
    }
  std::printf(
      "%s pinv, worst ratios: AXA %6.3Lf  XAX %6.3Lf  AX %6.3Lf  XA %6.3Lf  "
      "X against xGELSS %6.3Lf\n",
      M::name, worst[0], worst[1], worst[2], worst[3], worst[4]);
}

// The cut-off: s[l] <= rcond * s[0] counts as zero, as in zgelss, and the
// default rcond is max(m, n) times the machine epsilon of R, as in numpy.
// A = diag(1, t) in a 4 x 2 array, so the default cut-off is the power of
// two 4 epsilon and t's singular value is t exactly.
TYPED_TEST(LstsqModel, CutoffRule) {
  using R = typename TypeParam::R;
  using C = std::complex<R>;
  const R e = std::numeric_limits<R>::epsilon();
  struct Case {
    R t, rcond;
    int rank;
  };
  const Case cases[] = {
      {4 * e, -1, 1},        // at the default cut-off: zero
      {8 * e, -1, 2},        // above it
      {4 * e, R(-0.5), 1},   // any negative rcond is the default
      {2 * e, 0, 2},         // rcond 0 keeps every nonzero value
      {R(0.5), R(0.5), 1},   // at an explicit cut-off: zero
      {R(0.5), R(0.25), 2},  // above it
      {1, 1, 0},             // rcond 1: s[0] itself is not above s[0]
  };
  for (const Case& c : cases) {
    Matrix<C> a(4, 2), b(4, 1, C(1)), x(2, 1);
    a(0, 0) = C(1);
    a(1, 1) = C(c.t);
    R s[2];
    int rank = -1;
    ASSERT_EQ(csvd::lstsq(a.cview(), b.cview(), x.view(), c.rcond, &rank, s),
              Status::kSuccess);
    EXPECT_EQ(s[1], c.t);
    EXPECT_EQ(rank, c.rank)
        << "t " << (long double)c.t << " rcond " << (long double)c.rcond;
    EXPECT_EQ(x(1, 0), rank == 2 ? C(1 / c.t) : C(0));
  }
}

// Tiny but normal values count, as in zgelss: the rank and x of graded
// diagonals (the examples of a user switching from LAPACK), and pinv of
// diag(1, tiny), for rcond = 0, against xGELSS on the same data and
// against the exact answer. Float takes exponents that float holds.
TYPED_TEST(LstsqModel, TinyValuesCountAsZgelssCountsThem) {
  using R = typename TypeParam::R;
  using C = std::complex<R>;
  const bool single = std::is_same_v<R, float>;
  struct Case {
    int big, tiny;  // A = diag(2^big, 2^tiny), 2 x 2 or 3 x 2
    int m;
  };
  const Case cases[] = {
      {single ? 60 : 100, single ? -60 : -950, 2},
      {single ? 60 : 100, single ? -60 : -950, 3},
      {0, single ? -125 : -1021, 2},
      {single ? -20 : -300, single ? -100 : -1000, 2},
  };
  for (const Case& c : cases) {
    Matrix<C> a(c.m, 2), b(c.m, 1, C(1)), x(2, 1);
    a(0, 0) = C(std::ldexp(R(1), c.big));
    a(1, 1) = C(std::ldexp(R(1), c.tiny));
    R s[2];
    int rank = -1;
    const std::string where = "diag(2^" + std::to_string(c.big) + ", 2^" +
                              std::to_string(c.tiny) + ") " +
                              std::to_string(c.m) + " rows";
    ASSERT_EQ(csvd::lstsq(a.cview(), b.cview(), x.view(), R(0), &rank, s),
              Status::kSuccess)
        << where;
    const Reference ref = Lapack<TypeParam>(a, b, 0);
    EXPECT_EQ(rank, ref.rank) << where;
    EXPECT_EQ(rank, 2) << where;
    EXPECT_EQ(s[1], std::ldexp(R(1), c.tiny)) << where;
    EXPECT_EQ(x(0, 0), C(std::ldexp(R(1), -c.big))) << where;
    EXPECT_EQ(x(1, 0), C(std::ldexp(R(1), -c.tiny))) << where;
    EXPECT_EQ(Widen(x(1, 0)), ref.x(1, 0)) << where;

    // pinv: diag(2^-big, 2^-tiny) (transposed for 3 rows).
    Matrix<C> ap(2, c.m);
    ASSERT_EQ(csvd::pinv(a.cview(), ap.view(), R(0)), Status::kSuccess)
        << where;
    EXPECT_EQ(ap(0, 0), C(std::ldexp(R(1), -c.big))) << where;
    EXPECT_EQ(ap(1, 1), C(std::ldexp(R(1), -c.tiny))) << where;
    EXPECT_EQ(ap(0, 1), C(0)) << where;
  }
}

// Powers of two on A and b change no bit of the solution: x(2^e A, 2^f b) =
// 2^(f-e) x(A, b) and s(2^e A) = 2^e s(A), also for A and b near the ends
// of the range. A b that large overflows the squared residual alone:
// kOutOfRange, with x as before.
TYPED_TEST(LstsqModel, ScalingIsExact) {
  using R = typename TypeParam::R;
  using C = std::complex<R>;
  using L = std::numeric_limits<R>;
  const int big = L::max_exponent - 4, tiny = L::min_exponent + 4;
  for (const Shape shape : {Shape{6, 4}, Shape{4, 6}, Shape{20, 20}}) {
    const int m = shape.m, n = shape.n, k = std::min(m, n), p = 2;
    // Parts of modulus in [1/2, 1): scaled to either end they stay normal,
    // so the scaled data is exactly 2^e A and 2^f b.
    auto halves = [](Matrix<C> x) {
      for (C& z : x.data)
        z = C(std::copysign(R(0.5) + std::fabs(z.real()) / 2, z.real()),
              std::copysign(R(0.5) + std::fabs(z.imag()) / 2, z.imag()));
      return x;
    };
    const Matrix<C> a = halves(RandomMatrix<C>(m, n, 41));
    const Matrix<C> b = halves(RandomMatrix<C>(m, p, 42));
    Matrix<C> x0(n, p);
    std::vector<R> s0(Size(k)), res0(Size(p));
    int rank0 = 0;
    ASSERT_EQ(csvd::lstsq(a.cview(), b.cview(), x0.view(), R(-1), &rank0,
                          s0.data(), res0.data()),
              Status::kSuccess);
    const int pairs[][2] = {
        {big, 0}, {tiny, 0}, {0, tiny}, {big, big}, {tiny, tiny + 10}};
    for (const auto& ef : pairs) {
      const int e = ef[0], f = ef[1];
      Matrix<C> as = a, bs = b, x(n, p);
      for (C& z : as.data)
        z = C(std::ldexp(z.real(), e), std::ldexp(z.imag(), e));
      for (C& z : bs.data)
        z = C(std::ldexp(z.real(), f), std::ldexp(z.imag(), f));
      std::vector<R> s(Size(k)), res(Size(p));
      int rank = 0;
      const std::string where = std::to_string(m) + "x" + std::to_string(n) +
                                " e " + std::to_string(e) + " f " +
                                std::to_string(f);
      ASSERT_EQ(csvd::lstsq(as.cview(), bs.cview(), x.view(), R(-1), &rank,
                            s.data(), f == 0 ? res.data() : nullptr),
                Status::kSuccess)
          << where;
      EXPECT_EQ(rank, rank0) << where;
      for (int l = 0; l < k; ++l)
        EXPECT_EQ(s[std::size_t(l)], std::ldexp(s0[std::size_t(l)], e))
            << where;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j)
          EXPECT_EQ(x(i, j), C(std::ldexp(x0(i, j).real(), f - e),
                               std::ldexp(x0(i, j).imag(), f - e)))
              << where;
      if (f == 0) {
        EXPECT_TRUE(res == res0) << where;
      }
    }
    if (m > n) {
      Matrix<C> bs = b, x(n, p);
      for (C& z : bs.data)
        z = C(std::ldexp(z.real(), big), std::ldexp(z.imag(), big));
      std::vector<R> s(Size(k)), res(Size(p));
      int rank = 0;
      EXPECT_EQ(csvd::lstsq(a.cview(), bs.cview(), x.view(), R(-1), &rank,
                            s.data(), res.data()),
                Status::kOutOfRange);
      EXPECT_TRUE(std::isinf(res[0]));
      EXPECT_EQ(x(0, 0), C(std::ldexp(x0(0, 0).real(), big),
                           std::ldexp(x0(0, 0).imag(), big)));
    }
  }
}

// An empty A: rank 0, x = 0 and the residual ||b_j||^2.
TYPED_TEST(LstsqModel, EmptyMatrices) {
  using R = typename TypeParam::R;
  using C = std::complex<R>;
  for (const Shape shape : {Shape{0, 0}, Shape{0, 3}, Shape{3, 0}}) {
    const int m = shape.m, n = shape.n;
    const Matrix<C> a(m, n), b(m, 2, C(3, 4));
    Matrix<C> x(n, 2, C(7, 7)), xp(n, m, C(7, 7));
    R res[2] = {-1, -1};
    int rank = -1;
    EXPECT_EQ(
        csvd::lstsq(a.cview(), b.cview(), x.view(), R(-1), &rank, nullptr, res),
        Status::kSuccess);
    EXPECT_EQ(rank, 0);
    for (const C& z : x.data) EXPECT_EQ(z, C());
    EXPECT_EQ(res[0], R(25 * m));
    EXPECT_EQ(csvd::pinv(a.cview(), xp.view(), R(-1)), Status::kSuccess);
    for (const C& z : xp.data) EXPECT_EQ(z, C());
  }
}

// A valid 5 x 3 call with two right-hand sides, outputs poisoned, and the
// mutations that make it invalid: each returns its status and writes
// nothing.
template <class M>
struct Call {
  using R = typename M::R;
  using C = std::complex<R>;
  Matrix<C> a = RandomMatrix<C>(5, 3, 9), b = RandomMatrix<C>(5, 2, 10);
  Matrix<C> x{3, 2, C(-3, 3)}, xp{3, 5, C(-4, 4)};
  std::vector<R> s = std::vector<R>(5, R(-5)), res = std::vector<R>(4, R(-6));
  int rankStore[2] = {-7, -7};
  View<const C> av = a.cview(), bv = b.cview();
  View<C> xv = x.view(), xpv = xp.view();
  R rcond = -1;
  int* rank = rankStore;
  R* sp = s.data();
  R* resp = res.data();
  Status Lstsq() const {
    return csvd::lstsq(av, bv, xv, rcond, rank, sp, resp);
  }
  Status Pinv() const { return csvd::pinv(av, xpv, rcond); }
  bool Unwritten(const Call& before) const {
    return x.data == before.x.data && xp.data == before.xp.data &&
           s == before.s && res == before.res &&
           std::memcmp(rankStore, before.rankStore, sizeof rankStore) == 0;
  }
};

template <class M>
struct BadCase {
  const char* name;
  std::function<void(Call<M>&)> mutate;
  Status expected;
};

template <class M>
std::vector<BadCase<M>> BadCases() {
  using R = typename M::R;
  using C = std::complex<R>;
  const R nan = std::numeric_limits<R>::quiet_NaN();
  const R inf = std::numeric_limits<R>::infinity();
  const Status bad = Status::kInvalidArgument;
  return {
      {"A of 33 rows", [](Call<M>& c) { c.av.rows = 33; }, bad},
      {"b with other rows than A", [](Call<M>& c) { c.bv.rows = 4; }, bad},
      {"x with other rows than A's columns", [](Call<M>& c) { c.xv.rows = 5; },
       bad},
      {"x with other columns than b", [](Call<M>& c) { c.xv.cols = 1; }, bad},
      {"null A", [](Call<M>& c) { c.av.data = nullptr; }, bad},
      {"null b", [](Call<M>& c) { c.bv.data = nullptr; }, bad},
      {"null x", [](Call<M>& c) { c.xv.data = nullptr; }, bad},
      {"null rank", [](Call<M>& c) { c.rank = nullptr; }, bad},
      {"null s", [](Call<M>& c) { c.sp = nullptr; }, bad},
      {"x with both strides 1",
       [](Call<M>& c) { c.xv.rowStride = c.xv.colStride = 1; }, bad},
      {"b over A",
       [](Call<M>& c) {
         c.bv = View<const C>(c.a.data.data() + 5, 5, 2, 2, 1);
       },
       bad},
      {"x over A",
       [](Call<M>& c) {
         c.av = View<const C>(c.x.data.data(), 3, 2, 2, 1);
         c.xv = View<C>(c.x.data.data(), 2, 2, 2, 1);
         c.bv.rows = 3;
       },
       bad},
      {"x over b",
       [](Call<M>& c) { c.bv = View<const C>(c.x.data.data(), 5, 2, 0, 1); },
       bad},
      {"s inside x",
       [](Call<M>& c) { c.sp = reinterpret_cast<R*>(c.x.data.data() + 1); },
       bad},
      {"residuals inside s", [](Call<M>& c) { c.resp = c.s.data() + 1; }, bad},
      {"rank inside the residuals",
       [](Call<M>& c) { c.rank = reinterpret_cast<int*>(c.res.data()); }, bad},
      {"NaN rcond", [nan](Call<M>& c) { c.rcond = nan; }, bad},
      {"NaN in A", [nan](Call<M>& c) { c.a(2, 1) = C(1, nan); },
       Status::kNonFinite},
      {"infinity in b", [inf](Call<M>& c) { c.b(4, 1) = C(-inf, 0); },
       Status::kNonFinite},
  };
}

TYPED_TEST(LstsqModel, BadArgumentsAndDataWriteNothing) {
  using M = TypeParam;
  {
    const Call<M> control;
    ASSERT_EQ(control.Lstsq(), Status::kSuccess);
    ASSERT_EQ(control.Pinv(), Status::kSuccess);
  }
  for (const BadCase<M>& bad : BadCases<M>()) {
    Call<M> c;
    bad.mutate(c);
    const Call<M> before = c;
    EXPECT_EQ(c.Lstsq(), bad.expected) << bad.name;
    EXPECT_TRUE(c.Unwritten(before)) << bad.name << ": an output was written";
  }
  // pinv's own: the size of A^+, its overlap with A, the data.
  using C = std::complex<typename M::R>;
  const std::pair<const char*, std::function<void(Call<M>&)>> pinvBad[] = {
      {"A^+ of A's shape",
       [](Call<M>& c) { c.xpv = View<C>(c.xp.data.data(), 5, 3, 3, 1); }},
      {"A^+ over A",
       [](Call<M>& c) { c.av = View<const C>(c.xp.data.data(), 5, 3, 3, 1); }},
      {"NaN rcond", [](Call<M>& c) { c.rcond = std::nanf(""); }},
  };
  for (const auto& [name, mutate] : pinvBad) {
    Call<M> c;
    mutate(c);
    const Call<M> before = c;
    EXPECT_EQ(c.Pinv(), Status::kInvalidArgument) << name;
    EXPECT_TRUE(c.Unwritten(before)) << name << ": an output was written";
  }
  Call<M> c;
  c.a(0, 0) = C(std::numeric_limits<typename M::R>::infinity());
  const Call<M> before = c;
  EXPECT_EQ(c.Pinv(), Status::kNonFinite);
  EXPECT_TRUE(c.Unwritten(before));
}

}  // namespace
