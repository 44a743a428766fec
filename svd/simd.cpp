// The choice between the SSE2 and the AVX code of the reflections (simd.h).

#include "simd.h"

#include <cstdlib>
#include <cstring>

namespace csvd_internal {
namespace simd {

bool AvxBuilt();  // simd_avx.cpp

bool UseAvx() {
#if defined(CSVD_HAVE_SSE2)
  static const bool use = [] {
    const char* v = std::getenv("CSVD_SIMD");
    if (v != nullptr && std::strcmp(v, "sse2") == 0) return false;
    // Also checks that the system saves the AVX registers (XCR0).
    return AvxBuilt() && __builtin_cpu_supports("avx");
  }();
  return use;
#else
  return false;
#endif
}

const char* PathName() { return UseAvx() ? "avx" : "sse2"; }

}  // namespace simd
}  // namespace csvd_internal
