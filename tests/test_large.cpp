// Matrices above csvd::kMaxSize (32), on the library's heap path, as typed
// tests over the Extended, Double and Float models by both methods: the test
// ratios of test_ratios.h at 33 ... 300, m < n too, full, reduced, values
// and U^H B; LAPACK's test types at 64 x 64; and batches of sizes on both
// sides of 32, bit for bit the single calls, with one allocation a call
// above it. (test_any_size.cpp holds the rest of the calls above 32: their
// allocations, the caller's work area, least squares, graded matrices.)
//
// The reference values. A matrix of known values is built in long double as
// U diag(d) V^H, U and V the products of k = min(m, n) random reflections:
// its exact values lie within a few units of 2^-64 d_1 of d (each
// reflection is unitary to that), well inside the ratio's max(m, n) eps d_1
// of Extended. Rounded to Double or Float it moves its values by at most
// ||dA||_2 <= sqrt(k) eps d_1 (Weyl), a ratio below 1. A matrix of unknown
// values (uniform parts) is judged in Double and Float against the Extended
// model's values, themselves judged against known ones here; in Extended
// against its own values alone and, by the Jacobi method, the QR method's.
//
// Run time: the shapes up to 100 and 300 x 12 run in every build; 200 (and
// the other wide and tall shapes at 100 and 200) only with CSVD_LARGE_SWEEP
// set, as CI's run sets it.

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

#include "alloc_count.h"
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
// 100, square, tall and wide, and far from square (300 x 12: a work area of
// the shape's own leading dimensions); 200 and the rest of 100 with
// CSVD_LARGE_SWEEP.
std::vector<Shape> Shapes() {
  std::vector<Shape> shapes = {{33, 33},  {47, 47}, {64, 64},  {100, 100},
                               {33, 47},  {47, 33}, {64, 33},  {33, 64},
                               {64, 20},  {20, 64}, {100, 40}, {40, 100},
                               {300, 12}, {12, 300}};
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

// A random n x n unitary matrix in long double: the product of count
// reflections I - 2 w w^H / (w^H w), w with uniform parts.
Matrix<Wide> RandomUnitary(int n, int count, SplitMix64& g) {
  Matrix<Wide> q(n, n);
  for (int i = 0; i < n; ++i) q(i, i) = 1;
  std::vector<Wide> w(Size(n)), qw(Size(n));
  for (int r = 0; r < count; ++r) {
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

// U diag(d) V^H, m x n, with random unitary U and V, each the product of
// min(m, n) reflections: of U and V only the first min(m, n) columns are
// used, and as many reflections make them dense (300 would cost a 300 x 12
// A more than its decompositions).
Matrix<Wide> WithValues(int m, int n, const std::vector<long double>& d,
                        SplitMix64& g) {
  const int k = std::min(m, n);
  const Matrix<Wide> u = RandomUnitary(m, k, g), v = RandomUnitary(n, k, g);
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
// the leading columns of the full ones, the values alone are within the
// ratio of the full call's and of ref (by the Jacobi method, of the QR
// method's too), and U^H B of a B of 3 columns (seeded by g) joined to the
// call is within the ratio.
template <class M>
void CheckRatios(const Matrix<typename M::C>& a,
                 const std::vector<long double>& ref, const std::string& where,
                 SplitMix64& g) {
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
  EXPECT_LE(csvd_testing::SingularValueRatio<S>(sn.data(), s.data(), k),
            kThreshold)
      << where << ": values alone against the full call's";
  if (!ref.empty()) {
    EXPECT_LE(csvd_testing::SingularValueRatio<S>(sn.data(), ref.data(), k),
              kThreshold)
        << where << ": values alone";
  }
  if constexpr (M::kMethod != csvd::Method::kQR) {
    std::vector<S> qr(Size(k));
    ASSERT_EQ(csvd_internal::Solve<typename M::Core>(a.cview(), qr.data(),
                                                     View<C>(), View<C>(),
                                                     nullptr, Vectors::kNone),
              Status::kSuccess)
        << where;
    EXPECT_LE(csvd_testing::SingularValueRatio<S>(sn.data(), qr.data(), k),
              kThreshold)
        << where << ": values alone against the QR method's";
  }

  using R = typename C::value_type;
  Matrix<C> b(m, 3);
  for (C& x : b.data) {
    const long double re = g.Extended();
    x = C(R(re), R(g.Extended()));
  }
  Matrix<C> z = b;
  const View<C> zv = z.view();
  ASSERT_EQ(
      M::Svd(a.cview(), s.data(), u.view(), vh.view(), &zv, Vectors::kFull),
      Status::kSuccess)
      << where << " with B";
  EXPECT_LE(csvd_testing::ExtraRatio<S>(Judged(b.cview()), Judged(u.cview()),
                                        Judged(z.cview())),
            kThreshold)
      << where << ": U^H B";
}

// Every shape: a matrix of known values (1 down to 10^-6) against them, and
// a uniform one, in Double and Float against the Extended model's values.
TYPED_TEST(LargeModel, RatiosAtLargeShapes) {
  using M = TypeParam;
  using C = typename M::C;
  using R = typename C::value_type;
  for (const Shape sh : Shapes()) {
    SplitMix64 g(std::uint64_t(sh.m) * 1000 + std::uint64_t(sh.n));
    const int k = std::min(sh.m, sh.n);
    const std::vector<long double> d = Geometric(k, 1e-6L);
    CheckRatios<M>(Rounded<C>(WithValues(sh.m, sh.n, d, g)), d,
                   Where(M::name, sh.m, sh.n, "known values"), g);
    Matrix<C> a(sh.m, sh.n);
    for (C& x : a.data) {
      const long double re = g.Extended();
      x = C(R(re), R(g.Extended()));
    }
    std::vector<long double> ref;
    if constexpr (!std::is_same_v<typename M::S, long double>)
      ref = ExtendedValues(a);
    CheckRatios<M>(a, ref, Where(M::name, sh.m, sh.n, "uniform"), g);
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
    CheckRatios<M>(Rounded<C>(a), d, Where(M::name, n, n, names[type]), g);
  }
}

// Batches of one size each, on both sides of 32 and across it, on one thread
// and several: every matrix has the bits of its single call, for svd (full
// and reduced), svdvals and pinv; on one thread the svd call allocates once
// (one work area) above 32 and not at all up to it.
TYPED_TEST(LargeModel, BatchesAcrossTheBoundaryAreTheSingleCalls) {
  using M = TypeParam;
  using C = typename M::C;
  using R = typename C::value_type;
  using S = typename M::S;
  constexpr int count = 7;
  for (const Shape sh :
       {Shape{31, 33}, Shape{32, 32}, Shape{33, 32}, Shape{33, 33},
        Shape{40, 36}, Shape{48, 20}, Shape{20, 48}, Shape{64, 64}}) {
    const int m = sh.m, n = sh.n, k = std::min(m, n);
    SplitMix64 g(std::uint64_t(m) * 77 + std::uint64_t(n));
    std::vector<C> a(Size(count * m * n));
    for (C& x : a) {
      const long double re = g.Extended();
      x = C(R(re), R(g.Extended()));
    }
    const csvd::Batch<const C> ab(csvd::RowMajor(a.data(), m, n),
                                  std::ptrdiff_t(m) * n, count);
    for (Vectors vectors : {Vectors::kFull, Vectors::kReduced}) {
      const int uc = vectors == Vectors::kFull ? m : k;
      const int vr = vectors == Vectors::kFull ? n : k;
      // The single calls, one after the other in the batch's layout.
      std::vector<S> s1(Size(count * k)), sv1(Size(count * k));
      std::vector<C> u1(Size(count * m * uc)), vh1(Size(count * vr * n));
      for (int b = 0; b < count; ++b) {
        ASSERT_EQ(M::Svd(ab[b], s1.data() + b * k,
                         csvd::RowMajor(u1.data() + b * m * uc, m, uc),
                         csvd::RowMajor(vh1.data() + b * vr * n, vr, n),
                         nullptr, vectors),
                  Status::kSuccess)
            << Where(M::name, m, n, "matrix ") << b;
        ASSERT_EQ(M::Svd(ab[b], sv1.data() + b * k, View<C>(), View<C>(),
                         nullptr, Vectors::kNone),
                  Status::kSuccess)
            << Where(M::name, m, n, "matrix ") << b;
      }
      for (const int threads : {1, 4}) {
        const std::string batch =
            Where(M::name, m, n, "batch, threads ") + std::to_string(threads);
        std::vector<S> s(Size(count * k)), sv(Size(count * k));
        std::vector<C> u(Size(count * m * uc)), vh(Size(count * vr * n));
        std::vector<Status> status(Size(count));
        const long before = AllocationCount();
        ASSERT_EQ(
            csvd::svd_batched(ab, s.data(), k,
                              csvd::Batch<C>(csvd::RowMajor(u.data(), m, uc),
                                             std::ptrdiff_t(m) * uc, count),
                              csvd::Batch<C>(csvd::RowMajor(vh.data(), vr, n),
                                             std::ptrdiff_t(vr) * n, count),
                              status.data(), vectors, M::kMethod, threads),
            Status::kSuccess)
            << batch;
        // The OpenMP runtime may allocate as its team starts: counted for
        // one thread only.
        if (threads == 1) {
          EXPECT_EQ(AllocationCount() - before,
                    std::max(m, n) > csvd::kMaxSize ? 1 : 0)
              << batch << ": allocations";
        }
        ASSERT_EQ(csvd::svdvals_batched(ab, sv.data(), k, status.data(),
                                        M::kMethod, threads),
                  Status::kSuccess)
            << batch;
        for (int b = 0; b < count; ++b) {
          const std::string where = batch + ", matrix " + std::to_string(b);
          EXPECT_TRUE(SameBits(s1.data() + b * k, s.data() + b * k, Size(k)))
              << where;
          EXPECT_TRUE(SameBits(u1.data() + b * m * uc, u.data() + b * m * uc,
                               Size(m * uc)))
              << where;
          EXPECT_TRUE(SameBits(vh1.data() + b * vr * n, vh.data() + b * vr * n,
                               Size(vr * n)))
              << where;
          EXPECT_TRUE(SameBits(sv1.data() + b * k, sv.data() + b * k, Size(k)))
              << where;
        }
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
