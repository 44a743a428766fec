// Checks of CSVD and CheckedCSVD on hard input, shared by the fuzz target
// (fuzz/csvd_fuzz.cpp) and the test suite, which replays every input in
// fuzz/corpus-regressions through CheckBytes.
#ifndef CSVD_FUZZ_ROBUST_CHECK_H
#define CSVD_FUZZ_ROBUST_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "csvd.h"
#include "csvd_checked.h"

namespace robust {

// The test ratios of a decomposition (test_ratios.h: one-norms, eps = 2^-53);
// each is about 1 for a result good to rounding, and csvd_testing::kThreshold
// bounds them all.
struct Ratios {
  double residual;  // ||A - U S V^H|| / (||A|| max(m, n) eps)
  double unitaryU;  // ||I - U^H U|| / (m eps), U with m columns
  double unitaryV;  // ||I - V^H V|| / (n eps)
  double extra;     // ||B - U Z|| / (||B|| m eps), Z = U^H B as returned
  bool ordered;     // s finite, non-negative, non-increasing
  double Worst() const;
};

// The ratios of a full decomposition (u with m columns, v with n) of the
// m x n matrix in columns 0..n-1 of a0, with B in its columns n..n+p-1 and
// Z in columns n..n+p-1 of a. A zero A (or B) gives a ratio of 0 when the
// residual is 0 too, and 1 / eps otherwise.
Ratios Measure(const ComplexMatrix a0, int m, int n, int p, const double* s,
               const ComplexMatrix u, const ComplexMatrix v,
               const ComplexMatrix a);

// Checks one call within the contract (1 <= n <= m <= maxA, n + p <= maxA,
// nu 0 or n..m, nv 0 or n) on the m x (n + p) block of a, as CheckBytes
// does, and leaves the status of CheckedCSVD in *status. a is not changed.
std::string CheckCall(const ComplexMatrix a, int m, int n, int p, int nu,
                      int nv, CSVDStatus* status);

// Decodes bytes into one call (see robust_check.cpp for the format), makes
// it with both entry points and checks everything those promise: the status,
// storage outside the blocks, the bits shared by both entry points and by
// every choice of nu and nv, and the ratios. Returns "" when all holds, or a
// description of the first failure, with the input at full precision.
std::string CheckBytes(const std::uint8_t* data, std::size_t size);

}  // namespace robust

#endif  // CSVD_FUZZ_ROBUST_CHECK_H
