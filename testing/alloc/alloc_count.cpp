/*
 * Keeps one atomic total, raised before each request is forwarded, so failed requests count too.
 * Frees are not counted and the total never resets, so a check compares two AllocationCount
 * readings. The build selects one of two sets of replacements.
 */
#include "alloc_count.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
// The constant initializer makes the total ready before any static constructor allocates.
std::atomic<long> allocations{0};
void Count() { allocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

long AllocationCount() { return allocations.load(std::memory_order_relaxed); }

#if defined(CSVD_TESTING_ASAN)

// The sanitizer's allocator stays in place; the operators new count.
void* operator new(std::size_t n) {
  Count();
  // malloc(0) may return null, which would read as failure here, so zero asks for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#else

// glibc's own entry points, under the names it exports for this purpose.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t n) noexcept {
  Count();
  // Calling malloc here would recurse into this function.
  return __libc_malloc(n);
}
void* calloc(std::size_t k, std::size_t n) noexcept {
  Count();
  return __libc_calloc(k, n);
}
void* realloc(void* p, std::size_t n) noexcept {
  Count();
  return __libc_realloc(p, n);
}
void* memalign(std::size_t a, std::size_t n) noexcept {
  Count();
  return __libc_memalign(a, n);
}
void* aligned_alloc(std::size_t a, std::size_t n) noexcept {
  Count();
  return __libc_memalign(a, n);
}
int posix_memalign(void** r, std::size_t a, std::size_t n) noexcept {
  Count();
  void* p = __libc_memalign(a, n);
  // Failure goes back as the return value, with *r left unwritten.
  if (p == nullptr) return ENOMEM;
  *r = p;
  return 0;
}
}

#endif
