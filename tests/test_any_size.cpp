// Calls above kMaxSize: the same decomposition at the dynamic capacity, on
// one work area from the heap. A wide B beside a small A; the Jacobi
// method's relative accuracy on graded matrices; one allocation a call
// above kMaxSize and none at or below it; the caller's own work area;
// least squares and the pseudo-inverse; and a work area that cannot be had:
// kOutOfMemory, with nothing leaked. (The test ratios of every model at
// these sizes, and batches across 32, are in test_large.cpp.) The
// allocation count comes from alloc_count.cpp, linked into this executable.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "alloc_count.h"
#include "csvd/batch.h"
#include "csvd/lstsq.h"
#include "csvd/svd.h"
#include "splitmix64.h"
#include "svd_models.h"
#include "test_ratios.h"

namespace {

using csvd::Status;
using csvd::Vectors;
using csvd_testing::Judged;
using csvd_testing::Matrix;

template <class C>
Matrix<C> RandomMatrix(int m, int n, std::uint64_t seed) {
  using R = typename C::value_type;
  csvd_testing::SplitMix64 rng(seed);
  Matrix<C> a(m, n);
  for (C& x : a.data) {
    const R im = R(rng.Uniform());
    x = C(R(rng.Uniform()), im);
  }
  return a;
}

template <class M>
class AnySize : public ::testing::Test {};
using Models =
    ::testing::Types<csvd_testing::ExtendedModel, csvd_testing::DoubleModel,
                     csvd_testing::FloatModel>;
TYPED_TEST_SUITE(AnySize, Models, csvd_testing::ModelName);

// The three models by both methods.
template <class M>
class AnySizeEitherMethod : public ::testing::Test {};
using MethodModels = ::testing::Types<
    csvd_testing::ExtendedModel, csvd_testing::DoubleModel,
    csvd_testing::FloatModel, csvd_testing::ExtendedJacobiModel,
    csvd_testing::DoubleJacobiModel, csvd_testing::FloatJacobiModel>;
TYPED_TEST_SUITE(AnySizeEitherMethod, MethodModels, csvd_testing::ModelName);

constexpr csvd::Method kMethods[] = {csvd::Method::kQR, csvd::Method::kJacobi};
std::string NameOf(csvd::Method method) {
  return method == csvd::Method::kQR ? "QR" : "Jacobi";
}

struct Case {
  int m, n;
};

// B wider than kMaxSize beside an A within it: U^H B formed from U at the
// fixed capacity, without allocating.
TYPED_TEST(AnySizeEitherMethod, WideBBesideASmallA) {
  using M = TypeParam;
  using C = typename M::C;
  using S = typename M::S;
  for (const Case c : {Case{20, 10}, Case{10, 20}}) {
    const int m = c.m, n = c.n, p = 40;
    const Matrix<C> a = RandomMatrix<C>(m, n, 21),
                    b = RandomMatrix<C>(m, p, 22);
    Matrix<C> z = b, u(m, m), vh(n, n);
    std::vector<S> s(static_cast<std::size_t>(std::min(m, n)));
    const csvd::View<C> zv = z.view();
    const long before = AllocationCount();
    ASSERT_EQ(
        M::Svd(a.cview(), s.data(), u.view(), vh.view(), &zv, Vectors::kFull),
        Status::kSuccess);
    EXPECT_EQ(AllocationCount() - before, 0);
    EXPECT_LE(csvd_testing::ExtraRatio<S>(Judged(b.cview()), Judged(u.cview()),
                                          Judged(z.cview())),
              csvd_testing::kThreshold)
        << M::name << " " << m << "x" << n;
  }
}

// The Jacobi method keeps every value of a graded A relative to itself past
// the fixed capacities too. A = X D (tall) or D X^H (wide) with the columns
// of X orthonormal to long double, rounded to the model (X = Q + E, ||E|| <=
// sqrt(k) u, u the unit roundoff), and D = diag(2^e_j), the e_j in random
// order over 2^+-40 (Double) or 2^+-16 (Float), so that A is exactly X D:
// its values are the 2^e_j to ||E|| relative to each (A = (I + E Q^H) Q D,
// a multiplicative perturbation). Each value within 30 sqrt(k) u of its
// own (measured: 0.8 at most); the QR method's small values miss theirs by
// 10^5 (Float) to 10^17 (Double) times that bound.
template <class M>
class AnySizeJacobi : public ::testing::Test {};
using JacobiModels = ::testing::Types<csvd_testing::DoubleJacobiModel,
                                      csvd_testing::FloatJacobiModel>;
TYPED_TEST_SUITE(AnySizeJacobi, JacobiModels, csvd_testing::ModelName);

TYPED_TEST(AnySizeJacobi, GradedValuesRelativeToThemselves) {
  using M = TypeParam;
  using C = typename M::C;
  using S = typename M::S;
  using L = std::complex<long double>;
  const int range = std::is_same_v<S, float> ? 16 : 40;
  for (const Case c : {Case{64, 64}, Case{100, 40}, Case{40, 100}}) {
    const int m = std::max(c.m, c.n), k = std::min(c.m, c.n);
    const std::string where = std::string(M::name) + " " + std::to_string(c.m) +
                              "x" + std::to_string(c.n);
    // Q: m x k, orthonormal columns by Gram-Schmidt twice in long double.
    csvd_testing::SplitMix64 rng(std::uint64_t(c.m * 131 + c.n));
    Matrix<L> q(m, k);
    for (L& x : q.data) {
      const long double re = rng.Uniform();
      x = L(re, rng.Uniform());
    }
    for (int j = 0; j < k; ++j) {
      for (int pass = 0; pass < 2; ++pass)
        for (int l = 0; l < j; ++l) {
          L dot = 0;
          for (int i = 0; i < m; ++i) dot += std::conj(q(i, l)) * q(i, j);
          for (int i = 0; i < m; ++i) q(i, j) -= dot * q(i, l);
        }
      long double norm = 0;
      for (int i = 0; i < m; ++i) norm += std::norm(q(i, j));
      norm = std::sqrt(norm);
      for (int i = 0; i < m; ++i) q(i, j) /= norm;
    }
    std::vector<int> e(static_cast<std::size_t>(k));
    for (int j = 0; j < k; ++j)
      e[std::size_t(j)] = int(std::lround(range * rng.Uniform()));
    Matrix<C> a(c.m, c.n);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < k; ++j) {
        const C x(S(q(i, j).real()), S(q(i, j).imag()));
        const S d = std::ldexp(S(1), e[std::size_t(j)]);
        if (c.m >= c.n)
          a(i, j) = x * d;
        else
          a(j, i) = std::conj(x) * d;
      }
    std::vector<long double> want(static_cast<std::size_t>(k));
    for (int j = 0; j < k; ++j)
      want[std::size_t(j)] = std::ldexp(1.0L, e[std::size_t(j)]);
    std::sort(want.begin(), want.end(), std::greater<long double>());

    std::vector<S> s(static_cast<std::size_t>(k));
    ASSERT_EQ(M::Svd(a.cview(), s.data(), csvd::View<C>(), csvd::View<C>(),
                     nullptr, Vectors::kNone),
              Status::kSuccess)
        << where;
    long double worst = 0;
    for (int j = 0; j < k; ++j)
      worst =
          std::max(worst, std::fabs(s[std::size_t(j)] - want[std::size_t(j)]) /
                              want[std::size_t(j)]);
    EXPECT_LE(worst / (std::sqrt(static_cast<long double>(k)) *
                       csvd_testing::kEps<S>),
              csvd_testing::kThreshold)
        << where;
  }
}

// The model that stays within kMaxSize says so.
TEST(AnySizeLimits, SpecStaysWithinTheFixedCapacities) {
  using E = std::complex<long double>;
  const Matrix<E> ae = RandomMatrix<E>(33, 4, 2);
  Matrix<E> ue(33, 33), vhe(4, 4);
  std::vector<double> se(4);
  EXPECT_EQ(csvd_internal::Solve<csvd_internal::Spec>(ae.cview(), se.data(),
                                                      ue.view(), vhe.view(),
                                                      nullptr, Vectors::kFull),
            Status::kInvalidArgument);
}

// Exactly one allocation a call above kMaxSize, whatever it asks for and by
// either method; none at or below it.
TEST(AnySizeAllocation, OneACallAboveTheFixedCapacitiesNoneWithin) {
  using C = std::complex<double>;
  for (const csvd::Method method : kMethods)
    for (const Case c : {Case{32, 32}, Case{32, 7}, Case{33, 33}, Case{100, 40},
                         Case{40, 100}}) {
      const int m = c.m, n = c.n, k = std::min(m, n);
      const long expected = std::max(m, n) > csvd::kMaxSize ? 1 : 0;
      const Matrix<C> a = RandomMatrix<C>(m, n, 7);
      Matrix<C> u(m, m), vh(n, n), b = RandomMatrix<C>(m, 2, 8);
      std::vector<double> s(static_cast<std::size_t>(k));
      const csvd::View<C> bv = b.view();
      const std::string where =
          NameOf(method) + " " + std::to_string(m) + "x" + std::to_string(n);

      long before = AllocationCount();
      ASSERT_EQ(csvd::svd(a.cview(), s.data(), u.view(), vh.view(),
                          Vectors::kFull, method),
                Status::kSuccess);
      EXPECT_EQ(AllocationCount() - before, expected) << where << " full";
      before = AllocationCount();
      ASSERT_EQ(csvd::svdvals(a.cview(), s.data(), method), Status::kSuccess);
      EXPECT_EQ(AllocationCount() - before, expected) << where << " values";
      before = AllocationCount();
      ASSERT_EQ(csvd::svd(a.cview(), s.data(), u.view(), vh.view(), bv,
                          Vectors::kFull, method),
                Status::kSuccess)
          << where;
      EXPECT_EQ(AllocationCount() - before, expected) << where << " with B";
    }
}

// The product X Y of dense matrices, in long double.
template <class X, class Y>
Matrix<std::complex<long double>> Product(const Matrix<X>& x,
                                          const Matrix<Y>& y) {
  using W = std::complex<long double>;
  Matrix<W> z(x.rows, y.cols);
  for (int i = 0; i < x.rows; ++i)
    for (int l = 0; l < x.cols; ++l) {
      const W f(x(i, l));
      for (int j = 0; j < y.cols; ++j) z(i, j) += f * W(y(l, j));
    }
  return z;
}

// The one-norm of the ratio module, on a matrix of this file.
template <class T>
long double OneNorm(const Matrix<T>& x) {
  return csvd_testing::OneNorm(csvd_testing::Judged(x.cview()));
}

// pinv and lstsq past the fixed capacities, tall and wide: A X A = A for X
// = A^+ within 30 max(m, n) eps ||A|| ||X|| ||A||, and lstsq's x = X b
// within 30 max(m, n) eps ||X|| ||b||; one allocation a call.
TYPED_TEST(AnySize, LeastSquaresAndPseudoInversePastTheFixedCapacities) {
  using M = TypeParam;
  using C = typename M::C;
  using S = typename M::S;
  using W = std::complex<long double>;
  const long double eps = csvd_testing::kEps<S>;
  for (const Case c : {Case{100, 40}, Case{40, 100}, Case{33, 33}}) {
    const int m = c.m, n = c.n, k = std::min(m, n);
    const std::string where = std::string(M::name) + " " + std::to_string(m) +
                              "x" + std::to_string(n);
    const Matrix<C> a = RandomMatrix<C>(m, n, std::uint64_t(7 * m + n));
    const Matrix<C> b = RandomMatrix<C>(m, 2, std::uint64_t(m + 3 * n));
    Matrix<C> x(n, m), sol(n, 2);
    std::vector<S> s(static_cast<std::size_t>(k));
    long before = AllocationCount();
    ASSERT_EQ(csvd::pinv(a.cview(), x.view(), S(-1)), Status::kSuccess)
        << where;
    EXPECT_EQ(AllocationCount() - before, 1) << where << " pinv";
    int rank = 0;
    before = AllocationCount();
    ASSERT_EQ(
        csvd::lstsq(a.cview(), b.cview(), sol.view(), S(-1), &rank, s.data()),
        Status::kSuccess)
        << where;
    EXPECT_EQ(AllocationCount() - before, 1) << where << " lstsq";
    EXPECT_EQ(rank, k) << where;

    const Matrix<W> axa = Product(Product(a, x), a);
    Matrix<W> d(m, n);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) d(i, j) = axa(i, j) - W(a(i, j));
    const long double na = OneNorm(a), nx = OneNorm(x);
    EXPECT_LE(OneNorm(d) / (na * nx * na * std::max(m, n) * eps),
              csvd_testing::kThreshold)
        << where;
    const Matrix<W> xb = Product(x, b);
    Matrix<W> e(n, 2);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < 2; ++j) e(i, j) = xb(i, j) - W(sol(i, j));
    EXPECT_LE(OneNorm(e) / (nx * OneNorm(b) * std::max(m, n) * eps),
              csvd_testing::kThreshold)
        << where;
  }
}

// svd and svdvals of a Double A on a work area: the overloads without a
// method for kQR, those with one for kJacobi.
Status SvdOn(const Matrix<std::complex<double>>& a, double* s,
             Matrix<std::complex<double>>& u, Matrix<std::complex<double>>& vh,
             csvd::Method method, csvd::Workspace work) {
  if (method == csvd::Method::kQR)
    return csvd::svd(a.cview(), s, u.view(), vh.view(), Vectors::kFull, work);
  return csvd::svd(a.cview(), s, u.view(), vh.view(), Vectors::kFull, method,
                   work);
}
Status SvdvalsOn(const Matrix<std::complex<double>>& a, double* s,
                 csvd::Method method, csvd::Workspace work) {
  if (method == csvd::Method::kQR) return csvd::svdvals(a.cview(), s, work);
  return csvd::svdvals(a.cview(), s, method, work);
}

// The caller's work area, by either method: WorkspaceBytes is 0 up to
// kMaxSize; on exactly that many bytes, at any alignment, the call
// allocates nothing and gives the bits of the call that allocates; one byte
// fewer, or no storage, is kInvalidArgument with nothing written.
TEST(AnySizeWorkspace, CallersWorkAreaAllocatesNothingSameBits) {
  using C = std::complex<double>;
  for (const csvd::Method method : kMethods) {
    EXPECT_EQ(csvd::WorkspaceBytes<C>(32, 32, 0, Vectors::kFull, method), 0u);
    EXPECT_EQ(csvd::WorkspaceBytes<C>(-1, 40, 0, Vectors::kFull, method), 0u);
    // A tall 10000 x 10 without U, or with its 10 columns, takes storage of
    // fewer than 100 columns of 10000: no 10000 x 10000 array.
    for (const Vectors vectors : {Vectors::kNone, Vectors::kReduced})
      EXPECT_LT(csvd::WorkspaceBytes<C>(10000, 10, 0, vectors, method),
                std::size_t(100) * 10000 * sizeof(C))
          << NameOf(method);
    for (const Case c : {Case{40, 40}, Case{100, 10}, Case{10, 100}}) {
      const int m = c.m, n = c.n, k = std::min(m, n);
      const std::string where =
          NameOf(method) + " " + std::to_string(m) + "x" + std::to_string(n);
      const Matrix<C> a = RandomMatrix<C>(m, n, 11);
      Matrix<C> u0(m, m), vh0(n, n), u(m, m), vh(n, n);
      std::vector<double> s0(static_cast<std::size_t>(k)),
          s(static_cast<std::size_t>(k), -1);
      ASSERT_EQ(csvd::svd(a.cview(), s0.data(), u0.view(), vh0.view(),
                          Vectors::kFull, method),
                Status::kSuccess);

      const std::size_t bytes =
          csvd::WorkspaceBytes<C>(m, n, 0, Vectors::kFull, method);
      ASSERT_GT(bytes, 0u) << where;
      std::vector<unsigned char> area(bytes + 1);
      EXPECT_EQ(SvdOn(a, s.data(), u, vh, method,
                      csvd::Workspace{area.data(), bytes - 1}),
                Status::kInvalidArgument)
          << where;
      EXPECT_EQ(
          SvdOn(a, s.data(), u, vh, method, csvd::Workspace{nullptr, bytes}),
          Status::kInvalidArgument)
          << where;
      EXPECT_EQ(s[0], -1) << where;
      for (const std::size_t offset : {std::size_t(0), std::size_t(1)}) {
        const long before = AllocationCount();
        ASSERT_EQ(SvdOn(a, s.data(), u, vh, method,
                        csvd::Workspace{area.data() + offset, bytes}),
                  Status::kSuccess)
            << where;
        EXPECT_EQ(AllocationCount() - before, 0) << where;
        EXPECT_EQ(std::memcmp(s.data(), s0.data(), sizeof(double) * k), 0)
            << where;
        EXPECT_EQ(std::memcmp(u.data.data(), u0.data.data(),
                              sizeof(C) * u0.data.size()),
                  0)
            << where;
        EXPECT_EQ(std::memcmp(vh.data.data(), vh0.data.data(),
                              sizeof(C) * vh0.data.size()),
                  0)
            << where;
      }
      // The values alone on their own, smaller, work area.
      const std::size_t vbytes =
          csvd::WorkspaceBytes<C>(m, n, 0, Vectors::kNone, method);
      EXPECT_LE(vbytes, bytes);
      const long before = AllocationCount();
      EXPECT_EQ(
          SvdvalsOn(a, s.data(), method, csvd::Workspace{area.data(), vbytes}),
          Status::kSuccess)
          << where;
      EXPECT_EQ(AllocationCount() - before, 0) << where;
    }
  }
}

// Views whose extent no address space holds, rows times a stride past a
// quarter of ptrdiff_t's range in bytes: kInvalidArgument before anything
// is read or written. Each stride alone is below that range; their span in
// bytes overflowed, wrapped, and the call wrote through U (a crash).
TEST(AnySizeLimits, ExtentsBeyondTheAddressSpaceAreInvalid) {
  using C = std::complex<double>;
  const int m = 100, n = 2;
  std::vector<C> a(std::size_t(m) * n, C(1, 0)), u(std::size_t(m) * m),
      vh(std::size_t(n) * n);
  const std::ptrdiff_t far = std::ptrdiff_t(1) << 52;
  for (const std::ptrdiff_t stride : {far, -far, 2 * far - 1}) {
    std::vector<double> s(std::size_t(n), -1);
    const csvd::View<C> uv(u.data(), m, m, stride, 1);
    EXPECT_EQ(csvd::svd(csvd::RowMajor<const C>(a.data(), m, n), s.data(), uv,
                        csvd::RowMajor(vh.data(), n, n), csvd::Vectors::kFull),
              Status::kInvalidArgument)
        << stride;
    const csvd::View<const C> av(a.data(), m, n, stride, 1);
    EXPECT_EQ(csvd::svdvals(av, s.data()), Status::kInvalidArgument) << stride;
    EXPECT_EQ(s[0], -1);
  }
}

// A work area beyond what the process may have, by either method:
// kOutOfMemory, s not written. A is one element read through zero strides, so
// that only the work area is large (12000 x 12000 complex doubles, 2.3 GB).
// Without AddressSanitizer, in a child process whose address space is limited
// to 1 GiB above what it has mapped (the limit ends with it). AddressSanitizer
// reserves terabytes of shadow memory at start-up, so no such limit can work
// under it; there the run-time refuses any single allocation above 1 GiB
// (__asan_default_options below) and the call runs in this process, so that
// LeakSanitizer, at exit, sees whether the failed path released everything.
TEST(AnySizeAllocation, WorkAreaBeyondTheAddressSpaceIsOutOfMemory) {
  const auto outOfMemory = [] {
    const std::complex<double> one(1, 0);
    const int n = 12000;
    std::vector<double> s(std::size_t(n), -1);
    const csvd::View<const std::complex<double>> a(&one, n, n, 0, 0);
    bool each = true;
    for (const csvd::Method method : kMethods)
      each &= csvd::svdvals(a, s.data(), method) == Status::kOutOfMemory &&
              s[0] == -1;
    return each;
  };
#if defined(CSVD_TESTING_ASAN)
  EXPECT_TRUE(outOfMemory());
#else
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    // What the process maps now, from /proc/self/statm (pages), plus 1 GiB.
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t cap =
        rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
    limit.rlim_cur = cap;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    _exit(outOfMemory() ? 0 : 1);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus)) << "the child ended by a signal";
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
#endif
}

}  // namespace

#if defined(CSVD_TESTING_ASAN)
// Read by AddressSanitizer at start-up: an allocation above 1 GiB fails
// (operator new throws std::bad_alloc) instead of ending the process.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
#endif
