// A count of heap allocations, for checking that code allocates nothing.
//
// Linking alloc_count.cpp into an executable replaces malloc, calloc,
// realloc, memalign, aligned_alloc and posix_memalign (every C++ operator new
// of the standard library ends in one of them) by versions that count each
// call and forward to the C library. Under AddressSanitizer, whose run-time
// owns malloc, only the C++ operators new are replaced and counted.
#ifndef CSVD_TESTING_ALLOC_COUNT_H
#define CSVD_TESTING_ALLOC_COUNT_H

// AddressSanitizer, as g++ and clang++ announce it.
#if defined(__SANITIZE_ADDRESS__)
#define CSVD_TESTING_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CSVD_TESTING_ASAN 1
#endif
#endif

// Whether malloc and the other C functions are counted, or only the C++
// operators new (under AddressSanitizer).
#if defined(CSVD_TESTING_ASAN)
constexpr bool kCountsMalloc = false;
#else
constexpr bool kCountsMalloc = true;
#endif

// Allocations so far, of any size, in any thread.
long AllocationCount();

#endif  // CSVD_TESTING_ALLOC_COUNT_H
