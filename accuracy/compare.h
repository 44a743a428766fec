// compare: CSVD and LAPACK's zgesvd on the same matrix, and the test ratios
// of LAPACK's zchkbd / zdrvbd for both.
//
// Every ratio is an error divided by the error that a backward stable
// routine may commit, in units of kEps (matgen.h): its expected value is
// O(1), and kThreshold is the value above which a result counts as wrong.
// The backward errors, the singular values and U^H B are the ratios of
// testing/test_ratios.h; the angles between singular vectors are formed
// here. Residuals are formed at extended precision from the values as
// returned, so the check itself adds no error of the size being measured.
#ifndef CSVD_ACCURACY_COMPARE_H
#define CSVD_ACCURACY_COMPARE_H

#include <complex>
#include <string>

#include "csvd_checked.h"
#include "matgen.h"
#include "reference.h"

namespace accuracy {

// LAPACK's threshold for its test ratios.
constexpr double kThreshold = double(csvd_testing::kThreshold);

// s_max is the largest singular value of the reference the ratio compares
// with (the exact, extended or zgesvd values); gap_k is the distance from
// s_k to the other singular values and, for m > n, to 0, never more than
// s_max. Angles are taken only for well separated values, gap_k >=
// sqrt(eps) s_max, and after the unit phase of each column is removed.
enum Ratio {
  // Backward error and orthogonality, for both routines.
  kResidual,  // ||A - U S V^H||_1 / (||A||_1 max(m,n) eps); nu >= n, nv = n
  kOrthoU,    // ||I - U^H U||_1 / (m eps), over the nu columns; nu > 0
  kOrthoV,    // ||I - V^H V||_1 / (n eps); nv > 0
  // Singular values, for both routines.
  kSvExact,  // max_k |s_k - sx_k| / (s_max n eps), sx exact; known kinds
  kSvRef,    // the same against the extended reference (reference.h)
  // The extra columns, for both routines; p > 0.
  kExtra,  // ||Y - U Z||_1 / (||Y||_1 m eps), Y = B, Z = U^H B as returned
  kOrder,  // 0 if s is non-negative and non-increasing, else 1/eps
  // Singular vectors against the extended reference, for both routines.
  kRefAngleU,  // max_k sin angle(u_k, ur_k) / (eps s_max / gap_k)
  kRefAngleV,  // the same for the columns of V
  // CSVD against zgesvd.
  kSvLapack,  // max_k |s_k - sL_k| / (s_max n eps)
  kAngleU,    // max_k sin angle(u_k, uL_k) / (eps max(m,n) s_max / gap_k)
  kAngleV,    // the same for the columns of V
  // Not a test ratio: the relative difference, which no normwise stable
  // routine bounds. It tells where CSVD loses the relative accuracy that
  // zgesvd keeps (on bidiagonal and diagonal matrices, for instance).
  kSvRelative,  // max_k |s_k - sL_k| / (sL_k n eps) over sL_k > 0
  kNumRatios
};

struct RatioInfo {
  const char* name;     // short column name
  const char* formula;  // what it measures
  bool tested;          // held to kThreshold by the test suite
};
const RatioInfo& Info(Ratio r);

// The ratios of one routine on one case; has[r] is false where a ratio does
// not apply (for the factors not computed, for instance).
struct Ratios {
  double value[kNumRatios];
  bool has[kNumRatios];
  // The largest applicable tested ratio, and which one it is (kNumRatios if
  // none applies).
  double Worst(Ratio* which) const;
};

using cx = std::complex<long double>;

// x, exactly, at extended precision.
template <class R>
cx Widened(std::complex<R> x) {
  return cx(x.real(), x.imag());
}

// One routine's output, widened to extended precision, in N x N storage
// with singular values of type S.
template <class S, int N>
struct BasicDecomposition {
  S s[N];
  cx u[N][N];  // m x nu
  cx v[N][N];  // n x nv: V, not V^H
  cx z[N][N];  // m x p: U^H B
  int nu, nv;
  int info;  // LAPACK's INFO; 0 for CSVD
};

// The output of CSVD, and of zgesvd beside it.
using Decomposition = BasicDecomposition<double, maxA>;
// The output of a precision model through the namespaced interface (any
// shape up to kMaxSize), and of LAPACK beside it.
using WideDecomposition = BasicDecomposition<long double, kMaxSize>;

struct Comparison {
  CaseId id;
  TestMatrix matrix;
  Decomposition csvd, lapack;
  Reference ref;
  Ratios csvd_ratios, lapack_ratios;
  CSVDStatus status;  // of CheckedCSVD on the same call
};

// Generates the case, runs CSVD and CheckedCSVD with the case's p, nu and nv,
// zgesvd with all of U and V, and the extended reference, and forms the
// ratios of both.
Comparison Compare(const CaseId& id);

// The ratios of d, an output of CSVD (with lapack, zgesvd's output on the
// same matrix) or of zgesvd (with lapack null), for case id on matrix t.
Ratios Evaluate(const CaseId& id, const TestMatrix& t, const Decomposition& d,
                const Decomposition* lapack, const Reference& ref);

// The ratios of d for the matrix t (t.m x t.n, with t.p columns B), in
// units of the unit roundoff of Real, the precision of d; against the exact
// singular values of t where `known`, and against versus, the output of a
// routine of the same precision, when versus is not null. Evaluate is the
// case of CSVD.
template <class Real, class D>
Ratios Judge(const TestMatrix& t, const D& d, const D* versus,
             const Reference& ref, bool known);

// Leaves out mine's angles against LAPACK's vectors where the reference
// says that LAPACK's vectors are the ones that are off.
void DropLapackErrors(Ratios& mine, const Ratios& lapack);

// Runs CSVD on A and B of t with the case's nu and nv; returns the status
// of CheckedCSVD on the same call.
CSVDStatus RunCsvd(const CaseId& id, const TestMatrix& t, Decomposition* d);
// Runs zgesvd (JOBU = JOBVT = 'A') on A of t; U^H B is formed in double, as a
// caller of zgesvd would form it.
void RunZgesvd(const TestMatrix& t, Decomposition* d);
// The same for any shape of t: zgesvd for R = double, cgesvd for R = float
// (on t's values rounded to float), U^H B formed in R.
template <class R>
void RunGesvd(const TestMatrix& t, WideDecomposition* d);

// printf into out, and the parts of a description shared by the comparisons:
// A and B of t at full precision, and two routines' ratios side by side.
void Append(std::string& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void AppendMatrix(std::string& out, const TestMatrix& t);
void AppendRatios(std::string& out, const Ratios& x, const Ratios& y,
                  const char* xname, const char* yname);

// The case in full precision: how to replay it, the matrix, the singular
// values of both routines and the reference, and both sets of ratios.
std::string Describe(const Comparison& c);

}  // namespace accuracy

#endif  // CSVD_ACCURACY_COMPARE_H
