// CSVD and the namespaced interface allocate nothing: no call of any shape
// and argument combination reaches the heap. And a call of the namespaced
// interface stays within csvd::kStackBytes of stack: each call runs on a
// thread whose stack is painted with a pattern first, and the depth the
// pattern was overwritten to is the stack used, the thread's own start-up
// included. The calls are the deepest of each precision: 32 x 32 with full
// vectors and B of 32 columns, which forms U^H B from U, and 32 x 16 with B
// joining the decomposition. The count comes from
// alloc_count.cpp, which replaces the C library's allocation functions in this
// executable.

#include <gtest/gtest.h>
#include <pthread.h>

#include <complex>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "csvd.h"
#include "csvd/svd.h"

namespace {

// The counter sees an allocation made from C and one made from C++: without
// this, a counter that failed to replace the allocator would pass every test.
TEST(NoAllocation, CounterSeesMallocAndNew) {
  if (kCountsMalloc) {  // the address sanitizer keeps malloc to itself
    const long before = AllocationCount();
    void* volatile p = std::malloc(24);
    std::free(p);
    EXPECT_GT(AllocationCount(), before);
  }
  // The pointer is stored through a volatile, so that the allocation is
  // observable: a compiler may elide a new-expression whose storage is
  // never seen (clang does), and the counter would then see nothing.
  const long mid = AllocationCount();
  double* volatile q = new double[3];
  EXPECT_GT(AllocationCount(), mid);
  delete[] q;
}

// Every shape, every p, nu in {0, n, m}, nv in {0, n}; the input has exact
// zeros and repeated columns so that the skipped-reflection and cancellation
// paths run as well as the ordinary ones.
TEST(NoAllocation, CsvdAllocatesNothing) {
  for (int m = 1; m <= maxA; ++m)
    for (int n = 1; n <= m; ++n)
      for (int p = 0; n + p <= maxA; ++p)
        for (int nu : {0, n, m})
          for (int nv : {0, n})
            for (int kind = 0; kind < 2; ++kind) {
              ComplexMatrix a, u, v;
              double s[maxA];
              for (int i = 0; i < m; ++i)
                for (int j = 0; j < n + p; ++j)
                  a[i][j] = kind == 0 ? Complex(0.25L * (i + 1) - 0.5L * j,
                                                0.125L * (i * j % 5))
                                      : Complex((i + 2 * j) % 3, 0.0L);
              if (kind == 1 && n > 1)
                for (int i = 0; i < m; ++i) a[i][n - 1] = Complex();
              const long before = AllocationCount();
              CSVD(a, m, n, p, nu, nv, s, u, v);
              const long after = AllocationCount();
              ASSERT_EQ(after, before)
                  << "m = " << m << ", n = " << n << ", p = " << p
                  << ", nu = " << nu << ", nv = " << nv << ", kind " << kind;
            }
}

// The namespaced interface in every precision, at sizes on both sides of
// each capacity (8, 16, 32), m < n included, every choice of vectors, with
// and without B; B of 32 columns takes the path that forms U^H B from U.
template <class R>
class NamespacedNoAllocation : public ::testing::Test {};
using Reals = ::testing::Types<long double, double, float>;
struct RealName {
  template <class R>
  static std::string GetName(int) {
    return sizeof(R) == sizeof(float)    ? "float"
           : sizeof(R) == sizeof(double) ? "double"
                                         : "long_double";
  }
};
TYPED_TEST_SUITE(NamespacedNoAllocation, Reals, RealName);

TYPED_TEST(NamespacedNoAllocation, AllocatesNothingAtAnySize) {
  using C = std::complex<TypeParam>;
  const int kMax = csvd::kMaxSize;
  std::vector<C> a(kMax * kMax), u(kMax * kMax), vh(kMax * kMax),
      b(kMax * kMax);
  std::vector<TypeParam> s(kMax);
  for (int i = 0; i < kMax * kMax; ++i)
    a[std::size_t(i)] = C(TypeParam(i % 7) - 3, TypeParam(i % 5) / 4);
  for (int m : {0, 1, 5, 8, 9, 16, 17, 31, 32})
    for (int n : {0, 1, 4, 8, 9, 16, 32})
      for (csvd::Vectors vectors :
           {csvd::Vectors::kFull, csvd::Vectors::kReduced,
            csvd::Vectors::kNone})
        for (int p : {-1, 3, 32})
          for (csvd::Method method :
               {csvd::Method::kQR, csvd::Method::kJacobi}) {
            const int k = m < n ? m : n;
            const bool full = vectors == csvd::Vectors::kFull;
            const bool none = vectors == csvd::Vectors::kNone;
            const auto av = csvd::RowMajor<const C>(a.data(), m, n);
            const auto uv = csvd::RowMajor(u.data(), none ? 0 : m,
                                           none   ? 0
                                           : full ? m
                                                  : k);
            const auto vhv = csvd::RowMajor(vh.data(),
                                            none   ? 0
                                            : full ? n
                                                   : k,
                                            none ? 0 : n);
            const auto bv = csvd::RowMajor(b.data(), m, p < 0 ? 0 : p);
            const long before = AllocationCount();
            const csvd::Status status =
                p < 0 ? csvd::svd(av, s.data(), uv, vhv, vectors, method)
                      : csvd::svd(av, s.data(), uv, vhv, bv, vectors, method);
            const long after = AllocationCount();
            ASSERT_EQ(status, csvd::Status::kSuccess)
                << m << "x" << n << ", p = " << p;
            ASSERT_EQ(after, before) << m << "x" << n << ", p = " << p;
          }
}

constexpr std::size_t kStack = 1 << 20;  // far beyond what a call needs
constexpr unsigned char kPaint = 0xA5;

template <class R>
struct Job {
  int m, n, p;
  csvd::Method method;
  csvd::Status status = csvd::Status::kInvalidArgument;
  static void* Run(void* arg) {
    Job& job = *static_cast<Job*>(arg);
    using C = std::complex<R>;
    C a[32 * 32], u[32 * 32], vh[32 * 32], b[32 * 32];
    R s[32];
    for (int i = 0; i < 32 * 32; ++i) {
      a[i] = C(R(i % 11) - 5, R(i % 7) - 3);
      b[i] = C(R(i % 3), 1);
    }
    job.status = csvd::svd(
        csvd::RowMajor<const C>(a, job.m, job.n), s,
        csvd::RowMajor(u, job.m, job.m), csvd::RowMajor(vh, job.n, job.n),
        csvd::RowMajor(b, job.m, job.p), csvd::Vectors::kFull, job.method);
    return nullptr;
  }
};

// The bytes of the painted stack that the job overwrote.
template <class R>
std::size_t StackUsed(Job<R>& job) {
  std::vector<unsigned char> stack(kStack, kPaint);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack.data(), kStack);
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, &attr, &Job<R>::Run, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // The stack grows down from the end: the first byte from the start that
  // is no longer paint marks the deepest point reached.
  std::size_t low = 0;
  while (low < kStack && stack[low] == kPaint) ++low;
  return kStack - low;
}

// The bound the library states, for its builds. AddressSanitizer gives
// every local array a slot of its own, with redzones, where the optimiser
// lets arrays of scopes that never overlap share one (its checks of use
// after scope need the slots apart): the same call then takes up to about
// 1.15 times the stack (225,816 bytes for long double at 32 x 32, against
// 155,560 in the build of make test). Under it the check allows a quarter
// more; the other builds are held to the bound itself.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kStatedBound = csvd::kStackBytes / 4 * 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kStatedBound = csvd::kStackBytes / 4 * 5;
#else
constexpr std::size_t kStatedBound = csvd::kStackBytes;
#endif
#else
constexpr std::size_t kStatedBound = csvd::kStackBytes;
#endif

template <class R>
class StackUse : public ::testing::Test {};
TYPED_TEST_SUITE(StackUse, Reals, RealName);

TYPED_TEST(StackUse, WithinTheStatedBound) {
  using csvd::Method;
  for (Job<TypeParam> job : {Job<TypeParam>{32, 32, 32, Method::kQR},
                             Job<TypeParam>{32, 16, 16, Method::kQR},
                             Job<TypeParam>{32, 32, 32, Method::kJacobi},
                             Job<TypeParam>{32, 16, 16, Method::kJacobi}}) {
    const std::size_t used = StackUsed(job);
    EXPECT_EQ(job.status, csvd::Status::kSuccess);
    // The job's own arrays (4 matrices of 32 x 32 and s) are the caller's,
    // not the call's.
    const std::size_t own =
        4 * 32 * 32 * sizeof(std::complex<TypeParam>) + 32 * sizeof(TypeParam);
    EXPECT_LE(used - own, kStatedBound)
        << job.m << "x" << job.n << ": " << used - own << " bytes";
    std::printf("%zu-byte parts, %dx%d, p = %d, %s: %zu bytes of stack\n",
                sizeof(TypeParam), job.m, job.n, job.p,
                job.method == Method::kQR ? "QR" : "Jacobi", used - own);
  }
}

}  // namespace
