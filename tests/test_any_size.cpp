// Calls above kMaxSize: the same decomposition at the dynamic capacity, on
// one work area from the heap. The test ratios at sizes just past the fixed
// capacities and well past them, tall and wide, for every model by QR; one
// allocation a call above kMaxSize and none at or below it; and a work area
// that cannot be had: kOutOfMemory, in a child process whose address space
// is limited. The allocation count comes from alloc_count.cpp, linked into
// this executable.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "alloc_count.h"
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

struct Case {
  int m, n;
};
// Just past the largest fixed capacity, a power of two, and past both
// sides of it; tall, square and wide.
constexpr Case kCases[] = {{33, 33},  {64, 64},  {100, 100},
                           {100, 40}, {40, 100}, {64, 33}};

// Full and reduced factors, the values alone and B joined beside a tall A:
// residual, orthogonality of U and V, U^H B, and the values alone against
// the full call's, each within LAPACK's threshold of 30.
TYPED_TEST(AnySize, RatiosPastTheFixedCapacities) {
  using M = TypeParam;
  using C = typename M::C;
  using S = typename M::S;
  const long double bound = csvd_testing::kThreshold;
  for (const Case c : kCases) {
    const int m = c.m, n = c.n, k = std::min(m, n);
    const std::string where = std::string(M::name) + " " + std::to_string(m) +
                              "x" + std::to_string(n);
    const Matrix<C> a = RandomMatrix<C>(m, n, std::uint64_t(m * 1000 + n));
    for (const Vectors vectors : {Vectors::kFull, Vectors::kReduced}) {
      const int uc = vectors == Vectors::kFull ? m : k;
      const int vr = vectors == Vectors::kFull ? n : k;
      Matrix<C> u(m, uc), vh(vr, n);
      std::vector<S> s(static_cast<std::size_t>(k));
      ASSERT_EQ(
          M::Svd(a.cview(), s.data(), u.view(), vh.view(), nullptr, vectors),
          Status::kSuccess)
          << where;
      Matrix<C> v(n, vr);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < vr; ++j) v(i, j) = std::conj(vh(j, i));
      EXPECT_LE(
          csvd_testing::ResidualRatio<S>(Judged(a.cview()), s.data(),
                                         Judged(u.cview()), Judged(v.cview())),
          bound)
          << where;
      EXPECT_LE(csvd_testing::UnitaryRatio<S>(Judged(u.cview())), bound)
          << where;
      EXPECT_LE(csvd_testing::UnitaryRatio<S>(Judged(v.cview())), bound)
          << where;

      std::vector<S> values(static_cast<std::size_t>(k));
      ASSERT_EQ(M::Svd(a.cview(), values.data(), u.view(), vh.view(), nullptr,
                       Vectors::kNone),
                Status::kSuccess)
          << where;
      EXPECT_LE(csvd_testing::SingularValueRatio<S>(values.data(), s.data(), k),
                bound)
          << where;
    }
    // B of 3 columns: joined beside a tall A, formed from U beside a wide
    // one.
    const Matrix<C> b = RandomMatrix<C>(m, 3, std::uint64_t(m + n));
    Matrix<C> z = b, u(m, m), vh(n, n);
    std::vector<S> s(static_cast<std::size_t>(k));
    const csvd::View<C> zv = z.view();
    ASSERT_EQ(
        M::Svd(a.cview(), s.data(), u.view(), vh.view(), &zv, Vectors::kFull),
        Status::kSuccess)
        << where;
    EXPECT_LE(csvd_testing::ExtraRatio<S>(Judged(b.cview()), Judged(u.cview()),
                                          Judged(z.cview())),
              bound)
        << where;
  }
}

// The methods and models that stay within kMaxSize say so, and write
// nothing.
TEST(AnySizeLimits, JacobiAndSpecStayWithinTheFixedCapacities) {
  using C = std::complex<double>;
  const Matrix<C> a = RandomMatrix<C>(33, 33, 1);
  Matrix<C> u(33, 33), vh(33, 33);
  std::vector<double> s(33, -1);
  EXPECT_EQ(csvd::svd(a.cview(), s.data(), u.view(), vh.view(), Vectors::kFull,
                      csvd::Method::kJacobi),
            Status::kInvalidArgument);
  EXPECT_EQ(csvd::svdvals(a.cview(), s.data(), csvd::Method::kJacobi),
            Status::kInvalidArgument);
  EXPECT_EQ(s[0], -1);

  using E = std::complex<long double>;
  const Matrix<E> ae = RandomMatrix<E>(33, 4, 2);
  Matrix<E> ue(33, 33), vhe(4, 4);
  std::vector<double> se(4);
  EXPECT_EQ(csvd_internal::Solve<csvd_internal::Spec>(ae.cview(), se.data(),
                                                      ue.view(), vhe.view(),
                                                      nullptr, Vectors::kFull),
            Status::kInvalidArgument);
}

// Exactly one allocation a call above kMaxSize, whatever it asks for; none
// at or below it.
TEST(AnySizeAllocation, OneACallAboveTheFixedCapacitiesNoneWithin) {
  using C = std::complex<double>;
  for (const Case c : {Case{32, 32}, Case{32, 7}, Case{33, 33}, Case{100, 40},
                       Case{40, 100}}) {
    const int m = c.m, n = c.n, k = std::min(m, n);
    const long expected = std::max(m, n) > csvd::kMaxSize ? 1 : 0;
    const Matrix<C> a = RandomMatrix<C>(m, n, 7);
    Matrix<C> u(m, m), vh(n, n), b = RandomMatrix<C>(m, 2, 8);
    std::vector<double> s(static_cast<std::size_t>(k));
    const csvd::View<C> bv = b.view();
    const std::string where = std::to_string(m) + "x" + std::to_string(n);

    long before = AllocationCount();
    ASSERT_EQ(csvd::svd(a.cview(), s.data(), u.view(), vh.view()),
              Status::kSuccess);
    EXPECT_EQ(AllocationCount() - before, expected) << where << " full";
    before = AllocationCount();
    ASSERT_EQ(csvd::svdvals(a.cview(), s.data()), Status::kSuccess);
    EXPECT_EQ(AllocationCount() - before, expected) << where << " values";
    before = AllocationCount();
    ASSERT_EQ(csvd::svd(a.cview(), s.data(), u.view(), vh.view(), bv),
              Status::kSuccess)
        << where;
    EXPECT_EQ(AllocationCount() - before, expected) << where << " with B";
  }
}

// A work area beyond the address space: kOutOfMemory, s not written. A is
// one element read through zero strides, so that only the work area is
// large (12000 x 12000 complex doubles, 2.3 GB, against a limit of 1 GiB
// above what the process has mapped). In a child process, whose limit
// ends with it. AddressSanitizer reserves terabytes of shadow memory at
// start-up, so a limit on the address space cannot work under it: the test
// skips itself there.
TEST(AnySizeAllocation, WorkAreaBeyondTheAddressSpaceIsOutOfMemory) {
#if defined(CSVD_TESTING_ASAN)
  GTEST_SKIP() << "RLIMIT_AS cannot work under AddressSanitizer";
#else
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::complex<double> one(1, 0);
    const int n = 12000;
    std::vector<double> s(std::size_t(n), -1);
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
    const csvd::View<const std::complex<double> > a(&one, n, n, 0, 0);
    const Status status = csvd::svdvals(a, s.data());
    _exit(status == Status::kOutOfMemory && s[0] == -1 ? 0 : 1);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus)) << "the child ended by a signal";
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
#endif
}

}  // namespace
