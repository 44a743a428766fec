// Matrices above csvd::kMaxSize (32), on the library's heap path, as typed
// tests over the Extended, Double and Float models by both methods: the test
// ratios of test_ratios.h at 33 ... 200, m < n too, full, reduced and
// values; LAPACK's test types at 64 x 64; and batches of sizes on both sides
// of 32, bit for bit the single calls.
//
// The reference values. A matrix of known values is built in long double as
// U diag(d) V^H, U and V the products of as many random reflections as
// their order: its exact values lie within a few units of 2^-64 d_1 of d
// (each reflection is unitary to that), well inside the ratio's max(m, n)
// eps d_1 of Extended. Rounded to Double or Float it moves its values by at
// most ||dA||_2 <= sqrt(k) eps d_1 (Weyl), a ratio below 1. A matrix of
// unknown values (uniform parts) is judged in Double and Float against the
// Extended model's values, themselves judged against known ones here.
//
// Run time: the shapes up to 100 run in every build; 200 (and the wide and
// tall shapes at 100 and 200) only with CSVD_LARGE_SWEEP set, as CI's run
// sets it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "csvd/batch.h"
#include "csvd/lstsq.h"
#include "splitmix64.h"
#include "svd_models.h"

namespace {

using csvd::Status;
using csvd::Vectors;
using csvd::View;
using csvd_testing::kEps;
using csvd_testing::kThreshold;
using csvd_testing::Matrix;
using csvd_testing::SplitMix64;
using Wide = std::complex<long double>;

template <class M>
class LargeModel : public ::testing::Test {};

using Models = ::testing::Types<
    csvd_testing::ExtendedModel, csvd_testing::DoubleModel,
    csvd_testing::FloatModel, csvd_testing::ExtendedJacobiModel,
    csvd_testing::DoubleJacobiModel, csvd_testing::FloatJacobiModel>;
TYPED_TEST_SUITE(LargeModel, Models, csvd_testing::ModelName);

std::size_t Size(int k) { return static_cast<std::size_t>(k); }

struct Shape {
  int m, n;
};

bool FullSweep() { return std::getenv("CSVD_LARGE_SWEEP") != nullptr; }

// 33 (the first size past the stack), 47 (odd, no power of two), 64 and
// 100, square, tall and wide; 200 and the rest of 100 with CSVD_LARGE_SWEEP.
std::vector<Shape> Shapes() {
  std::vector<Shape> shapes = {{33, 33}, {47, 47}, {64, 64}, {33, 47},
                               {47, 33}, {64, 20}, {20, 64}, {100, 100}};
  if (FullSweep())
    for (Shape s : {Shape{100, 47}, Shape{47, 100}, Shape{200, 200},
                    Shape{200, 64}, Shape{64, 200}})
      shapes.push_back(s);
  return shapes;
}

std::string Where(const char* model, int m, int n, const char* what) {
  return std::string(model) + " " + std::to_string(m) + "x" +
         std::to_string(n) + " " + what;
}

// A random n x n unitary matrix in long double: the product of n
// reflections I - 2 w w^H / (w^H w), w with uniform parts.
Matrix<Wide> RandomUnitary(int n, SplitMix64& g) {
  Matrix<Wide> q(n, n);
  for (int i = 0; i < n; ++i) q(i, i) = 1;
  std::vector<Wide> w(Size(n)), qw(Size(n));
  for (int r = 0; r < n; ++r) {
    long double ww = 0;
    for (Wide& x : w) {
      const long double re = g.Extended();
      x = Wide(re, g.Extended());
      ww += std::norm(x);
    }
    for (int i = 0; i < n; ++i) {
      Wide sum = 0;
      for (int j = 0; j < n; ++j) sum += q(i, j) * w[Size(j)];
      qw[Size(i)] = sum * (2 / ww);
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        q(i, j) -= qw[Size(i)] * std::conj(w[Size(j)]);
  }
  return q;
}

// U diag(d) V^H, m x n, with random unitary U and V.
Matrix<Wide> WithValues(int m, int n, const std::vector<long double>& d,
                        SplitMix64& g) {
  const Matrix<Wide> u = RandomUnitary(m, g), v = RandomUnitary(n, g);
  Matrix<Wide> a(m, n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      Wide sum = 0;
      for (std::size_t l = 0; l < d.size(); ++l)
        sum += u(i, int(l)) * d[l] * std::conj(v(j, int(l)));
      a(i, j) = sum;
    }
  return a;
}

// k values falling geometrically from 1 to `low`.
std::vector<long double> Geometric(int k, long double low) {
  std::vector<long double> d(Size(k));
  for (int l = 0; l < k; ++l)
    d[Size(l)] = k == 1 ? 1 : std::pow(low, (long double)l / (k - 1));
  return d;
}

// a rounded to the model's elements.
template <class C>
Matrix<C> Rounded(const Matrix<Wide>& a) {
  using R = typename C::value_type;
  Matrix<C> x(a.rows, a.cols);
  for (std::size_t i = 0; i < a.data.size(); ++i)
    x.data[i] = C(R(a.data[i].real()), R(a.data[i].imag()));
  return x;
}

// The Extended model's values of a.
template <class C>
std::vector<long double> ExtendedValues(const Matrix<C>& a) {
  Matrix<Wide> x(a.rows, a.cols);
  for (std::size_t i = 0; i < a.data.size(); ++i)
    x.data[i] = csvd_testing::Widen(a.data[i]);
  std::vector<long double> s(Size(std::min(a.rows, a.cols)));
  EXPECT_EQ(csvd::svdvals(x.cview(), s.data()), Status::kSuccess);
  return s;
}

template <class R>
bool SameBits(R x, R y) {
  constexpr std::size_t bytes =
      std::numeric_limits<R>::digits == 64 ? 10 : sizeof(R);
  return std::memcmp(&x, &y, bytes) == 0;
}

template <class R>
bool SameBits(const std::complex<R>& x, const std::complex<R>& y) {
  return SameBits(x.real(), y.real()) && SameBits(x.imag(), y.imag());
}

template <class T>
bool SameBits(const T* x, const T* y, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!SameBits(x[i], y[i])) return false;
  return true;
}

// The ratios of one full decomposition of a against the reference values
// ref (none: empty), every one <= kThreshold; then the reduced factors are
// the leading columns of the full ones and the values alone agree with the
// values of the full call to a few units of each.
template <class M>
void CheckRatios(const Matrix<typename M::C>& a,
                 const std::vector<long double>& ref,
                 const std::string& where) {
  using C = typename M::C;
  using S = typename M::S;
  using csvd_testing::Judged;
  const int m = a.rows, n = a.cols, k = std::min(m, n);
  Matrix<C> u(m, m), vh(n, n);
  std::vector<S> s(Size(k));
  ASSERT_EQ(
      M::Svd(a.cview(), s.data(), u.view(), vh.view(), nullptr, Vectors::kFull),
      Status::kSuccess)
      << where;
  Matrix<C> v(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) v(i, j) = std::conj(vh(j, i));
  const long double resid = csvd_testing::ResidualRatio<S>(
      Judged(a.cview()), s.data(), Judged(u.cview()), Judged(v.cview()));
  const long double orthU = csvd_testing::UnitaryRatio<S>(Judged(u.cview()));
  const long double orthV = csvd_testing::UnitaryRatio<S>(Judged(v.cview()));
  const long double values = ref.empty() ? 0
                                         : csvd_testing::SingularValueRatio<S>(
                                               s.data(), ref.data(), k);
  for (long double r : {resid, orthU, orthV, values})
    EXPECT_LE(r, kThreshold)
        << where << ": resid " << resid << ", orth U " << orthU << ", orth Vh "
        << orthV << ", values " << values;
  for (int l = 1; l < k; ++l) EXPECT_LE(s[Size(l)], s[Size(l - 1)]) << where;

  Matrix<C> ur(m, k), vhr(k, n);
  std::vector<S> sr(Size(k)), sn(Size(k));
  ASSERT_EQ(M::Svd(a.cview(), sr.data(), ur.view(), vhr.view(), nullptr,
                   Vectors::kReduced),
            Status::kSuccess)
      << where;
  EXPECT_TRUE(SameBits(sr.data(), s.data(), Size(k))) << where << " reduced";
  bool leading = true;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < k; ++j)
      leading = leading && SameBits(ur(i, j), u(i, j));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < n; ++j)
      leading = leading && SameBits(vhr(i, j), vh(i, j));
  EXPECT_TRUE(leading) << where << ": reduced factors";
  ASSERT_EQ(M::Svd(a.cview(), sn.data(), View<C>(), View<C>(), nullptr,
                   Vectors::kNone),
            Status::kSuccess)
      << where;
  if (!ref.empty()) {
    EXPECT_LE(csvd_testing::SingularValueRatio<S>(sn.data(), ref.data(), k),
              kThreshold)
        << where << ": values alone";
  }
}

// Every shape: a matrix of known values (1 down to 10^-6) against them, and
// in Double and Float a uniform one against the Extended model's values.
TYPED_TEST(LargeModel, RatiosAtLargeShapes) {
  using M = TypeParam;
  using C = typename M::C;
  using R = typename C::value_type;
  for (const Shape sh : Shapes()) {
    SplitMix64 g(std::uint64_t(sh.m) * 1000 + std::uint64_t(sh.n));
    const int k = std::min(sh.m, sh.n);
    const std::vector<long double> d = Geometric(k, 1e-6L);
    CheckRatios<M>(Rounded<C>(WithValues(sh.m, sh.n, d, g)), d,
                   Where(M::name, sh.m, sh.n, "known values"));
    if constexpr (!std::is_same_v<typename M::S, long double>) {
      Matrix<C> a(sh.m, sh.n);
      for (C& x : a.data) {
        const long double re = g.Extended();
        x = C(R(re), R(g.Extended()));
      }
      CheckRatios<M>(a, ExtendedValues(a),
                     Where(M::name, sh.m, sh.n, "uniform"));
    }
  }
}

// LAPACK's test types (zchkbd, zdrvbd) at 64 x 64, each with its values
// known: zero, identity, diagonal and U D V^H with D evenly spaced,
// geometric or clustered down to the model's eps, rank-deficient, repeated
// values, and the geometric U D V^H scaled near the overflow and the
// underflow of the model's type.
TYPED_TEST(LargeModel, LapackTypesAt64) {
  using M = TypeParam;
  using C = typename M::C;
  using S = typename M::S;
  using L = std::numeric_limits<S>;
  constexpr int n = 64;
  const long double eps = kEps<S>;
  enum Type {
    kZero,
    kIdentity,
    kDiagArith,
    kDiagGeom,
    kDiagCluster,
    kUdvArith,
    kUdvGeom,
    kUdvCluster,
    kRankDeficient,
    kRepeated,
    kHuge,
    kTiny,
    kTypes
  };
  const char* const names[kTypes] = {"zero",
                                     "identity",
                                     "diagonal arith",
                                     "diagonal geom",
                                     "diagonal cluster",
                                     "UDV arith",
                                     "UDV geom",
                                     "UDV cluster",
                                     "rank-deficient",
                                     "repeated",
                                     "huge",
                                     "tiny"};
  for (int type = 0; type < kTypes; ++type) {
    SplitMix64 g(6400 + std::uint64_t(type));
    std::vector<long double> d(Size(n));
    for (int l = 0; l < n; ++l) {
      const long double t = (long double)l / (n - 1);
      switch (type) {
        case kZero:
          d[Size(l)] = 0;
          break;
        case kIdentity:
          d[Size(l)] = 1;
          break;
        case kDiagArith:
        case kUdvArith:
          d[Size(l)] = 1 - t * (1 - eps);
          break;
        case kDiagCluster:
        case kUdvCluster:
          d[Size(l)] = l == 0 ? 1 : eps;
          break;
        case kRankDeficient:
          d[Size(l)] = l == n - 1 ? 0 : std::pow(10.0L, -3 * t);
          break;
        case kRepeated:
          d[Size(l)] = std::pow(10.0L, -(l / 16));
          break;
        default:
          d[Size(l)] = std::pow(eps, t);  // geometric down to eps
      }
    }
    Matrix<Wide> a(n, n);
    if (type <= kDiagCluster) {
      for (int l = 0; l < n; ++l) a(l, l) = d[Size(l)];
    } else {
      a = WithValues(n, n, d, g);
    }
    // Near the ends of the range: ||A||_F <= 8 d_1, so 2^(emax - 8) keeps
    // every part and ||A|| finite; the smallest value, eps 2^e, is then
    // 2^(emin + 4), normal.
    int e = 0;
    if (type == kHuge) e = L::max_exponent - 8;
    if (type == kTiny) e = L::min_exponent + 4 - std::ilogb(eps);
    for (Wide& x : a.data)
      x = Wide(std::ldexp(x.real(), e), std::ldexp(x.imag(), e));
    for (long double& x : d) x = std::ldexp(x, e);
    CheckRatios<M>(Rounded<C>(a), d, Where(M::name, n, n, names[type]));
  }
}

// Batches of one size each, on both sides of 32 and across it, several
// threads: every matrix has the bits of its single call, for svd (full and
// reduced), svdvals and pinv.
TYPED_TEST(LargeModel, BatchesAcrossTheBoundaryAreTheSingleCalls) {
  using M = TypeParam;
  using C = typename M::C;
  using R = typename C::value_type;
  using S = typename M::S;
  constexpr int count = 7;
  for (const Shape sh :
       {Shape{31, 33}, Shape{32, 32}, Shape{33, 32}, Shape{33, 33},
        Shape{48, 20}, Shape{20, 48}, Shape{64, 64}}) {
    const int m = sh.m, n = sh.n, k = std::min(m, n);
    SplitMix64 g(std::uint64_t(m) * 77 + std::uint64_t(n));
    std::vector<C> a(Size(count * m * n));
    for (C& x : a) {
      const long double re = g.Extended();
      x = C(R(re), R(g.Extended()));
    }
    for (Vectors vectors : {Vectors::kFull, Vectors::kReduced}) {
      const int uc = vectors == Vectors::kFull ? m : k;
      const int vr = vectors == Vectors::kFull ? n : k;
      std::vector<S> s(Size(count * k));
      std::vector<C> u(Size(count * m * uc)), vh(Size(count * vr * n));
      std::vector<Status> status(Size(count));
      const csvd::Batch<const C> ab(csvd::RowMajor(a.data(), m, n),
                                    std::ptrdiff_t(m) * n, count);
      ASSERT_EQ(
          csvd::svd_batched(ab, s.data(), k,
                            csvd::Batch<C>(csvd::RowMajor(u.data(), m, uc),
                                           std::ptrdiff_t(m) * uc, count),
                            csvd::Batch<C>(csvd::RowMajor(vh.data(), vr, n),
                                           std::ptrdiff_t(vr) * n, count),
                            status.data(), vectors, M::kMethod, 4),
          Status::kSuccess)
          << Where(M::name, m, n, "batch");
      std::vector<S> sv(Size(count * k));
      ASSERT_EQ(
          csvd::svdvals_batched(ab, sv.data(), k, status.data(), M::kMethod, 4),
          Status::kSuccess);
      for (int b = 0; b < count; ++b) {
        const std::string where =
            Where(M::name, m, n, "batch matrix ") + std::to_string(b);
        Matrix<C> u1(m, uc), vh1(vr, n);
        std::vector<S> s1(Size(k)), sv1(Size(k));
        const View<const C> a1 = ab[b];
        ASSERT_EQ(
            M::Svd(a1, s1.data(), u1.view(), vh1.view(), nullptr, vectors),
            Status::kSuccess)
            << where;
        ASSERT_EQ(M::Svd(a1, sv1.data(), View<C>(), View<C>(), nullptr,
                         Vectors::kNone),
                  Status::kSuccess)
            << where;
        EXPECT_TRUE(SameBits(s1.data(), s.data() + b * k, Size(k))) << where;
        EXPECT_TRUE(
            SameBits(u1.data.data(), u.data() + b * m * uc, Size(m * uc)))
            << where;
        EXPECT_TRUE(
            SameBits(vh1.data.data(), vh.data() + b * vr * n, Size(vr * n)))
            << where;
        EXPECT_TRUE(SameBits(sv1.data(), sv.data() + b * k, Size(k))) << where;
      }
    }
    if (M::kMethod != csvd::Method::kQR) continue;  // pinv has one method
    std::vector<C> p(Size(count * n * m));
    std::vector<Status> status(Size(count));
    ASSERT_EQ(
        csvd::pinv_batched(csvd::Batch<const C>(csvd::RowMajor(a.data(), m, n),
                                                std::ptrdiff_t(m) * n, count),
                           csvd::Batch<C>(csvd::RowMajor(p.data(), n, m),
                                          std::ptrdiff_t(n) * m, count),
                           S(-1), status.data(), 4),
        Status::kSuccess);
    for (int b = 0; b < count; ++b) {
      Matrix<C> p1(n, m);
      ASSERT_EQ(csvd::pinv(csvd::RowMajor(a.data() + b * m * n, m, n),
                           p1.view(), S(-1)),
                Status::kSuccess);
      EXPECT_TRUE(SameBits(p1.data.data(), p.data() + b * n * m, Size(n * m)))
          << Where(M::name, m, n, "pinv batch matrix ") << b;
    }
  }
}

}  // namespace
