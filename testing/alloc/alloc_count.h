// A count of heap allocations, for checking that code allocates nothing.
//
// Linking alloc_count.cpp into an executable replaces malloc, calloc,
// realloc, memalign, aligned_alloc and posix_memalign (every C++ operator new
// of the standard library ends in one of them) by versions that count each
// call and forward to the C library. Under AddressSanitizer, whose run-time
// owns malloc, only the C++ operators new are replaced and counted.
#ifndef CSVD_TESTING_ALLOC_COUNT_H
#define CSVD_TESTING_ALLOC_COUNT_H

// Allocations so far, of any size, in any thread.
long AllocationCount();

#endif  // CSVD_TESTING_ALLOC_COUNT_H
