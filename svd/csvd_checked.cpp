// The checked entry point: contract and data first, then the decomposition,
// then the results.

#include "csvd_checked.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "csvd_checked_internal.h"

namespace {

// False for a NaN, an infinity and the invalid x87 encodings: the comparison
// is unordered for all of them.
inline bool Finite(long double x) { return std::fabs(x) <= LDBL_MAX; }

// Whether the byte ranges [p, p + pn) and [q, q + qn) share a byte. The
// addresses are compared as integers: the storage may be unrelated.
bool Overlap(const void* p, std::size_t pn, const void* q, std::size_t qn) {
  const std::uintptr_t x = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t y = reinterpret_cast<std::uintptr_t>(q);
  return x < y + qn && y < x + pn;
}

bool ValidArguments(const ComplexMatrix a, int m, int n, int p, int nu, int nv,
                    const double* s, const ComplexMatrix u,
                    const ComplexMatrix v) {
  if (n < 1 || m < n || m > maxA) return false;
  if (p < 0 || p > maxA - n) return false;  // n + p <= maxA without overflow
  if (nu != 0 && (nu < n || nu > m)) return false;
  if (nv != 0 && nv != n) return false;
  if (a == nullptr || s == nullptr) return false;
  if (nu > 0 && u == nullptr) return false;
  if (nv > 0 && v == nullptr) return false;

  // Every storage that the call uses, as byte ranges: a matrix is its whole
  // maxA x maxA storage, s its first n doubles.
  struct Range {
    const void* p;
    std::size_t n;
  };
  Range used[4];
  int k = 0;
  used[k++] = Range{a, sizeof(ComplexMatrix)};
  used[k++] = Range{s, sizeof(double) * std::size_t(n)};
  if (nu > 0) used[k++] = Range{u, sizeof(ComplexMatrix)};
  if (nv > 0) used[k++] = Range{v, sizeof(ComplexMatrix)};
  for (int i = 0; i < k; ++i)
    for (int j = i + 1; j < k; ++j)
      if (Overlap(used[i].p, used[i].n, used[j].p, used[j].n)) return false;
  return true;
}

}  // namespace

const char* CSVDStatusName(CSVDStatus status) {
  return csvd::StatusName(status);
}

CSVDStatus CheckedCSVD(ComplexMatrix a, int m, int n, int p, int nu, int nv,
                       double* s, ComplexMatrix u, ComplexMatrix v) {
  return csvd_internal::CheckedDecompose(a, m, n, p, nu, nv, s, u, v);
}

CSVDStatus csvd_internal::CheckedDecompose(ComplexMatrix a, int m, int n, int p,
                                           int nu, int nv, double* s,
                                           ComplexMatrix u, ComplexMatrix v,
                                           int sweepLimit) {
  if (!ValidArguments(a, m, n, p, nu, nv, s, u, v))
    return CSVDStatus::kInvalidArgument;

  const int np = n + p;
  bool zero = true;  // A is zero: then s = 0 is in range
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < np; ++j) {
      if (!Finite(a[i][j].re) || !Finite(a[i][j].im))
        return CSVDStatus::kNonFinite;
      if (j < n && (a[i][j].re != 0.0L || a[i][j].im != 0.0L)) zero = false;
    }
  }

  const bool converged =
      csvd_internal::Decompose(a, m, n, p, nu, nv, s, u, v, sweepLimit);

  // A NaN anywhere in s, U or V means the iteration broke down; an infinite
  // s is a value above the double range, judged below.
  bool broke = false;
  for (int k = 0; k < n; ++k) broke |= std::isnan(s[k]);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < nu; ++j)
      broke |= !Finite(u[i][j].re) || !Finite(u[i][j].im);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < nv; ++j)
      broke |= !Finite(v[i][j].re) || !Finite(v[i][j].im);
  if (!converged || broke) return CSVDStatus::kNoConvergence;

  if (!zero && !(s[0] >= DBL_MIN && s[0] <= DBL_MAX))
    return CSVDStatus::kOutOfRange;
  for (int i = 0; i < m; ++i)
    for (int j = n; j < np; ++j)
      if (!Finite(a[i][j].re) || !Finite(a[i][j].im))
        return CSVDStatus::kOutOfRange;
  return CSVDStatus::kSuccess;
}
