/*
 * Builds graded test matrices with accurate reference singular values, and runs LAPACK's drivers
 * on them so that the digits each value keeps can be counted. MakeGraded draws a matrix from a
 * class, a shape and a seed, rounds its entries to the working precision and only then computes
 * the reference. The LAPACK wrappers copy that matrix, or its conjugate transpose, into
 * column-major storage, ask for the workspace size, and solve. DigitsOf turns a computed value and
 * its reference into a digit count.
 */
#include "graded_relative.h"

#include <algorithm>
#include <cmath>

#include "bidiagonal.h"
#include "lapack.h"
#include "reference.h"
#include "splitmix64.h"

namespace accuracy {
namespace {

using cd = std::complex<double>;

// The shift by 2^-54 keeps the logarithm finite when Uniform returns -1: u1 is then 2^-54, which
// also bounds the result by about 8.65 in modulus.
double Gauss(csvd_testing::SplitMix64& rng) {
  // Box-Muller on two uniforms in (0, 1].
  const double u1 = (rng.Uniform() + 1) / 2 + 0x1p-54;
  const double u2 = (rng.Uniform() + 1) / 2;
  return std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// i^k for a random k: a unit factor that keeps the modulus exact.
cd UnitFactor(csvd_testing::SplitMix64& rng) {
  switch (rng.Below(4)) {
    case 0:
      return cd(1, 0);
    case 1:
      return cd(0, 1);
    case 2:
      return cd(-1, 0);
    default:
      return cd(0, -1);
  }
}

// Only 24 selects float; any other digits leaves the double as it is.
double RoundTo(double x, int digits) {
  return digits == 24 ? double(float(x)) : x;
}

}  // namespace

const std::vector<GradedClass>& GradedClasses() {
  static const std::vector<GradedClass> classes = {
      {Family::kBidiagonalMonotone, 4, "bidiagonal, monotone, 10^+-4"},
      {Family::kBidiagonalMonotone, 8, "bidiagonal, monotone, 10^+-8"},
      {Family::kBidiagonalMonotone, 15, "bidiagonal, monotone, 10^+-15"},
      {Family::kBidiagonalMonotone, 30, "bidiagonal, monotone, 10^+-30"},
      {Family::kBidiagonalRandom, 4, "bidiagonal, random, 10^+-4"},
      {Family::kBidiagonalRandom, 8, "bidiagonal, random, 10^+-8"},
      {Family::kBidiagonalRandom, 15, "bidiagonal, random, 10^+-15"},
      {Family::kBidiagonalRandom, 30, "bidiagonal, random, 10^+-30"},
      {Family::kBidiagonalLapack16, 0, "bidiagonal, LAPACK type 16"},
      {Family::kColumnsSorted, 4, "X D, columns sorted, 10^+-4"},
      {Family::kColumnsSorted, 8, "X D, columns sorted, 10^+-8"},
      {Family::kColumnsUnsorted, 8, "X D, columns unsorted, 10^+-8"},
      {Family::kBothSorted, 4, "D1 X D2, both sorted, 10^+-4"},
      {Family::kBothSorted, 8, "D1 X D2, both sorted, 10^+-8"},
  };
  return classes;
}

// Every shape has m >= n, which MakeGraded relies on: it puts the bidiagonal in the first n rows
// and takes n reference values. Wide problems come from the transpose in ColumnMajor.
const std::vector<GradedShape>& GradedShapes() {
  static const std::vector<GradedShape> shapes = {
      {4, 4}, {6, 6}, {8, 8}, {12, 12}, {16, 16}, {12, 8}, {10, 4}, {16, 10}};
  return shapes;
}

GradedMatrix MakeGraded(const GradedClass& c, GradedShape shape,
                        std::uint64_t seed, int digits) {
  GradedMatrix g;
  g.m = shape.m;
  g.n = shape.n;
  const int m = g.m, n = g.n;
  // The seed fixes the whole sequence of draws, so adding, removing or reordering a draw below
  // changes every matrix that follows from it.
  csvd_testing::SplitMix64 rng(seed);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) g.a[i][j] = 0;
  if (c.family == Family::kBidiagonalMonotone ||
      c.family == Family::kBidiagonalRandom ||
      c.family == Family::kBidiagonalLapack16) {
    const Grading kind =
        c.family == Family::kBidiagonalMonotone ? Grading::kMonotone
        : c.family == Family::kBidiagonalRandom ? Grading::kRandom
                                                : Grading::kLapack16;
    // This sets the spread of the type 16 entries: 2^-48 to 2^48 for 24 digits, otherwise 2^-106
    // to 2^106.
    const long double ulp = digits == 24 ? 0x1p-24L : 0x1p-53L;
    long double d[kMaxSize], e[kMaxSize];
    GradedBidiagonal(kind, c.g, ulp, n, rng, d, e);
    for (int i = 0; i < n; ++i) {
      // Rounding comes before BidiagonalValues, so the reference belongs to the entries actually
      // stored and the rounding does not count as a routine's error.
      d[i] = RoundTo(double(d[i]), digits);
      if (i + 1 < n) e[i] = RoundTo(double(e[i]), digits);
    }
    for (int i = 0; i < n; ++i) {
      // The singular values of a bidiagonal depend only on the moduli of its entries, since
      // diagonal unitary factors on both sides remove the phases. The real d and e therefore still
      // give the reference, and the zero rows below row n do not alter it.
      g.a[i][i] = double(d[i]) * UnitFactor(rng);
      if (i + 1 < n) g.a[i][i + 1] = double(e[i]) * UnitFactor(rng);
    }
    BidiagonalValues(d, e, n, g.ref);
    return g;
  }
  // X D: column j of a complex normal X times 10^(g (1 - 2j/(n-1))), in a
  // random order for the unsorted family.
  int order[kMaxSize];
  for (int j = 0; j < n; ++j) order[j] = j;
  // A Fisher-Yates shuffle: it changes which column gets which scale, not the set of scales.
  if (c.family == Family::kColumnsUnsorted)
    for (int j = n - 1; j > 0; --j)
      std::swap(order[j], order[rng.Below(j + 1)]);
  const bool rows = c.family == Family::kBothSorted;
  for (int j = 0; j < n; ++j) {
    // With n = 4 and g = 4 the exponents are 4, 4/3, -4/3, -4. With both sides graded they add up:
    // g = 8 scales the first entry by 10^16 and the last by 10^-16.
    const double x = n == 1 ? c.g : c.g * (1 - 2.0 * order[j] / (n - 1));
    for (int i = 0; i < m; ++i) {
      const double y = rows ? c.g * (1 - 2.0 * i / (m - 1)) : 0;
      const double scale = std::pow(10.0, x + y);
      // Separate statements fix the order of the two draws; as arguments of one call their order
      // would be unspecified.
      const double re = Gauss(rng);
      const double im = Gauss(rng);
      g.a[i][j] = cd(RoundTo(re * scale, digits), RoundTo(im * scale, digits));
    }
  }
  TestMatrix t;
  t.m = m;
  t.n = n;
  t.p = 0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) t.a[i][j] = g.a[i][j];
  if (rows) {
    PreconditionedQuadValues(t, g.ref);
  } else {
    const Reference r = QuadReferenceSvd(t);
    for (int k = 0; k < n; ++k) g.ref[k] = r.s[k];
  }
  return g;
}

// Decimal digits to which x agrees with r, from 0 to 30: x = 1.001 against r = 1 gives 3. Equal
// values, two zeros included, give 30.
double DigitsOf(long double x, long double r) {
  if (x == r) return 30;
  // Written as a negated comparison so that a NaN also scores 0. It leaves a relative error below
  // 1, hence a positive result.
  if (r == 0 || !(std::fabs(x - r) < std::fabs(r))) return 0;
  return std::min(30.0, double(-std::log10(std::fabs(x - r) / std::fabs(r))));
}

namespace {

// The matrix in column-major order for LAPACK: the tall one, or its
// conjugate transpose.
template <class C>
std::vector<C> ColumnMajor(const GradedMatrix& g, bool wide, int& rows,
                           int& cols) {
  rows = wide ? g.n : g.m;
  cols = wide ? g.m : g.n;
  std::vector<C> a(std::size_t(rows * cols));
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      // Conjugate transposition keeps the singular values, so g.ref serves both orientations.
      const cd x = wide ? std::conj(g.a[j][i]) : g.a[i][j];
      a[std::size_t(i + j * rows)] = C(x);
    }
  return a;
}

}  // namespace

// Singular values by zgesvd into s, which needs room for min(m, n) values; false if INFO is
// nonzero. The one job letter serves as both JOBU and JOBVT, so 'O' is ruled out: LAPACK does not
// accept it for both.
bool Zgesvd(const GradedMatrix& g, bool wide, char job, double* s) {
  int m, n;
  std::vector<cd> a = ColumnMajor<cd>(g, wide, m, n);
  const int k = std::min(m, n);
  // Full squares, large enough for job 'A'.
  std::vector<cd> u(std::size_t(m * m)), vt(std::size_t(n * n));
  std::vector<double> rwork(std::size_t(5 * k));
  int lwork = -1, info = 0;
  cd query;
  const char jobs[2] = {job, 0};
  // With lwork = -1 LAPACK only reports the best workspace size in query; the matrix is still
  // intact for the second call, which overwrites it.
  zgesvd_(jobs, jobs, &m, &n, a.data(), &m, s, u.data(), &m, vt.data(), &n,
          &query, &lwork, rwork.data(), &info, 1, 1);
  lwork = int(query.real());
  std::vector<cd> work(static_cast<std::size_t>(lwork));
  zgesvd_(jobs, jobs, &m, &n, a.data(), &m, s, u.data(), &m, vt.data(), &n,
          work.data(), &lwork, rwork.data(), &info, 1, 1);
  return info == 0;
}

bool Zgesdd(const GradedMatrix& g, bool wide, char job, double* s) {
  int m, n;
  std::vector<cd> a = ColumnMajor<cd>(g, wide, m, n);
  const int k = std::min(m, n), big = std::max(m, n);
  std::vector<cd> u(std::size_t(m * m)), vt(std::size_t(n * n));
  // Either term can be the larger: 10 x 4 needs max(100, 116) = 116, 12 x 8 needs max(360, 328) =
  // 360.
  std::vector<double> rwork(
      std::size_t(std::max(5 * k * k + 5 * k, 2 * big * k + 2 * k * k + k)));
  std::vector<int> iwork(std::size_t(8 * k));
  int lwork = -1, info = 0;
  cd query;
  const char jobs[2] = {job, 0};
  zgesdd_(jobs, &m, &n, a.data(), &m, s, u.data(), &m, vt.data(), &n, &query,
          &lwork, rwork.data(), iwork.data(), &info, 1);
  lwork = int(query.real());
  std::vector<cd> work(static_cast<std::size_t>(lwork));
  zgesdd_(jobs, &m, &n, a.data(), &m, s, u.data(), &m, vt.data(), &n,
          work.data(), &lwork, rwork.data(), iwork.data(), &info, 1);
  return info == 0;
}

// As Zgesvd in single precision. ColumnMajor rounds the entries to float, which is exact for a
// matrix made with digits = 24; otherwise that rounding becomes part of the difference from g.ref.
bool Cgesvd(const GradedMatrix& g, bool wide, char job, float* s) {
  using cf = std::complex<float>;
  int m, n;
  std::vector<cf> a = ColumnMajor<cf>(g, wide, m, n);
  const int k = std::min(m, n);
  std::vector<cf> u(std::size_t(m * m)), vt(std::size_t(n * n));
  std::vector<float> rwork(std::size_t(5 * k));
  int lwork = -1, info = 0;
  cf query;
  const char jobs[2] = {job, 0};
  cgesvd_(jobs, jobs, &m, &n, a.data(), &m, s, u.data(), &m, vt.data(), &n,
          &query, &lwork, rwork.data(), &info, 1, 1);
  lwork = int(query.real());
  std::vector<cf> work(static_cast<std::size_t>(lwork));
  cgesvd_(jobs, jobs, &m, &n, a.data(), &m, s, u.data(), &m, vt.data(), &n,
          work.data(), &lwork, rwork.data(), &info, 1, 1);
  return info == 0;
}

}  // namespace accuracy
