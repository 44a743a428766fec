// The checked entry point: contract and data first, then the decomposition,
// then the outcome, judged as the namespaced interface judges its own.

#include "csvd_checked.h"

#include <cstddef>

#include "checks.h"
#include "csvd_checked_internal.h"
#include "work.h"

namespace {

using csvd_internal::Span;
using csvd_internal::SpanOf;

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
  // Every storage that the call uses: a matrix is its whole maxA x maxA
  // storage (maxA rows), s its first n doubles.
  return csvd_internal::Disjoint({SpanOf(a, maxA), SpanOf(s, n),
                                  nu > 0 ? SpanOf(u, maxA) : Span{},
                                  nv > 0 ? SpanOf(v, maxA) : Span{}});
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
      if (!FiniteParts(a[i][j])) return CSVDStatus::kNonFinite;
      if (j < n && (a[i][j].re != 0.0L || a[i][j].im != 0.0L)) zero = false;
    }
  }

  const bool converged = Decompose(a, m, n, p, nu, nv, s, u, v, sweepLimit);
  // A NaN anywhere in s, U or V means the iteration broke down; an infinite
  // s is a value above the double range, judged as out of range.
  const bool broke = !converged || BrokeDown(s, n, u, m, nu, v, n, nv);
  bool finiteB = true;
  for (int i = 0; i < m; ++i)
    for (int j = n; j < np; ++j) finiteB &= FiniteParts(a[i][j]);
  return Outcome(
      broke, n, s[0], [zero] { return zero; }, finiteB);
}
