// CSVD allocates nothing: no call of any shape and argument combination
// reaches the heap. The count comes from alloc_count.cpp, which replaces the
// C library's allocation functions in this executable.

#include <gtest/gtest.h>

#include <cstdlib>

#include "alloc_count.h"
#include "csvd.h"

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

}  // namespace
