// The stack a call of the namespaced interface uses stays within
// csvd::kStackBytes: each call runs on a thread whose stack is painted with
// a pattern first, and the depth the pattern was overwritten to is the
// stack used, the thread's own start-up included. The calls are the
// deepest of each precision: 32 x 32 with full vectors and B of 32 columns,
// which forms U^H B from U, and 32 x 16 with B joining the decomposition.

#include <gtest/gtest.h>
#include <pthread.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "csvd/svd.h"

namespace {

constexpr std::size_t kStack = 1 << 20;  // far beyond what a call needs
constexpr unsigned char kPaint = 0xA5;

template <class R>
struct Job {
  int m, n, p;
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
    job.status = csvd::svd(csvd::RowMajor<const C>(a, job.m, job.n), s,
                           csvd::RowMajor(u, job.m, job.m),
                           csvd::RowMajor(vh, job.n, job.n),
                           csvd::RowMajor(b, job.m, job.p));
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

template <class R>
class StackUse : public ::testing::Test {};
using Reals = ::testing::Types<long double, double, float>;
struct RealName {
  template <class R>
  static std::string GetName(int) {
    return sizeof(R) == sizeof(float)    ? "float"
           : sizeof(R) == sizeof(double) ? "double"
                                         : "long_double";
  }
};
TYPED_TEST_SUITE(StackUse, Reals, RealName);

TYPED_TEST(StackUse, WithinTheStatedBound) {
  for (Job<TypeParam> job :
       {Job<TypeParam>{32, 32, 32}, Job<TypeParam>{32, 16, 16}}) {
    const std::size_t used = StackUsed(job);
    EXPECT_EQ(job.status, csvd::Status::kSuccess);
    // The job's own arrays (4 matrices of 32 x 32 and s) are the caller's,
    // not the call's.
    const std::size_t own =
        4 * 32 * 32 * sizeof(std::complex<TypeParam>) + 32 * sizeof(TypeParam);
    EXPECT_LE(used - own, csvd::kStackBytes)
        << job.m << "x" << job.n << ": " << used - own << " bytes";
    std::printf("%zu-byte parts, %dx%d, p = %d: %zu bytes of stack\n",
                sizeof(TypeParam), job.m, job.n, job.p, used - own);
  }
}

}  // namespace
