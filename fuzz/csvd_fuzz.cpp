// libFuzzer target: bytes become one call of CSVD and of CheckedCSVD (see
// robust_check.cpp for the format), and every promise of the two entry
// points is checked. A failure prints what failed and aborts, so that
// libFuzzer keeps the input as a crash artifact.
#include <cstdio>
#include <cstdlib>

#include "robust_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string failure = robust::CheckBytes(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "csvd_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
