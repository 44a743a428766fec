// matgen: seeded test matrices for the accuracy comparison of CSVD with
// LAPACK's zgesvd.
//
// A case is named by (kind, m, n, p, seed) and is generated the same way on
// every machine with the same C library: the random numbers come from the
// tests' seeded generator (testing/splitmix64.h), not from <random>, whose
// distributions differ between standard libraries; only log, exp, pow, cos
// and sin come from libm.
// Every value is generated as a double (the matrix must be exactly the same
// for zgesvd, which computes in double) and is widened without rounding for
// CSVD.
#ifndef CSVD_ACCURACY_MATGEN_H
#define CSVD_ACCURACY_MATGEN_H

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "csvd.h"
#include "csvd/svd.h"
#include "test_ratios.h"

namespace accuracy {

// The storage of a test matrix: the largest size of the namespaced
// interface, 32. CSVD's corpus and sweep use the top-left maxA x maxA of it.
using csvd::kMaxSize;

// The unit roundoff of double, 2^-53 (test_ratios.h): every ratio and every
// spacing "down to eps" below uses this one value.
constexpr double kEps = double(csvd_testing::kEps<double>);

// The kinds of matrices, after LAPACK's test types (zchkbd, zdrvbd) with a
// few of our own. "Known" kinds carry their exact singular values.
enum class Kind {
  kZero,            // all zero (known)
  kIdentity,        // the m x n identity (known)
  kDiagArith,       // diagonal, values 1 .. eps evenly spaced (known)
  kDiagGeom,        // diagonal, values 1 .. eps geometrically spaced (known)
  kDiagCluster,     // diagonal, values 1, eps, ..., eps (known)
  kUdvArith,        // U*D*V^H, random unitary U, V, D as kDiagArith (known)
  kUdvGeom,         // U*D*V^H, D as kDiagGeom (known)
  kUdvCluster,      // U*D*V^H, D as kDiagCluster (known)
  kUniformReal,     // real entries uniform on [-1, 1]
  kUniformComplex,  // real and imaginary parts uniform on [-1, 1]
  kGaussReal,       // real standard normal entries
  kGaussComplex,    // real and imaginary parts standard normal
  kRank1,           // U*D*V^H with one non-zero singular value (known)
  kRankDeficient,   // U*D*V^H with rank n - 1 (known)
  kRepeated,        // U*D*V^H with exactly repeated values in D (known)
  kGradedDown,      // complex normal, column j scaled by 10^(-k*j)
  kGradedUp,        // complex normal, column j scaled by 10^(k*(j-n+1))
  kBidiagonal,  // upper bidiagonal, entries +-e^x, x on [2 ln eps, -2 ln eps]
  kMixedMagnitude,  // parts 10^e, e on [-20, 20], zeros and subnormals mixed in
  kStall4,          // the 4x4 real matrix that stalls some SVD codes (known)
  // Extreme gradings: elements whose moduli spread over 2^-500 .. 2^500
  // within one matrix and within one row, so that rotations meet pairs of
  // tiny operands next to elements near the largest.
  kGradedTriangular,  // upper triangular, moduli 2^e, e on [-500, 500]
  kGradedBidiagonal,  // upper bidiagonal, moduli 2^e, e on [-500, 500]
  kTinyPair,  // bidiagonal: superdiagonal +-1, diagonal ~2^-52 or ~2^-486,
              // all times 2^k, k on [-500, 500]
};

struct KindInfo {
  Kind kind;
  const char* name;  // short name, as accepted by ParseKind
  bool known;        // exact singular values are available
};

// Every kind, in the order of the enumeration.
const std::vector<KindInfo>& Kinds();
const KindInfo& Info(Kind kind);
// The kind of the given short name; false if there is none.
bool ParseKind(const std::string& name, Kind* kind);

// One generated matrix: A in columns 0..n-1 and B in columns n..n+p-1.
struct TestMatrix {
  Kind kind;
  int m, n, p;
  std::uint64_t seed;
  std::complex<double> a[kMaxSize][kMaxSize];  // row-major
  bool known;
  // The min(m, n) exact singular values, non-increasing, if known: to double
  // precision for the products U D V^H (those of the product before it was
  // rounded to double), exactly (to 2^-64) when `exact` is set too.
  long double sv[kMaxSize];
  bool exact;
};

// The rows x cols block of t.a from column col0 on.
inline csvd_testing::View<std::complex<double>> Block(const TestMatrix& t,
                                                      int rows, int cols,
                                                      int col0 = 0) {
  return {&t.a[0][col0], rows, cols, kMaxSize, 1};
}

// The matrix of the given kind, shape and seed. Contract: 1 <= m, n <=
// kMaxSize, p >= 0, n + p <= kMaxSize. B is complex standard normal for every
// kind. A wide matrix (m < n) is the conjugate transpose of the n x m matrix of
// the same kind and seed (a bidiagonal kind becomes lower bidiagonal), with the
// first m rows of that matrix's B; a tall one is generated as CSVD's corpus
// always has been, value for value.
TestMatrix Generate(Kind kind, int m, int n, int p, std::uint64_t seed);

// One case of the corpus: a matrix and the columns of U and V requested.
struct CaseId {
  Kind kind;
  int m, n, p, nu, nv;
  std::uint64_t seed;
};

// The corpus of one kind: every shape 1 <= n <= m <= maxA, `reps` cases
// each, with p, nu in {0, n, m} and nv in {0, n} spread over the cases.
std::vector<CaseId> Corpus(Kind kind, int reps);

// Cases per kind and shape of the standard corpus: 23 kinds x 36 shapes x 28
// = 23,184 matrices.
constexpr int kStandardReps = 28;

// The kinds of extreme grading (kGradedTriangular, kGradedBidiagonal,
// kTinyPair), which the sweep below covers far more densely.
const std::vector<Kind>& GradedKinds();

// Case `index` of the sweep over one kind: the index runs through every
// call shape, 1 <= n <= m <= maxA, every p with n + p <= maxA, nu in {0,
// n..m} and nv in {0, n} (kSweepShapes of them), and then round again, each
// case with a seed of its own.
CaseId Sweep(Kind kind, std::uint64_t index);
extern const int kSweepShapes;

}  // namespace accuracy

#endif  // CSVD_ACCURACY_MATGEN_H
